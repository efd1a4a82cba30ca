// The guide for teachers (doc/使用说明.txt) against the program's sources:
// every text the program can print must stand in the guide, so that a new
// message fails here until the guide tells what it means. The texts are
// found in src/: each string literal written with Chinese characters in it,
// or ending in "!\n" ("Cannot open the file!"), adjacent literals joined,
// trimmed of the tabs, spaces, line ends and asterisks that place it on the
// screen. A message made of pieces around a value (the line and the start of
// a damaged record) is looked for with placeholders in the value's place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// A string literal of a source: where it stands, what its source text is,
// and its value (escapes decoded).
struct literal {
  std::size_t begin = 0;  // the offset of its opening quote
  std::size_t end = 0;    // just past its closing quote
  std::string written;    // the characters between the quotes, as written
  std::string value;
};

// A source with its comments and literals blanked out (same offsets), and
// its literals, adjacent ones joined into one.
struct scanned {
  std::string code;
  std::vector<literal> literals;
};

// The value of the escapes in `written` (the simple ones, octal and hex).
std::string decoded(const std::string& written) {
  std::string out;
  for (std::size_t k = 0; k < written.size(); ++k) {
    if (written[k] != '\\' || k + 1 == written.size()) {
      out += written[k];
      continue;
    }
    const char e = written[++k];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        int v = 0;
        for (int n = 0; n < 3 && k < written.size() && written[k] >= '0' && written[k] <= '7';
             ++n, ++k) {
          v = v * 8 + (written[k] - '0');
        }
        --k;
        out += static_cast<char>(v);
        break;
      }
      case 'x': {
        int v = 0;
        while (k + 1 < written.size() &&
               std::isxdigit(static_cast<unsigned char>(written[k + 1]))) {
          const char h = written[++k];
          v = v * 16 +
              (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        out += static_cast<char>(v);
        break;
      }
      default:
        out += e;  // \\ \" \' \?
    }
  }
  return out;
}

scanned scan(const std::string& source) {
  scanned s;
  s.code = source;
  const auto blank = [&s](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if (s.code[k] != '\n') {
        s.code[k] = ' ';
      }
    }
  };
  std::size_t k = 0;
  while (k < source.size()) {
    if (source.compare(k, 2, "//") == 0) {
      const std::size_t end = std::min(source.find('\n', k), source.size());
      blank(k, end);
      k = end;
    } else if (source.compare(k, 2, "/*") == 0) {
      const std::size_t end = std::min(source.find("*/", k + 2), source.size() - 2) + 2;
      blank(k, end);
      k = end;
    } else if (source[k] == 'R' && k + 1 < source.size() && source[k + 1] == '"') {
      // A raw literal R"delim(...)delim": no escapes.
      const std::size_t open = source.find('(', k);
      const std::string close = ")" + source.substr(k + 2, open - k - 2) + "\"";
      const std::size_t end = source.find(close, open) + close.size();
      literal l{k + 1, end, source.substr(open + 1, end - close.size() - open - 1), {}};
      l.value = l.written;
      blank(k + 1, end);
      s.literals.push_back(l);
      k = end;
    } else if (source[k] == '"' || source[k] == '\'') {
      const char quote = source[k];
      std::size_t end = k + 1;
      while (end < source.size() && source[end] != quote) {
        end += source[end] == '\\' ? std::size_t{2} : std::size_t{1};
      }
      ++end;
      if (quote == '"') {
        const std::string written = source.substr(k + 1, end - k - 2);
        literal l{k, end, written, decoded(written)};
        // Joined to the literal before it when only white space stands between.
        if (!s.literals.empty() && s.code.find_first_not_of(" \t\n", s.literals.back().end) == k) {
          s.literals.back().end = end;
          s.literals.back().written += written;
          s.literals.back().value += l.value;
        } else {
          s.literals.push_back(l);
        }
      }
      blank(k, end);
      k = end;
    } else {
      ++k;
    }
  }
  return s;
}

// The offset just past the bracket that closes the one at `open`, in code
// without comments and literals.
std::size_t past_closing(const std::string& code, std::size_t open) {
  const char o = code[open];
  const char c = o == '(' ? ')' : '}';
  int depth = 0;
  for (std::size_t k = open; k < code.size(); ++k) {
    depth += code[k] == o ? 1 : code[k] == c ? -1 : 0;
    if (depth == 0) {
      return k + 1;
    }
  }
  return code.size();
}

// `text` without the tabs, spaces, line ends and asterisks around it.
std::string trimmed(const std::string& text) {
  const char* around = " \t\n*";
  const std::size_t from = text.find_first_not_of(around);
  if (from == std::string::npos) {
    return {};
  }
  return text.substr(from, text.find_last_not_of(around) - from + 1);
}

// A function that prints a message in pieces around values, and what stands
// in the guide for each value, in order.
struct composed {
  const char* function;
  std::vector<std::string> placeholders;
};
const composed kComposed[] = {
    // The line of a damaged record and what stands at its start:
    // 文件a.txt第N行以“X”开头的记录无法读取，<the rest its caller gives>.
    {"say_bad_record", {"N", "X"}},
};

// Every text the sources in `dir` print, with the source file it is in.
std::vector<std::pair<std::string, std::string>> printed_texts(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".cpp" || ext == ".h") {
      files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  // The pieces of each composed message, from the function's own body, and
  // the literals its calls give; both are taken out of the plain texts.
  std::vector<std::string> prefixes(std::size(kComposed));
  std::vector<bool> defined(std::size(kComposed), false);
  struct call {
    std::size_t composed;
    std::string rest;
    std::string file;
  };
  std::vector<call> calls;
  for (const fs::path& file : files) {
    const scanned s = scan(harness::read_file(file).value_or(""));
    std::vector<bool> taken(s.literals.size(), false);
    for (std::size_t f = 0; f < std::size(kComposed); ++f) {
      const std::string name = std::string(kComposed[f].function) + "(";
      for (std::size_t at = s.code.find(name); at != std::string::npos;
           at = s.code.find(name, at + 1)) {
        if (at > 0 &&
            (std::isalnum(static_cast<unsigned char>(s.code[at - 1])) || s.code[at - 1] == '_')) {
          continue;
        }
        const std::size_t open = at + name.size() - 1;
        const std::size_t close = past_closing(s.code, open);
        const std::size_t body = s.code.find_first_not_of(" \t\n", close);
        const bool definition = body != std::string::npos && s.code[body] == '{';
        const std::size_t from = definition ? body : open;
        const std::size_t to = definition ? past_closing(s.code, body) : close;
        std::vector<std::string> pieces;
        for (std::size_t l = 0; l < s.literals.size(); ++l) {
          if (s.literals[l].begin > from && s.literals[l].begin < to) {
            taken[l] = true;
            pieces.push_back(s.literals[l].value);
          }
        }
        if (definition) {
          defined[f] = true;
          EXPECT_EQ(pieces.size(), kComposed[f].placeholders.size() + 1)
              << kComposed[f].function << " in " << file
              << " no longer prints its message as pieces around its values; tell this test how";
          std::string prefix;
          for (std::size_t p = 0; p < pieces.size(); ++p) {
            prefix += pieces[p];
            if (p < kComposed[f].placeholders.size()) {
              prefix += kComposed[f].placeholders[p];
            }
          }
          prefixes[f] = prefix;
        } else {
          for (const std::string& rest : pieces) {
            calls.push_back({f, rest, file.lexically_relative(dir).generic_string()});
          }
        }
      }
    }
    for (std::size_t l = 0; l < s.literals.size(); ++l) {
      const literal& lit = s.literals[l];
      const bool chinese = std::any_of(lit.written.begin(), lit.written.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
      });
      const bool exclaimed =
          lit.value.size() >= 2 && lit.value.compare(lit.value.size() - 2, 2, "!\n") == 0;
      if (!taken[l] && (chinese || exclaimed) && !trimmed(lit.value).empty()) {
        texts.emplace_back(trimmed(lit.value), file.lexically_relative(dir).generic_string());
      }
    }
  }
  for (std::size_t f = 0; f < std::size(kComposed); ++f) {
    EXPECT_TRUE(defined[f])
        << kComposed[f].function
        << " is defined nowhere in src/; tell this test how its message is made now";
  }
  for (const call& c : calls) {
    texts.emplace_back(trimmed(prefixes[c.composed] + c.rest), c.file);
  }
  return texts;
}

TEST(guide, holds_every_text_the_program_prints) {
  const std::optional<std::string> guide = harness::read_file(GUIDE);
  ASSERT_TRUE(guide) << "no " << GUIDE;
  const auto texts = printed_texts(SOURCES_DIR);
  std::set<std::string> seen;
  for (const auto& [text, file] : texts) {
    seen.insert(text);
    EXPECT_NE(guide->find(text), std::string::npos)
        << "src/" << file << " prints \"" << text << "\", which the guide " << GUIDE
        << " does not hold: add it (to the table of messages, with what it means and what to do)";
  }
  // A test that found few texts would pass on anything.
  EXPECT_GT(seen.size(), 40u);
  for (const char* known : {"Cannot open the file!", "输入没有的选项，请重新输入！",
                            "文件a.txt第N行以“X”开头的记录无法读取，这里只有它前面的学生！"}) {
    EXPECT_EQ(seen.count(known), 1u) << known << " was not found in the sources";
  }
}

TEST(guide, is_plain_utf8_with_line_feeds) {
  const std::optional<std::string> guide = harness::read_file(GUIDE);
  ASSERT_TRUE(guide);
  // The Windows copy gets its byte-order mark and CR LF at build time.
  EXPECT_NE(guide->compare(0, 3, "\xEF\xBB\xBF"), 0) << "the kept guide has no byte-order mark";
  EXPECT_EQ(guide->find('\r'), std::string::npos) << "the kept guide has LF line ends";
  EXPECT_EQ(guide->back(), '\n');
  std::size_t k = 0;
  while (k < guide->size()) {
    const unsigned char b = static_cast<unsigned char>((*guide)[k]);
    const std::size_t n = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
    ASSERT_NE(n, 0u) << "not UTF-8 at byte " << k;
    ASSERT_LE(k + n, guide->size()) << "cut short at byte " << k;
    for (std::size_t c = 1; c < n; ++c) {
      ASSERT_EQ(static_cast<unsigned char>((*guide)[k + c]) >> 6, 2) << "not UTF-8 at byte " << k;
    }
    if (n == 1) {
      ASSERT_TRUE(b == '\n' || b >= 0x20) << "a control byte at " << k;
    }
    k += n;
  }
}

}  // namespace
