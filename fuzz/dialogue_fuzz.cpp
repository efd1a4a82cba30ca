// Fuzzes a whole session: the input is a grade file, a line "=====\n", and
// what the user types (without that line: no grade file, all of it typed).
// The session runs on string streams in a scratch directory. It must end,
// and nothing that could be read from the file before may be lost: a file
// that read whole still reads whole with at least its students, and any
// other file keeps its old bytes at its start.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "dialogue/console.h"
#include "dialogue/student_zado.h"
#include "gradefile/gradefile.h"

namespace fs = std::filesystem;
using zado::console;
using zado::grade_book;
using zado::kGradeFile;
using zado::load;
using zado::run;
using zado::s;

namespace {

constexpr std::string_view kMarker = "=====\n";

std::string read_all(const char* path) {
  std::string text;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
      text.append(buffer, got);
    }
    std::fclose(f);
  }
  return text;
}

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

}  // namespace

// The scratch directory the sessions run in; removed at exit.
std::string scratch;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = (fs::temp_directory_path() / "zado-fuzz-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr || chdir(scratch.c_str()) != 0) {
    std::abort();
  }
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::error_code ec;
  fs::remove(kGradeFile, ec);
  fs::remove("a.txt.saving", ec);
  std::string_view typed = bytes;
  const std::size_t marker = bytes.find(kMarker);
  if (marker != std::string_view::npos) {
    const std::string_view file = bytes.substr(0, marker);
    typed = bytes.substr(marker + kMarker.size());
    if (std::FILE* f = std::fopen(kGradeFile, "wb")) {
      std::fwrite(file.data(), 1, file.size(), f);
      std::fclose(f);
    }
  }
  const std::string old_bytes = read_all(kGradeFile);
  const grade_book old_load = load(zado::encoding::utf8);
  const std::size_t old_count = s.size();

  std::istringstream in{std::string(typed)};
  std::ostringstream out;
  console c{in, out};
  check(run(c) == 0);

  if (marker == std::string_view::npos) {
    return 0;
  }
  const std::string new_bytes = read_all(kGradeFile);
  const grade_book new_load = load(zado::encoding::utf8);
  if (old_load.whole()) {
    check(new_load.whole());
    check(s.size() >= old_count);
  } else {
    check(new_bytes.compare(0, old_bytes.size(), old_bytes) == 0);
  }
  return 0;
}
