// Text at the edge of a Windows console, where it crosses as UTF-16: the
// conversion of pieces of UTF-8, with a character cut at the border of two
// pieces carried over, and the rule that a line beginning with Ctrl-Z ends
// the input. Plain functions, so that they are tested on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/encoding.h"

namespace zado {

// The byte that stands for a character the console's encoding lacks, in
// what was typed: no character of UTF-8 or GBK, so a name holding it is
// refused and a number holding it is no number.
inline constexpr char kNoCharacter = '\xFF';

// The length of the longest start of `bytes` (in `enc`) that ends with no
// character cut short: the rest, at most three bytes, is the start of a
// character that the next bytes may complete.
std::size_t whole_prefix(std::string_view bytes, encoding enc);

// Appends the UTF-16 of `utf8` to `out`; each byte that is no UTF-8
// character becomes U+FFFD.
void utf8_to_utf16(std::string_view utf8, std::u16string& out);

// Appends the UTF-8 of `units` to `out` and returns how many units it used:
// all but a high surrogate at the very end, which the next units may
// complete. A surrogate alone becomes kNoCharacter.
std::size_t utf16_to_utf8(std::u16string_view units, std::string& out);

// The lines read from a console, in the order read: a line that begins with
// Ctrl-Z (0x1A) ends the input, as the C runtime has it.
class console_lines {
 public:
  // How many units at the start of `read` are input: all of them, or those
  // before a Ctrl-Z that begins a line; then ended() is true.
  std::size_t take(std::u16string_view read);
  // True once a line began with Ctrl-Z: nothing after it is read.
  bool ended() const { return ended_; }

 private:
  bool at_line_start_ = true;
  bool ended_ = false;
};

}  // namespace zado
