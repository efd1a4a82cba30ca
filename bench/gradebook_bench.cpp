// The grade book's speed tricks, each measured on its own beside the plain
// way it stands in for, on the benchmarks' grade file of 10^5 students
// (grades.h): loading (the reader's digit walks against every field through
// from_chars; from disk, also without a table and for a class of 50), one
// record, reading and printing numbers, the ranking's order against a stable
// comparison sort, the gathering in ranked order, fresh memory in large
// pages and the console's encoding from the locale's name. Google Benchmark; run by
// bench/run.sh (BENCH=1) or as build/release/gradebook_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <new>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include <langinfo.h>
#include <stdlib.h>
#include <sys/mman.h>

#include "book/ranking.h"
#include "book/student_table.h"
#include "gradefile/gradefile.h"
#include "gradefile/record_scanner.h"
#include "grades.h"
#include "platform/console_device.h"
#include "platform/memory_pages.h"
#include "text/encoding.h"
#include "text/numbers.h"

namespace {

constexpr long kStudents = 100000;

// The grade file of kStudents students, made once.
const std::string& text() {
  static const std::string made = grades_text(kStudents);
  return made;
}

// The students of text(), read once.
const std::vector<zado::student>& table() {
  static const zado::student_table made = [] {
    zado::student_table t;
    zado::read_grades(text(), t, zado::encoding::utf8);
    return t;
  }();
  return made.students();
}

// text() with a "+" before every number and score: the same students, but
// no field is plain digits, so each goes the general way (parse_real and
// parse_score, that is from_chars).
const std::string& signed_text() {
  static const std::string made = [] {
    std::string out;
    out.reserve(text().size() + 2 * kStudents);
    bool in_token = false;
    int field = 0;
    for (const char c : text()) {
      const bool space = c == ' ' || c == '\n';
      if (!space && !in_token && field != 1) {
        out += '+';
      }
      if (!space && !in_token) {
        in_token = true;
      } else if (space && in_token) {
        in_token = false;
        field = (field + 1) % 3;
      }
      out += c;
    }
    return out;
  }();
  return made;
}

void items(benchmark::State& state, std::size_t per_iteration) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(per_iteration));
}

// Loading ------------------------------------------------------------------

void read_grades_plain_fields(benchmark::State& state) {
  zado::student_table into;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zado::read_grades(text(), into, zado::encoding::utf8));
  }
  items(state, into.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text().size()));
}
BENCHMARK(read_grades_plain_fields)->Unit(benchmark::kMillisecond);

void read_grades_signed_fields(benchmark::State& state) {
  zado::student_table into;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zado::read_grades(signed_text(), into, zado::encoding::utf8));
  }
  if (into.size() != static_cast<std::size_t>(kStudents)) {
    state.SkipWithError("the signed text did not read whole");
  }
  items(state, into.size());
}
BENCHMARK(read_grades_signed_fields)->Unit(benchmark::kMillisecond);

// Runs `read` (load or check) on a.txt holding `bytes`, in a directory of its own.
template <typename Read>
void read_from_disk(benchmark::State& state, const std::string& bytes, Read read) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / "gradebook_bench";
  fs::create_directories(dir);
  fs::current_path(dir);
  if (std::FILE* f = std::fopen(zado::kGradeFile, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(read(zado::encoding::utf8));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
  zado::s.clear();
  fs::current_path(before);
  fs::remove_all(dir);
}

// load(): the file read from disk once (the table's room made from the
// file's size, with no pass that counts its lines), the names copied into
// the store.
void load_file(benchmark::State& state) {
  read_from_disk(state, text(), [](zado::encoding e) { return zado::load(e); });
  items(state, static_cast<std::size_t>(kStudents));
}
BENCHMARK(load_file)->Unit(benchmark::kMillisecond);

// check(), which the entry makes: the same reading, with no table.
void check_file(benchmark::State& state) {
  read_from_disk(state, text(), [](zado::encoding e) { return zado::check(e); });
  items(state, static_cast<std::size_t>(kStudents));
}
BENCHMARK(check_file)->Unit(benchmark::kMillisecond);

// A class of 50: the file read in one piece of its own size, into a first
// block of names of that size, rather than 1 MiB and 64 KiB filled first.
void load_class_of_50(benchmark::State& state) {
  static const std::string small = grades_text(50);
  read_from_disk(state, small, [](zado::encoding e) { return zado::load(e); });
  items(state, 50);
}
BENCHMARK(load_class_of_50)->Unit(benchmark::kMicrosecond);

// Memory written for the first time, as a load writes its table: 32 MiB
// (the table of 10^6 students) asked to be mapped in large pages
// (advise_large_pages, which the table asks for), against the same in pages
// of 4 KiB. Mapped afresh for each iteration, so the page faults count.
void write_fresh_memory(benchmark::State& state, bool large) {
  constexpr std::size_t kSize = std::size_t{32} << 20;
  for (auto _ : state) {
    void* const at =
        mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
      state.SkipWithError("no memory");
      break;
    }
    if (large) {
      zado::advise_large_pages(at, kSize);
    }
    char* const bytes = static_cast<char*>(at);
    for (std::size_t k = 0; k < kSize; k += 32) {
      bytes[k] = static_cast<char>(k);
    }
    benchmark::DoNotOptimize(bytes[kSize / 2]);
    munmap(at, kSize);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kSize));
}
void write_fresh_memory_in_large_pages(benchmark::State& state) {
  write_fresh_memory(state, true);
}
BENCHMARK(write_fresh_memory_in_large_pages)->Unit(benchmark::kMillisecond);
void write_fresh_memory_in_small_pages(benchmark::State& state) {
  write_fresh_memory(state, false);
}
BENCHMARK(write_fresh_memory_in_small_pages)->Unit(benchmark::kMillisecond);

// A table of 10^6 students written into fresh memory in large pages, as a
// load writes it: students of 24 bytes (the name a zado::name_view) against
// the same with the name a std::string_view (32 bytes, as they were).
struct wide_student {
  double num = 0;
  std::string_view name;
  float score = 0;
};
template <typename Student>
void write_fresh_students(benchmark::State& state) {
  constexpr std::size_t kHowMany = 1000000;
  constexpr std::size_t kSize = kHowMany * sizeof(Student);
  static const char kNames[] = "abcdefgh";
  for (auto _ : state) {
    void* const at =
        mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
      state.SkipWithError("no memory");
      break;
    }
    zado::advise_large_pages(at, kSize);
    auto* const students = static_cast<Student*>(at);
    for (std::size_t k = 0; k < kHowMany; ++k) {
      new (&students[k])
          Student{static_cast<double>(k), std::string_view(kNames, 2 + k % 7), 75.5f};
    }
    benchmark::DoNotOptimize(students[kHowMany / 2].score);
    munmap(at, kSize);
  }
  items(state, kHowMany);
}
void write_fresh_students_of_24_bytes(benchmark::State& state) {
  write_fresh_students<zado::student>(state);
}
BENCHMARK(write_fresh_students_of_24_bytes)->Unit(benchmark::kMillisecond);
void write_fresh_students_of_32_bytes(benchmark::State& state) {
  write_fresh_students<wide_student>(state);
}
BENCHMARK(write_fresh_students_of_32_bytes)->Unit(benchmark::kMillisecond);

// The count of line ends that read_grades makes first, to reserve the table.
void count_line_ends(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::count(text().begin(), text().end(), '\n'));
  }
  items(state, static_cast<std::size_t>(kStudents));
}
BENCHMARK(count_line_ends)->Unit(benchmark::kMillisecond);

// One record: the cost of a read apart from the size of the file.
void read_grades_one_record(benchmark::State& state) {
  const std::string line = "2023010001  欧阳子涵  87.5\n";
  zado::student_table into;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zado::read_grades(line, into, zado::encoding::utf8));
  }
  items(state, 1);
}
BENCHMARK(read_grades_one_record);

// The scanner alone on the same record: what reading a record costs without
// the table and the copy of its name.
void scan_one_record(benchmark::State& state) {
  const std::string line = "2023010001  欧阳子涵  87.5\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(zado::scan_record(line, true));
  }
  items(state, 1);
}
BENCHMARK(scan_one_record);

// The console's encoding told from the locale's name (C.UTF-8 here), against
// setting the locale to ask it, as a GBK or unnamed locale still is. Here the
// locale is loaded once and then found again; at the start of a process its
// files are read too, which the name spares.
void console_encoding_by_name(benchmark::State& state) {
  setenv("LC_ALL", "C.UTF-8", 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(zado::console_encoding());
  }
}
BENCHMARK(console_encoding_by_name);

void console_encoding_by_setlocale(benchmark::State& state) {
  setenv("LC_ALL", "C.UTF-8", 1);
  for (auto _ : state) {
    // What console_encoding does where the name does not tell.
    std::setlocale(LC_CTYPE, "");
    benchmark::DoNotOptimize(zado::encoding_for_charset(nl_langinfo(CODESET)));
    std::setlocale(LC_CTYPE, "C");
  }
}
BENCHMARK(console_encoding_by_setlocale);

// Reading numbers ----------------------------------------------------------

// The numbers and scores of the table, as the file holds them.
std::vector<std::string> fields(int which) {
  std::vector<std::string> out;
  for (const zado::student& st : table()) {
    out.push_back(which == 0 ? zado::fixed(st.num, 0) : zado::fixed(st.score, 1));
  }
  return out;
}

// The reader's walk of plain digits (read_plain), against from_chars below.
void read_plain_numbers(benchmark::State& state) {
  const std::vector<std::string> tokens = fields(0);
  for (auto _ : state) {
    for (const std::string& t : tokens) {
      double value = 0;
      benchmark::DoNotOptimize(zado::read_plain(t.data(), t.data() + t.size(), value));
      benchmark::DoNotOptimize(value);
    }
  }
  items(state, tokens.size());
}
BENCHMARK(read_plain_numbers)->Unit(benchmark::kMicrosecond);

void from_chars_numbers(benchmark::State& state) {
  const std::vector<std::string> tokens = fields(0);
  for (auto _ : state) {
    for (const std::string& t : tokens) {
      double value = 0;
      benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), value));
      benchmark::DoNotOptimize(value);
    }
  }
  items(state, tokens.size());
}
BENCHMARK(from_chars_numbers)->Unit(benchmark::kMicrosecond);

void read_plain_scores(benchmark::State& state) {
  const std::vector<std::string> tokens = fields(1);
  for (auto _ : state) {
    for (const std::string& t : tokens) {
      float value = 0;
      benchmark::DoNotOptimize(zado::read_plain(t.data(), t.data() + t.size(), value));
      benchmark::DoNotOptimize(value);
    }
  }
  items(state, tokens.size());
}
BENCHMARK(read_plain_scores)->Unit(benchmark::kMicrosecond);

void from_chars_scores(benchmark::State& state) {
  const std::vector<std::string> tokens = fields(1);
  for (auto _ : state) {
    for (const std::string& t : tokens) {
      float value = 0;
      benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), value));
      benchmark::DoNotOptimize(value);
    }
  }
  items(state, tokens.size());
}
BENCHMARK(from_chars_scores)->Unit(benchmark::kMicrosecond);

// Printing numbers ---------------------------------------------------------

// Each student's number (0 decimals) and score (1 decimal), the way the
// listing prints them.
void put_fixed_fields(benchmark::State& state) {
  char out[2 * zado::kFixedRoom];
  for (auto _ : state) {
    for (const zado::student& st : table()) {
      char* end = zado::put_fixed(out, st.num, 0);
      end = zado::put_fixed(end, st.score, 1);
      benchmark::DoNotOptimize(end);
    }
    benchmark::ClobberMemory();
  }
  items(state, table().size());
}
BENCHMARK(put_fixed_fields)->Unit(benchmark::kMicrosecond);

void snprintf_fields(benchmark::State& state) {
  char out[2 * zado::kFixedRoom];
  for (auto _ : state) {
    for (const zado::student& st : table()) {
      benchmark::DoNotOptimize(
          std::snprintf(out, sizeof out, "%.0f%.1f", st.num, static_cast<double>(st.score)));
    }
    benchmark::ClobberMemory();
  }
  items(state, table().size());
}
BENCHMARK(snprintf_fields)->Unit(benchmark::kMicrosecond);

// The numbers alone: put_whole, put_fixed with no decimals, printf's "%.0f".
void put_whole_numbers(benchmark::State& state) {
  char out[zado::kFixedRoom];
  for (auto _ : state) {
    for (const zado::student& st : table()) {
      benchmark::DoNotOptimize(zado::put_whole(out, static_cast<std::uint64_t>(st.num)));
    }
    benchmark::ClobberMemory();
  }
  items(state, table().size());
}
BENCHMARK(put_whole_numbers)->Unit(benchmark::kMicrosecond);

void put_fixed_numbers(benchmark::State& state) {
  char out[zado::kFixedRoom];
  for (auto _ : state) {
    for (const zado::student& st : table()) {
      benchmark::DoNotOptimize(zado::put_fixed(out, st.num, 0));
    }
    benchmark::ClobberMemory();
  }
  items(state, table().size());
}
BENCHMARK(put_fixed_numbers)->Unit(benchmark::kMicrosecond);

void snprintf_numbers(benchmark::State& state) {
  char out[zado::kFixedRoom];
  for (auto _ : state) {
    for (const zado::student& st : table()) {
      benchmark::DoNotOptimize(std::snprintf(out, sizeof out, "%.0f", st.num));
    }
    benchmark::ClobberMemory();
  }
  items(state, table().size());
}
BENCHMARK(snprintf_numbers)->Unit(benchmark::kMicrosecond);

// Ranking ------------------------------------------------------------------

void rank_order_table(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(zado::rank_order(table()));
  }
  items(state, table().size());
}
BENCHMARK(rank_order_table)->Unit(benchmark::kMillisecond);

// The same order through the radix sort of the scores' keys, the way taken
// for many distinct scores: against counting the few scores (rank_order_table,
// whose 10^5 students have at most 1001), which keeps one array of a number
// per student fewer.
void rank_order_by_radix_sort(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(zado::rank_order_by_radix(table()));
  }
  items(state, table().size());
}
BENCHMARK(rank_order_by_radix_sort)->Unit(benchmark::kMillisecond);

// Gathering the students in ranked order, a block at a time with the reads
// of the block's students and then of their names asked for first
// (ranked_blocks), against reading each student where it is, on a table of
// 10^6 students (32 MiB, more than the caches hold).
const zado::student_table& big_table() {
  static const zado::student_table made = [] {
    zado::student_table t;
    zado::read_grades(grades_text(1000000), t, zado::encoding::utf8);
    return t;
  }();
  return made;
}

void gather_ranked_in_blocks(benchmark::State& state) {
  const std::vector<std::uint32_t> ranked = zado::rank_order(big_table().students());
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (zado::ranked_blocks block(big_table(), ranked); block.next();) {
      for (std::size_t k = 0; k < block.size(); ++k) {
        bytes += static_cast<std::size_t>(block[k].name[0]) + block[k].name.size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  items(state, ranked.size());
}
BENCHMARK(gather_ranked_in_blocks)->Unit(benchmark::kMillisecond);

void gather_ranked_one_by_one(benchmark::State& state) {
  const std::vector<std::uint32_t> ranked = zado::rank_order(big_table().students());
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const std::uint32_t at : ranked) {
      const zado::student& st = big_table()[at];
      bytes += static_cast<std::size_t>(st.name[0]) + st.name.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  items(state, ranked.size());
}
BENCHMARK(gather_ranked_one_by_one)->Unit(benchmark::kMillisecond);

// For scale, not the same order: positions sorted by score, higher first,
// equal scores in file order.
void stable_sort_by_score(benchmark::State& state) {
  const std::vector<zado::student>& t = table();
  std::vector<std::uint32_t> order(t.size());
  for (auto _ : state) {
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&t](std::uint32_t a, std::uint32_t b) { return t[a].score > t[b].score; });
    benchmark::DoNotOptimize(order.data());
  }
  items(state, t.size());
}
BENCHMARK(stable_sort_by_score)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
