// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "passwords.h"

#include <gtest/gtest.h>

#include "test_support.h"

using namespace qkg;

namespace {

// Checks the password rule and the planning step that decides which passwords the rule is applied
// to. Both tests walk a table of labelled cases, and the label is printed with a failed
// expectation. The rule is tested through its return value and its exact console output, the plan
// through its returned fields alone. The helper here repeats a UTF-8 sequence, so that a case can
// set code units and bytes apart.
QString Repeated(const char *utf8, int times) {
  QString text;
  for (int i = 0; i < times; ++i) text += QString::fromUtf8(utf8);
  return text;
}

TEST(CheckPassword, AcceptsFourTo1023CodeUnits) {
  // The output is compared whole, so the colour codes count too; the reset comes after the line
  // end, not before it.
  const std::string red = "\x1b[00;31m ", reset = "\x1b[0m\x1b[39;49m";
  const std::string missing =
      red + "Error: missing -pwd (--password) parametre : password is mandatory\n" + reset;
  const std::string tooShort = red + "Error: password must be more than 3 caracters\n" + reset;
  const std::string tooLong = red + "Error: password must be less than 1024 caracters\n" + reset;
  // The rule prints kMaxPasswordBytes + 1, so this text also pins that limit at 1023 bytes.
  const std::string tooManyBytes = red + "Error: password must be less than 1024 bytes in UTF-8\n" + reset;
  // Each of the three characters is a surrogate pair: six code units, which passes the minimum of
  // four although only three characters are seen.
  const QString threeNonBmp = QString::fromUtf8("\xF0\x9F\x94\x91\xF0\x9F\x94\x92\xF0\x9F\x94\x93");
  // Code units and UTF-8 bytes are limited separately. 342 euro signs are only 342 units but 1026
  // bytes, so the byte message is due; 1024 e acute break both limits, and only the length message
  // may appear.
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
      // The key writer takes at most 1023 bytes of UTF-8 whole.
      {"511 e acute, 1022 bytes", Repeated("\xC3\xA9", 511), 1, ""},
      {"512 e acute, 1024 bytes", Repeated("\xC3\xA9", 512), 0, tooManyBytes},
      {"341 euro, 1023 bytes", Repeated("\xE2\x82\xAC", 341), 1, ""},
      {"342 euro, 1026 bytes", Repeated("\xE2\x82\xAC", 342), 0, tooManyBytes},
      {"400 euro, 1200 bytes", Repeated("\xE2\x82\xAC", 400), 0, tooManyBytes},
      {"255 non-BMP, 1020 bytes", Repeated("\xF0\x9F\x94\x91", 255), 1, ""},
      {"256 non-BMP, 1024 bytes", Repeated("\xF0\x9F\x94\x91", 256), 0, tooManyBytes},
      {"1022 ASCII and one e acute, 1024 bytes", QString(1022, 'x') + QString::fromUtf8("\xC3\xA9"), 0,
       tooManyBytes},
      {"1024 e acute: the character count is judged first", Repeated("\xC3\xA9", 1024), 0, tooLong},
  };
  for (const auto &c : cases) {
    // A new capture for each case keeps one case's message out of the next comparison.
    test::StdoutCapture out;
    EXPECT_EQ(checkPassword(c.password), c.result) << c.name;
    EXPECT_EQ(out.str(), c.message) << c.name;
  }
}

// Which count message, and which passwords the rule then sees.
TEST(PlanPasswordChecks, CountsThenExactlyThePasswordsThatEncryptKeys) {
  const QList<QString> eight = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"};
  const char *needEight = "You are trying to generate 8 keypairs";
  const char *needOne = "You are trying to generate 1 keypair,";
  // The settings are filled by position: given, count, numbered, keys, generate, single, table.
  // Reordering the fields of PasswordSettings would silently change what these rows mean. Eight
  // passwords without -n are accepted, yet only the single one, p0, is to be checked.
  const struct {
    const char *label;
    PasswordSettings settings;
    const char *countError;  // prefix, or null
    bool missing;
    QList<QString> toCheck;
  } cases[] = {
      {"single, one password", {true, 1, false, 1, true, "abcd", {"abcd"}}, nullptr, false, {"abcd"}},
      {"single, eight given", {true, 8, false, 1, true, "p0", eight}, nullptr, false, {"p0"}},
      {"single, two given", {true, 2, false, 1, true, "a", {}}, needOne, false, {}},
      {"-n 8, seven given", {true, 7, true, 8, true, "p0", {}}, needEight, false, {}},
      {"-n 8, eight given", {true, 8, true, 8, true, "p0", eight}, nullptr, false, eight},
      {"-n 1, one given", {true, 1, true, 1, true, "x", {"x"}}, nullptr, false, {"x"}},
      {"-n 1, eight given", {true, 8, true, 1, true, "p0", eight}, needOne, false, {}},
      {"keys, no -pwd", {false, 1, false, 1, true, "", {}}, nullptr, true, {}},
      {"no keys, no -pwd", {false, 1, false, 1, false, "", {}}, nullptr, false, {}},
  };
  for (const auto &c : cases) {
    const PasswordPlan plan = PlanPasswordChecks(c.settings);
    if (c.countError == nullptr) {
      EXPECT_EQ(plan.countError, nullptr) << c.label;
    } else {
      // ASSERT rather than EXPECT: building a std::string from a null pointer below would be
      // undefined.
      ASSERT_NE(plan.countError, nullptr) << c.label;
      // rfind from position 0 can match only at the start, so this compares the prefix and leaves
      // the rest of the wording free.
      EXPECT_EQ(std::string(plan.countError).rfind(c.countError, 0), 0u) << c.label;
    }
    // Checked after a count error as well: the plan then returns early, with missing false and
    // nothing to check.
    EXPECT_EQ(plan.missing, c.missing) << c.label;
    EXPECT_EQ(plan.toCheck, c.toCheck) << c.label;
  }
}

}  // namespace
