// The few Windows API functions the grade book calls, declared here so that
// no Windows header is needed. Each is in kernel32, which every Windows
// program links. Only for Windows builds.
#pragma once

#ifdef _WIN32

namespace winapi {

// MultiByteToWideChar fails, rather than putting U+FFFD, on invalid input.
inline constexpr unsigned long kMbErrInvalidChars = 0x8;

extern "C" {

// The console's output code page; 0 when the process has no console.
__declspec(dllimport) unsigned int __stdcall GetConsoleOutputCP();

// The system's ANSI code page.
__declspec(dllimport) unsigned int __stdcall GetACP();

// Converts `count` bytes of `from` in `code_page` to UTF-16 in `to` (room for
// `room` units); the number of units written, 0 on failure.
__declspec(dllimport) int __stdcall MultiByteToWideChar(unsigned int code_page, unsigned long flags,
                                                        const char* from, int count, wchar_t* to,
                                                        int room);

// Converts `count` UTF-16 units of `from` to `code_page` bytes in `to` (room
// for `room` bytes), putting `default_char` for what the code page lacks and
// then setting `*used_default`; the number of bytes written, 0 on failure.
__declspec(dllimport) int __stdcall WideCharToMultiByte(unsigned int code_page, unsigned long flags,
                                                        const wchar_t* from, int count, char* to,
                                                        int room, const char* default_char,
                                                        int* used_default);

}  // extern "C"

}  // namespace winapi

#endif
