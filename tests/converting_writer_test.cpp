#include "dialogue/converting_writer.h"

#include "text/characters.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zado {

namespace {

// 平均分 and 张三 as UTF-8 and GBK bytes.
const std::string kAverageUtf8 = "\xE5\xB9\xB3\xE5\x9D\x87\xE5\x88\x86";
const std::string kAverageGbk = "\xC6\xBD\xBE\xF9\xB7\xD6";
const std::string kZhangSanUtf8 = "\xE5\xBC\xA0\xE4\xB8\x89";
const std::string kZhangSanGbk = "\xD5\xC5\xC8\xFD";
const std::string kGrinningUtf8 = "\xF0\x9F\x98\x80";  // an emoji, which GBK lacks

// A stream buffer that keeps each piece the writer hands over on its own.
class pieces_kept : public std::streambuf {
 public:
  std::vector<std::string> pieces;
  std::string all() const {
    std::string bytes;
    for (const std::string& piece : pieces) {
      bytes += piece;
    }
    return bytes;
  }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pieces.emplace_back(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      pieces.emplace_back(1, traits_type::to_char_type(c));
    }
    return c;
  }
};

// True when `bytes` are whole characters of `enc`, one after another.
bool whole_characters(std::string_view bytes, encoding enc) {
  while (!bytes.empty()) {
    const std::size_t n = char_length(bytes, enc);
    if (n == 0) {
      return false;
    }
    bytes.remove_prefix(n);
  }
  return true;
}

// Writes the name `bytes`, kept in `file`, through put_name.
void write_name(converting_writer& w, const std::string& bytes, encoding file) {
  w.names_in(file);
  char* at = w.room(w.name_room(bytes));
  w.done(w.put_name(at, bytes));
}

// The program's texts, numbers and names as the bytes each console gets:
// names pass as they are where the file's encoding is the console's and are
// converted where the two differ, a character the console lacks as '?'.
TEST(converting_writer, writes_the_bytes_of_the_consoles_encoding) {
  const struct {
    const char* what;
    encoding console;
    encoding file;
    std::string name;
    std::string expected;
  } cases[] = {
      {"utf8 console, utf8 file", encoding::utf8, encoding::utf8, kZhangSanUtf8,
       "\t\t\t" + kAverageUtf8 + ":61.12 " + kZhangSanUtf8 + "\n"},
      {"gbk console, gbk file", encoding::gbk, encoding::gbk, kZhangSanGbk,
       "\t\t\t" + kAverageGbk + ":61.12 " + kZhangSanGbk + "\n"},
      {"utf8 console, gbk file", encoding::utf8, encoding::gbk, kZhangSanGbk,
       "\t\t\t" + kAverageUtf8 + ":61.12 " + kZhangSanUtf8 + "\n"},
      {"gbk console, utf8 file", encoding::gbk, encoding::utf8, kZhangSanUtf8,
       "\t\t\t" + kAverageGbk + ":61.12 " + kZhangSanGbk + "\n"},
      {"gbk console, a character it lacks", encoding::gbk, encoding::utf8,
       "A" + kGrinningUtf8 + "B", "\t\t\t" + kAverageGbk + ":61.12 A?B\n"},
      // Shown as "?", as every byte of a name that is no character of the file's encoding.
      {"utf8 console, a byte that is no GBK character", encoding::utf8, encoding::gbk,
       "A\x80"
       "B",
       "\t\t\t" + kAverageUtf8 + ":61.12 A?B\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    converting_writer w(out, c.console);
    w.text("\t\t\t平均分:");
    w.number(61.125, 2);
    w.text(" ");
    write_name(w, c.name, c.file);
    w.append(w.converted("\n"));
    EXPECT_EQ(out.str(), "") << c.what << ": nothing before a flush";
    w.flush();
    EXPECT_EQ(out.str(), c.expected) << c.what;
  }
}

// Output longer than a piece (64 KiB) reaches the stream in pieces, each of
// whole characters of the console's encoding, and in order; texts and
// converted names that lie across the border of a piece keep every byte.
TEST(converting_writer, keeps_the_bytes_across_the_border_of_a_piece) {
  const std::size_t kPiece = 1 << 16;
  const struct {
    const char* what;
    encoding console;
    encoding file;
    std::string name;
    std::string average;  // 平均分 in the console's encoding
    std::string shown;    // the name as the console gets it
  } cases[] = {
      {"utf8", encoding::utf8, encoding::utf8, kZhangSanUtf8, kAverageUtf8, kZhangSanUtf8},
      {"gbk", encoding::gbk, encoding::gbk, kZhangSanGbk, kAverageGbk, kZhangSanGbk},
      {"gbk names, utf8 console", encoding::utf8, encoding::gbk, kZhangSanGbk, kAverageUtf8,
       kZhangSanUtf8},
      {"utf8 names, gbk console", encoding::gbk, encoding::utf8, kZhangSanUtf8, kAverageGbk,
       kZhangSanGbk},
  };
  for (const auto& c : cases) {
    // Before the border: one byte short of it, then two bytes short, so that
    // the text and then the name straddle it; then three times past it.
    for (const std::size_t before : {kPiece - 1, kPiece - 2, 3 * kPiece - 1}) {
      pieces_kept kept;
      std::ostream out(&kept);
      converting_writer w(out, c.console);
      std::string expected;
      for (std::size_t k = 0; k < before; ++k) {
        w.text("x");
      }
      expected.append(before, 'x');
      w.text("平均分");
      write_name(w, c.name, c.file);
      w.text("平均分\n");
      expected += c.average + c.shown + c.average + "\n";
      w.flush();
      EXPECT_TRUE(kept.all() == expected) << c.what << ", " << before;
      EXPECT_GE(kept.pieces.size(), 2u) << c.what << ", " << before;
      for (const std::string& piece : kept.pieces) {
        EXPECT_TRUE(whole_characters(piece, c.console))
            << c.what << ", " << before << ": a piece ends within a character";
      }
    }
  }
}

// Long output reaches the stream while it is written, a piece at a time and
// in order, and the rest on a flush; a line longer than a piece fits too.
TEST(converting_writer, hands_over_in_pieces_and_the_rest_on_a_flush) {
  std::ostringstream out;
  converting_writer w(out, encoding::utf8);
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
