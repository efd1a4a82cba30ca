#include "ranking.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

// The exchange sort: for each place g, for each j after it, when the score at
// j is strictly greater than the one at g, the two students swap. One pass
// over places g.. walks the strict left-to-right maxima ("records") of the
// rest, R0 X0 R1 X1 ... Rk Xk (the Xi are the runs between them), and leaves
// Rk at g and X0 R0 X1 R1 ... X(k-1) R(k-1) Xk after it.
//
// Look at one score v and only at the students of score v or more, writing V
// for one of score v and H for a higher one; the rest never changes their
// order. Each pass takes the highest student out, so the first m passes
// (m = the number of H) take out the H. In each of them the records among
// them are R0 followed by H only, so in V/H terms a pass removes the first H
// and, when the first student is a V, moves that V behind the other V before
// that first H. So with c = the number of H before a V in the file:
//
//   queue = the V with c = 0, in file order
//   for t = 0 .. m-1: turn the queue by one (front to back) when it is not
//                     empty; then the V with c = t+1 join at the back
//
// and what is left in the queue is the order of the V when the passes reach
// score v: from then on each pass takes out the first V that is left.
//
// The turns between two joins go in one step (r turns = r mod size), and the
// queue is kept as a circle with a front index, so a join is an insert just
// before the front, at a known index. Inserts at known indexes are placed
// offline, last first, each into the free slot of its index (a Fenwick tree
// over the free slots). c comes from a second Fenwick tree over the distinct
// scores. Sorting by score is a radix sort; everything is O(n log n).

namespace {

// Student positions; a table in memory holds fewer than 2^32 students.
using ix = std::uint32_t;

// An unsigned key that orders scores from the highest down; 0 and -0 share one.
std::uint32_t descending_key(float score) {
  if (score == 0) {
    score = 0;
  }
  std::uint32_t bits = 0;
  std::memcpy(&bits, &score, sizeof bits);
  const std::uint32_t ascending = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
  return ~ascending;
}

// Indexes 0..n-1 ordered by key, equal keys in index order (a stable radix
// sort, two digits of 16 bits); `sorted` gets the keys in that order.
std::vector<ix> by_key(const std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& sorted) {
  const std::size_t n = keys.size();
  std::vector<ix> order(n);
  std::vector<ix> other(n);
  std::vector<ix> counts(1u << 16);
  for (std::size_t k = 0; k < n; ++k) {
    other[k] = static_cast<ix>(k);
  }
  for (const int shift : {0, 16}) {
    std::fill(counts.begin(), counts.end(), 0);
    for (std::size_t k = 0; k < n; ++k) {
      ++counts[(keys[k] >> shift) & 0xFFFFu];
    }
    ix start = 0;
    for (ix& c : counts) {
      start += std::exchange(c, start);
    }
    if (shift == 0) {
      for (std::size_t k = 0; k < n; ++k) {
        const ix from = other[k];
        order[counts[keys[from] & 0xFFFFu]++] = from;
      }
    } else {
      sorted.resize(n);
      for (std::size_t k = 0; k < n; ++k) {
        const ix from = other[k];
        const std::uint32_t key = keys[from];
        const ix to = counts[key >> 16]++;
        order[to] = from;
        sorted[to] = key;
      }
    }
    std::swap(order, other);
  }
  return other;
}

// Counts over the slots 1..size, with prefix sums and the search for the
// slot where a prefix sum is first reached. The tree spans a power of two
// of slots, those past `size` holding 0, so that the search needs no
// bounds and no branches that depend on the counts.
class fenwick {
 public:
  // Every slot up to `size` holds `fill` (0 or 1).
  fenwick(std::vector<ix>& tree, std::size_t size, ix fill) : tree_(tree), span_(1) {
    while (span_ < size) {
      span_ *= 2;
    }
    tree_.assign(span_ + 1, 0);
    if (fill != 0) {
      // Slot k sums the slots (k - lowbit(k), k] that lie within 1..size.
      for (std::size_t k = 1; k <= size; ++k) {
        tree_[k] = static_cast<ix>(k & (~k + 1));
      }
      for (std::size_t k = size + 1; k <= span_; ++k) {
        const std::size_t low = k - (k & (~k + 1));
        tree_[k] = low < size ? static_cast<ix>(size - low) : 0;
      }
    }
  }
  void add(std::size_t slot, ix delta) {
    for (; slot <= span_; slot += slot & (~slot + 1)) {
      tree_[slot] += delta;
    }
  }
  // The sum over slots 1..slot.
  ix sum(std::size_t slot) const {
    ix total = 0;
    for (; slot > 0; slot &= slot - 1) {
      total += tree_[slot];
    }
    return total;
  }
  // Finds the lowest slot whose prefix sum is `target` + 1 (target < the
  // total), takes one from it and returns it. The search looks at each
  // count that covers that slot on its way down, the ones that must go down
  // by one, so the take needs no second walk.
  std::size_t take_nth(ix target) {
    std::size_t slot = 0;
    for (std::size_t step = span_; step > 0; step /= 2) {
      // All ones when the search goes past the slot, as masks: a branch here
      // would be mispredicted half the time.
      ix& node = tree_[slot + step];
      const ix count = node;
      const ix past = ix{0} - static_cast<ix>(count <= target);
      slot += step & static_cast<std::size_t>(past);
      target -= count & past;
      node = count - (ix{1} & ~past);
    }
    return slot + 1;
  }

 private:
  std::vector<ix>& tree_;
  std::size_t span_;  // a power of two, at least the size
};

// The exchange sort itself, on the students' places, for the tables it
// cannot be told apart from: a score that is not a number compares false
// with everything.
std::vector<ix> exchanged(const std::vector<student>& table) {
  std::vector<ix> ranked(table.size());
  for (std::size_t k = 0; k < ranked.size(); ++k) {
    ranked[k] = static_cast<ix>(k);
  }
  for (std::size_t g = 0; g < ranked.size(); ++g) {
    for (std::size_t j = g + 1; j < ranked.size(); ++j) {
      if (table[ranked[j]].score > table[ranked[g]].score) {
        std::swap(ranked[g], ranked[j]);
      }
    }
  }
  return ranked;
}

}  // namespace

std::vector<std::uint32_t> rank_order(const std::vector<student>& table) {
  const std::size_t n = table.size();
  std::vector<ix> ranked(n);
  for (std::size_t k = 0; k < n; ++k) {
    ranked[k] = static_cast<ix>(k);
  }
  for (const student& st : table) {
    if (std::isnan(st.score)) {
      return exchanged(table);
    }
  }
  if (n < 2) {
    return ranked;
  }
  std::vector<std::uint32_t> keys(n);
  for (std::size_t k = 0; k < n; ++k) {
    keys[k] = descending_key(table[k].score);
  }
  // order: students by score from the highest down, each score's in file order.
  std::vector<std::uint32_t> sorted;
  const std::vector<ix> order = by_key(keys, sorted);
  keys = {};

  // group[k]: the rank of student k's score among the distinct scores, 1 the
  // highest; next[g]: where the students of group g start in `order`.
  std::vector<ix> group(n);
  std::vector<ix> next(1);
  for (std::size_t k = 0; k < n; ++k) {
    if (k == 0 || sorted[k] != sorted[k - 1]) {
      next.push_back(static_cast<ix>(k));
    }
    group[order[k]] = static_cast<ix>(next.size() - 1);
  }
  const std::size_t groups = next.size() - 1;

  // higher[q]: how many students before student order[q] in the file have a
  // higher score. Counted in file order; as each group's students are in file
  // order in `order` too, each count goes to the next place of its group, and
  // the joins below read the counts in order rather than all over the table.
  std::vector<ix> higher(n);
  std::vector<ix> tree;
  {
    fenwick seen(tree, groups, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const ix g = group[k];
      higher[next[g]++] = seen.sum(g - 1);
      seen.add(g, 1);
    }
  }
  group = {};
  next = {};

  std::vector<ix> at;  // the insert ix of each join, in join order
  for (std::size_t first = 0; first < n;) {
    std::size_t last = first + 1;
    while (last < n && sorted[last] == sorted[first]) {
      ++last;
    }
    const std::size_t size = last - first;
    const std::size_t above = first;  // m: the students of higher score
    at.resize(size);
    std::size_t front = 0;
    std::size_t turns_done = 0;
    for (std::size_t q = 0; q < size; ++q) {
      const std::size_t c = higher[first + q];
      if (q > 0) {
        // Mostly fewer turns than students in the queue: no division then.
        front += c - turns_done;
        if (front >= q) {
          // A division of 32 bits, where it is enough, takes a fraction of
          // the time of one of 64.
          front = front >> 32 == 0 ? static_cast<ix>(front) % static_cast<ix>(q) : front % q;
        }
        at[q] = static_cast<ix>(front);
        front += 1;
      } else {
        at[q] = 0;
        front = 0;
      }
      turns_done = c;
    }
    front = (front + (above - turns_done)) % size;
    // Place the joins, the last first: each takes the free slot at its ix.
    fenwick slots(tree, size, 1);
    for (std::size_t q = size; q-- > 0;) {
      const std::size_t slot = slots.take_nth(at[q]);
      std::size_t place = slot - 1 + size - front;  // below twice the size
      if (place >= size) {
        place -= size;
      }
      ranked[first + place] = order[first + q];
    }
    first = last;
  }

  return ranked;
}

void rank_sort(std::vector<student>& table) {
  const std::vector<ix> ranked = rank_order(table);
  std::vector<student> sorted;
  sorted.reserve(table.size());
  for (const ix k : ranked) {
    sorted.push_back(std::move(table[k]));
  }
  table = std::move(sorted);
}
