// Fuzzes the reading of a grade file: any bytes must read without a crash,
// the same in pieces of a few bytes as in one, and whatever reads whole must
// survive a rewrite: written back in the rewriting form and read again, it
// gives the same students, whole. The scan of a record with the names taken
// as UTF-8 must find what the scan without finds, from any byte on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "gradefile/gradefile.h"
#include "gradefile/record_reader.h"
#include "gradefile/record_scanner.h"
#include "text/characters.h"
#include "text/numbers.h"

using zado::append_rewriting_line;
using zado::fixed;
using zado::loaded;
using zado::read_grades;
using zado::read_pieces;
using zado::student;
using zado::student_table;

namespace {

std::string rewrite(const student_table& table) {
  std::string text;
  for (const student& st : table) {
    append_rewriting_line(text, st);
  }
  return text;
}

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

// The scan of `text` with the names taken as UTF-8 finds what the scan
// without finds: the same kind, end and fields; and where it says the name
// is valid UTF-8 without C1 controls, it is.
void check_utf8_scan(std::string_view text, bool last) {
  const zado::scanned as_utf8 = zado::scan_utf8_record(text, last);
  const zado::scanned either = zado::scan_record(text, last);
  check(as_utf8.what == either.what && as_utf8.at == either.at && !either.name_utf8);
  if (as_utf8.what == zado::scanned::kind::record) {
    check(as_utf8.st.name == either.st.name && as_utf8.cut_short == either.cut_short);
    check(std::memcmp(&as_utf8.st.num, &either.st.num, sizeof(double)) == 0);
    check(std::memcmp(&as_utf8.st.score, &either.st.score, sizeof(float)) == 0);
    check(!as_utf8.name_utf8 || zado::valid_utf8(as_utf8.st.name, true));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  student_table table;
  const loaded got = read_grades(text, table, zado::encoding::utf8);
  check(got.opened);
  // Line numbers count "\n", "\r\n" and a lone "\r"; the bad one is among them.
  check(got.bad_line <= size + 1);
  // In pieces whose size the first byte picks, a few bytes a read.
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 32;
  std::size_t at = 0;
  student_table pieced;
  const loaded in_pieces = read_pieces(
      [&](char* to, std::size_t room) {
        const std::size_t n = std::min({room, piece, size - at});
        std::memcpy(to, data + at, n);
        at += n;
        return n;
      },
      piece, pieced, zado::encoding::utf8);
  check(in_pieces.bad_line == got.bad_line && in_pieces.cut_short == got.cut_short);
  check(in_pieces.form.names == got.form.names &&
        in_pieces.form.byte_order_mark == got.form.byte_order_mark);
  check(pieced.size() == table.size());
  for (std::size_t k = 0; k < table.size(); ++k) {
    check(pieced[k].name == table[k].name);
    check(std::memcmp(&pieced[k].num, &table[k].num, sizeof(double)) == 0);
    check(std::memcmp(&pieced[k].score, &table[k].score, sizeof(float)) == 0);
  }
  for (std::size_t from = 0; from < size && from < 64; ++from) {
    check_utf8_scan(text.substr(from), true);
    check_utf8_scan(text.substr(from), false);
  }
  // A nameless last record is never rewritten (the change of score refuses it).
  if (!got.whole() || (!table.empty() && table.back().name.empty())) {
    return 0;
  }
  const std::string once = rewrite(table);
  student_table again;
  check(read_grades(once, again, zado::encoding::utf8).whole());
  check(again.size() == table.size());
  for (std::size_t k = 0; k < table.size(); ++k) {
    check(again[k].name == table[k].name);
    check(fixed(again[k].num, 0) == fixed(table[k].num, 0));
    check(fixed(again[k].score, 1) == fixed(table[k].score, 1));
  }
  check(rewrite(again) == once);
  return 0;
}
