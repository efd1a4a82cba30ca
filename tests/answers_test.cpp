#include "answers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(answers, several_answers_may_be_typed_on_one_line) {
  std::istringstream in("2 1\n  7\n");
  EXPECT_EQ(read_int(in), 2);
  EXPECT_EQ(read_int(in), 1);
  EXPECT_EQ(read_int(in), 7);
}

TEST(answers, an_unreadable_answer_takes_the_rest_of_its_line_with_it) {
  std::istringstream in("abc 5 6\n3\n1x\n4.5\n");
  EXPECT_EQ(read_int(in), std::nullopt);
  EXPECT_EQ(read_int(in), 3) << "5 and 6 went with the unreadable answer";
  EXPECT_EQ(read_real(in), std::nullopt);
  EXPECT_EQ(read_real(in), 4.5);
}

TEST(answers, names_are_whole_tokens_of_any_bytes) {
  const std::string long_name(100000, 'x');
  std::istringstream in("张三\t" + long_name + "\r\n" + std::string("a\0b", 3) + " \n");
  EXPECT_EQ(read_token(in), "张三");
  EXPECT_EQ(read_token(in), long_name);
  EXPECT_EQ(read_token(in), std::string("a\0b", 3));
}

TEST(answers, end_of_input_ends_the_dialogue) {
  for (const char* text : {"", "   \n\n", "abc\n"}) {
    std::istringstream in(text);
    EXPECT_THROW(
        {
          while (true) {
            read_score(in);
          }
        },
        input_ended)
        << '"' << text << '"';
  }
}

TEST(answers, a_name_is_taken_only_when_it_shows_as_characters) {
  const struct {
    const char* bytes;
    encoding enc;
    bool showable;
  } cases[] = {
      {"Zhao", encoding::utf8, true},
      {"\xe5\xbc\xa0\xe4\xb8\x89", encoding::utf8, true},  // 张三
      {"\xf0\x9f\x98\x80", encoding::utf8, true},          // four bytes, U+1F600
      {"A\x1b[2J", encoding::utf8, false},                 // an escape sequence
      {"A\x7f", encoding::utf8, false},
      {"\xe5\xbc", encoding::utf8, false},          // cut short
      {"\xc0\xaf", encoding::utf8, false},          // overlong "/"
      {"\xed\xa0\x80", encoding::utf8, false},      // a surrogate
      {"\xf4\x90\x80\x80", encoding::utf8, false},  // above U+10FFFF
      {"\xbc\xa0", encoding::utf8, false},          // a trail byte first
      {"\xd5\xc5\xc8\xfd", encoding::gbk, true},    // 张三
      {"\x81\x30\x81\x30", encoding::gbk, true},    // a four-byte GB18030 character
      {"\xd5", encoding::gbk, false},               // a lead byte alone
      {"\xd5\x7f", encoding::gbk, false},
      {"\x80", encoding::gbk, false},
      {"\xff\xa1", encoding::gbk, false},
      {"A\x01", encoding::gbk, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(showable_name(c.bytes, c.enc), c.showable) << '"' << c.bytes << '"';
  }
  EXPECT_FALSE(showable_name(std::string("A\0B", 3), encoding::utf8)) << "a NUL byte";
}

}  // namespace
