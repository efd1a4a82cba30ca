// The few Windows API functions the grade book calls, declared here so that
// no Windows header is needed. Each is in kernel32, which every Windows
// program links. Only for Windows builds.
#pragma once

#ifdef _WIN32

namespace winapi {

// MultiByteToWideChar fails, rather than putting U+FFFD, on invalid input.
inline constexpr unsigned long kMbErrInvalidChars = 0x8;

// CreateFileW: access, sharing and disposition.
inline constexpr unsigned long kGenericRead = 0x80000000;
inline constexpr unsigned long kGenericWrite = 0x40000000;
inline constexpr unsigned long kFileShareRead = 0x1;
inline constexpr unsigned long kFileShareWrite = 0x2;
inline constexpr unsigned long kFileShareDelete = 0x4;
inline constexpr unsigned long kOpenExisting = 3;
inline constexpr unsigned long kOpenAlways = 4;
inline constexpr unsigned long kFileAttributeNormal = 0x80;

// LockFileEx: fail at once instead of waiting; take the lock exclusive.
inline constexpr unsigned long kLockfileFailImmediately = 0x1;
inline constexpr unsigned long kLockfileExclusiveLock = 0x2;

// GetLastError: another handle holds the file without sharing it; the range
// is locked by another handle.
inline constexpr unsigned long kErrorSharingViolation = 32;
inline constexpr unsigned long kErrorLockViolation = 33;

// GetFileAttributesW: no such file; the read-only attribute.
inline constexpr unsigned long kInvalidFileAttributes = 0xFFFFFFFF;
inline constexpr unsigned long kFileAttributeReadonly = 0x1;

// ReplaceFileW: go on where the ACLs or attributes cannot all be merged.
inline constexpr unsigned long kReplacefileIgnoreMergeErrors = 0x2;

// Where a lock's range starts (OVERLAPPED, for a handle without overlapped I/O).
struct overlapped {
  void* internal = nullptr;
  void* internal_high = nullptr;
  unsigned long offset = 0;
  unsigned long offset_high = 0;
  void* event = nullptr;
};

// WideCharToMultiByte puts the default character, rather than a look-alike
// ("o" for "ő"), for what the code page lacks.
inline constexpr unsigned long kWcNoBestFitChars = 0x400;

// The standard handles, as GetStdHandle names them.
inline constexpr unsigned long kStdInputHandle = static_cast<unsigned long>(-10);
inline constexpr unsigned long kStdOutputHandle = static_cast<unsigned long>(-11);

// A cell of a console's screen buffer, by column and row from 0.
struct coord {
  short x = 0;
  short y = 0;
};

// The corners of a rectangle of cells (SMALL_RECT).
struct small_rect {
  short left = 0;
  short top = 0;
  short right = 0;
  short bottom = 0;
};

// What GetConsoleScreenBufferInfo tells of a console's screen buffer
// (CONSOLE_SCREEN_BUFFER_INFO): its size in cells, where the cursor is, the
// attributes (colours) text is written in, and the window onto it.
struct screen_buffer_info {
  coord size;
  coord cursor;
  unsigned short attributes = 0;
  small_rect window;
  coord largest_window;
};

extern "C" {

// The console's output code page; 0 when the process has no console.
__declspec(dllimport) unsigned int __stdcall GetConsoleOutputCP();

// The system's ANSI code page.
__declspec(dllimport) unsigned int __stdcall GetACP();

// Nonzero when the system can convert `code_page`.
__declspec(dllimport) int __stdcall IsValidCodePage(unsigned int code_page);

// The standard handle `which` (kStdInputHandle, kStdOutputHandle); null or
// (void*)-1 when there is none.
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);

// Puts the mode of the console behind `handle` in `*mode`; 0 when the handle
// is no console (a file, a pipe), which tells a console from a redirection.
__declspec(dllimport) int __stdcall GetConsoleMode(void* handle, unsigned long* mode);

// Puts what the screen buffer of the console behind `handle` is in `*info`;
// 0 when the handle is no console.
__declspec(dllimport) int __stdcall GetConsoleScreenBufferInfo(void* handle,
                                                               screen_buffer_info* info);

// Writes `character` into `count` cells of the screen buffer behind `handle`
// from `first` on, row after row, putting how many in `*written`; 0 on failure.
__declspec(dllimport) int __stdcall FillConsoleOutputCharacterW(void* handle, wchar_t character,
                                                                unsigned long count, coord first,
                                                                unsigned long* written);

// Sets the attributes of `count` cells from `first` on, as above.
__declspec(dllimport) int __stdcall FillConsoleOutputAttribute(void* handle,
                                                               unsigned short attributes,
                                                               unsigned long count, coord first,
                                                               unsigned long* written);

// Puts the cursor of the console behind `handle` at `at`; 0 on failure.
__declspec(dllimport) int __stdcall SetConsoleCursorPosition(void* handle, coord at);

// Writes `count` UTF-16 units of `text` to the console behind `handle`,
// putting how many were written in `*written`; 0 on failure.
__declspec(dllimport) int __stdcall WriteConsoleW(void* handle, const void* text,
                                                  unsigned long count, unsigned long* written,
                                                  void* reserved);

// Reads up to `room` UTF-16 units typed at the console behind `handle` into
// `to` (a line at a time, with its "\r\n", when the console echoes lines),
// putting how many were read in `*got`; 0 on failure.
__declspec(dllimport) int __stdcall ReadConsoleW(void* handle, void* to, unsigned long room,
                                                 unsigned long* got, void* control);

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

// A handle of the file at `name`; INVALID_HANDLE_VALUE (all bits set) on failure.
__declspec(dllimport) void* __stdcall CreateFileW(const wchar_t* name, unsigned long access,
                                                  unsigned long share, void* security,
                                                  unsigned long disposition, unsigned long flags,
                                                  void* template_file);

// Locks `length` bytes from `*where`; nonzero on success.
__declspec(dllimport) int __stdcall LockFileEx(void* file, unsigned long flags,
                                               unsigned long reserved, unsigned long length_low,
                                               unsigned long length_high, overlapped* where);

// Unlocks what LockFileEx locked; nonzero on success.
__declspec(dllimport) int __stdcall UnlockFileEx(void* file, unsigned long reserved,
                                                 unsigned long length_low,
                                                 unsigned long length_high, overlapped* where);

// The attributes of the file at `name`; kInvalidFileAttributes on failure.
__declspec(dllimport) unsigned long __stdcall GetFileAttributesW(const wchar_t* name);

// Puts the file `replacement` in the place of `replaced`, which keeps its
// security, attributes and creation time; nonzero on success.
__declspec(dllimport) int __stdcall ReplaceFileW(const wchar_t* replaced,
                                                 const wchar_t* replacement, const wchar_t* backup,
                                                 unsigned long flags, void* exclude,
                                                 void* reserved);

// Closes a handle; nonzero on success.
__declspec(dllimport) int __stdcall CloseHandle(void* handle);

// Waits `milliseconds`.
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);

// The error of the calling thread's last failed call.
__declspec(dllimport) unsigned long __stdcall GetLastError();

}  // extern "C"

}  // namespace winapi

#endif
