/*
 * Reads the character at the front of a byte string in UTF-8 or GBK: how long it is, which ASCII
 * character a full-width form stands for, and whether it is merely incomplete. The functions that
 * take an encoding pick the UTF-8 or the GBK reader, and a length of 0 tells that nothing matched.
 * cut_short asks char_length first, so it judges only bytes that do not start with a whole
 * character. No state is kept between calls, so advancing through the text is up to the caller.
 */
#include "text/characters.h"

namespace zado {

namespace {

bool within(unsigned char c, unsigned lo, unsigned hi) {
  return c >= lo && c <= hi;
}

// The plain form of U+FF00 + `k`, among the full-width forms that are read
// as their ASCII ones; 0 for the others. GBK keeps U+FF01-U+FF5E in the
// same order as A3A1-A3FE, and UTF-8 U+FF00-U+FF3F as EF BC 80-BF.
constexpr char fullwidth_plain(unsigned k) {
  return k >= 0x10 && k <= 0x19 ? static_cast<char>('0' + (k - 0x10))
         : k == 0x0B            ? '+'
         : k == 0x0D            ? '-'
         : k == 0x0E            ? '.'
                                : 0;
}

}  // namespace

plain_form utf8_plain_form(std::string_view text) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if (text.size() < 3) {
    return {};
  }
  if (text.substr(0, kWideSpaceUtf8.size()) == kWideSpaceUtf8) {
    return {' ', kWideSpaceUtf8.size()};
  }
  if (b(0) == 0xEF && b(1) == 0xBC && within(b(2), 0x80, 0xBF)) {
    // The third byte less 0x80 is the offset from U+FF00: EF BC 97 gives 0x17, which
    // fullwidth_plain turns into '7'.
    const char plain = fullwidth_plain(b(2) - 0x80u);
    return plain != 0 ? plain_form{plain, 3} : plain_form{};
  }
  return {};
}

plain_form gbk_plain_form(std::string_view text) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if (text.size() < 2) {
    return {};
  }
  if (text.substr(0, kWideSpaceGbk.size()) == kWideSpaceGbk) {
    return {' ', kWideSpaceGbk.size()};
  }
  if (b(0) == 0xA3 && within(b(1), 0xA1, 0xFE)) {
    // Taking 0xA0 away puts GBK on the same offsets as UTF-8: A3 B7 gives 0x17 as well, and so
    // '7'.
    const char plain = fullwidth_plain(b(1) - 0xA0u);
    return plain != 0 ? plain_form{plain, 2} : plain_form{};
  }
  return {};
}

plain_form plain_form_of(std::string_view text, encoding enc) {
  return enc == encoding::gbk ? gbk_plain_form(text) : utf8_plain_form(text);
}

bool cut_short(std::string_view rest, encoding enc) {
  if (rest.empty() || char_length(rest, enc) != 0) {
    return false;
  }
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(rest[k]); };
  if (enc == encoding::utf8) {
    // A byte that cannot lead has length 0, so it is turned away here too; E4 B8 goes on, with two
    // bytes of its three.
    if (rest.size() >= utf8_sequence_length(b(0))) {
      return false;
    }
    for (std::size_t k = 1; k < rest.size(); ++k) {
      if (!within(b(k), 0x80, 0xBF)) {
        return false;
      }
    }
    return true;
  }
  if (!within(b(0), 0x81, 0xFE)) {
    return false;
  }
  // One byte of two, or two or three of a four-byte character.
  return rest.size() == 1 || (rest.size() <= 3 && within(b(1), 0x30, 0x39) &&
                              (rest.size() == 2 || within(b(2), 0x81, 0xFE)));
}

char32_t utf8_code_point(std::string_view c) {
  const auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(c[k]));
  };
  switch (c.size()) {
    case 1:
      return b(0);
    case 2:
      return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3:
      return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default:
      return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
}

std::size_t utf8_char(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(0);
  const std::size_t n = utf8_sequence_length(c);
  // Leaves with 0 for a byte that cannot lead or a sequence that runs past the end, so the reads
  // of b(1) to b(n - 1) below stay inside the text.
  if (n <= 1 || text.size() < n) {
    return n == 1 ? 1 : 0;
  }
  const byte_range second = utf8_second_byte(c);
  if (!within(b(1), second.lo, second.hi)) {
    return 0;
  }
  for (std::size_t k = 2; k < n; ++k) {
    if (!within(b(k), 0x80, 0xBF)) {
      return 0;
    }
  }
  return n;
}

std::size_t gbk_char(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    return 1;
  }
  if (!within(c, 0x81, 0xFE) || text.size() < 2) {
    return 0;
  }
  // A second byte of 30-39 lies below 0x40, so the two-byte and four-byte forms cannot be
  // confused, whichever is tested first.
  if (within(b(1), 0x40, 0xFE) && b(1) != 0x7F) {
    return 2;
  }
  if (text.size() >= 4 && within(b(1), 0x30, 0x39) && within(b(2), 0x81, 0xFE) &&
      within(b(3), 0x30, 0x39)) {
    return 4;
  }
  return 0;
}

std::size_t char_length(std::string_view text, encoding enc) {
  return enc == encoding::gbk ? gbk_char(text) : utf8_char(text);
}

}  // namespace zado
