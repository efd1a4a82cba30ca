#include "dialogue/student_zado.h"

#include <new>
#include <ostream>
#include <string>

#include "dialogue/answers.h"
#include "dialogue/commands.h"
#include "gradefile/gradefile.h"

namespace zado {

namespace {

// The rows of the menu, one for each option from 1 up, with the command the
// option runs; the option without a command quits.
struct option_row {
  const char* row;
  void (*command)(console&);
};

constexpr option_row kOptions[] = {
    {"\t\t\t* 1、创建学生的信息！        \t*\n", input},
    {"\t\t\t* 2、输出所有学生的信息！    \t*\n", output},
    {"\t\t\t* 3、修改成绩！              \t*\n", modify},
    {"\t\t\t* 4、查询！                  \t*\n", lookat},
    {"\t\t\t* 5、显示成绩分段的学生信息！\t*\n", section},
    {"\t\t\t* 6、学生成绩排名！          \t*\n", rank},
    {"\t\t\t* 7、退出成绩记录薄！        \t*\n", nullptr},
};
constexpr int kOptionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

constexpr const char* kRule = "*********************************";

std::string menu_screen() {
  std::string screen = "\n\n\t\t\t\t   成绩记录薄";
  screen += std::string("\n\n\t\t\t") + kRule + "\n";
  screen += "\t\t\t  ************菜单*************\n";
  for (const option_row& option : kOptions) {
    screen += option.row;
  }
  screen += "\t\t\t  **********谢谢使用***********\n";
  screen += std::string("\t\t\t") + kRule + "\n\n";
  screen += "\n\t\t\t 请输入选项：";
  return screen;
}

}  // namespace

std::optional<int> fun(console& c) {
  static const std::string screen = menu_screen();
  c.clear();
  c.say(screen);
  return read_int(c.in, c.enc);
}

void choose(console& c, std::optional<int> option) {
  for (;;) {
    c.clear();
    if (option && *option >= 1 && *option <= kOptionCount) {
      const option_row& chosen = kOptions[*option - 1];
      if (chosen.command == nullptr) {
        return;
      }
      try {
        chosen.command(c);
      } catch (const std::bad_alloc&) {
        // The command ends as after a failed read, its table given back.
        free_table();
        c.say("内存不足，文件a.txt太大，无法完成，请关闭其他程序后再试！\n");
      }
      c.say("\n\n\n\n\t\t\t是否返回？输入1表返回，输入2表退出！\n");
      if (read_int(c.in, c.enc) != 1) {
        return;
      }
    } else {
      c.say("\n\n\t\t\t   输入没有的选项，请重新输入！\n");
    }
    option = fun(c);
  }
}

int run(console& c) {
  try {
    c.clear();
    choose(c, fun(c));
  } catch (const input_ended&) {
    // The input ran out at a prompt: end the prompt's line and stop.
    c.say("\n");
  }
  c.out.flush();
  return 0;
}

}  // namespace zado
