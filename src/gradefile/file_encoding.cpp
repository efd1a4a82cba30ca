#include "gradefile/file_encoding.h"

#include <cstdint>
#include <cstring>

#include "text/characters.h"

namespace zado {

namespace {

// The longest character of either encoding, in bytes.
constexpr std::size_t kLongest = 4;

// The index of the first byte at or after `at` in `p[0, n)` that is not
// ASCII; `n` when there is none. ASCII runs go eight bytes at a time.
std::size_t next_non_ascii(const char* p, std::size_t at, std::size_t n) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  while (at + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + at, 8);
    if ((word & kHighBits) != 0) {
      break;
    }
    at += 8;
  }
  while (at < n && static_cast<unsigned char>(p[at]) < 0x80) {
    ++at;
  }
  return at;
}

// Walks `piece` by the characters that `char_len` measures, carrying a
// character cut at its end over to the next piece.
template <typename Walk, typename Char>
void walk_piece(Walk& w, bool& non_ascii, std::string_view piece, Char char_len) {
  bool& valid = w.valid;
  auto& cut = w.cut;
  std::size_t& cut_size = w.cut_size;
  bool& long_char = w.long_char;
  if (!valid) {
    return;
  }
  const char* const p = piece.data();
  const std::size_t n = piece.size();
  std::size_t at = 0;
  if (cut_size != 0) {
    // Complete the character cut at the last border, a byte at a time.
    std::size_t len = 0;
    while (at < n && cut_size < kLongest) {
      cut[cut_size++] = static_cast<unsigned char>(p[at++]);
      len = char_len(std::string_view(reinterpret_cast<const char*>(cut), cut_size));
      if (len != 0) {
        break;
      }
    }
    if (len == 0) {
      valid = cut_size < kLongest;  // still cut: wait for the next piece
      return;
    }
    long_char = long_char || len > 2;
    cut_size = 0;
  }
  while ((at = next_non_ascii(p, at, n)) < n) {
    non_ascii = true;
    const std::string_view rest(p + at, n - at);
    const std::size_t len = char_len(rest);
    if (len == 0) {
      if (rest.size() < kLongest) {
        // Perhaps a character the next piece completes.
        std::memcpy(cut, rest.data(), rest.size());
        cut_size = rest.size();
      } else {
        valid = false;
      }
      return;
    }
    long_char = long_char || len > 2;
    at += len;
  }
}

}  // namespace

void encoding_detector::walk_utf8(std::string_view piece) {
  walk_piece(utf8_, non_ascii_, piece, utf8_char);
}

void encoding_detector::walk_gbk(std::string_view piece) {
  walk_piece(gbk_, non_ascii_, piece, gbk_char);
}

void encoding_detector::feed(std::string_view piece) {
  if (mark_ == mark::unknown) {
    // The first bytes tell whether the file starts with the mark.
    while (!piece.empty() && head_size_ < kByteOrderMark.size()) {
      const char byte = piece.front();
      piece.remove_prefix(1);
      head_[head_size_] = static_cast<unsigned char>(byte);
      if (byte != kByteOrderMark[head_size_++]) {
        mark_ = mark::absent;
        break;
      }
    }
    if (mark_ == mark::unknown && head_size_ < kByteOrderMark.size()) {
      return;
    }
    if (mark_ == mark::unknown) {
      mark_ = mark::present;
      return;
    }
    const std::string_view head(reinterpret_cast<const char*>(head_), head_size_);
    walk_utf8(head);
    walk_gbk(head);
  }
  if (settled()) {
    return;
  }
  walk_utf8(piece);
  // Whether the bytes are GBK too matters only while the file may be UTF-8
  // whose non-ASCII characters are all of two bytes.
  if (utf8_.valid && !utf8_.long_char) {
    walk_gbk(piece);
  }
}

void encoding_detector::starts_with_mark(bool present) {
  mark_ = present ? mark::present : mark::absent;
  look_utf8_ = present;
}

namespace {

// True when `name`, valid UTF-8, holds a C1 control character (C2 80 to C2 9F).
bool holds_c1(std::string_view name) {
  for (std::size_t at = name.find('\xC2'); at != std::string_view::npos;
       at = name.find('\xC2', at + 1)) {
    if (utf8_c1_control(name.substr(at))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool encoding_detector::learn_from_name(std::string_view name) {
  if (mark_ == mark::present) {
    // UTF-8 by the mark; whether the names are is learnt all the same.
    const bool valid = valid_utf8(name);
    invalid_under_mark_ = invalid_under_mark_ || !valid;
    look_utf8_ = !invalid_under_mark_;
    non_ascii_ = true;
    return valid && holds_c1(name);
  }
  if (settled()) {
    return false;
  }
  walk_utf8(name);
  // The name ends here: a character it cuts short is no character.
  utf8_.valid = utf8_.valid && utf8_.cut_size == 0;
  utf8_.cut_size = 0;
  if (utf8_.valid && !utf8_.long_char) {
    walk_gbk(name);
    gbk_.valid = gbk_.valid && gbk_.cut_size == 0;
    gbk_.cut_size = 0;
  }
  look_utf8_ = utf8_.valid && utf8_.long_char;
  return utf8_.valid && holds_c1(name);
}

encoding encoding_detector::names(encoding console) const {
  if (mark_ == mark::unknown && head_size_ != 0) {
    // A file shorter than the mark, whose bytes begin it.
    encoding_detector whole = *this;
    whole.mark_ = mark::absent;
    const std::string_view head(reinterpret_cast<const char*>(head_), head_size_);
    whole.walk_utf8(head);
    whole.walk_gbk(head);
    return whole.names(console);
  }
  if (mark_ == mark::present) {
    return encoding::utf8;
  }
  if (!non_ascii_) {
    return console;
  }
  // A character still cut at the end of the file is no character.
  if (!utf8_.valid || utf8_.cut_size != 0) {
    return encoding::gbk;
  }
  if (utf8_.long_char) {
    return encoding::utf8;
  }
  return gbk_.valid && gbk_.cut_size == 0 ? console : encoding::utf8;
}

bool encoding_detector::names_valid(encoding console) const {
  if (!non_ascii_) {
    return true;
  }
  if (mark_ == mark::present) {
    return !invalid_under_mark_;
  }
  if (!utf8_.valid || utf8_.cut_size != 0) {
    return false;  // GBK, not walked as such
  }
  return names(console) == encoding::utf8 || (gbk_.valid && gbk_.cut_size == 0);
}

encoding names_encoding(std::string_view file, encoding console) {
  encoding_detector d;
  d.feed(file);
  return d.names(console);
}

}  // namespace zado
