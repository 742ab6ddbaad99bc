// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// The length of the sequence at the first byte: one test for the command
// line, the console, file names and the checker's JSON alike.
TEST(Utf8, SequenceLengthsAndWholeTexts) {
  const struct {
    const char *name;
    std::string bytes;
    size_t first;  // length of the sequence at byte 0
    bool whole;    // the whole text is UTF-8
  } cases[] = {
      {"ascii", "a", 1, true},
      {"NUL is a character", std::string("\0b", 2), 1, true},
      {"e acute", "\xc3\xa9", 2, true},
      {"euro", "\xe2\x82\xac", 3, true},
      {"outside the BMP", "\xf0\x9f\x94\x91", 4, true},
      {"highest code point", "\xf4\x8f\xbf\xbf", 4, true},
      {"byte-order mark", "\xef\xbb\xbf", 3, true},
      {"latin-1 byte",
       "\xe9"
       "a",
       0, false},
      {"lone continuation", "\x80", 0, false},
      {"overlong NUL", "\xc0\x80", 0, false},
      {"overlong slash", "\xe0\x80\xaf", 0, false},
      {"encoded surrogate", "\xed\xa0\x80", 0, false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", 0, false},
      {"cut short", "\xe2\x82", 0, false},
      {"cut short before ASCII",
       "\xe2\x82"
       "a",
       0, false},
      {"valid, then a stray byte", "a\xff", 1, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(qkg::Utf8SequenceLength(c.bytes.data(), c.bytes.size(), 0), c.first) << c.name;
    EXPECT_EQ(qkg::IsUtf8(c.bytes.data(), c.bytes.size()), c.whole) << c.name;
  }
  EXPECT_TRUE(qkg::IsUtf8("", 0));
}

}  // namespace
