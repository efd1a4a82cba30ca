// Prints the version information of the Windows executable named by its one
// argument as Windows reads it (GetFileVersionInfoW, VerQueryValueW): the
// file version of the fixed part, then each text of the first language the
// file lists, one "Name=value" a line, in UTF-8. version_info_test runs it
// under wine. Exits 1, saying why on standard error, where the file has no
// version information or lacks a text.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// The version information (GetFileVersionInfoW, VerQueryValueW), left out
// of <windows.h> by WIN32_LEAN_AND_MEAN.
#include <winver.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned kUtf8 = 65001;

// `text` in UTF-8 ("" where it cannot be converted).
std::string utf8(const std::wstring& text) {
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(kUtf8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(kUtf8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_info FILE.exe\n");
    return 2;
  }
  const std::string narrow = argv[1];
  const std::wstring file(narrow.begin(), narrow.end());  // an ASCII path
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &unused);
  std::vector<unsigned char> data(size);
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
    std::fprintf(stderr, "version_info: %s has no version information\n", argv[1]);
    return 1;
  }
  void* value = nullptr;
  unsigned int length = 0;
  if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    std::fprintf(stderr, "version_info: no fixed version information\n");
    return 1;
  }
  const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  std::printf("FixedFileVersion=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
              fixed->dwFileVersionMS & 0xffff, fixed->dwFileVersionLS >> 16,
              fixed->dwFileVersionLS & 0xffff);
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) {
    std::fprintf(stderr, "version_info: no translation listed\n");
    return 1;
  }
  const unsigned short* language = static_cast<const unsigned short*>(value);
  wchar_t block[16];
  std::swprintf(block, 16, L"%04x%04x", language[0], language[1]);
  std::printf("Translation=%s\n", utf8(block).c_str());
  int status = 0;
  for (const wchar_t* name :
       {L"ProductName", L"ProductVersion", L"FileDescription", L"FileVersion", L"LegalCopyright",
        L"CompanyName", L"InternalName", L"OriginalFilename"}) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
    if (!VerQueryValueW(data.data(), path.c_str(), &value, &length) || length == 0) {
      std::fprintf(stderr, "version_info: no %s\n", utf8(name).c_str());
      status = 1;
      continue;
    }
    std::wstring text(static_cast<const wchar_t*>(value), length);
    text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
    std::printf("%s=%s\n", utf8(name).c_str(), utf8(text).c_str());
  }
  return status;
}
