/*
 * Builds a grade file as one string, a line per student with number, name and score. One
 * generator, seeded with the count, feeds the names and the marks in turn, so an added, dropped or
 * reordered draw changes what follows it. Blanks separate the fields, so no name in the lists may
 * hold one.
 */
#include "grades.h"

#include <cstdio>
#include <random>

namespace {

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨",   "黄",   "赵",  "吴", "周",
                                 "徐", "孙", "马", "朱", "胡", "郭",   "何",   "高",  "林", "罗",
                                 "郑", "梁", "谢", "宋", "唐", "许",   "韩",   "冯",  "邓", "曹",
                                 "彭", "曾", "萧", "田", "董", "欧阳", "司马", "诸葛"};
const char* const kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋",
                              "勇", "艳", "杰", "娟", "涛", "明", "超", "秀", "霞", "平",
                              "刚", "桂", "英", "华", "文", "博", "宇", "浩", "子", "涵",
                              "欣", "怡", "梓", "轩", "思", "雨", "晨", "嘉", "佳", "一"};
const char* const kLatinGiven[] = {
    "Emma", "Liam",  "Olivia", "Noah",  "Ava",   "Lucas",   "Mia",   "Elias",  "Sofia", "Alexander",
    "Anna", "Jonas", "Marie",  "Mateo", "Chloe", "Gabriel", "Ines",  "Hugo",   "Nora",  "Felix",
    "Zoe",  "Leon",  "Clara",  "Theo",  "Lea",   "Samuel",  "Julia", "Daniel", "Ida",   "Oscar"};
const char* const kLatinFamily[] = {"Smith", "Muller",  "Garcia",   "Rossi",  "Martin",
                                    "Novak", "Silva",   "Kowalski", "Dubois", "Jensen",
                                    "Brown", "Schmidt", "Lopez",    "Petrov", "Nguyen"};

// Taking the list by reference lets its length N come from its type, so names can be added with no
// count to update.
template <typename T, std::size_t N>
const char* pick(std::mt19937& gen, T (&list)[N]) {
  return list[gen() % N];
}

// Appends a line printed by `format` to `text`.
template <typename... T>
void line(std::string& text, const char* format, T... fields) {
  char buffer[256];
  // snprintf returns the length the whole line needs even when it cuts it, so a line must stay
  // under 256 bytes. The longest name here, Alexander_Kowalski, has 18.
  const int n = std::snprintf(buffer, sizeof buffer, format, fields...);
  text.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::string grades_text(long count) {
  std::string text;
  std::mt19937 gen(static_cast<unsigned>(count));
  std::normal_distribution<double> mark(74.0, 12.0);
  std::string name;
  for (long k = 0; k < count; ++k) {
    // Classes of 45; four-digit class numbers within a year, years going back.
    const long klass = k / 45;
    const long year = 2023 - klass / 9999;
    // Four digits of class and two of place keep the numbers distinct: k = 0 gives 2023000101, k =
    // 45 gives 2023000201, and k = 449955 starts the year before with 2022000101.
    const double num = static_cast<double>(year * 1000000 + (klass % 9999 + 1) * 100 + k % 45 + 1);
    name.clear();
    if (gen() % 100 < 85) {
      name += pick(gen, kSurnames);
      name += pick(gen, kGiven);
      if (gen() % 3 != 0) {
        name += pick(gen, kGiven);
      }
    } else {
      name += pick(gen, kLatinGiven);
      if (gen() % 2 == 0) {
        name += '_';
        name += pick(gen, kLatinFamily);
      }
    }
    double score = mark(gen);
    score = score < 0 ? 0 : score > 100 ? 100 : score;
    // Cuts to one decimal instead of rounding: 74.29 becomes 742, then 74.2.
    score = static_cast<double>(static_cast<long>(score * 10)) / 10;
    if (k < count / 3) {
      line(text, "%.0lf  %s  %.1f\n", num, name.c_str(),
           static_cast<double>(static_cast<float>(score)));
    } else {
      // The padding counts bytes, so only short Latin names such as Ava gain a blank; the Chinese
      // ones take at least six bytes in UTF-8.
      line(text, "%.0lf  %-4s  %.1f\n", num, name.c_str(),
           static_cast<double>(static_cast<float>(score)));
    }
  }
  return text;
}
