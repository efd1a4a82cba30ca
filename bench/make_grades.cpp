// Writes a realistic grade file of N students to standard output, the same
// for the same N: numbers such as 2023010001 in class order, mostly Chinese
// names of two or three characters and some Latin ones, scores with one
// decimal around a class average. The first third is in the rewriting form
// (as after a change of score), the rest in the appending form.
//
//   make_grades N > a.txt
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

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

template <typename T, std::size_t N>
const char* pick(std::mt19937& gen, T (&list)[N]) {
  return list[gen() % N];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_grades N > a.txt\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  std::mt19937 gen(static_cast<unsigned>(count));
  std::normal_distribution<double> mark(74.0, 12.0);
  std::string name;
  for (long k = 0; k < count; ++k) {
    // Classes of 45; four-digit class numbers within a year, years going back.
    const long klass = k / 45;
    const long year = 2023 - klass / 9999;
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
    score = static_cast<double>(static_cast<long>(score * 10)) / 10;
    if (k < count / 3) {
      std::printf("%.0lf  %s  %.1f\n", num, name.c_str(),
                  static_cast<double>(static_cast<float>(score)));
    } else {
      std::printf("%.0lf  %-4s  %.1f\n", num, name.c_str(),
                  static_cast<double>(static_cast<float>(score)));
    }
  }
  return 0;
}
