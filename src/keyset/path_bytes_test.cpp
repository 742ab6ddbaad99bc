// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "path_bytes.h"

#include <gtest/gtest.h>

using namespace qkg;

namespace {

// Checks that names survive the way from bytes to QString and back, and that their display form is
// free of control characters. Both tables start from raw bytes and pass through PathFromBytes, so
// the escapes for invalid bytes are exercised together with ordinary text.
TEST(PathBytes, EveryNameComesBackByteForByte) {
  const struct {
    const char *name;
    QByteArray bytes;
    bool utf8;
  } cases[] = {
      {"ASCII", "keys/publicKey.pem", true},
      {"UTF-8", "cl\xc3\xa9s/\xf0\x9f\x94\x91.pem", true},
      {"Latin-1", "cl\xe9s/k.pem", false},
      {"a lone continuation byte", "a\x80z", false},
      {"a truncated sequence at the end", "a\xe2\x82", false},
      {"an overlong slash", "a\xc0\xafz", false},
      {"an encoded surrogate", "a\xed\xb2\x80z", false},
      {"every high byte",
       [] {
         // In ascending order no lead byte is followed by a continuation byte (0xC2 is followed by
         // 0xC3), so all 128 bytes have to come back from escapes.
         QByteArray all;
         for (int b = 0x80; b <= 0xFF; ++b) all.append(static_cast<char>(b));
         return all;
       }(),
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = PathFromBytes(c.bytes);
    EXPECT_EQ(PathBytes(name), c.bytes);
    EXPECT_EQ(PathIsUtf8(name), c.utf8);
    // Invalid names are left out because QString::fromUtf8 puts replacement characters where
    // PathFromBytes keeps escapes.
    if (c.utf8) {
      EXPECT_EQ(name, QString::fromUtf8(c.bytes));
    }
  }
}

TEST(PathBytes, ShownNamesHoldNoControlCharacter) {
  const struct {
    QByteArray bytes;
    std::string shown;
  } cases[] = {
      {"plain/name.pem", "plain/name.pem"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"tab\there", "tab\\x09here"},
      {"esc\x1b]0;title\x07", "esc\\x1B]0;title\\x07"},
      {"del\x7f", "del\\x7F"},
      {"csi\xc2\x9b", "csi\\xC2\\x9B"},
      {"latin\xe9", "latin\\xE9"},
      {"back\\slash", "back\\\\slash"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(ShownPath(PathFromBytes(c.bytes)), c.shown);
  }
}

}  // namespace
