// A Windows program of the tests that stands in for another program holding
// a.txt open, as a spreadsheet, a virus scanner or a backup does: it opens
// a.txt in the current directory for reading with the share mode named by
// its first argument ("read": others may only read, as Excel does; "none":
// others may not even read), prints "held" when it has it, keeps it open for
// the milliseconds of its second argument, and closes it. Exit status 1 when
// it cannot open the file, 2 on wrong arguments.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "none") != 0)) {
    std::fputs("usage: hold_file read|none MILLISECONDS\n", stderr);
    return 2;
  }
  const DWORD share = std::strcmp(argv[1], "read") == 0 ? FILE_SHARE_READ : 0;
  HANDLE file = CreateFileW(L"a.txt", GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fputs("cannot open a.txt\n", stderr);
    return 1;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
  CloseHandle(file);
  std::fputs("released\n", stdout);
  return 0;
}
