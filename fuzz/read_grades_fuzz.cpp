// Fuzzes the reading of a grade file: any bytes must read without a crash,
// and whatever reads whole must survive a rewrite: written back in the
// rewriting form and read again, it gives the same students, whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gradefile.h"
#include "numbers.h"

namespace {

std::string rewrite(const std::vector<student>& table) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<student> table;
  const loaded got = read_grades(text, table);
  check(got.opened);
  // Line numbers count "\n", "\r\n" and a lone "\r"; the bad one is among them.
  check(got.bad_line <= size + 1);
  // A nameless last record is never rewritten (the change of score refuses it).
  if (!got.whole() || (!table.empty() && table.back().name.empty())) {
    return 0;
  }
  const std::string once = rewrite(table);
  std::vector<student> again;
  check(read_grades(once, again).whole());
  check(again.size() == table.size());
  for (std::size_t k = 0; k < table.size(); ++k) {
    check(again[k].name == table[k].name);
    check(fixed(again[k].num, 0) == fixed(table[k].num, 0));
    check(fixed(again[k].score, 1) == fixed(table[k].score, 1));
  }
  check(rewrite(again) == once);
  return 0;
}
