// The character encodings the grade book meets: UTF-8 and GBK, and which of
// them a locale's character set or a Windows code page names. How text is
// converted between them is the platform's (platform/conversion.h).
#pragma once

#include <string_view>

namespace zado {

enum class encoding { utf8, gbk };

// The encoding named by a locale's character set, e.g. "UTF-8" or "GB2312".
// Names that are not Chinese code pages give utf8.
encoding encoding_for_charset(std::string_view charset);

// Whether `charset` names UTF-8 ("UTF-8", "utf8", in any case).
bool names_utf8(std::string_view charset);

// The encoding of a Windows console whose output code page is `console_cp`:
// 65001 gives utf8, and every other code page gbk, 936 above all. Code page 0
// (no console) defers to the system's ANSI code page `ansi_cp` the same way.
encoding encoding_for_code_page(unsigned console_cp, unsigned ansi_cp);

}  // namespace zado
