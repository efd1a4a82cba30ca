/*
 * Runs a console over string streams and compares the output after each read, after a clear and
 * after the console's end, which shows when held text comes out.
 */
#include "dialogue/console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "dialogue/answers.h"

namespace zado {

namespace {

// A prompt is on the screen before its answer is read, whichever way it is read.
TEST(console, shows_what_was_said_before_each_read) {
  std::istringstream in("7\nx 1\n12.5 name");
  std::ostringstream out;
  console c{in, out};
  c.say("菜单：");
  EXPECT_EQ(read_int(c.in, encoding::utf8), 7);
  EXPECT_EQ(out.str(), "菜单：");
  c.say("学号：");
  // The refused "x" takes the 1 on its line with it, so the token read last is "12.5".
  EXPECT_EQ(read_real(c.in, encoding::utf8), std::nullopt);
  EXPECT_EQ(out.str(), "菜单：学号：");
  c.say("成绩：");
  std::string token;
  in >> token;
  EXPECT_EQ(out.str(), "菜单：学号：成绩：");
}

TEST(console, shows_what_was_said_before_it_blanks_the_screen) {
  std::istringstream in;
  std::ostringstream out;
  {
    console c{in, out};
    // Writes to `out` directly, so the marker's place shows whether "before" came out first.
    c.clear = [&out] { out << "<clear>"; };
    c.say("before");
    c.clear();
    c.say("after");
    EXPECT_EQ(out.str(), "before<clear>");
  }
  EXPECT_EQ(out.str(), "before<clear>after") << "the rest when the console goes";
}

TEST(console, leaves_the_input_tied_as_it_was) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream other;
  // A third stream, so that neither a null tie nor one left on `out` can pass.
  in.tie(&other);
  { console c{in, out}; }
  EXPECT_EQ(in.tie(), &other);
}

}  // namespace

}  // namespace zado
