// The ranking's order: higher scores first, and students of equal score in
// the order that the grade book's exchange sort leaves them in, found in
// O(n log n) time without carrying the exchanges out; and the students
// gathered in that order, a block at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "book/student_table.h"

namespace zado {

// The positions in `table` of its students in ranked order: the order in
// which the grade book's exchange sort would leave them, higher scores first
// and equal scores as that sort moves them (0 and -0 are equal). The table
// itself is not moved. Its scores are numbers, never NaN: a load refuses a
// record whose score is not a finite number, and so does the entry.
std::vector<std::uint32_t> rank_order(const std::vector<student>& table);

// rank_order's order, found by the way it takes where the table has more than
// `few` distinct scores (a radix sort of the scores' keys, three arrays of a
// number per student at once), and else by counting the few scores (two
// arrays); `few` 0 always takes the radix sort. rank_order takes the count
// for up to one distinct score in eight students.
std::vector<std::uint32_t> rank_order(const std::vector<student>& table, std::size_t few);
// rank_order(table, 0): for the benchmark that weighs the two ways.
std::vector<std::uint32_t> rank_order_by_radix(const std::vector<student>& table);

// The students of `table` in ranked order, gathered a block at a time. Reading a
// large table out of order waits on memory for each student; a loop that
// only gathers a block of them lets those waits overlap, and the lines are
// then written from the block. Names of up to kNameSlack bytes are copied
// into the block with the rest, so that they too are read in the gathering.
class ranked_blocks {
 public:
  // The students of `table` in the order `ranked` (of rank_order); both
  // must live as long as it does.
  ranked_blocks(const student_table& table, const std::vector<std::uint32_t>& ranked)
      : table_(table), ranked_(ranked) {}
  ranked_blocks(const ranked_blocks&) = delete;
  ranked_blocks& operator=(const ranked_blocks&) = delete;

  // Gathers the next block of students; false when all have been. The
  // students of the block are asked of memory first, all of them, then their
  // names, each in a loop of its own, so that many of those reads are under
  // way at once instead of the few of one loop's iterations.
  bool next() {
    first_ += count_;
    count_ = std::min(kBlock, ranked_.size() - first_);
    const std::uint32_t* const order = ranked_.data() + first_;
    for (std::size_t k = 0; k < count_; ++k) {
      prefetch(&table_[order[k]]);
    }
    for (std::size_t k = 0; k < count_; ++k) {
      block_[k].st = table_[order[k]];
      prefetch(block_[k].st.name.data());
    }
    for (std::size_t k = 0; k < count_; ++k) {
      gathered& to = block_[k];
      if (to.st.name.size() <= kNameSlack) {
        std::memcpy(to.name, to.st.name.data(), kNameSlack);
        to.st.name = std::string_view(to.name, to.st.name.size());
      }
    }
    return count_ != 0;
  }

  // The number of students in the block.
  std::size_t size() const { return count_; }
  // The block's student `k`, in ranked order.
  const student& operator[](std::size_t k) const { return block_[k].st; }

 private:
  static constexpr std::size_t kBlock = 512;
  // Asks for the memory at `at` to be read, without waiting for it.
  static void prefetch(const void* at) {
#if defined(__GNUC__)
    __builtin_prefetch(at);
#else
    (void)at;
#endif
  }
  struct gathered {
    student st;  // its name in `name` when short enough
    char name[kNameSlack];
  };

  const student_table& table_;
  const std::vector<std::uint32_t>& ranked_;
  std::size_t first_ = 0;  // the block's first place in `ranked_`, from 0
  std::size_t count_ = 0;  // the students in the block
  gathered block_[kBlock];
};

}  // namespace zado
