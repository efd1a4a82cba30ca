#include "gradefile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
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

// The bytes that separate fields: white space as the "C" locale has it.
struct space_table {
  bool is[256] = {};
  constexpr space_table() {
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
      is[static_cast<unsigned char>(c)] = true;
    }
  }
};
constexpr space_table kSpace;

bool is_space(char c) {
  return kSpace.is[static_cast<unsigned char>(c)];
}

// How many bytes of [first, last) are `c`. Counted in blocks short enough
// for a count in one byte, which the compiler turns into vector code.
std::size_t count_bytes(const char* first, const char* last, char c) {
  std::size_t total = 0;
  while (first != last) {
    const std::size_t block = std::min<std::size_t>(static_cast<std::size_t>(last - first), 255);
    unsigned char count = 0;
    for (std::size_t k = 0; k < block; ++k) {
      count = static_cast<unsigned char>(count + (first[k] == c ? 1 : 0));
    }
    total += count;
    first += block;
  }
  return total;
}

// The line ends in [first, last): "\r\n", "\n" and a lone "\r" each end one
// line. A "\r" at `last - 1` counts as a lone one: the text is always cut
// where a token starts or ends.
std::size_t line_ends(const char* first, const char* last) {
  std::size_t ends = count_bytes(first, last, '\n');
  if (count_bytes(first, last, '\r') != 0) {
    for (const char* at = std::find(first, last, '\r'); at != last;
         at = std::find(at + 1, last, '\r')) {
      if (at + 1 == last || at[1] != '\n') {
        ++ends;
      }
    }
  }
  return ends;
}

// True when `name` holds a control byte, which no name typed at the prompt
// can: such a record is damage, not a student.
bool has_control_byte(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char ch) {
    const unsigned char u = static_cast<unsigned char>(ch);
    return u < 0x20 || u == 0x7F;
  });
}

// The value of a decimal digit, or more than 9 for any other byte.
unsigned digit(char c) {
  return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

// The bytes of names, copied in one after another into blocks that never
// move, so that a view of a name stays valid until the store is cleared.
// Each block ends with kNameSlack bytes more than its names take.
class name_store {
 public:
  // A lasting copy of `name`.
  std::string_view keep(std::string_view name) {
    if (name.empty()) {
      static constexpr char kNone[kNameSlack] = {};
      return std::string_view(kNone, 0);
    }
    if (name.size() > kBlock / 4) {
      // A long name gets a block of its own, put before the one being filled.
      std::unique_ptr<char[]> own(new char[name.size() + kNameSlack]());
      std::memcpy(own.get(), name.data(), name.size());
      const std::string_view kept(own.get(), name.size());
      blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(own));
      return kept;
    }
    if (kBlock - used_ < name.size()) {
      blocks_.push_back(std::unique_ptr<char[]>(new char[kBlock + kNameSlack]()));
      used_ = 0;
    }
    char* const at = blocks_.back().get() + used_;
    std::memcpy(at, name.data(), name.size());
    used_ += name.size();
    return std::string_view(at, name.size());
  }
  // Frees every name kept.
  void clear() {
    blocks_.clear();
    used_ = kBlock;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlock;  // bytes used of the last block
};

// The names of the students in `s`.
name_store s_names;

// Reads records from a text handed over in pieces, each record as number,
// name and score separated by any white space. The names are copied into
// `names`, or, without one, are views into the text.
class record_reader {
 public:
  record_reader(std::vector<student>& into, name_store* names) : into_(into), names_(names) {}

  // Reads the records in `text` and returns how many of its bytes it used.
  // Unless `last`, the bytes after those (a record that the next piece may
  // continue) must come again at the front of the next piece.
  std::size_t feed(std::string_view text, bool last) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin;  // just after the last record taken
    const auto skip_space = [end](const char*& p) {
      while (p != end && is_space(*p)) {
        ++p;
      }
    };
    const auto skip_token = [end](const char*& p) {
      while (p != end && !is_space(*p)) {
        ++p;
      }
    };
    while (!stopped()) {
      const char* p = at;
      skip_space(p);
      if (p == end) {
        // Only white space is left: use it, but for a "\r" that a "\n" at
        // the front of the next piece may complete.
        at = !last && p != at && p[-1] == '\r' ? p - 1 : p;
        break;
      }
      // A token of plain digits, as nearly every number is, is read in the
      // same walk that finds its end, and its value is the same as
      // parse_real's. Anything else is left to parse_real.
      const char* const number = p;
      std::uint64_t whole = 0;
      for (unsigned d = 0; p != end && (d = digit(*p)) <= 9; ++p) {
        whole = whole * 10 + d;
      }
      if (p == end && !last) {
        break;
      }
      double num = static_cast<double>(whole);
      if (p - number > 15 || (p != end && !is_space(*p))) {
        skip_token(p);
        if (p == end && !last) {
          break;
        }
        const std::optional<double> value = parse_real(token(number, p));
        if (!value) {
          stop(begin, number);
          break;
        }
        num = *value;
      }
      skip_space(p);
      const char* const name = p;
      skip_token(p);
      if (p == end && !last) {
        break;
      }
      const char* const name_end = p;
      if (has_control_byte(token(name, name_end))) {
        stop(begin, name);
        break;
      }
      skip_space(p);
      if (p == end && !last) {
        break;
      }
      // Scores are mostly digits with one decimal, read here as parse_score
      // reads them: the digits as a whole number of tenths, over ten.
      const char* const score = p;
      std::uint32_t tenths = 0;
      for (unsigned d = 0; p != end && (d = digit(*p)) <= 9; ++p) {
        tenths = tenths * 10 + d;
      }
      float value = static_cast<float>(tenths);
      std::ptrdiff_t digits = p - score;
      if (digits > 0 && p != end && *p == '.' && end - p >= 2 && digit(p[1]) <= 9) {
        tenths = tenths * 10 + digit(p[1]);
        value = static_cast<float>(tenths) / 10.0f;
        digits += 1;
        p += 2;
      }
      if (p == end && !last) {
        break;
      }
      if (digits > 7 || (p != end && !is_space(*p)) || (digits == 0 && p != end)) {
        skip_token(p);
        if (p == end && !last) {
          break;
        }
        const std::optional<float> read = parse_score(token(score, p));
        if (!read) {
          stop(begin, score);
          break;
        }
        value = *read;
      }
      // A last record cut short keeps zero and empty fields.
      cut_short_ = score == p;
      const std::string_view kept = token(name, name_end);
      into_.push_back(student{num, names_ != nullptr ? names_->keep(kept) : kept, value});
      at = p;
    }
    lines_ += line_ends(begin, at);
    return static_cast<std::size_t>(at - begin);
  }

  // True once a record could not be read; nothing after it is read.
  bool stopped() const { return bad_line_ != 0; }

  // What the reading came to; a last record cut short is already kept.
  loaded result() const {
    loaded r;
    r.opened = true;
    r.bad_line = bad_line_;
    r.cut_short = cut_short_;
    return r;
  }

 private:
  static std::string_view token(const char* first, const char* last) {
    return std::string_view(first, static_cast<std::size_t>(last - first));
  }

  // Stops at the unreadable token at `bad`, telling its line.
  void stop(const char* begin, const char* bad) { bad_line_ = 1 + lines_ + line_ends(begin, bad); }

  std::vector<student>& into_;
  name_store* names_;
  std::size_t lines_ = 0;  // the line ends in the text used so far
  std::size_t bad_line_ = 0;
  bool cut_short_ = false;
};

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
  record_reader reader(into, nullptr);
  reader.feed(text, true);
  return reader.result();
}

loaded load() {
  // The table and the store of its names are only ever replaced together.
  s.clear();
  s_names.clear();
  std::error_code ec;
  if (!fs::is_regular_file(kGradeFile, ec)) {
    return loaded{};
  }
  std::FILE* fp = std::fopen(kGradeFile, "rb");
  if (fp == nullptr) {
    return loaded{};
  }
  // The file is read twice, a piece at a time, so that only the table is
  // held whole: once to count its lines and make room for one student each,
  // once to read the students.
  std::vector<char> piece(1 << 20);
  std::size_t lines = 0;
  std::size_t returns = 0;
  std::size_t got = 0;
  while ((got = std::fread(piece.data(), 1, piece.size(), fp)) > 0) {
    lines += count_bytes(piece.data(), piece.data() + got, '\n');
    returns += count_bytes(piece.data(), piece.data() + got, '\r');
  }
  bool failed = std::ferror(fp) != 0 || std::fseek(fp, 0, SEEK_SET) != 0;
  record_reader reader(s, &s_names);
  if (!failed) {
    s.reserve(std::max(lines, returns) + 1);
    std::size_t kept = 0;  // bytes at the front of `piece` carried from the last one
    for (;;) {
      if (kept == piece.size()) {
        piece.resize(piece.size() * 2);  // a token longer than a piece
      }
      got = std::fread(piece.data() + kept, 1, piece.size() - kept, fp);
      const std::size_t have = kept + got;
      const bool last = got == 0;
      const std::size_t used = reader.feed(std::string_view(piece.data(), have), last);
      if (last || reader.stopped()) {
        break;
      }
      kept = have - used;
      std::memmove(piece.data(), piece.data() + used, kept);
    }
    failed = std::ferror(fp) != 0;
  }
  std::fclose(fp);
  if (failed) {
    s.clear();
    s_names.clear();
    return loaded{};
  }
  return reader.result();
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
  } else if (stale != fs::file_type::not_found) {
    // A directory or a pipe there: opening it would fail or wait forever.
    return saved::not_opened;
  }

  std::FILE* fp = std::fopen(next.string().c_str(), "w");
  if (fp == nullptr) {
    return saved::not_opened;
  }
  // Written in pieces, so a large table is never held twice.
  bool ok = true;
  std::string text;
  for (std::size_t k = 0; k < s.size() && ok; ++k) {
    append_rewriting_line(text, s[k]);
    if (text.size() >= (1u << 16) || k + 1 == s.size()) {
      ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
      text.clear();
    }
  }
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
