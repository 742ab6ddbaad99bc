/*
 * Runs checkPassword over passwords on both sides of its two length limits and compares the result
 * and the exact coloured text written to standard output. The lengths are QString code units, not
 * characters or UTF-8 bytes, and the cases with accents, a euro sign and emoji tell the three
 * apart.
 */
#include "passwords.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(CheckPassword, AcceptsFourTo1023CodeUnits) {
  const std::string red = "\x1b[00;31m ", reset = "\x1b[0m\x1b[39;49m";
  const std::string missing = red + "Error: missing -pwd (--password) parametre : password is mandatory\n" + reset;
  const std::string tooShort = red + "Error: password must be more than 3 caracters\n" + reset;
  const std::string tooLong = red + "Error: password must be less than 1024 caracters\n" + reset;
  // Each of these characters takes a surrogate pair, so three of them have size 6 and pass the
  // minimum of 4.
  const QString threeNonBmp = QString::fromUtf8("\xF0\x9F\x94\x91\xF0\x9F\x94\x92\xF0\x9F\x94\x93");
  const struct {
    const char *name;
    QString password;
    int result;
    std::string message;
  } cases[] = {
      {"empty", "", 0, missing},
      {"three", "abc", 0, tooShort},
      {"four", "abcd", 1, ""},
      {"1023", QString(1023, 'x'), 1, ""},
      {"1024", QString(1024, 'x'), 0, tooLong},
      {"euro counts one", QString::fromUtf8("abc\xE2\x82\xAC"), 1, ""},
      {"two non-BMP count four", QString::fromUtf8("\xF0\x9F\x94\x91\xF0\x9F\x94\x92"), 1, ""},
      {"three non-BMP count six", threeNonBmp, 1, ""},
      {"accented three", QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9"), 0, tooShort},
  };
  for (const auto &c : cases) {
    test::StdoutCapture out;
    EXPECT_EQ(checkPassword(c.password), c.result) << c.name;
    EXPECT_EQ(out.str(), c.message) << c.name;
  }
}

}  // namespace
