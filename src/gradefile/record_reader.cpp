#include "gradefile/record_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gradefile/file_encoding.h"
#include "gradefile/record_scanner.h"
#include "text/characters.h"

namespace zado {

std::size_t count_bytes(const char* first, const char* last, char c) {
  std::size_t total = 0;
  while (first != last) {
    const std::size_t block = std::min<std::size_t>(static_cast<std::size_t>(last - first), 255);
    unsigned char count = 0;
    for (std::size_t k = 0; k < block; ++k) {
      count = static_cast<unsigned char>(count + (first[k] == c ? 1 : 0));
    }
    total += count;
    first += block;
  }
  return total;
}

namespace {

// The line ends in [first, last): "\r\n", "\n" and a lone "\r" each end one
// line. A "\r" at `last - 1` counts as a lone one: the reader never cuts
// the text between a "\r" and a "\n".
std::size_t line_ends(const char* first, const char* last) {
  std::size_t ends = count_bytes(first, last, '\n');
  if (count_bytes(first, last, '\r') != 0) {
    for (const char* at = std::find(first, last, '\r'); at != last;
         at = std::find(at + 1, last, '\r')) {
      if (at + 1 == last || at[1] != '\n') {
        ++ends;
      }
    }
  }
  return ends;
}

// The first bytes of `text`, up to white space or a full-width space, at
// most kBadStartBytes.
std::string first_word(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && n < kBadStartBytes && space_at_front(text.substr(n)) == 0) {
    ++n;
  }
  return std::string(text.substr(0, n));
}

// The encoding of `quote`, the start of a damaged record, as its own bytes
// decide it where no name did: by the rules of the file's names, a
// character cut at the end of a quote of kBadStartBytes left out.
encoding quote_encoding(std::string_view quote, encoding console) {
  if (quote.size() == kBadStartBytes) {
    for (std::size_t back = 1; back <= 3 && back <= quote.size(); ++back) {
      const auto lead = static_cast<unsigned char>(quote[quote.size() - back]);
      if (lead >= 0xC0) {
        if (utf8_sequence_length(lead) > back) {
          quote.remove_suffix(back);
        }
        break;
      }
    }
  }
  encoding_detector quoted;
  quoted.starts_with_mark(false);
  quoted.feed_name(quote);
  return quoted.names(console);
}

constexpr std::size_t kNone = std::string_view::npos;

}  // namespace

std::size_t dos_end_of_text(std::string_view bytes) {
  std::size_t k = bytes.size();
  while (k > 0 && is_space(bytes[k - 1])) {
    --k;
  }
  if (k == 0) {
    return bytes.size();
  }
  return bytes[k - 1] == kEndOfText ? k - 1 : kNone;
}

namespace {

// What reading a text that starts with a UTF-16 byte-order mark comes to:
// nothing read, the names left to the console's encoding `console`.
loaded utf16_text(encoding console) {
  loaded utf16;
  utf16.opened = true;
  utf16.utf16 = true;
  utf16.form.names = console;
  return utf16;
}

// Takes the records of a text handed over in pieces, one after another, into
// a table, counts the lines of the text it has used, and learns the
// encoding of the names from those that are not ASCII.
class record_reader {
 public:
  explicit record_reader(student_table& into) : into_(into) {}

  // Takes the records in `piece` and returns how many of its bytes it used.
  // Unless `last`, the bytes after those (a record that the next piece may
  // go on with) must come again at the front of the next piece. Where a
  // record cannot be read and `may_end`, and a kEndOfText stands at or after
  // the record's start in `piece`, the reader stops before the record without
  // telling it, and end_byte() tells where that byte is: the caller learns
  // whether only white space follows it, and feeds the reader again from the
  // bytes it did not use, up to that byte as the last text when so, else with
  // `may_end` false.
  std::size_t feed(std::string_view piece, bool last, bool may_end = true) {
    end_byte_ = kNone;
    std::size_t used = 0;
    if (!started_) {
      // The text's first bytes tell whether it starts with the mark.
      if (!last && piece.size() < kByteOrderMark.size() &&
          kByteOrderMark.substr(0, piece.size()) == piece) {
        return 0;
      }
      started_ = true;
      mark_ = piece.substr(0, kByteOrderMark.size()) == kByteOrderMark;
      names_.starts_with_mark(mark_);
      used = mark_ ? kByteOrderMark.size() : 0;
    }
    // Where the last record taken from this piece starts, or the white space
    // before it, and where it ends.
    std::size_t taken = kNone;
    std::size_t taken_end = kNone;
    for (;;) {
      const scanned found = names_.names_look_utf8() ? scan_utf8_record(piece.substr(used), last)
                                                     : scan_record(piece.substr(used), last);
      if (found.what == scanned::kind::unreadable) {
        return stop(piece, used, taken, last, may_end);
      }
      used += found.at;
      if (found.what == scanned::kind::need_more) {
        break;
      }
      into_.push_back(found.st);
      cut_short_ = found.cut_short;
      taken = used - found.at;
      taken_end = used;
      // A name the scan checked as UTF-8 teaches nothing while the names look UTF-8.
      if (!found.name_utf8 && names_.feed_name(found.st.name)) {
        note_c1(piece, taken);
      }
    }
    // A "\r" at the end waits for the next piece, which may begin with its "\n".
    if (!last && used != 0 && piece[used - 1] == '\r') {
      --used;
    }
    finish(piece, used, taken, taken_end);
    return used;
  }

  // True once a record could not be read; nothing after it is read.
  bool stopped() const { return bad_line_ != 0; }

  // Where the last feed stopped at a kEndOfText in its piece; kNone if it did not.
  std::size_t end_byte() const { return end_byte_; }

  // What the reading came to, at a console in `console`. Where the names
  // are UTF-8, a record whose name holds a C1 control character is the
  // first that cannot be read, and the table ends before it.
  loaded result(encoding console) {
    loaded r;
    r.opened = true;
    r.bad_line = bad_line_;
    r.bad_start = bad_start_;
    r.cut_short = cut_short_;
    r.lines = lines_;
    r.form.names = names_.names(console);
    if (c1_line_ != 0 && r.form.names == encoding::utf8) {
      while (into_.size() > c1_at_) {
        into_.pop_back();
      }
      r.bad_line = c1_line_;
      r.bad_start = c1_start_;
      r.cut_short = false;
    }
    r.form.byte_order_mark = mark_;
    r.form.names_valid = names_.names_valid(console);
    r.bad_start_in = names_.decided() ? r.form.names : quote_encoding(bad_start_, console);
    return r;
  }

 private:
  // Keeps the line and first word of the record just taken, which starts at
  // `at` in `piece` after any white space, and its place in the table, where
  // it is the first whose name holds a C1 control character of UTF-8.
  void note_c1(std::string_view piece, std::size_t at) {
    if (c1_line_ == 0) {
      c1_at_ = into_.size() - 1;
      at += record_start(piece.substr(at));
      c1_line_ = 1 + lines_ + line_ends(piece.data(), piece.data() + at);
      c1_start_ = first_word(piece.substr(at));
    }
  }

  // Tells the record that starts at `at` in `piece`, after any white space,
  // as the unreadable one.
  void tell(std::string_view piece, std::size_t at) {
    at += record_start(piece.substr(at));
    bad_line_ = 1 + lines_ + line_ends(piece.data(), piece.data() + at);
    bad_start_ = first_word(piece.substr(at));
  }

  // What feed does at a record that cannot be read, which starts after the
  // `used` bytes of `piece` and any white space; `taken` as in feed.
  std::size_t stop(std::string_view piece, std::size_t used, std::size_t taken, bool last,
                   bool may_end);

  // True when `record`, the last record taken, has a score (it is not cut
  // short) that stands on a later line than its name.
  bool took_later_score(std::string_view record) const {
    return !cut_short_ && score_on_later_line(record);
  }

  // The score of `record`, a record taken, with any white space after it:
  // its last field, which is ASCII, as white space is but for full-width spaces.
  static std::string_view score_of(std::string_view record) {
    std::size_t k = record.size();
    while (k != 0 &&
           (is_space(record[k - 1]) || static_cast<unsigned char>(record[k - 1]) >= 0x80)) {
      --k;
    }
    record = record.substr(0, k);
    while (k != 0 && !is_space(record[k - 1]) && static_cast<unsigned char>(record[k - 1]) < 0x80) {
      --k;
    }
    return record.substr(k);
  }

  // Whether the record before an unreadable one, which took `score` from a
  // later line than its name, is the damaged one: where `score`, read as a
  // number, begins a record that reads whole with `rest` (the text from the
  // end of that record on), it is the next record's number, taken for a
  // missing score. need_more where that is not known before the end of a
  // text that is not the last.
  static scanned::kind took_next_number(std::string_view score, std::string_view rest, bool last) {
    std::string text(score);
    text += ' ';
    text.append(rest);
    const scanned again = scan_record(text, last);
    if (again.what == scanned::kind::record && !again.cut_short) {
      return scanned::kind::record;
    }
    return again.what == scanned::kind::need_more && !last ? scanned::kind::need_more
                                                           : scanned::kind::unreadable;
  }

  // Counts the lines of the `used` bytes of `piece`, and keeps what the next
  // piece needs of the last record taken from it, which starts at `taken`
  // and ends at `taken_end`: its line, first word and score, if it took its
  // score from a later line than its name. Asked once a piece, as only the
  // last record of a piece can be the one before the next piece's first.
  void finish(std::string_view piece, std::size_t used, std::size_t taken, std::size_t taken_end) {
    if (taken != kNone) {
      const std::string_view record = piece.substr(taken, taken_end - taken);
      held_suspect_ = took_later_score(record);
      if (held_suspect_) {
        held_score_ = std::string(score_of(record));
        taken += record_start(piece.substr(taken));
        held_line_ = 1 + lines_ + line_ends(piece.data(), piece.data() + taken);
        held_start_ = first_word(piece.substr(taken));
      }
    }
    lines_ += line_ends(piece.data(), piece.data() + used);
  }

  student_table& into_;
  encoding_detector names_;
  bool started_ = false;  // the mark is told
  bool mark_ = false;
  std::size_t lines_ = 0;  // the line ends in the text used so far
  std::size_t bad_line_ = 0;
  std::string bad_start_;
  bool cut_short_ = false;
  std::size_t end_byte_ = kNone;
  // The last record taken from an earlier piece, when it took its score from
  // a later line than its name: its line and first word.
  bool held_suspect_ = false;
  std::size_t held_line_ = 0;
  std::string held_start_;
  std::string held_score_;  // its score's field
  // The first record whose name holds C2 80 to C2 9F: its place in the
  // table, its line (0: none) and first word.
  std::size_t c1_at_ = 0;
  std::size_t c1_line_ = 0;
  std::string c1_start_;
};

std::size_t record_reader::stop(std::string_view piece, std::size_t used, std::size_t taken,
                                bool last, bool may_end) {
  const std::size_t begin = used + space_at_front(piece.substr(used));
  if (may_end) {
    if (const std::size_t z = piece.find(kEndOfText, begin); z != kNone) {
      end_byte_ = z;
      finish(piece, used, taken, used);
      return used;
    }
  }
  // `used` ends the record before, if it is in this piece. Where that record
  // took its score from a later line than its name, it may have taken the
  // unreadable one's number for a missing score of its own.
  const std::string_view before = taken != kNone ? piece.substr(taken, used - taken) : "";
  const bool suspect = taken != kNone ? took_later_score(before) : held_suspect_;
  // The unreadable record is looked at from where it begins, after the white
  // space and marks before it, which an earlier piece may have taken already.
  const scanned::kind blamed =
      suspect ? took_next_number(taken != kNone ? score_of(before) : held_score_,
                                 piece.substr(used + record_start(piece.substr(used))), last)
              : scanned::kind::unreadable;
  if (blamed == scanned::kind::need_more) {
    // Read again from the unreadable record, with more text after it.
    finish(piece, used, taken, used);
    return used;
  }
  if (blamed == scanned::kind::record && taken != kNone) {
    tell(piece, taken);
    into_.pop_back();
  } else if (blamed == scanned::kind::record) {
    bad_line_ = held_line_;
    bad_start_ = held_start_;
    into_.pop_back();
  } else {
    tell(piece, begin);
  }
  return used;
}

// At the DOS end of text that `reader` found at `z` of the `have` bytes of
// `text`, the piece whose bytes up to `used` it has taken: true where it ends
// the file, nothing but white space following it in this piece and in all
// that `source` still gives (unless the piece was the `last`), and then the
// records before it are fed. Else the byte is damage: `text` is made its
// bytes from `used` on and those looked at after it, the white space read
// past as one space (the damage is before it, so its lines count for
// nothing), and reading goes on from the record before it.
bool ends_the_file(const byte_source& source, record_reader& reader, std::vector<char>& text,
                   std::size_t& have, std::size_t used, std::size_t z, bool last) {
  bool at_end = dos_end_of_text(std::string_view(text.data() + z, have - z)) == 0;
  bool skipped = false;  // white space was read past after this piece
  std::vector<char> rest(at_end && !last ? std::size_t{1} << 16 : 0);
  std::size_t got = 0;
  while (at_end && !last && (got = source(rest.data(), rest.size())) != 0) {
    at_end = dos_end_of_text(std::string_view(rest.data(), got)) == got;
    skipped = skipped || at_end;
  }
  if (at_end) {
    reader.feed(std::string_view(text.data() + used, z - used), true, false);
    return true;
  }
  const std::size_t kept = have - used;
  const std::size_t added = rest.empty() ? 0 : (skipped ? 1 : 0) + got;
  std::memmove(text.data(), text.data() + used, kept);
  text.resize(std::max(text.size(), kept + added));
  if (added != 0) {
    text[kept] = ' ';
    std::memcpy(text.data() + kept + added - got, rest.data(), got);
  }
  have = kept + added;
  return false;
}

}  // namespace

loaded read_pieces(const byte_source& source, std::size_t piece, student_table& into,
                   encoding console) {
  into.clear();
  // The bytes carried from the last piece, then those of the next one.
  std::vector<char> text(std::max<std::size_t>(piece, 2));
  const auto view = [&text](std::size_t from, std::size_t to) {
    return std::string_view(text.data() + from, to - from);
  };
  // The first two bytes tell a UTF-16 file.
  std::size_t have = 0;
  std::size_t got = 1;
  while (have < 2 && (got = source(text.data() + have, text.size() - have)) != 0) {
    have += got;
  }
  if (has_utf16_mark(view(0, have))) {
    return utf16_text(console);
  }
  record_reader reader(into);
  bool last = got == 0;
  bool may_end = true;  // a kEndOfText may still be the end of the file
  for (;;) {
    const std::size_t used = reader.feed(view(0, have), last, may_end);
    if (const std::size_t z = reader.end_byte(); z != kNone) {
      if (ends_the_file(source, reader, text, have, used, z, last)) {
        break;
      }
      may_end = false;
      continue;
    }
    if (last || reader.stopped()) {
      break;
    }
    const std::size_t kept = have - used;
    std::memmove(text.data(), text.data() + used, kept);
    if (kept == text.size()) {
      text.resize(text.size() * 2);  // a record longer than a piece
    }
    got = source(text.data() + kept, text.size() - kept);
    have = kept + got;
    last = got == 0;
  }
  return reader.result(console);
}

loaded read_grades(std::string_view text, student_table& into, encoding console) {
  into.clear();
  if (has_utf16_mark(text)) {
    return utf16_text(console);
  }
  // One student a line is the usual shape; reserving for it keeps the table
  // from being copied while it grows.
  into.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  record_reader reader(into);
  const std::size_t used = reader.feed(text, true);
  if (const std::size_t z = reader.end_byte(); z != kNone) {
    if (dos_end_of_text(text) == z) {
      reader.feed(text.substr(used, z - used), true, false);
    } else {
      reader.feed(text.substr(used), true, false);
    }
  }
  return reader.result(console);
}

}  // namespace zado
