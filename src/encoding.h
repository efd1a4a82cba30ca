// The character encoding in which the grade book's texts reach the console.
// The texts are written in UTF-8; at start the program decides once which
// encoding the console expects and converts every text it prints to it.
#pragma once

#include <string>
#include <string_view>

enum class encoding { utf8, gbk };

// The encoding of this process's console: on POSIX systems the character set
// of the locale (GBK or GB18030 give gbk; UTF-8, C and POSIX give utf8).
encoding console_encoding();

// The encoding named by a locale's character set, e.g. "UTF-8" or "GB2312".
// Names that are not Chinese code pages give utf8.
encoding encoding_for_charset(std::string_view charset);

// `utf8` converted to `to`. A character that `to` cannot hold becomes '?';
// invalid UTF-8 bytes are passed through as they are.
std::string convert(std::string_view utf8, encoding to);
