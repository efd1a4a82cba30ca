// The scanning of one record of the grade file, at the front of a text that
// may be only a piece of the file: a number, a name and a score, separated by
// any white space. The scanner only looks at the text; the reader decides
// what to do with what it finds. The file's encoding is learnt from the
// names found, so the scanner takes a full-width space or digit in either
// encoding; once the names look UTF-8, the reader asks scan_utf8_record,
// which also checks each name as UTF-8 on its way.
#pragma once

#include <cstddef>
#include <string_view>

#include "book/student_table.h"

namespace zado {

// What the front of a text holds.
struct scanned {
  enum class kind {
    record,      // a record, `st`, whose last field ends at `at`
    need_more,   // no whole record: more text may continue it; the first `at`
                 // bytes are white space before it, which need not come again
    unreadable,  // a field that cannot be read starts at `at`: a number or
                 // score that is not a finite number, or a name with a control byte
  };
  kind what = kind::need_more;
  std::size_t at = 0;
  student st;              // record: its fields, the name a view into the text
  bool cut_short = false;  // record: it lacks its score, or its name and score
  // record, from scan_utf8_record: the name is valid UTF-8 without C1
  // controls, as the scan checked on its way
  bool name_utf8 = false;
};

// Scans the record at the front of `text`, after any white space and any
// byte-order marks (as record_start skips them). Where
// `last`, the text runs to the end of the file: a record cut short there is
// a record, its missing fields zero and empty, and need_more means that only
// white space is left. Otherwise a record that reaches the end of the text
// needs more, as its last field may go on in the next piece.
scanned scan_record(std::string_view text, bool last);

// scan_record for a file whose names look UTF-8 so far (the mark, or the
// names read): it finds the same record, and its walk along the name checks
// on its way that the name is valid UTF-8 without C1 controls, telling it in
// name_utf8, so that the reader need not walk the name again to learn it.
// Where the name is not (a GBK name, or one of both), it walks the name
// again as scan_record does.
scanned scan_utf8_record(std::string_view text, bool last);

// How many bytes at the front of `text` are white space, full-width spaces
// included, as the scanner skips them before a record or a field.
std::size_t space_at_front(std::string_view text);

// How many bytes at the front of `text` stand before the record there: white
// space, full-width spaces, and UTF-8 byte-order marks, which are no part of
// a record (scan_record skips the same).
std::size_t record_start(std::string_view text);

// True when a line ends between the name and the score of `record`, the text
// of a record with all three fields, with any white space around it. Followed by a record that
// cannot be read, such a record is the one that took the next record's number for its missing
// score. Asked only then, so that the scan of every record pays nothing for it.
bool score_on_later_line(std::string_view record);

}  // namespace zado
