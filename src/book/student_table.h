// The table of students the commands work on, and the store of their names.
// A student's name is a view of bytes kept elsewhere; the table keeps its own
// copy of every name it holds, so that a name in the table lives as long as
// the table holds its student, and whoever makes a student outside a table
// keeps its name alive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zado {

// A view of the bytes of a name, as a std::string_view is, in 12 bytes: its
// start and a length of 32 bits, packed, so that a student takes 24 bytes
// instead of 32 (a table of 10^6 students is 8 MB smaller, and each command's
// load writes that much less fresh memory).
#pragma pack(push, 4)
class name_view {
 public:
  constexpr name_view() = default;
  // A view of `bytes`; throws std::bad_alloc for more than 4 GiB, a name no
  // table can hold.
  name_view(std::string_view bytes) : data_(bytes.data()), size_(length_of(bytes.size())) {}
  template <typename T,
            typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view> &&
                                        !std::is_same_v<T, name_view>>>
  name_view(const T& bytes) : name_view(std::string_view(bytes)) {}
  operator std::string_view() const { return std::string_view(data_, size_); }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](std::size_t k) const { return data_[k]; }
  // Compared as the bytes are, with a name or anything a std::string_view
  // is made of.
  friend bool operator==(name_view a, name_view b) {
    return std::string_view(a) == std::string_view(b);
  }
  friend bool operator!=(name_view a, name_view b) { return !(a == b); }
  template <typename T,
            typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  friend bool operator==(name_view a, const T& b) {
    return std::string_view(a) == std::string_view(b);
  }
  template <typename T,
            typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  friend bool operator==(const T& a, name_view b) {
    return std::string_view(a) == std::string_view(b);
  }
  template <typename T,
            typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  friend bool operator!=(name_view a, const T& b) {
    return !(a == b);
  }
  template <typename T,
            typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  friend bool operator!=(const T& a, name_view b) {
    return !(a == b);
  }
  // Writes the bytes to a stream (as the test's messages show a name).
  template <typename Stream>
  friend Stream& operator<<(Stream& out, name_view name) {
    return out << std::string_view(name);
  }

 private:
  static std::uint32_t length_of(std::size_t size) {
    if (size > UINT32_MAX) {
      throw std::bad_alloc();
    }
    return static_cast<std::uint32_t>(size);
  }
  const char* data_ = "";
  std::uint32_t size_ = 0;
};
#pragma pack(pop)

struct student {
  double num = 0;   // the student number, shown with no decimals
  name_view name;   // one token of bytes as typed, never converted
  float score = 0;  // the score, shown with one decimal
};
static_assert(sizeof(student) == 24 || sizeof(void*) != 8, "a student packs into 24 bytes");

// Bytes after each name in a table that may be read, though they are not the
// name's, so that short names can be copied a fixed number of bytes at a time.
inline constexpr std::size_t kNameSlack = 16;

// Students in the order they were added, with the bytes of their names. The
// names are copied in one after another into blocks that never move, each
// name followed by the next one's bytes or kNameSlack zero bytes.
class student_table {
 public:
  using value_type = student;
  using const_iterator = std::vector<student>::const_iterator;
  using iterator = const_iterator;

  student_table() = default;
  // A table of `students`, their names copied.
  student_table(std::initializer_list<student> students);
  // A copy of `other` with names of its own.
  student_table(const student_table& other);
  student_table& operator=(const student_table& other);
  // Moving keeps the names where they are, so views of them stay valid; the
  // table moved from is left empty.
  student_table(student_table&& other) noexcept;
  student_table& operator=(student_table&& other) noexcept;
  ~student_table() = default;

  std::size_t size() const { return students_.size(); }
  bool empty() const { return students_.empty(); }
  const student& operator[](std::size_t k) const { return students_[k]; }
  const student& back() const { return students_.back(); }
  const_iterator begin() const { return students_.begin(); }
  const_iterator end() const { return students_.end(); }
  // The students themselves, for the functions that take a vector of them.
  const std::vector<student>& students() const { return students_; }

  // Adds `st` at the end, its name copied into the table's own store; while
  // the table keeps none (keep_none), adds nothing.
  void push_back(const student& st) {
    if (!keeps_none_) {
      students_.push_back(student{st.num, keep(st.name), st.score});
    }
  }
  // Takes the last student off again (the table not empty, unless it keeps
  // none); the bytes of its name stay in the store until the table is emptied.
  void pop_back() {
    if (!keeps_none_) {
      students_.pop_back();
    }
  }
  // Empties the table and keeps no student added from now on, until
  // keep_all(): for a reading that only checks a file, with no table of it.
  void keep_none() {
    clear();
    keeps_none_ = true;
  }
  // Keeps the students added again (as a table does when made).
  void keep_all() { keeps_none_ = false; }
  // Gives student `k` the score `score`.
  void set_score(std::size_t k, float score) { students_[k].score = score; }
  // Makes room for `count` students, so the table is not copied while it
  // grows, and, where their names take no more than `name_bytes` in all,
  // makes the first block of names no bigger than that (a small file then
  // fills no block of 64 KiB), also after clear(); where they may take
  // many MiB, the blocks after the first are of kLargeBlock, mapped in
  // large pages where the system has them.
  void reserve(std::size_t count, std::size_t name_bytes = kBlock);
  // Empties the table and frees the bytes of its names; what reserve made
  // room for stays.
  void clear();

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  static constexpr std::size_t kLargeBlock = 1 << 22;

  // A lasting copy of `name`, with kNameSlack bytes after it. Most names
  // go on in the block being filled, inline: a load copies every name.
  std::string_view keep(std::string_view name) {
    if (name.size() - 1 < room_ && name.size() <= kBlock / 4) {
      char* const at = fill_;
      std::memcpy(at, name.data(), name.size());
      // The bytes after it are the next name's, or else these.
      std::memset(at + name.size(), 0, kNameSlack);
      fill_ += name.size();
      room_ -= name.size();
      return std::string_view(at, name.size());
    }
    return keep_elsewhere(name);
  }
  // keep's copy of an empty name, a long one, or one that starts a block.
  std::string_view keep_elsewhere(std::string_view name);

  std::vector<student> students_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  bool keeps_none_ = false;
  std::size_t first_block_ = kBlock;  // the bytes of names the first block holds
  std::size_t next_block_ = kBlock;   // and each block after it
  char* fill_ = nullptr;              // the first free byte of the block being filled
  std::size_t room_ = 0;              // the bytes free there
};

}  // namespace zado
