#include "book/ranking.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zado {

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

// The key of each student's score, in table order.
std::vector<std::uint32_t> score_keys(const std::vector<student>& table) {
  std::vector<std::uint32_t> keys(table.size());
  for (std::size_t k = 0; k < table.size(); ++k) {
    keys[k] = descending_key(table[k].score);
  }
  return keys;
}

// Sorts the students by their `keys` (in table order) into `order`, from the
// highest score down, each score's in table order: a stable radix sort, two
// digits of 16 bits, through `spare` (of the same size), which is left to be
// used again.
void sort_by_score_keys(const std::vector<std::uint32_t>& keys, std::vector<ix>& order,
                        std::vector<ix>& spare) {
  const std::size_t n = keys.size();
  std::vector<ix> counts(1u << 16);
  const auto starts = [&counts](const std::vector<std::uint32_t>& of, int shift) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const std::uint32_t key : of) {
      ++counts[(key >> shift) & 0xFFFFu];
    }
    ix start = 0;
    for (ix& c : counts) {
      start += std::exchange(c, start);
    }
  };
  starts(keys, 0);
  for (std::size_t k = 0; k < n; ++k) {
    spare[counts[keys[k] & 0xFFFFu]++] = static_cast<ix>(k);
  }
  starts(keys, 16);
  for (std::size_t k = 0; k < n; ++k) {
    const ix from = spare[k];
    order[counts[keys[from] >> 16]++] = from;
  }
}

// Numbers the distinct scores from 1 for the highest: `keys` (in table
// order) is overwritten with each student's group. Returns where each group
// starts in `order`; start[0] is 0, for no group 0.
std::vector<ix> group_the_scores(const std::vector<ix>& order, std::vector<std::uint32_t>& keys) {
  std::vector<ix> start(1);
  std::uint32_t previous = 0;
  for (std::size_t q = 0; q < order.size(); ++q) {
    const std::uint32_t key = keys[order[q]];
    if (q == 0 || key != previous) {
      start.push_back(static_cast<ix>(q));
      previous = key;
    }
    keys[order[q]] = static_cast<ix>(start.size() - 1);
  }
  return start;
}

// Counts, for each student, how many students before it in the table have a
// higher score: higher[q] for the student at q in the sorted order, from each
// student's group in table order (`group`) and where the groups start
// (`start`, of group_the_scores). Counted in table order; as each group's
// students are in table order in the sorted order too, each count goes to the
// next place of its group, and the queues read the counts in order rather
// than all over the table. `start[g]` is left as the end of group g.
void count_higher_before(const std::vector<ix>& group, std::vector<ix>& start,
                         std::vector<ix>& higher) {
  const std::size_t n = group.size();
  std::vector<ix> tree;
  fenwick seen(tree, start.size() - 1, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const ix g = group[k];
    higher[start[g]++] = seen.sum(g - 1);
    seen.add(g, 1);
  }
}

// Follows the queue of one score's `size` students, of which the one at q
// has higher[q] students of higher score before it, behind `above` students
// of higher score in all: at[q] gets the index in the queue at which the
// student at q joins it. Returns the index of the queue's front when the
// passes reach the score.
std::size_t follow_the_queue(const ix* higher, std::size_t size, std::size_t above,
                             std::vector<ix>& at) {
  at.resize(size);
  std::size_t front = 0;
  std::size_t turns_done = 0;
  for (std::size_t q = 0; q < size; ++q) {
    const std::size_t c = higher[q];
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
  return (front + (above - turns_done)) % size;
}

// Places each score's queue in ranked order: the joins, the last first, each
// take the free slot at their index, and the queue is read from its `front`.
// students[q] is the student that joined at at[q]; ranked gets the students
// in queue order.
void place_the_queue(const std::vector<ix>& at, std::size_t front, const ix* students, ix* ranked,
                     std::vector<ix>& tree) {
  const std::size_t size = at.size();
  fenwick slots(tree, size, 1);
  for (std::size_t q = size; q-- > 0;) {
    const std::size_t slot = slots.take_nth(at[q]);
    std::size_t place = slot - 1 + size - front;  // below twice the size
    if (place >= size) {
      place -= size;
    }
    ranked[place] = students[q];
  }
}

// The distinct scores of a table that has few of them, by their keys, in a
// small table of open addressing: a score's group, numbered from 1 for the
// highest, is then found in a step or two, and the students are put in
// order by score in one pass over the table instead of a radix sort's two
// with an array of keys, one array of a number per student fewer.
class few_scores {
 public:
  // Counts the students of each score of `table`; false when it has more
  // than `most` distinct scores (the table of them is then left unused).
  bool count(const std::vector<student>& table, std::size_t most) {
    slots_.assign(64, entry{});
    bits_ = 6;
    for (const student& st : table) {
      entry& e = find(descending_key(st.score));
      if (e.value++ == 0 && ++used_ * 2 > slots_.size()) {
        if (used_ > most) {
          return false;
        }
        grow();
      }
    }
    return true;
  }
  // Numbers the scores from 1 for the highest: returns where each group
  // starts in the order by score (start[0] is 0, for no group 0).
  std::vector<ix> number_the_groups() {
    std::vector<entry> keys;
    for (const entry& e : slots_) {
      if (e.value != 0) {
        keys.push_back(e);
      }
    }
    std::sort(keys.begin(), keys.end(),
              [](const entry& a, const entry& b) { return a.key < b.key; });
    std::vector<ix> start(1);
    ix at = 0;
    for (std::size_t g = 0; g < keys.size(); ++g) {
      start.push_back(at);
      at += keys[g].value;
      find(keys[g].key).value = static_cast<ix>(g + 1);
    }
    return start;
  }
  // The group of the score whose key is `key` (one of the table's).
  ix group_of(std::uint32_t key) { return find(key).value; }

 private:
  struct entry {
    std::uint32_t key = 0;
    ix value = 0;  // 0 where no key is; else the count, then the group
  };
  entry& find(std::uint32_t key) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::uint32_t>(key * 0x9E3779B1u) >> (32 - bits_);
    while (slots_[at].value != 0 && slots_[at].key != key) {
      at = (at + 1) & mask;
    }
    slots_[at].key = key;
    return slots_[at];
  }
  void grow() {
    std::vector<entry> old(slots_.size() * 2);
    old.swap(slots_);
    ++bits_;
    for (const entry& e : old) {
      if (e.value != 0) {
        find(e.key).value = e.value;
      }
    }
  }
  std::vector<entry> slots_;
  unsigned bits_ = 6;
  std::size_t used_ = 0;
};

// Puts the students of `table` in order by score into `order` and counts the
// students of higher score before each into `higher` (as count_higher_before
// does), in one pass, with each student's group from `scores`. start[g] is
// left as the end of group g.
void order_by_few_scores(const std::vector<student>& table, few_scores& scores,
                         std::vector<ix>& start, std::vector<ix>& order, std::vector<ix>& higher) {
  std::vector<ix> tree;
  fenwick seen(tree, start.size() - 1, 0);
  for (std::size_t k = 0; k < table.size(); ++k) {
    const ix g = scores.group_of(descending_key(table[k].score));
    const ix at = start[g]++;
    order[at] = static_cast<ix>(k);
    higher[at] = seen.sum(g - 1);
    seen.add(g, 1);
  }
}

}  // namespace

std::vector<std::uint32_t> rank_order(const std::vector<student>& table) {
  return rank_order(table, table.size() / 8 + 16);
}

std::vector<std::uint32_t> rank_order_by_radix(const std::vector<student>& table) {
  return rank_order(table, 0);
}

std::vector<std::uint32_t> rank_order(const std::vector<student>& table, std::size_t few) {
  const std::size_t n = table.size();
  if (n < 2) {
    return std::vector<ix>(n, 0);
  }
  // Two arrays of a number per student at once where the scores are few
  // (the order and the counts of higher scores), three otherwise (the keys,
  // then the groups, too); the ranking is made in place of the order.
  std::vector<ix> order(n);
  std::vector<ix> higher(n);
  std::vector<ix> start;
  few_scores scores;
  if (few != 0 && scores.count(table, few)) {
    start = scores.number_the_groups();
    order_by_few_scores(table, scores, start, order, higher);
  } else {
    std::vector<std::uint32_t> keys = score_keys(table);
    sort_by_score_keys(keys, order, higher);
    start = group_the_scores(order, keys);
    count_higher_before(keys, start, higher);
  }
  // Each score's queue, followed through the passes that take out the higher
  // scores, is that score's part of the ranking.
  std::vector<ix> at;      // kept from one score to the next
  std::vector<ix> tree;    // the same
  std::vector<ix> placed;  // the same
  for (std::size_t g = 1; g < start.size(); ++g) {
    const std::size_t first = start[g - 1];
    const std::size_t size = start[g] - first;
    const std::size_t front = follow_the_queue(&higher[first], size, first, at);
    placed.resize(size);
    place_the_queue(at, front, &order[first], placed.data(), tree);
    std::copy(placed.begin(), placed.end(), order.begin() + static_cast<std::ptrdiff_t>(first));
  }
  return order;
}

}  // namespace zado
