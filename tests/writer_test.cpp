#include "writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace zado {

namespace {

TEST(writer, converts_the_programs_texts_to_the_consoles_encoding) {
  for (const encoding enc : {encoding::utf8, encoding::gbk}) {
    std::ostringstream out;
    writer w(out, enc);
    w.text("\t\t\t平均分:");
    w.number(61.125, 2);
    w.text("\n");
    const std::string line = "\t\t\t平均分:61.12\n";
    EXPECT_EQ(w.converted(line), convert(line, enc));
    w.flush();
    EXPECT_EQ(out.str(), convert(line, enc)) << (enc == encoding::gbk ? "gbk" : "utf8");
  }
}

// Long output reaches the stream while it is written, a piece at a time and
// in order, and the rest on a flush; a line longer than a piece fits too.
TEST(writer, hands_over_in_pieces_and_the_rest_on_a_flush) {
  std::ostringstream out;
  writer w(out, encoding::utf8);
  std::string expected;
  for (int k = 0; k < 20000; ++k) {
    const std::string line = k == 7000 ? std::string(200000, 'x') + "\n" : std::to_string(k) + "\n";
    char* at = w.room(line.size());
    line.copy(at, line.size());
    w.done(at + line.size());
    expected += line;
    ASSERT_LE(expected.size() - out.str().size(), std::size_t{200000 + (1 << 16)}) << k;
  }
  EXPECT_GT(out.str().size(), 0u);
  EXPECT_LT(out.str().size(), expected.size()) << "the last piece waits for a flush";
  w.flushing_stream().flush();
  EXPECT_TRUE(out.str() == expected);
}

}  // namespace

}  // namespace zado
