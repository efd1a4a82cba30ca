// The grade file "a.txt" in the current directory: one student per line, in
// the order they were entered, each as number, name and score separated by
// white space. The commands load the whole file into the table `s`, and
// write it back with `save` or add to it with an `appender`.
//
// A student's name is a view of bytes kept elsewhere: the names of the
// students that `load` reads are kept by the grade file's own store until the
// next load, and whoever makes a student otherwise keeps its name alive.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct student {
  double num = 0;         // the student number, shown with no decimals
  std::string_view name;  // one token of bytes as typed, never converted
  float score = 0;        // the score, shown with one decimal
};

// The students of the last load, in file order; their names live until the next load.
extern std::vector<student> s;

// Bytes after each name in `s` that may be read, though they are not the
// name's, so that short names can be copied a fixed number of bytes at a time.
inline constexpr std::size_t kNameSlack = 16;

inline constexpr const char* kGradeFile = "a.txt";

// What reading a grade file came to.
struct loaded {
  bool opened = false;       // false: the file could not be opened or read
  std::size_t bad_line = 0;  // line of the first unreadable record; 0 when all was read
  bool cut_short = false;    // the last record lacks its score, or its name and score
  bool whole() const { return opened && bad_line == 0; }
};

// Reads the records of `text` into `into` (replacing its contents): number,
// name and score, separated by any white space. A last record cut short keeps
// zero and empty fields; reading stops before a record whose number or score
// is not a finite number, and the result tells its line. The names are views
// into `text`, which must outlive them.
loaded read_grades(std::string_view text, std::vector<student>& into);
// A text that dies at the end of the call would leave the names dangling.
template <typename T, typename = std::enable_if_t<std::is_same_v<T, std::string>>>
loaded read_grades(T&& text, std::vector<student>& into) = delete;

// Loads the whole grade file into `s`. When the file cannot be opened or
// read, `s` is left empty and `opened` is false.
loaded load();

// Appends the line of `st` in the appending form "%.0lf  %-4s  %.1f\n".
void append_appending_line(std::string& out, const student& st);

// Appends the line of `st` in the rewriting form "%.0lf  %s  %.1f\n".
void append_rewriting_line(std::string& out, const student& st);

// What a rewrite came to.
enum class saved {
  ok,          // the file holds the table
  not_opened,  // the new file could not be created; the old one is untouched
  failed,      // writing or replacing failed; the old file is untouched
};

// Rewrites the grade file with the students of `s`, in table order, in the
// rewriting form. The new contents are written beside the file and put in
// its place in one step, so the file holds either all of its old contents or
// all of its new ones.
saved save();

// The first student in `s` whose number equals `key` exactly.
std::optional<std::size_t> findnum(double key);

// The first student in `s` whose name equals `key` byte for byte.
std::optional<std::size_t> findname(std::string_view key);

// Adds students to the end of the grade file, creating it when it is missing.
// Every student reaches the file as soon as it is appended.
class appender {
 public:
  appender() = default;
  appender(const appender&) = delete;
  appender& operator=(const appender&) = delete;
  ~appender();

  // Opens the grade file for appending; false when it cannot be opened.
  bool open();
  // Writes `st` in the appending form and flushes it. When the file does not
  // end with a line end, one is written first. False when the write failed,
  // and then the file is cut back to what it held before.
  bool append(const student& st);

 private:
  std::FILE* fp_ = nullptr;
  bool ended_ = false;  // the file is known to end with a line end
};
