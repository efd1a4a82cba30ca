// A Windows program of the tests that stands in for another program holding
// a.txt open, as a spreadsheet, a virus scanner or a backup does: it opens
// a.txt in the current directory for reading with the share mode named by
// its first argument ("read": others may only read, as Excel does; "none":
// others may not even read), prints "held" when it has it, keeps it open for
// the milliseconds of its second argument, and closes it. Exit status 1 when
// it cannot open the file, 2 on wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/winapi.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "none") != 0)) {
    std::fputs("usage: hold_file read|none MILLISECONDS\n", stderr);
    return 2;
  }
  const unsigned long share = std::strcmp(argv[1], "read") == 0 ? winapi::kFileShareRead : 0;
  void* file = winapi::CreateFileW(L"a.txt", winapi::kGenericRead, share, nullptr,
                                   winapi::kOpenExisting, winapi::kFileAttributeNormal, nullptr);
  if (reinterpret_cast<long long>(file) == -1) {
    std::fputs("cannot open a.txt\n", stderr);
    return 1;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  winapi::Sleep(static_cast<unsigned long>(std::strtoul(argv[2], nullptr, 10)));
  winapi::CloseHandle(file);
  std::fputs("released\n", stdout);
  return 0;
}
