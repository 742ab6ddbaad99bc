// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <gtest/gtest.h>

namespace {

using namespace qkg::keycheck;

QByteArray Counting() {
  QByteArray value;
  for (int i = 0; i < 32; ++i) value.append(static_cast<char>(i));
  return value;
}

TEST(KeycheckReport, ValueFormats) {
  const QByteArray value = Counting();
  EXPECT_EQ(FormatValue(value, ValueFormat::kHex, true),
            "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n");
  EXPECT_EQ(FormatValue(value, ValueFormat::kBase64, true), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n");
  EXPECT_EQ(FormatValue(value, ValueFormat::kC, false),
            "const uint8_t quorix_public_key_hash[32] = {\n"
            "    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,\n"
            "    0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,\n"
            "    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,\n"
            "    0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,\n"
            "};\n");
  EXPECT_EQ(FormatValue(value, ValueFormat::kC, true).substr(0, 40), "const uint8_t quorix_table_hash[32] = {\n");
}

TEST(KeycheckReport, ColourOnlyOnATerminalWithoutNoColorOrADumbTerminal) {
  EXPECT_TRUE(UseColour(true, nullptr, "xterm-256color"));
  EXPECT_TRUE(UseColour(true, nullptr, nullptr));
  EXPECT_FALSE(UseColour(false, nullptr, "xterm"));
  EXPECT_FALSE(UseColour(true, "1", "xterm"));
  EXPECT_FALSE(UseColour(true, "", "xterm"));
  EXPECT_FALSE(UseColour(true, nullptr, "dumb"));
}

TEST(KeycheckReport, LinesWithAndWithoutColour) {
  Report report;
  report.set.numbered = true;
  PacketReport good, bad;
  good.index = 3;
  good.ok = true;
  good.curve = qkg::CurveBySelector(3);
  bad.index = 4;
  report.curve = good.curve;
  EXPECT_EQ(PacketLine(report, good, false), "03 prime384v1 ok\n");
  EXPECT_EQ(PacketLine(report, bad, false), "04 ? FAILED\n");
  EXPECT_EQ(PacketLine(report, good, true), "03 prime384v1 \x1b[32mok\x1b[0m\n");
  EXPECT_EQ(PacketLine(report, bad, true), "04 ? \x1b[31mFAILED\x1b[0m\n");
  EXPECT_EQ(TableLine(report, false), "table prime384v1 ok\n");
  report.findings.push_back({"/s/publicKeysHashHashes.bin", "is missing", -1});
  EXPECT_EQ(TableLine(report, false), "table prime384v1 FAILED\n");
  report.set.numbered = false;
  EXPECT_EQ(PacketLine(report, good, false), "- prime384v1 ok\n");

  const Finding finding{"/s/publicKey03.pem", "is missing", 3};
  EXPECT_EQ(FindingLine(finding, false), "quorix-keycheck: /s/publicKey03.pem: is missing\n");
  EXPECT_EQ(FindingLine(finding, true), "quorix-keycheck: \x1b[31m/s/publicKey03.pem: is missing\x1b[0m\n");
  EXPECT_EQ(WarningLine("pw: readable", false), "quorix-keycheck: warning: pw: readable\n");
}

}  // namespace
