#include "gradefile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "numbers.h"

std::vector<student> s;

namespace fs = std::filesystem;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Walks the white-space-separated tokens of a text, knowing the line of each.
class tokens {
 public:
  explicit tokens(std::string_view text) : text_(text) {}

  // The next token, or an empty view at the end of the text.
  std::string_view next() {
    while (pos_ < text_.size() && is_space(text_[pos_])) {
      const char c = text_[pos_++];
      // "\r\n", "\n" and a lone "\r" each end one line.
      if (c == '\n' || (c == '\r' && (pos_ == text_.size() || text_[pos_] != '\n'))) {
        ++line_;
      }
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_])) {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // The line of the token last returned, counted from 1.
  std::size_t line() const { return line_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

// True when `name` holds a control byte, which no name typed at the prompt
// can: such a record is damage, not a student.
bool has_control_byte(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char ch) {
    const unsigned char u = static_cast<unsigned char>(ch);
    return u < 0x20 || u == 0x7F;
  });
}

// True when the grade file is missing or a regular file (directly or through
// links). Anything else (a directory, a pipe, a device) is never opened: a
// pipe would block the open and a device could be read without end.
bool missing_or_regular(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  return st.type() == fs::file_type::not_found || st.type() == fs::file_type::regular;
}

// Makes a rename in the directory of `file` durable; failure is not fatal,
// the rename itself is already in place.
void sync_directory_of(const fs::path& file) {
#ifndef _WIN32
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int fd = ::open(dir.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
#else
  (void)file;
#endif
}

// All bytes of the file at `path`; nullopt when it cannot be opened or read.
std::optional<std::string> read_whole(const char* path) {
  std::FILE* fp = std::fopen(path, "rb");
  if (fp == nullptr) {
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, fp)) > 0) {
    text.append(buffer, got);
  }
  const bool failed = std::ferror(fp) != 0;
  std::fclose(fp);
  if (failed) {
    return std::nullopt;
  }
  return text;
}

bool flush_to_disk(std::FILE* f) {
  if (std::fflush(f) != 0) {
    return false;
  }
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return fsync(fileno(f)) == 0;
#endif
}

void append_line(std::string& out, const student& st, std::size_t name_width) {
  append_fixed(out, st.num, 0);
  out += "  ";
  out += st.name;
  if (st.name.size() < name_width) {
    out.append(name_width - st.name.size(), ' ');
  }
  out += "  ";
  append_fixed(out, st.score, 1);
  out += '\n';
}

}  // namespace

loaded read_grades(std::string_view text, std::vector<student>& into) {
  into.clear();
  // One student a line is the usual shape; reserving for it keeps the table
  // from being copied while it grows.
  into.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  loaded result;
  result.opened = true;
  tokens in(text);
  for (;;) {
    const std::string_view num = in.next();
    if (num.empty()) {
      break;
    }
    student st;
    if (const auto value = parse_real(num)) {
      st.num = *value;
    } else {
      result.bad_line = in.line();
      break;
    }
    const std::string_view name = in.next();
    if (has_control_byte(name)) {
      result.bad_line = in.line();
      break;
    }
    st.name = name;
    const std::string_view score = in.next();
    if (!score.empty()) {
      if (const auto value = parse_score(score)) {
        st.score = *value;
      } else {
        result.bad_line = in.line();
        break;
      }
    }
    into.push_back(std::move(st));
    if (score.empty()) {
      break;
    }
  }
  return result;
}

loaded load() {
  s.clear();
  std::error_code ec;
  if (!fs::is_regular_file(kGradeFile, ec)) {
    return loaded{};
  }
  const std::optional<std::string> text = read_whole(kGradeFile);
  if (!text) {
    return loaded{};
  }
  return read_grades(*text, s);
}

bool ends_mid_record() {
  std::error_code ec;
  if (!fs::is_regular_file(kGradeFile, ec)) {
    return false;
  }
  std::vector<student> table;
  const std::optional<std::string> text = read_whole(kGradeFile);
  if (!text || !read_grades(*text, table).whole()) {
    return false;
  }
  std::size_t fields = 0;
  tokens in(*text);
  while (!in.next().empty()) {
    ++fields;
  }
  return fields % 3 != 0;
}

void append_appending_line(std::string& out, const student& st) {
  append_line(out, st, 4);
}

void append_rewriting_line(std::string& out, const student& st) {
  append_line(out, st, 0);
}

saved save() {
  std::error_code ec;
  // Where "a.txt" is a symbolic link, the link stays and its target is rewritten.
  fs::path target = kGradeFile;
  if (fs::is_symlink(target, ec)) {
    const fs::path real = fs::canonical(target, ec);
    if (!ec) {
      target = real;
    }
  }
  fs::path next = target;
  next += ".saving";
#ifndef _WIN32
  // Replacing a file the user may not write would override its protection.
  if (access(target.c_str(), W_OK) != 0) {
    return saved::not_opened;
  }
#endif
  // A rewrite killed half-way leaves its file behind; start it afresh, and
  // never write through a link put in its place. Anything else there is the
  // user's and stays.
  const fs::file_type stale = fs::symlink_status(next, ec).type();
  if (stale == fs::file_type::regular || stale == fs::file_type::symlink) {
    fs::remove(next, ec);
  }

  std::string text;
  for (const student& st : s) {
    append_rewriting_line(text, st);
  }

  std::FILE* fp = std::fopen(next.string().c_str(), "w");
  if (fp == nullptr) {
    return saved::not_opened;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
  ok = flush_to_disk(fp) && ok;
  ok = std::fclose(fp) == 0 && ok;
  if (ok) {
    const fs::file_status old = fs::status(target, ec);
    if (!ec && fs::exists(old)) {
      fs::permissions(next, old.permissions(), ec);
    }
    ec.clear();
    fs::rename(next, target, ec);
    ok = !ec;
    if (ok) {
      sync_directory_of(target);
    }
  }
  if (!ok) {
    fs::remove(next, ec);
    return saved::failed;
  }
  return saved::ok;
}

std::optional<std::size_t> findnum(double key) {
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k].num == key) {
      return k;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> findname(std::string_view key) {
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k].name == key) {
      return k;
    }
  }
  return std::nullopt;
}

appender::~appender() {
  if (fp_ != nullptr) {
    std::fclose(fp_);
  }
}

bool appender::open() {
  if (!missing_or_regular(kGradeFile)) {
    return false;
  }
  fp_ = std::fopen(kGradeFile, "a");
  if (fp_ == nullptr) {
    return false;
  }
  // Each line goes to the file in one write, with nothing held back in a buffer.
  std::setvbuf(fp_, nullptr, _IONBF, 0);
  return true;
}

bool appender::append(const student& st) {
  if (fp_ == nullptr) {
    return false;
  }
  std::error_code ec;
  const std::uintmax_t before = fs::file_size(kGradeFile, ec);
  std::string line;
  if (!ended_ && !ec && before > 0) {
    // A file edited by hand may lack its last line end; without one the new
    // line would run into the old last record.
    if (std::FILE* in = std::fopen(kGradeFile, "rb")) {
      char last = '\n';
      if (std::fseek(in, -1, SEEK_END) == 0 && std::fread(&last, 1, 1, in) == 1 && last != '\n' &&
          last != '\r') {
        line += '\n';
      }
      std::fclose(in);
    }
  }
  append_appending_line(line, st);
  if (std::fwrite(line.data(), 1, line.size(), fp_) == line.size() && std::fflush(fp_) == 0) {
    ended_ = true;
    return true;
  }
  // Take back whatever part of the line reached the file.
  std::clearerr(fp_);
  if (!ec) {
    fs::resize_file(kGradeFile, before, ec);
  }
  return false;
}
