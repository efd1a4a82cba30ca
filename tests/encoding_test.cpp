#include "text/encoding.h"
#include "platform/conversion.h"

#include <gtest/gtest.h>

namespace zado {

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
            "a?b");
  EXPECT_EQ(convert("a😀b", encoding::gbk), "a?b");
  EXPECT_EQ(convert("ab\xe6\x88", encoding::gbk), "ab?");
}

// Names as a UTF-8 file and a GBK (GB18030) file hold them.
const struct {
  const char* utf8;
  const char* gbk;
} kNames[] = {
    {"张三", "\xd5\xc5\xc8\xfd"},        {"谢", "\xd0\xbb"}, {"José", "Jos\xa8\xa6"}, {"Li", "Li"},
    {"Strauß", "Strau\x81\x30\x89\x38"},  // ß: four bytes in GB18030, none in GBK
    {"😀", "\x94\x39\xfc\x36"},
};

TEST(conversion, shows_names_of_either_file_at_either_console) {
  for (const auto& n : kNames) {
    EXPECT_EQ(convert(n.gbk, encoding::gbk, encoding::utf8), n.utf8) << n.utf8;
    EXPECT_EQ(convert(n.utf8, encoding::utf8, encoding::utf8), n.utf8);
    EXPECT_EQ(convert(n.gbk, encoding::gbk, encoding::gbk), n.gbk);
  }
  // A GBK console shows what GBK holds; the rest of GB18030 and of UTF-8 is "?".
  EXPECT_EQ(convert("张三", encoding::utf8, encoding::gbk), "\xd5\xc5\xc8\xfd");
  EXPECT_EQ(convert("Strauß", encoding::utf8, encoding::gbk), "Strau?");
  EXPECT_EQ(convert("a😀한b", encoding::utf8, encoding::gbk), "a??b");
  // Bytes that are no character of the file's encoding are shown as "?".
  EXPECT_EQ(convert("\xd5\xc5\xff", encoding::gbk, encoding::utf8), "张?");
  EXPECT_EQ(convert("\x84\x31\xa5\x30z", encoding::gbk, encoding::utf8), "?z")
      << "a four-byte form beyond Unicode";
  EXPECT_EQ(convert("\xd5\xc5\xd5", encoding::gbk, encoding::utf8), "张?") << "cut short";
  EXPECT_EQ(convert("\xe4"
                    "b",
                    encoding::utf8, encoding::gbk),
            "?b");
}

TEST(conversion, stores_typed_names_in_the_file_s_encoding) {
  for (const auto& n : kNames) {
    // Typed at a UTF-8 console into a GBK file, GB18030's four-byte
    // characters included, and back.
    EXPECT_EQ(typed_for_file(n.utf8, encoding::utf8, encoding::gbk), n.gbk) << n.utf8;
    EXPECT_EQ(typed_for_file(n.gbk, encoding::gbk, encoding::utf8), n.utf8) << n.utf8;
    EXPECT_EQ(typed_for_file(n.utf8, encoding::utf8, encoding::utf8), n.utf8);
  }
  // What is no character of the console's encoding, or has no place in the
  // file's, is refused.
  EXPECT_EQ(typed_for_file("\xd5\xc5\xff", encoding::gbk, encoding::utf8), std::nullopt);
  EXPECT_EQ(typed_for_file("\x84\x31\xa5\x30", encoding::gbk, encoding::utf8), std::nullopt);
  EXPECT_EQ(typed_for_file("\xe5\xbc", encoding::utf8, encoding::gbk), std::nullopt);
}

// A byte that is no character of the file's encoding is shown as '?', where
// the console's encoding is another and where it is the same; a name of a
// load that saw every name valid passes as it is.
TEST(conversion, shows_bytes_that_are_no_character_as_question_marks) {
  const struct {
    std::string name;
    encoding file;
    std::string at_utf8;
    std::string at_gbk;
  } cases[] = {
      {"Jos\xe9", encoding::utf8, "Jos?", "Jos?"},
      {"\xff\xfe", encoding::utf8, "??", "??"},
      {"张\xe5\xbc", encoding::utf8, "张?", "\xd5\xc5?"},
      {"\xd5\xc5\xff", encoding::gbk, "张?", "\xd5\xc5?"},
      {"\xd5\xc5\x80", encoding::gbk, "张?", "\xd5\xc5?"},
  };
  for (const auto& c : cases) {
    std::string scratch;
    EXPECT_EQ(shown_name(c.name, c.file, encoding::utf8, false, scratch), c.at_utf8) << c.at_utf8;
    EXPECT_EQ(shown_name(c.name, c.file, encoding::gbk, false, scratch), c.at_gbk) << c.at_utf8;
  }
}

TEST(conversion, costs_nothing_where_file_and_console_agree) {
  std::string scratch = "untouched";
  const std::string_view name = "\xd5\xc5\xc8\xfd";
  EXPECT_EQ(shown_name(name, encoding::gbk, encoding::gbk, true, scratch).data(), name.data());
  EXPECT_EQ(scratch, "untouched");
  EXPECT_EQ(shown_name(name, encoding::gbk, encoding::utf8, true, scratch), "张三");

  std::string typed = "\xd0\xbb\xff";  // left as it is: read_name has judged it
  EXPECT_TRUE(store_typed(typed, encoding::gbk, encoding::gbk));
  EXPECT_EQ(typed, "\xd0\xbb\xff");
  EXPECT_FALSE(store_typed(typed, encoding::gbk, encoding::utf8));
  EXPECT_EQ(typed, "\xd0\xbb\xff") << "a refused name stays as typed";
  typed = "谢";
  EXPECT_TRUE(store_typed(typed, encoding::utf8, encoding::gbk));
  EXPECT_EQ(typed, "\xd0\xbb");
}

}  // namespace

}  // namespace zado
