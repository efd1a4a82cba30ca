// The step of the conversion between encodings that the platform does: bytes
// of one character set into another, by iconv on POSIX systems
// (posix_conversion.cpp) and by the code pages on Windows
// (windows_conversion.cpp). conversion.cpp builds the converter of
// conversion.h on it; nothing outside the platform's conversion uses it.
#pragma once

#include <string>
#include <string_view>

#include "text/encoding.h"

namespace zado {

// The byte forms a conversion reads or writes: GBK as a console has it, and
// GB18030, which the grade file's GBK is read and written as.
enum class charset { utf8, gbk, gb18030 };

// Converts `text` (in `from`, whose characters char_length tells by `enc`)
// to `to`, appending to `out`. A character `to` cannot hold becomes '?', and
// so does each byte that is no character of `from`; false when either
// happened (also where the platform has no converter between the two: then
// `text` is appended as it is).
bool transcode(std::string_view text, encoding enc, charset from, charset to, std::string& out);

}  // namespace zado
