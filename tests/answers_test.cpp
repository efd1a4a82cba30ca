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

}  // namespace
