// The encoding of the process's own console on POSIX systems, as the locale's
// variables name it. Runs with the GBK locale that tests/platforms.sh makes
// (ZADO_PLATFORMS/locale, through LOCPATH).
#include "platform/console_device.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <clocale>
#include <cstdlib>
#include <string>

namespace zado {

namespace {

// Sets the variable `name` to `value` (unset where null) while it lives,
// and puts back what it was.
class scoped_variable {
 public:
  scoped_variable(const char* name, const char* value) : name_(name) {
    const char* before = std::getenv(name);
    had_ = before != nullptr;
    before_ = had_ ? before : "";
    set(value);
  }
  scoped_variable(const scoped_variable&) = delete;
  scoped_variable& operator=(const scoped_variable&) = delete;
  ~scoped_variable() { set(had_ ? before_.c_str() : nullptr); }

 private:
  void set(const char* value) {
    if (value == nullptr) {
      unsetenv(name_);
    } else {
      setenv(name_, value, 1);
    }
  }
  const char* name_;
  bool had_;
  std::string before_;
};

TEST(console_device, takes_the_encoding_from_the_first_locale_variable_set) {
  const char* platforms = std::getenv("ZADO_PLATFORMS");
  const std::string locales = platforms == nullptr ? "" : std::string(platforms) + "/locale";
  struct stat st;
  if (locales.empty() || stat((locales + "/zh_CN.GBK/LC_CTYPE").c_str(), &st) != 0) {
    GTEST_SKIP() << "no GBK locale (tests/platforms.sh, localedef)";
  }
  const scoped_variable locpath("LOCPATH", locales.c_str());
  const char* const gbk = "zh_CN.GBK";
  const struct {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    encoding enc;
  } cases[] = {
      {nullptr, nullptr, gbk, encoding::gbk},
      {gbk, "C", "C", encoding::gbk},
      {"", gbk, "C", encoding::gbk},  // an empty variable counts as unset
      {"C", gbk, gbk, encoding::utf8},
      {nullptr, "POSIX", gbk, encoding::utf8},
      {nullptr, nullptr, "zh_CN.UTF-8", encoding::utf8},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", encoding::utf8},
      {nullptr, nullptr, "zz_ZZ.GBK", encoding::utf8},  // no such locale
      {nullptr, nullptr, nullptr, encoding::utf8},
  };
  for (const auto& c : cases) {
    const scoped_variable lc_all("LC_ALL", c.lc_all);
    const scoped_variable lc_ctype("LC_CTYPE", c.lc_ctype);
    const scoped_variable lang("LANG", c.lang);
    const auto shown = [](const char* v) { return v == nullptr ? "(unset)" : v; };
    EXPECT_EQ(console_encoding(), c.enc)
        << "LC_ALL=" << shown(c.lc_all) << " LC_CTYPE=" << shown(c.lc_ctype)
        << " LANG=" << shown(c.lang);
    // Numbers and everything else stay as the "C" locale has them.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  }
}

}  // namespace

}  // namespace zado
