#include "book/student_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zado {

namespace {

// Names of every size that matters to the store: empty, short, exactly the
// slack, more than is left of a block, one that fills a block to its end,
// and ones long enough for a block of their own, in between short ones.
std::vector<std::string> names_of_every_size() {
  std::vector<std::string> names = {"", "A", std::string(kNameSlack, 's'), "张三"};
  for (int k = 0; k < 5000; ++k) {
    names.push_back(
        std::string(static_cast<std::size_t>(1 + k % 40), static_cast<char>('a' + k % 26)));
  }
  names.push_back(std::string(1 << 16, 'f'));
  names.push_back(std::string(20000, 'g'));
  names.push_back(std::string(16384, 'h'));
  names.push_back(std::string(16385, 'i'));
  names.push_back("after the long ones");
  return names;
}

student_table table_of(const std::vector<std::string>& names) {
  student_table table;
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::string bytes = names[k];  // dies at the end of the step
    table.push_back({static_cast<double>(k), bytes, static_cast<float>(k % 100)});
  }
  return table;
}

// Every name as it was given, each followed by kNameSlack bytes that may be
// read (a sanitizer catches a read past the store).
void expect_names(const student_table& table, const std::vector<std::string>& names,
                  const char* what) {
  ASSERT_EQ(table.size(), names.size()) << what;
  for (std::size_t k = 0; k < names.size(); ++k) {
    ASSERT_EQ(table[k].name, names[k]) << what << ", student " << k;
    ASSERT_EQ(table[k].num, static_cast<double>(k)) << what;
    char slack[kNameSlack];
    std::memcpy(slack, table[k].name.data() + table[k].name.size(), kNameSlack);
  }
}

TEST(student_table, keeps_its_own_copy_of_every_name_with_slack_after_it) {
  const std::vector<std::string> names = names_of_every_size();
  expect_names(table_of(names), names, "filled");
  const student_table listed = {{1, std::string("A"), 70}, {2, std::string("Bob"), 60.5f}};
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].name, "Bob");
  EXPECT_EQ(listed.back().score, 60.5f);
}

TEST(student_table, copies_and_moves_keep_the_names_alive) {
  const std::vector<std::string> names = names_of_every_size();
  auto original = std::make_unique<student_table>(table_of(names));
  const student_table copy = *original;
  student_table assigned;
  assigned = *original;
  const char* const where = (*original)[7].name.data();
  student_table moved = std::move(*original);
  EXPECT_EQ(moved[7].name.data(), where) << "a move leaves the names where they are";
  // The table moved from is empty, and fills afresh.
  EXPECT_TRUE(original->empty());
  for (std::size_t k = 0; k < 3; ++k) {
    original->push_back({1, std::string(8, 'x'), 1});
  }
  EXPECT_EQ((*original)[2].name, "xxxxxxxx");
  original.reset();
  expect_names(copy, names, "copied");
  expect_names(assigned, names, "assigned");
  expect_names(moved, names, "moved");
}

TEST(student_table, clears_and_fills_again) {
  student_table table = {{1, "A", 70}};
  table.set_score(0, 80);
  EXPECT_EQ(table[0].score, 80);
  table.clear();
  EXPECT_TRUE(table.empty());
  const std::vector<std::string> names = names_of_every_size();
  for (std::size_t k = 0; k < names.size(); ++k) {
    table.push_back({static_cast<double>(k), names[k], 0});
  }
  expect_names(table, names, "filled after a clear");
}

}  // namespace

}  // namespace zado
