#include "book/student_table.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/memory_pages.h"

namespace zado {

student_table::student_table(std::initializer_list<student> students) {
  reserve(students.size());
  for (const student& st : students) {
    push_back(st);
  }
}

student_table::student_table(const student_table& other) {
  reserve(other.size());
  for (const student& st : other) {
    push_back(st);
  }
}

student_table& student_table::operator=(const student_table& other) {
  if (this != &other) {
    student_table copy(other);
    *this = std::move(copy);
  }
  return *this;
}

student_table::student_table(student_table&& other) noexcept {
  *this = std::move(other);
}

student_table& student_table::operator=(student_table&& other) noexcept {
  if (this != &other) {
    students_ = std::move(other.students_);
    blocks_ = std::move(other.blocks_);
    fill_ = other.fill_;
    room_ = other.room_;
    other.clear();
  }
  return *this;
}

void student_table::reserve(std::size_t count, std::size_t name_bytes) {
  const bool grows = count > students_.capacity();
  students_.reserve(count);
  if (grows) {
    advise_large_pages(students_.data(), students_.capacity() * sizeof(student));
  }
  first_block_ = std::min(std::max(name_bytes, std::size_t{1}), kBlock);
  next_block_ = name_bytes >= 2 * kLargeBlock ? kLargeBlock : kBlock;
}

void student_table::clear() {
  students_.clear();
  blocks_.clear();
  fill_ = nullptr;
  room_ = 0;
}

std::string_view student_table::keep_elsewhere(std::string_view name) {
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
  // The name does not fit in what is left of the block: start the next one.
  // Not filled when made: keep() writes the bytes after each name, and a
  // page of the block costs nothing before a name is written to it.
  const std::size_t size = blocks_.empty() ? std::max(first_block_, name.size()) : next_block_;
  blocks_.push_back(std::unique_ptr<char[]>(new char[size + kNameSlack]));
  if (size >= kLargeBlock) {
    advise_large_pages(blocks_.back().get(), size);
  }
  fill_ = blocks_.back().get();
  room_ = size;
  return keep(name);
}

}  // namespace zado
