#include "text/typed_answers.h"

#include "platform/conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zado {

namespace {

// The answers of a token as "typed=plain", "typed=-" where the plain form is
// refused; the typed bytes in UTF-8 whatever the encoding typed in.
std::vector<std::string> shown(const std::vector<typed_answer>& answers, encoding enc) {
  std::vector<std::string> out;
  for (const typed_answer& a : answers) {
    out.push_back(convert(a.typed, enc, encoding::utf8) + "=" + (a.plain ? *a.plain : "-"));
  }
  return out;
}

// Tokens an input method in full-width mode types, the same at a UTF-8 and
// at a GBK console: their answers, each as typed and in its plain form.
TEST(answers_in, cuts_a_token_into_answers_with_their_plain_forms) {
  const struct {
    const char* token;  // in UTF-8; converted to GBK for the GBK console
    std::vector<std::string> answers;
  } cases[] = {
      {"", {}},
      {"87", {"87=87"}},
      {"８７", {"８７=87"}},
      {"8７．5", {"8７．5=87.5"}},
      {"－５", {"－５=-5"}},
      {"＋４", {"＋４=+4"}},
      {"１e３", {"１e３=1e3"}},  // the plain form is not yet a parse
      {"＋－", {"＋－=+-"}},
      {"８．", {"８．=8."}},
      {"abc", {"abc=abc"}},
      // Any other character refuses the plain form: no number holds one.
      {"８７ｘ", {"８７ｘ=-"}},
      {"１ｅ３", {"１ｅ３=-"}},
      {"王五", {"王五=-"}},
      {"王５", {"王５=-"}},
      // Full-width spaces at the ends, and between parts of which one is a
      // number, separate answers.
      {"　３", {"３=3"}},
      {"７　　", {"７=7"}},
      {"　", {}},
      {"　　", {}},
      {"１　２", {"１=1", "２=2"}},
      {"１００１　王五　８７", {"１００１=1001", "王五=-", "８７=87"}},
      {"王五　　87", {"王五=-", "87=87"}},
      {"ａｂｃ　８７", {"ａｂｃ=-", "８７=87"}},
      {"８７ｘ　９", {"８７ｘ=-", "９=9"}},
      // Between two parts that are no numbers, a full-width space is the
      // answer's own, and the answer no number.
      {"王　五", {"王　五=-"}},
      {"王　五　８７", {"王　五=-", "８７=87"}},
      {"王５　Ａ", {"王５　Ａ=-"}},
      {"ab　cd", {"ab　cd=-"}},
      {"＋－　１", {"＋－=+-", "１=1"}},  // a plain form that is no number
      {"ab　＋－", {"ab　＋－=-"}},
  };
  for (const encoding enc : {encoding::utf8, encoding::gbk}) {
    for (const auto& c : cases) {
      EXPECT_EQ(shown(answers_in(convert(c.token, encoding::utf8, enc), enc), enc), c.answers)
          << c.token << " at " << (enc == encoding::gbk ? "GBK" : "UTF-8");
    }
  }
}

// Bytes that are one thing in one encoding and another in the other, and
// bytes that are no character: the walk goes by the characters of the
// console's encoding only.
TEST(answers_in, reads_the_full_width_forms_of_the_consoles_encoding_only) {
  const struct {
    const char* token;
    encoding enc;
    std::vector<std::string> answers;  // as typed in the token's own bytes
  } cases[] = {
      {"\xA3\xB8\xA3\xB7", encoding::utf8, {"\xA3\xB8\xA3\xB7=-"}},                 // GBK's ８７
      {"\xEF\xBC\x98\xEF\xBC\x97", encoding::gbk, {"\xEF\xBC\x98\xEF\xBC\x97=-"}},  // UTF-8's
      // GBK's full-width space at a UTF-8 console, and A1 A1 inside a UTF-8
      // character (䡡 is E4 A1 A1), separate nothing.
      {"\xA1\xA1"
       "1",
       encoding::utf8,
       {"\xA1\xA1"
        "1=-"}},
      {"\xE4\xA1\xA1\xE4\xA1\xA1", encoding::utf8, {"\xE4\xA1\xA1\xE4\xA1\xA1=-"}},
      {"\xE3\x80\x80"
       "1",
       encoding::gbk,
       {"\xE3\x80\x80"
        "1=-"}},
      // In GBK a character ending in A1 (啊 is B0 A1) before a full-width space.
      {"\xB0\xA1\xA1\xA1"
       "87",
       encoding::gbk,
       {"\xB0\xA1=-", "87=87"}},
      // A byte that is no character (as the Windows console gives for what
      // its code page lacks), also before a full-width space.
      {"\xFF"
       "1",
       encoding::utf8,
       {"\xFF"
        "1=-"}},
      {"\xFF\xE3\x80\x80"
       "1",
       encoding::utf8,
       {"\xFF=-", "1=1"}},
      {"\x80\xA1\xA1"
       "1",
       encoding::gbk,
       {"\x80=-", "1=1"}},
      {"\xE3\x80", encoding::utf8, {"\xE3\x80=-"}},  // a full-width space cut short
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const typed_answer& a : answers_in(c.token, c.enc)) {
      got.push_back(a.typed + "=" + (a.plain ? *a.plain : "-"));
    }
    EXPECT_EQ(got, c.answers) << testing::PrintToString(std::string(c.token)) << " at "
                              << (c.enc == encoding::gbk ? "GBK" : "UTF-8");
  }
}

}  // namespace

}  // namespace zado
