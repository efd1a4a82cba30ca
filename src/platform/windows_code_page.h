// The Windows code pages the grade book converts through, for the
// conversion (windows_conversion.cpp) and the console's streams
// (windows_console.cpp). Windows only: the Windows build alone compiles the
// files that include it.
#pragma once

#ifdef _WIN32

#include <string>

namespace zado {

// The code pages of UTF-8 and of the console's GBK.
inline constexpr unsigned kUtf8CodePage = 65001;
inline constexpr unsigned kGbkCodePage = 936;

// The Windows code page that the grade file's GBK is read and written in:
// 54936 (GB18030) where the system has it, else 936. Asked once a process.
unsigned gbk_file_code_page();

// Appends the bytes of one character, its `units` UTF-16 units at `wide` (one,
// or a surrogate pair), in the code page `cp` to `out`. Returns false and
// appends nothing where the character cannot be converted, or where `cp` is
// 936 and lacks it (no near character stands in for it there).
bool append_in_code_page(const wchar_t* wide, int units, unsigned cp, std::string& out);

}  // namespace zado

#endif
