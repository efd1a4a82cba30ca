#include "encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(encoding, follows_the_character_set_of_the_locale) {
  const struct {
    const char* charset;
    encoding enc;
  } cases[] = {
      {"UTF-8", encoding::utf8}, {"utf8", encoding::utf8},   {"ANSI_X3.4-1968", encoding::utf8},
      {"", encoding::utf8},      {"GBK", encoding::gbk},     {"gbk", encoding::gbk},
      {"GB2312", encoding::gbk}, {"GB18030", encoding::gbk}, {"EUC-CN", encoding::gbk},
      {"CP936", encoding::gbk},  {"BIG5", encoding::utf8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoding_for_charset(c.charset), c.enc) << c.charset;
  }
}

TEST(encoding, follows_the_code_page_of_a_windows_console) {
  const struct {
    unsigned console_cp;
    unsigned ansi_cp;
    encoding enc;
  } cases[] = {
      {936, 65001, encoding::gbk}, {65001, 936, encoding::utf8}, {437, 65001, encoding::gbk},
      {1252, 936, encoding::gbk},  {0, 936, encoding::gbk},      {0, 65001, encoding::utf8},
      {0, 1252, encoding::gbk},    {0, 0, encoding::gbk},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoding_for_code_page(c.console_cp, c.ansi_cp), c.enc)
        << c.console_cp << " " << c.ansi_cp;
  }
}

TEST(encoding, gives_the_gbk_bytes_of_the_texts) {
  EXPECT_EQ(convert("成绩记录薄", encoding::gbk), "\xb3\xc9\xbc\xa8\xbc\xc7\xc2\xbc\xb1\xa1");
  EXPECT_EQ(convert("1、！：", encoding::gbk), "1\xa1\xa2\xa3\xa1\xa3\xba");
  EXPECT_EQ(convert("\t\t\tCannot open the file!\n", encoding::gbk),
            "\t\t\tCannot open the file!\n");
  EXPECT_EQ(convert("成绩", encoding::utf8), "成绩");
}

TEST(encoding, never_loses_the_rest_of_a_text_on_a_bad_character) {
  EXPECT_EQ(convert("a\xff"
                    "b",
                    encoding::gbk),
            "a\xff"
            "b");
  EXPECT_EQ(convert("a😀b", encoding::gbk), "a?b");
  EXPECT_EQ(convert("ab\xe6\x88", encoding::gbk), "ab?");
}

}  // namespace
