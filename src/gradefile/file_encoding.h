// The encoding of the names in a grade file, decided from the file's bytes.
// The load hands the detector the pieces of the file as it reads them, so the
// decision costs no pass of its own; a save or an append decides again from
// the file as it is then. The rules:
//
//   starts with the UTF-8 byte-order mark         UTF-8 (and the mark is kept)
//   non-ASCII bytes that are not valid UTF-8      GBK (read as GB18030)
//   valid UTF-8 with a character of 3 or 4 bytes  UTF-8
//   valid UTF-8, every non-ASCII character of     the console's encoding when
//   2 bytes (accented Latin letters, or GBK       the bytes are valid GBK too,
//   names such as 谢 = D0 BB)                     else UTF-8
//   only ASCII, empty, or no file                 the console's encoding
#pragma once

#include <cstddef>
#include <string_view>

#include "text/characters.h"
#include "text/encoding.h"

namespace zado {

// The UTF-8 byte-order mark, which some editors put at the start of a file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True when `head`, the first bytes of a file, starts with the byte-order mark
// of UTF-16 (FF FE, or FE FF), as Notepad saves "Unicode" files. Neither pair
// begins a character of UTF-8 or of GBK.
constexpr bool has_utf16_mark(std::string_view head) {
  return head.size() >= 2 &&
         ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF'));
}

// Learns a file's encoding from its bytes, handed over in pieces in file
// order; a character cut at the border of two pieces is carried over.
class encoding_detector {
 public:
  // Takes the next piece of the file. Each byte is handed over once.
  void feed(std::string_view piece);

  // For a reader that tells the byte-order mark itself and hands over only
  // the names (the rest of a record is ASCII): says whether the file starts
  // with kByteOrderMark. Called once, before the first feed_name.
  void starts_with_mark(bool present);

  // Takes one whole name of the file, after starts_with_mark: a character
  // cut at its end is no character. Not to be mixed with feed. A name that
  // teaches nothing new (ASCII, or valid UTF-8 without C1 controls after the
  // mark or once a long character was seen, which nearly every name of a
  // UTF-8 file is; anything once the file is known GBK) costs one inline
  // walk. True when the name, read as UTF-8, holds a C1 control character
  // (U+0080-U+009F) and the file may still be UTF-8: where it is, such a
  // name is damage.
  bool feed_name(std::string_view name) {
    if (!utf8_.valid ||
        (utf8_.long_char || mark_ == mark::present ? valid_utf8(name, true) : ascii(name))) {
      return false;
    }
    return learn_from_name(name);
  }

  // True when the names handed to feed_name so far are UTF-8 as far as they
  // tell: the file starts with the mark, or a name held a character of three
  // or four bytes, and every name was valid UTF-8. A name that is valid UTF-8
  // without C1 controls then teaches nothing, and need not be fed. A later
  // name may still tell otherwise.
  bool names_look_utf8() const { return look_utf8_; }

  // The encoding of the names, for the bytes fed so far taken as the whole
  // file; `console` where the bytes leave it to the console.
  encoding names(encoding console) const;

  // True when the file starts with kByteOrderMark: the records begin after
  // it, and a rewrite writes it again.
  bool byte_order_mark() const { return mark_ == mark::present; }

  // True when every name fed is known to be characters of names(console):
  // ASCII, valid UTF-8 where that is the encoding, or valid GBK where the
  // names were walked as GBK too. False where it is not known (the names of
  // a file that is GBK because they are not UTF-8 are not walked as GBK).
  bool names_valid(encoding console) const;

  // True when the bytes fed decide names() (the mark, or a byte that is not
  // ASCII), rather than leaving it to the console.
  bool decided() const { return mark_ == mark::present || non_ascii_; }

  // True when no later byte can change names(): the file is GBK, or starts
  // with the mark. The load may then stop feeding.
  bool settled() const { return mark_ == mark::present || !utf8_.valid; }

 private:
  // A walk over the bytes by the characters of one encoding, which stops
  // being valid at the first byte that is no character of it.
  struct walk {
    bool valid = true;
    unsigned char cut[4] = {};  // the start of a character cut at the last border
    std::size_t cut_size = 0;
    // A character of more than two bytes was seen (UTF-8: 3 or 4 bytes).
    bool long_char = false;
  };

  enum class mark { unknown, present, absent };

  // True when every byte of `name` is ASCII.
  static bool ascii(std::string_view name) {
    unsigned char bits = 0;
    for (const char c : name) {
      bits = static_cast<unsigned char>(bits | static_cast<unsigned char>(c));
    }
    return bits < 0x80;
  }
  // feed_name for a name that may teach something.
  bool learn_from_name(std::string_view name);
  void walk_utf8(std::string_view piece);
  void walk_gbk(std::string_view piece);

  mark mark_ = mark::unknown;
  unsigned char head_[3] = {};  // the first bytes, until the mark is told
  std::size_t head_size_ = 0;
  bool non_ascii_ = false;
  bool invalid_under_mark_ = false;  // a name after the mark is not valid UTF-8
  bool look_utf8_ = false;           // names_look_utf8(), kept as each name teaches it
  walk utf8_;
  walk gbk_;
};

// The encoding of the names in the whole text `file`, as encoding_detector
// decides it.
encoding names_encoding(std::string_view file, encoding console);

}  // namespace zado
