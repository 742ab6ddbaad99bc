// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <gtest/gtest.h>

#include "path_bytes.h"

using namespace qkg;

namespace {

using namespace qkg::keycheck;

// Pins the exact text the report formatters return, so a change in spacing, letter case or wording
// fails here. One byte pattern goes through FormatValue in several formats, file names with
// awkward bytes go through PathFromBytes and FindingLine, and a Report filled in by hand is
// changed step by step to bring out the states of the packet and table lines. The two labels are
// used by the format test alone.
const ValueLabel kTable = {"quorix_table_hash", "table hash of a numbered set"};
const ValueLabel kPacket = {"quorix_public_key_hash", "public-key hash of a packet"};

// Each byte equals its own position, so a swapped or dropped byte shows in the expected text by
// its value.
QByteArray Counting() {
  QByteArray value;
  for (int i = 0; i < 32; ++i) value.append(static_cast<char>(i));
  return value;
}

TEST(KeycheckReport, ValueFormats) {
  const QByteArray value = Counting();
  EXPECT_EQ(FormatValue(value, ValueFormat::kHex, kTable, WordOrder::kLittle),
            "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n");
  // 32 bytes are ten groups of three and two left over, hence 44 characters with a single "=" at
  // the end.
  EXPECT_EQ(FormatValue(value, ValueFormat::kBase64, kTable, WordOrder::kLittle),
            "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n");
  // The include guard is the label's cName in upper case with _H added, and its other text
  // completes the opening comment.
  EXPECT_EQ(FormatValue(value, ValueFormat::kC, kPacket, WordOrder::kLittle),
            "/* The value to program: the public-key hash of a packet, as quorix-keycheck checked it. */\n"
            "#ifndef QUORIX_PUBLIC_KEY_HASH_H\n"
            "#define QUORIX_PUBLIC_KEY_HASH_H\n"
            "\n"
            "#include <stdint.h>\n"
            "\n"
            "static const uint8_t quorix_public_key_hash[32] = {\n"
            "    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,\n"
            "    0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,\n"
            "    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,\n"
            "    0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,\n"
            "};\n"
            "\n"
            "#endif /* QUORIX_PUBLIC_KEY_HASH_H */\n");
  EXPECT_NE(FormatValue(value, ValueFormat::kC, kTable, WordOrder::kLittle)
                .find("static const uint8_t quorix_table_hash[32] = {\n"),
            std::string::npos);
  // Word i is bytes 4i..4i+3; the order says which of them leads.
  EXPECT_EQ(FormatValue(value, ValueFormat::kWords, kTable, WordOrder::kLittle),
            "byte order: little-endian, word i is bytes 4i..4i+3 with byte 4i least significant\n"
            "0 0x03020100\n1 0x07060504\n2 0x0B0A0908\n3 0x0F0E0D0C\n"
            "4 0x13121110\n5 0x17161514\n6 0x1B1A1918\n7 0x1F1E1D1C\n");
  // Word 1 holds bytes 04 05 06 07: 0x04050607 here, 0x07060504 in the little-endian case above.
  // Only the bytes within a word turn round; the words keep their order.
  EXPECT_EQ(FormatValue(value, ValueFormat::kWords, kTable, WordOrder::kBig),
            "byte order: big-endian, word i is bytes 4i..4i+3 with byte 4i most significant\n"
            "0 0x00010203\n1 0x04050607\n2 0x08090A0B\n3 0x0C0D0E0F\n"
            "4 0x10111213\n5 0x14151617\n6 0x18191A1B\n7 0x1C1D1E1F\n");
}

// Valid printable UTF-8 (c3 a9) passes unchanged, while a lone e9 and the control character c2 9b
// are escaped byte by byte. The backslash is doubled so that a name containing the text \x1B
// differs from one holding that byte.
TEST(KeycheckReport, NamesAreShownWithoutControlCharacters) {
  const struct {
    QByteArray bytes;
    std::string shown;
  } cases[] = {
      {"/s/plain.pem", "/s/plain.pem"},        {"/s/\x1b[31mred", "/s/\\x1B[31mred"},
      {"/s/line\nbreak", "/s/line\\x0Abreak"}, {"/s/back\\slash", "/s/back\\\\slash"},
      {"/s/caf\xc3\xa9", "/s/caf\xc3\xa9"},    {"/s/latin1-\xe9", "/s/latin1-\\xE9"},
      {"/s/c1-\xc2\x9b", "/s/c1-\\xC2\\x9B"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    const Finding finding{PathFromBytes(c.bytes), "is missing", 0};
    EXPECT_EQ(FindingLine(finding, false), "quorix-keycheck: " + c.shown + ": is missing\n");
    // The escapes are for display only: the path must give back its exact bytes, even where they
    // are not valid UTF-8.
    EXPECT_EQ(PathBytes(PathFromBytes(c.bytes)), c.bytes);
  }
}

TEST(KeycheckReport, ColourOnlyOnATerminalWithoutNoColorOrADumbTerminal) {
  EXPECT_TRUE(UseColour(true, nullptr, "xterm-256color"));
  // An unset TERM does not turn colour off.
  EXPECT_TRUE(UseColour(true, nullptr, nullptr));
  EXPECT_FALSE(UseColour(false, nullptr, "xterm"));
  EXPECT_FALSE(UseColour(true, "1", "xterm"));
  // An empty NO_COLOR still counts as set; only null means unset.
  EXPECT_FALSE(UseColour(true, "", "xterm"));
  EXPECT_FALSE(UseColour(true, nullptr, "dumb"));
}

// One report is altered as the test goes on, so the order of these steps matters.
TEST(KeycheckReport, LinesWithAndWithoutColour) {
  Report report;
  report.set.numbered = true;
  PacketReport good, bad;
  good.index = 3;
  good.ok = true;
  good.curve = qkg::CurveBySelector(3);
  // bad keeps its default curve and verdict, which print as "?" and "FAILED".
  bad.index = 4;
  report.curve = good.curve;
  EXPECT_EQ(PacketLine(report, good, false), "03 prime384v1 ok\n");
  EXPECT_EQ(PacketLine(report, bad, false), "04 ? FAILED\n");
  EXPECT_EQ(PacketLine(report, good, true), "03 prime384v1 \x1b[32mok\x1b[0m\n");
  EXPECT_EQ(PacketLine(report, bad, true), "04 ? \x1b[31mFAILED\x1b[0m\n");
  EXPECT_EQ(TableLine(report, false), "table prime384v1 UNCHECKED\n");
  report.tableChecked = true;
  EXPECT_EQ(TableLine(report, false), "table prime384v1 ok\n");
  // Packet -1 makes the finding set-wide, and it outweighs tableChecked, which is still true.
  report.findings.push_back({"/s/publicKeysHashHashes.bin", "is missing", -1});
  EXPECT_EQ(TableLine(report, false), "table prime384v1 FAILED\n");
  // good still has index 3, but outside a numbered set the line shows "-" instead.
  report.set.numbered = false;
  EXPECT_EQ(PacketLine(report, good, false), "- prime384v1 ok\n");

  const Finding finding{"/s/publicKey03.pem", "is missing", 3};
  EXPECT_EQ(FindingLine(finding, false), "quorix-keycheck: /s/publicKey03.pem: is missing\n");
  // The colour covers the path and message, not the program name or the newline.
  EXPECT_EQ(FindingLine(finding, true), "quorix-keycheck: \x1b[31m/s/publicKey03.pem: is missing\x1b[0m\n");
  EXPECT_EQ(WarningLine("pw: readable", false), "quorix-keycheck: warning: pw: readable\n");
}

}  // namespace
