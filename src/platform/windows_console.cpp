// The process's standard console on Windows: the console's code page, its
// text through UTF-16 where a stream is a real console, its screen buffer.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "platform/console_device.h"
#include "platform/windows_code_page.h"
#include "platform/windows_console.h"

namespace zado {

namespace {

// The most UTF-16 units handed to the console in one call.
constexpr DWORD kMostUnits = 1 << 12;

// The UTF-16 of `bytes` (in `enc`); bytes that are no character become
// U+FFFD or the code page's default character.
std::u16string to_utf16(std::string_view bytes, encoding enc) {
  std::u16string units;
  if (enc == encoding::utf8) {
    utf8_to_utf16(bytes, units);
    return units;
  }
  // GB18030 where the system has it shows the names of a GBK file whole.
  std::wstring wide(bytes.size(), L'\0');
  const int got = bytes.empty() ? 0
                                : MultiByteToWideChar(gbk_file_code_page(), 0, bytes.data(),
                                                      static_cast<int>(bytes.size()), wide.data(),
                                                      static_cast<int>(wide.size()));
  units.assign(wide.begin(), wide.begin() + std::max(got, 0));
  return units;
}

// Appends the bytes of the UTF-16 `units` (whole characters) in GBK to `out`,
// kNoCharacter for each character GBK lacks.
void append_gbk(std::u16string_view units, std::string& out) {
  const unsigned cp = gbk_file_code_page();
  for (std::size_t at = 0; at < units.size();) {
    const char16_t u = units[at];
    if (u < 0x80) {
      out += static_cast<char>(u);
      ++at;
      continue;
    }
    const std::size_t len = u >= 0xD800 && u <= 0xDBFF && at + 1 < units.size() ? 2 : 1;
    wchar_t wide[2] = {static_cast<wchar_t>(units[at]),
                       static_cast<wchar_t>(len == 2 ? units[at + 1] : 0)};
    if (!append_in_code_page(wide, static_cast<int>(len), cp, out)) {
      out += kNoCharacter;
    }
    at += len;
  }
}

}  // namespace

bool is_console(void* handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

console_output::console_output(void* handle, encoding enc) : handle_(handle), enc_(enc) {
  setp(buffer_, buffer_ + sizeof buffer_);
}

console_output::~console_output() {
  write_out(true);
}

console_output::int_type console_output::overflow(int_type c) {
  write_out(false);
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int console_output::sync() {
  write_out(false);
  return 0;
}

void console_output::write_out(bool all) {
  const std::string_view held(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  const std::size_t whole = all ? held.size() : whole_prefix(held, enc_);
  const std::u16string units = to_utf16(held.substr(0, whole), enc_);
  std::size_t done = 0;
  while (done < units.size()) {
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(units.size() - done, kMostUnits));
    DWORD written = 0;
    if (WriteConsoleW(handle_, units.data() + done, count, &written, nullptr) == 0 ||
        written == 0) {
      break;
    }
    done += written;
  }
  // The start of a character cut at the end goes to the front.
  const std::size_t rest = held.size() - whole;
  std::memmove(buffer_, held.data() + whole, rest);
  setp(buffer_, buffer_ + sizeof buffer_);
  pbump(static_cast<int>(rest));
}

console_input::console_input(void* handle, encoding enc) : handle_(handle), enc_(enc) {
  setg(nullptr, nullptr, nullptr);
}

console_input::int_type console_input::underflow() {
  while (gptr() == egptr()) {
    if (lines_.ended()) {
      return traits_type::eof();
    }
    wchar_t read[1024];
    DWORD got = 0;
    if (ReadConsoleW(handle_, read, sizeof read / sizeof read[0], &got, nullptr) == 0 || got == 0) {
      return traits_type::eof();
    }
    std::u16string units = carried_;
    units.append(read, read + got);
    carried_.clear();
    units.resize(lines_.take(units));
    bytes_.clear();
    if (enc_ == encoding::utf8) {
      const std::size_t used = utf16_to_utf8(units, bytes_);
      carried_ = units.substr(used);
    } else {
      const bool cut = !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF;
      if (cut) {
        carried_ = units.substr(units.size() - 1);
        units.pop_back();
      }
      append_gbk(units, bytes_);
    }
    setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  }
  return traits_type::to_int_type(*gptr());
}

console_streams::console_streams(std::istream& in, std::ostream& out, encoding enc)
    : in_(in), out_(out) {
  void* const input = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(input)) {
    input_ = std::make_unique<console_input>(input, enc);
    in_before_ = in_.rdbuf(input_.get());
  }
  void* const output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (is_console(output)) {
    out_.flush();
    output_ = std::make_unique<console_output>(output, enc);
    out_before_ = out_.rdbuf(output_.get());
  }
}

console_streams::~console_streams() {
  if (output_) {
    out_.flush();
    out_.rdbuf(out_before_);
  }
  if (input_) {
    in_.rdbuf(in_before_);
  }
}

encoding console_encoding() {
  return encoding_for_code_page(GetConsoleOutputCP(), GetACP());
}

// At a real console the text crosses as UTF-16; redirected, as bytes.
struct console_device::held {
  explicit held(encoding enc) : streams(std::cin, std::cout, enc) {}
  console_streams streams;
};

console_device::console_device() {
  std::ios::sync_with_stdio(false);
  enc_ = console_encoding();
  held_ = std::make_unique<held>(enc_);
}

console_device::~console_device() = default;

std::istream& console_device::in() {
  return std::cin;
}

std::ostream& console_device::out() {
  return std::cout;
}

std::function<void()> console_device::blanking() {
  // As the command interpreter's "cls" does it, with no process started:
  // every cell of the screen buffer blank in the attributes text is written
  // in, and the cursor home.
  HANDLE const handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!is_console(handle)) {
    return [] {};
  }
  return [handle] {
    std::cout.flush();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handle, &info) == 0 || info.dwSize.X <= 0 ||
        info.dwSize.Y <= 0) {
      return;
    }
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD home = {0, 0};
    DWORD written = 0;
    FillConsoleOutputCharacterW(handle, L' ', cells, home, &written);
    FillConsoleOutputAttribute(handle, info.wAttributes, cells, home, &written);
    SetConsoleCursorPosition(handle, home);
  };
}

}  // namespace zado
