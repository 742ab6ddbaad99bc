// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "console_input.h"

#include <string>

#include <gtest/gtest.h>

using namespace qkg;

namespace {

// Runs a table of byte strings through DecodeUtf8 and checks both halves of its contract: valid
// input gives exactly the expected UTF-16 text, malformed input gives false and leaves the output
// alone. Each row carries its name into the failure message, so one bad row is found without
// stopping the others.
TEST(DecodeUtf8, TakesValidTextAsItIsAndRefusesEveryMalformedSequence) {
  const struct {
    const char *name;
    // Some literals are split, as in "a\x80" "b", because a hex escape would otherwise swallow a
    // following letter that is also a hex digit.
    std::string bytes;
    bool valid;
    std::u16string text;  // when valid
  } cases[] = {
      {"ascii", "abcd", true, u"abcd"},
      {"empty", "", true, u""},
      {"e acute", "caf\xc3\xa9", true, u"caf\u00e9"},
      {"euro", "\xe2\x82\xac", true, u"\u20ac"},
      {"outside the BMP", "\xf0\x9f\x94\x91", true, u"\U0001F511"},
      {"leading byte-order mark kept",
       "\xef\xbb\xbf"
       "abc",
       true, u"\ufeffabc"},
      {"two byte-order marks kept", "\xef\xbb\xbf\xef\xbb\xbf", true, u"\ufeff\ufeff"},
      {"noncharacter is still UTF-8", "\xef\xbf\xbe", true, u"\ufffe"},
      {"highest code point", "\xf4\x8f\xbf\xbf", true, u"\U0010FFFF"},
      {"latin-1 e acute", "caf\xe9", false, u""},
      {"four invalid bytes", "\xff\xfe\xfd\xfc", false, u""},
      {"lone continuation",
       "a\x80"
       "b",
       false, u""},
      {"overlong NUL", "\xc0\x80", false, u""},
      {"overlong slash", "\xe0\x80\xaf", false, u""},
      {"encoded surrogate", "\xed\xa0\x80", false, u""},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false, u""},
      {"cut short at the end", "ab\xe2\x82", false, u""},
      {"cut short before ASCII",
       "\xe2\x82"
       "a",
       false, u""},
  };
  for (const auto &c : cases) {
    // Starts non-empty so that a refusal which cleared the text would show up.
    QString text = "untouched";
    const bool ok = DecodeUtf8(c.bytes.data(), c.bytes.size(), &text);
    EXPECT_EQ(ok, c.valid) << c.name;
    if (c.valid)
      EXPECT_EQ(text.toStdU16String(), c.text) << c.name;
    else
      EXPECT_EQ(text, "untouched") << c.name;
  }
}

}  // namespace
