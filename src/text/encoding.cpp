/*
 * Chooses between UTF-8 and GBK from a character set's name or a Windows code page number; names
 * are compared only after upper_alnum has reduced them to capitals and digits.
 */
#include "text/encoding.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace zado {

namespace {

constexpr unsigned kUtf8CodePage = 65001;

std::string upper_alnum(std::string_view name) {
  std::string out;
  for (char ch : name) {
    // The cast matters: std::isalnum is undefined for a negative char.
    unsigned char u = static_cast<unsigned char>(ch);
    if (std::isalnum(u)) {
      out += static_cast<char>(std::toupper(u));
    }
  }
  return out;
}

}  // namespace

encoding encoding_for_charset(std::string_view charset) {
  // The key must equal a listed name whole: "euc-cn" becomes EUCCN and matches, while an empty
  // charset falls through to utf8.
  const std::string key = upper_alnum(charset);
  // EUC-CN is GB2312's byte form and a subset of GBK; CP936 is GBK by another name.
  for (const char* gbk : {"GBK", "GB2312", "GB18030", "EUCCN", "CP936"}) {
    if (key == gbk) {
      return encoding::gbk;
    }
  }
  return encoding::utf8;
}

bool names_utf8(std::string_view charset) {
  return upper_alnum(charset) == "UTF8";
}

encoding encoding_for_code_page(unsigned console_cp, unsigned ansi_cp) {
  const unsigned cp = console_cp != 0 ? console_cp : ansi_cp;
  return cp == kUtf8CodePage ? encoding::utf8 : encoding::gbk;
}

}  // namespace zado
