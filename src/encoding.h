// The character encoding in which the grade book's texts reach the console.
// The texts are written in UTF-8; at start the program decides once which
// encoding the console expects and converts every text it prints to it.
#pragma once

#include <string>
#include <string_view>

enum class encoding { utf8, gbk };

// The encoding of this process's console. On POSIX systems: the character set
// of the locale (GBK or GB18030 give gbk; UTF-8, C and POSIX give utf8). On
// Windows: the console's output code page, or the system's ANSI code page
// where there is no console, as encoding_for_code_page decides.
encoding console_encoding();

// The encoding named by a locale's character set, e.g. "UTF-8" or "GB2312".
// Names that are not Chinese code pages give utf8.
encoding encoding_for_charset(std::string_view charset);

// The encoding of a Windows console whose output code page is `console_cp`:
// 65001 gives utf8, and every other code page gbk, 936 above all. Code page 0
// (no console) defers to the system's ANSI code page `ansi_cp` the same way.
encoding encoding_for_code_page(unsigned console_cp, unsigned ansi_cp);

// `utf8` converted to `to`. A character that `to` cannot hold becomes '?';
// invalid UTF-8 bytes are passed through as they are.
std::string convert(std::string_view utf8, encoding to);
