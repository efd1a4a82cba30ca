#include "dialogue/answers.h"
#include "platform/conversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace zado {

namespace {

TEST(answers, several_answers_may_be_typed_on_one_line) {
  std::istringstream in("2 1\n  7\n");
  EXPECT_EQ(read_int(in, encoding::utf8), 2);
  EXPECT_EQ(read_int(in, encoding::utf8), 1);
  EXPECT_EQ(read_int(in, encoding::utf8), 7);
}

TEST(answers, an_unreadable_answer_takes_the_rest_of_its_line_with_it) {
  std::istringstream in("abc 5 6\n3\n1x\n4.5\n");
  EXPECT_EQ(read_int(in, encoding::utf8), std::nullopt);
  EXPECT_EQ(read_int(in, encoding::utf8), 3) << "5 and 6 went with the unreadable answer";
  EXPECT_EQ(read_real(in, encoding::utf8), std::nullopt);
  EXPECT_EQ(read_real(in, encoding::utf8), 4.5);
}

TEST(answers, names_are_whole_tokens_of_any_bytes) {
  const std::string long_name(100000, 'x');
  std::istringstream in("张三\t" + long_name + "\r\n" + std::string("a\0b", 3) + " \n");
  EXPECT_EQ(read_typed(in, encoding::utf8), "张三");
  EXPECT_EQ(read_typed(in, encoding::utf8), long_name);
  EXPECT_EQ(read_typed(in, encoding::utf8), std::string("a\0b", 3));
}

TEST(answers, end_of_input_ends_the_dialogue) {
  for (const char* text : {"", "   \n\n", "abc\n"}) {
    std::istringstream in(text);
    EXPECT_THROW(
        {
          while (true) {
            read_score(in, encoding::utf8);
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
      {"A\xc2\x85", encoding::utf8, false},         // a C1 control, U+0085
      {"A\xc2\x9f", encoding::utf8, false},         // U+009F
      {"Jos\xc3\xa9", encoding::utf8, true},        // José
      {"A\xc2\xa0", encoding::utf8, true},          // U+00A0, past the C1 controls
      {"\xc2\x80", encoding::gbk, true},            // in GBK a character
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

// The kinds of prompt: the menu and the return question take an integer,
// the way and a student number a real, a score a float, the entry a name,
// and a lookup by name the name as typed.
enum class prompt { option, number, score, name, key };

// What the answer read at `at` gives: its value, the name in UTF-8, or "-"
// when it is refused.
std::string answer_at(prompt at, std::istream& in, encoding enc) {
  const auto shown = [](auto value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", static_cast<double>(value));
    return std::string(text);
  };
  const auto utf8 = [enc](const std::string& name) { return convert(name, enc, encoding::utf8); };
  switch (at) {
    case prompt::option: {
      const std::optional<int> v = read_int(in, enc);
      return v ? std::to_string(*v) : "-";
    }
    case prompt::number: {
      const std::optional<double> v = read_real(in, enc);
      return v ? shown(*v) : "-";
    }
    case prompt::score: {
      const std::optional<float> v = read_score(in, enc);
      return v ? shown(*v) : "-";
    }
    case prompt::name: {
      const std::optional<std::string> v = read_name(in, enc);
      return v ? utf8(*v) : "-";
    }
    case prompt::key:
      return utf8(read_typed(in, enc));
  }
  return "";
}

// An input method in full-width mode, at a UTF-8 and at a GBK console: each
// line typed (in UTF-8 here, in GBK at the GBK console), the prompts it
// answers one after another, and what each takes.
TEST(answers, full_width_forms_read_as_their_plain_forms) {
  struct read {
    prompt at;
    const char* gives;
  };
  const struct {
    const char* typed;
    std::vector<read> reads;
  } cases[] = {
      {"１\n", {{prompt::option, "1"}}},  // the menu, or "return" at the return question
      {"　３\n", {{prompt::option, "3"}}},
      {"７　\n", {{prompt::option, "7"}}},
      {"１　２\n", {{prompt::option, "1"}, {prompt::option, "2"}}},
      {"２\n", {{prompt::number, "2"}}},  // the way: by name
      {"２０２３０１０１\n", {{prompt::number, "20230101"}}},
      {"－５ ＋４ ８７．５ 8７\n",
       {{prompt::number, "-5"},
        {prompt::number, "4"},
        {prompt::number, "87.5"},
        {prompt::number, "87"}}},
      {"８７ ５９．５\n", {{prompt::score, "87"}, {prompt::score, "59.5"}}},
      {"１００１　王五　８７\n",
       {{prompt::number, "1001"}, {prompt::name, "王五"}, {prompt::score, "87"}}},
      {"王五　\n", {{prompt::name, "王五"}}},
      {"　王五\n", {{prompt::key, "王五"}}},
      {"王五　　 87\n", {{prompt::key, "王五"}, {prompt::score, "87"}}},
      {"王　五\n", {{prompt::name, "王　五"}}},  // as class lists align two-character names
      {"王　五　８７\n", {{prompt::name, "王　五"}, {prompt::score, "87"}}},
      {"王５　Ａ\n", {{prompt::name, "王５　Ａ"}}},  // other full-width forms kept as typed
      {"　\n　 \n王五\n", {{prompt::key, "王五"}}},
      // An unreadable answer takes the rest of its line with it, what a
      // full-width space split off included.
      {"８７ｘ　９ 5\n6\n", {{prompt::score, "-"}, {prompt::score, "6"}}},
      {"ａｂｃ　８７\n6\n", {{prompt::score, "-"}, {prompt::score, "6"}}},
      {"８． ．５\n", {{prompt::score, "8"}, {prompt::score, "0.5"}}},
  };
  for (const encoding enc : {encoding::utf8, encoding::gbk}) {
    for (const auto& c : cases) {
      std::istringstream in(convert(c.typed, encoding::utf8, enc));
      for (const read& r : c.reads) {
        EXPECT_EQ(answer_at(r.at, in, enc), r.gives)
            << '"' << c.typed << "\" at " << (enc == encoding::gbk ? "GBK" : "UTF-8");
      }
    }
  }
}

TEST(answers, full_width_forms_are_read_in_the_consoles_encoding_only) {
  const std::string utf8 = "８７\n";
  const std::string gbk = convert(utf8, encoding::utf8, encoding::gbk);
  std::istringstream gbk_at_utf8(gbk);
  EXPECT_EQ(read_score(gbk_at_utf8, encoding::utf8), std::nullopt);
  std::istringstream utf8_at_gbk(utf8);
  EXPECT_EQ(read_score(utf8_at_gbk, encoding::gbk), std::nullopt);
  // A1 A1 inside a UTF-8 character (䡡 is E4 A1 A1) and GBK's A1 A1 read at
  // a UTF-8 console are no full-width space.
  std::istringstream tails(
      "\xe4\xa1\xa1\xe4\xa1\xa1 87 \xa1\xa1"
      "1\n");
  EXPECT_EQ(read_typed(tails, encoding::utf8), "\xe4\xa1\xa1\xe4\xa1\xa1");
  EXPECT_EQ(read_score(tails, encoding::utf8), 87.0f);
  EXPECT_EQ(read_int(tails, encoding::utf8), std::nullopt);
  // In GBK a character ending in A1 (啊 is B0 A1) before a full-width space.
  std::istringstream trail(
      "\xb0\xa1\xa1\xa1"
      "87\n");
  EXPECT_EQ(read_typed(trail, encoding::gbk), "\xb0\xa1");
  EXPECT_EQ(read_score(trail, encoding::gbk), 87.0f);
}

}  // namespace

}  // namespace zado
