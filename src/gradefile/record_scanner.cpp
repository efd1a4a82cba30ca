#include "gradefile/record_scanner.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "text/characters.h"
#include "text/numbers.h"

namespace zado {

namespace {

// The full-width space (U+3000) that the file holds at `p`, in whichever
// encoding it is in: its length, or 0. The scanner does not know the file's
// encoding (it is learnt from the same pass), so it takes both forms.
// E3 80 80 is never part of a GBK text (no GBK character begins with 80, nor
// ends with it), so it is taken wherever it stands. A1 A1 may be the tail of
// a UTF-8 character (E4 A1 A1 is 䡡), so this takes it only where a character
// begins in either reading: at the start of a field, after white space, after
// an ASCII byte or after another full-width space. Within a name the scanner
// asks gbk_space_in_name first.
// Byte by byte: a loop over the two forms took 1% more instructions in the scan.
std::size_t wide_space_at(const char* p, const char* end) {
  const std::size_t room = static_cast<std::size_t>(end - p);
  if (room >= 3 && p[0] == kWideSpaceUtf8[0] && p[1] == kWideSpaceUtf8[1] &&
      p[2] == kWideSpaceUtf8[2]) {
    return 3;
  }
  return room >= 2 && p[0] == kWideSpaceGbk[0] && p[1] == kWideSpaceGbk[1] ? 2 : 0;
}

// True when the bytes from `p` to `end` are the start of a full-width space
// cut short, which the next piece may complete.
bool wide_space_cut_short(const char* p, const char* end) {
  const std::size_t room = static_cast<std::size_t>(end - p);
  return (room == 1 && (p[0] == kWideSpaceUtf8[0] || p[0] == kWideSpaceGbk[0])) ||
         (room == 2 && p[0] == kWideSpaceUtf8[0] && p[1] == kWideSpaceUtf8[1]);
}

// Skips full-width spaces from `p`, and the white space after each.
const char* skip_wide_space(const char* p, const char* end) {
  while (const std::size_t wide = wide_space_at(p, end)) {
    p += wide;
    while (p != end && is_space(*p)) {
      ++p;
    }
  }
  return p;
}

// Skips white space and full-width spaces. A full-width space at the start
// of a field, or after white space, is one in either reading. The lookup
// that tells the white space also tells the bytes that may begin a
// full-width space: nearly every field goes on at once, and the loop stays
// small enough to be inlined.
inline const char* skip_space(const char* p, const char* end) {
  unsigned char kind = 0;
  while (p != end && ((kind = byte_kind(*p)) & detail::kSpaceByte) != 0) {
    ++p;
  }
  return (kind & detail::kWideSpaceLead) != 0 ? skip_wide_space(p, end) : p;
}

// Skips white space, full-width spaces and the UTF-8 byte-order marks among
// them before a record: files saved with the mark and joined have one where a
// record begins, and it is no part of the record. The lookup that tells the
// white space tells the mark's first byte too, so a record without one costs
// nothing more than skip_space. skip_marks is kept out of line: inlined into
// scan_record it made the lookup among 10^6 students 4% slower.
[[gnu::noinline]] const char* skip_marks(const char* p, const char* end);

inline const char* skip_to_record(const char* p, const char* end) {
  unsigned char kind = 0;
  while (p != end && ((kind = byte_kind(*p)) & detail::kSpaceByte) != 0) {
    ++p;
  }
  return (kind & (detail::kWideSpaceLead | detail::kMarkLead)) != 0 ? skip_marks(p, end) : p;
}

[[gnu::noinline]] const char* skip_marks(const char* p, const char* end) {
  for (;;) {
    p = skip_wide_space(p, end);
    if (end - p < 3 || p[0] != '\xEF' || p[1] != '\xBB' || p[2] != '\xBF') {
      return p;
    }
    p += 3;
    while (p != end && is_space(*p)) {
      ++p;
    }
  }
}

// The end of a number field that is not a plain decimal: the next white
// space or full-width space (a number is ASCII, so one after it is one in
// either reading), or `end`.
const char* skip_token(const char* p, const char* end) {
  while (p != end && !is_space(*p) && wide_space_at(p, end) == 0) {
    ++p;
  }
  return p;
}

std::string_view token(const char* first, const char* last) {
  return std::string_view(first, static_cast<std::size_t>(last - first));
}

// Reads the number field that starts at `p` into `value` (left as it is for
// an empty field) and returns its end; nullptr when the field is whole and
// not a finite number. A plain decimal, as nearly every number and score is,
// is read in the same walk that finds its end (finding the end first and
// parsing after made the lookup among 10^6 students 1.27 times as slow);
// anything else is left to `parse`, unless it runs to the end of a text that
// is not the last: the next piece may go on with it, and it is read then.
// Always inlined: in the two scans the compiler left it out of line, and
// the lookup among 10^5 students took 1.1 times the instructions.
template <typename T>
[[gnu::always_inline]] inline const char* read_number(const char* p, const char* end, bool last,
                                                      T& value,
                                                      std::optional<T> (*parse)(std::string_view)) {
  if (p == end) {
    return p;
  }
  const char* const plain = read_plain(p, end, value);
  if (plain != nullptr && (plain == end || is_space(*plain) || wide_space_at(plain, end) != 0)) {
    return plain;
  }
  const char* const stop = skip_token(p, end);
  if (stop == end && !last) {
    return stop;
  }
  const std::optional<T> read = parse(token(p, stop));
  if (!read) {
    return nullptr;
  }
  value = *read;
  return stop;
}

// True when the A1 A1 at `at`, within the name that starts at `name`, is the
// full-width space of a GBK text: `at` is where a character of the name read
// as GBK begins, and the name read as UTF-8 does not go on into it with a
// character of which these bytes are the tail. Read as UTF-8, a name before
// a GBK full-width space is nearly never valid (王五 is CD F5 CE E5), so the
// UTF-8 reading wins only where it holds up to and over `at`.
bool gbk_space_in_name(const char* name, const char* at, const char* end) {
  const char* g = name;
  while (g < at) {
    g += std::max<std::size_t>(gbk_char(token(g, end)), 1);
  }
  if (g != at) {
    return false;
  }
  const char* u = name;
  while (u < at) {
    const std::size_t n = utf8_char(token(u, end));
    if (n == 0) {
      return true;  // no UTF-8 text
    }
    u += n;
  }
  return u == at;
}

enum class answer { no, yes, need_more };

// The plain form of the full-width character at the front of `text` in
// UTF-8, else in GBK: a number in the file's fields is looked at before the
// file's encoding is known.
plain_form plain_form_in_either(std::string_view text) {
  const plain_form utf8 = utf8_plain_form(text);
  return utf8.length != 0 ? utf8 : gbk_plain_form(text);
}

// Whether [first, last) is a number, plain or written in full-width forms of
// either encoding (which the file's fields never take as numbers, but which
// a full-width space beside them separates, so that the field is unreadable
// rather than a name that runs on into the next record).
bool is_number(const char* first, const char* last) {
  std::string plain;
  while (first != last) {
    const plain_form form = plain_form_in_either(token(first, last));
    if (form.length != 0) {
      plain += form.plain;
      first += form.length;
    } else {
      plain += *first++;
    }
  }
  return !plain.empty() && parse_real(plain).has_value();
}

// Whether the part of a name that starts at `p` (after a full-width space)
// is a number: it runs to white space, a full-width space or the end of the
// file; need_more when it runs to the end of a text that is not the last.
answer number_follows(const char* p, const char* end, bool last) {
  const char* q = p;
  while (q != end && !is_space_or_control(*q) && wide_space_at(q, end) == 0) {
    if (static_cast<unsigned char>(*q) < 0x80) {
      ++q;
      continue;
    }
    const plain_form form = plain_form_in_either(token(q, end));
    if (form.length == 0) {
      // No digit, sign or point: no number, unless the rest of it is to come.
      return q + 3 > end && !last ? answer::need_more : answer::no;
    }
    q += form.length;
  }
  if (q == end && !last) {
    return answer::need_more;
  }
  return is_number(p, q) ? answer::yes : answer::no;
}

// Where a name goes on to, from the first byte of a full-width space in it
// that the quick walk stopped at.
struct name_walk {
  enum class kind { name, need_more, control };
  kind what = kind::name;
  const char* end = nullptr;   // name: the name's end
  const char* next = nullptr;  // name: where the score's field is looked for
};

// Walks on along the name that starts at `name` from `p`, at E3 or A1, to
// its end: white space or the end of the text, or a full-width space that
// separates. need_more when that is not known before the end of a text that
// is not the last; control at a control byte, which no name holds. Kept
// apart from the quick walk in scan, which few names leave, but inline (out
// of line, a GBK file's load took 1.5% more instructions). No name typed at
// the prompt holds a control byte: such a record is damage, not a student.
// Both walks stop at one, and at the first byte of a full-width space, which
// ends the name where it stands before white space or the end of the file,
// or beside a part that is a number ("王五　87"); between two other parts
// ("王　五", as class lists align two-character names) it is the name's own.
inline name_walk walk_name(const char* name, const char* p, const char* end, bool last) {
  name_walk walked;
  const char* part = name;  // the part of the name after its last full-width space
  for (;;) {
    while (p != end && !may_end_name(*p)) {
      ++p;
    }
    if (p == end || is_space(*p)) {
      walked.end = walked.next = p;
      return walked;
    }
    if (is_control(*p)) {
      walked.what = name_walk::kind::control;
      return walked;
    }
    if (!last && wide_space_cut_short(p, end)) {
      walked.what = name_walk::kind::need_more;
      return walked;
    }
    const std::size_t wide = wide_space_at(p, end);
    if (wide == 0 || (wide == 2 && !gbk_space_in_name(name, p, end))) {
      ++p;
      continue;
    }
    const char* after = p + wide;
    while (const std::size_t more = wide_space_at(after, end)) {
      after += more;
    }
    const bool edge = after == end || is_space(*after);
    const answer number_after = edge ? answer::no : number_follows(after, end, last);
    if ((after == end && !last) || number_after == answer::need_more) {
      walked.what = name_walk::kind::need_more;
      return walked;
    }
    if (edge || number_after == answer::yes || is_number(part, p)) {
      walked.end = p;
      walked.next = after;
      return walked;
    }
    part = p = after;  // between two parts that are no numbers: the name's own
  }
}

// Walks from `name` over the characters of a name that are valid UTF-8,
// without C1 controls, to the first byte that is white space or a control
// byte, to a full-width space (E3 80 80), or to the end of the text, and
// returns where it stopped, `checked` telling that all it passed is valid.
// Any other character (not valid UTF-8, cut short by the end of the text,
// or a C1 control) sends the walk back to `name`, `checked` false: there the
// walk in either encoding goes on. Where every character is valid UTF-8,
// a GBK full-width space (A1 A1) is only ever two tails within one, which
// the walk in either encoding does not take for a space either; so from
// where this walk stops, the two walks go on alike.
inline const char* walk_utf8_name(const char* name, const char* end, bool& checked) {
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  const auto* const stop = reinterpret_cast<const unsigned char*>(end);
  for (;;) {
    unsigned char c = 0;
    while (p != stop && (c = *p) < 0x80) {
      if (is_space_or_control(static_cast<char>(c))) {
        checked = true;
        return reinterpret_cast<const char*>(p);
      }
      ++p;
    }
    if (p == stop) {
      break;
    }
    // As in valid_utf8: a lead of three bytes other than E0 and ED, which
    // every CJK ideograph has, takes any two continuation bytes. E3, the
    // full-width space's lead, is rare in names and left to the slow way.
    if (c - 0xE1u < 0x0Fu && c != 0xED && c != 0xE3 && stop - p >= 3 &&
        (((p[1] & 0xC0u) ^ 0x80u) | ((p[2] & 0xC0u) ^ 0x80u)) == 0) {
      p += 3;
      continue;
    }
    const std::string_view rest(reinterpret_cast<const char*>(p),
                                static_cast<std::size_t>(stop - p));
    if (rest.substr(0, kWideSpaceUtf8.size()) == kWideSpaceUtf8) {
      break;
    }
    const std::size_t n = utf8_char(rest);
    if (n == 0 || utf8_c1_control(rest)) {
      checked = false;
      return name;
    }
    p += n;
  }
  checked = true;
  return reinterpret_cast<const char*>(p);
}

// scan_record, and scan_utf8_record where `kUtf8`: made twice, so that the
// scan in either encoding carries nothing of the walk in UTF-8 (one scan
// with a flag made a GBK file's load 5% slower, in instructions).
template <bool kUtf8>
scanned scan(std::string_view text, bool last) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  scanned found;
  const auto unreadable = [&](const char* at) {
    found.what = scanned::kind::unreadable;
    found.at = static_cast<std::size_t>(at - begin);
    return found;
  };
  const char* const number = skip_to_record(begin, end);
  // Only white space, or a record whose last field may go on in the next piece.
  const auto need_more = [&] {
    found = scanned{};
    found.at = static_cast<std::size_t>(number - begin);
    return found;
  };
  const char* p = read_number(number, end, last, found.st.num, parse_real);
  if (p == nullptr) {
    return unreadable(number);
  }
  const char* const name = skip_space(p, end);
  p = kUtf8 ? walk_utf8_name(name, end, found.name_utf8) : name;
  while (p != end && !may_end_name(*p)) {
    ++p;
  }
  const char* name_end = p;
  if (p != end && !is_space(*p)) {
    found.name_utf8 = false;  // walked on in either encoding, unchecked
    const name_walk walked =
        is_control(*p) ? name_walk{name_walk::kind::control} : walk_name(name, p, end, last);
    if (walked.what != name_walk::kind::name) {
      return walked.what == name_walk::kind::need_more ? need_more() : unreadable(name);
    }
    name_end = walked.end;
    p = walked.next;
  }
  found.st.name = token(name, name_end);
  const char* const score = skip_space(p, end);
  p = read_number(score, end, last, found.st.score, parse_score);
  if (p == nullptr) {
    return unreadable(score);
  }
  if (number == end || (p == end && !last)) {
    return need_more();
  }
  found.what = scanned::kind::record;
  found.at = static_cast<std::size_t>(p - begin);
  found.cut_short = p == score;
  return found;
}

}  // namespace

scanned scan_record(std::string_view text, bool last) {
  return scan<false>(text, last);
}

scanned scan_utf8_record(std::string_view text, bool last) {
  return scan<true>(text, last);
}

std::size_t space_at_front(std::string_view text) {
  const char* const first = text.data();
  return static_cast<std::size_t>(skip_space(first, first + text.size()) - first);
}

std::size_t record_start(std::string_view text) {
  const char* const first = text.data();
  return static_cast<std::size_t>(skip_to_record(first, first + text.size()) - first);
}

bool score_on_later_line(std::string_view record) {
  // The record's score is ASCII, so the bytes of a full-width space that end
  // at `k` can only be one, in either encoding.
  const auto wide_space_before = [&record](std::size_t k) -> std::size_t {
    const std::string_view u = kWideSpaceUtf8;
    const std::string_view g = kWideSpaceGbk;
    if (k >= 3 && record[k - 3] == u[0] && record[k - 2] == u[1] && record[k - 1] == u[2]) {
      return 3;
    }
    return k >= 2 && record[k - 2] == g[0] && record[k - 1] == g[1] ? 2 : 0;
  };
  std::size_t k = record.size();
  // The white space after the record, full-width spaces too.
  for (;;) {
    if (k != 0 && is_space(record[k - 1])) {
      --k;
    } else if (const std::size_t wide = wide_space_before(k)) {
      k -= wide;
    } else {
      break;
    }
  }
  while (k != 0 && !is_space(record[k - 1]) && wide_space_before(k) == 0) {
    --k;  // the score
  }
  // The white space between the name and the score.
  for (;;) {
    if (k != 0 && is_space(record[k - 1])) {
      if (record[k - 1] == '\n' || record[k - 1] == '\r') {
        return true;
      }
      --k;
    } else if (const std::size_t wide = wide_space_before(k)) {
      k -= wide;
    } else {
      return false;
    }
  }
}

}  // namespace zado
