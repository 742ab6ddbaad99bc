// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "readout.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using namespace qkg::keycheck;

// 5d 22 e8 f7, then 28 bytes counting up from 0x10.
QByteArray Value() {
  QByteArray v = QByteArray::fromHex("5d22e8f7");
  // The loop ends at 0x2B, so no word reads the same with its bytes turned round and no two words
  // are equal. A mistake in byte order or word order therefore changes the result.
  for (int i = 0; i < 28; ++i) v.append(static_cast<char>(0x10 + i));
  return v;
}

TEST(KeycheckReadout, WordsOfTheValueInEitherOrder) {
  const Words le = ValueWords(Value(), WordOrder::kLittle);
  const Words be = ValueWords(Value(), WordOrder::kBig);
  EXPECT_EQ(WordText(le[0]), "0xF7E8225D");  // as NXP's srktool prints it
  EXPECT_EQ(WordText(be[0]), "0x5D22E8F7");
  // Word 7 is bytes 28..31, 0x28 0x29 0x2A 0x2B; little-endian makes byte 28 the least
  // significant, which gives 0x2B2A2928.
  EXPECT_EQ(WordText(le[7]), "0x2B2A2928");
  // Going back needs the order the words were made with; both round trips must end at the same 32
  // bytes.
  EXPECT_EQ(WordsValue(le, WordOrder::kLittle), Value());
  EXPECT_EQ(WordsValue(be, WordOrder::kBig), Value());
}

// Every row spells the bytes of Value() in another way, so one expected value serves them all. The
// order matters to the rows of words; a token of 64 hex digits has the bytes in order already and
// must read the same with kBig. The row of short words ends in eleven digits, 0x0002B2A2928, which
// still fit 32 bits because the leading ones are zero. The capture that reads bank 7 before bank 6
// must come out with bank 6 first.
TEST(KeycheckReadout, TheFormsAReadoutIsGivenIn) {
  const QByteArray v = Value();
  const std::string le =
      "0xF7E8225D 0x13121110 0x17161514 0x1B1A1918 0x1F1E1D1C 0x23222120 0x27262524 0x2B2A2928";
  const struct {
    const char *name;
    std::string text;
    WordOrder order;
  } cases[] = {
      {"64 hex digits", v.toHex().toStdString(), WordOrder::kLittle},
      {"64 hex digits, upper case, big-endian order given", v.toHex().toUpper().toStdString(),
       WordOrder::kBig},
      {"eight words with 0x", le, WordOrder::kLittle},
      {"eight words without 0x, commas",
       "f7e8225d,13121110,17161514,1b1a1918,1f1e1d1c,23222120,27262524,2b2a2928", WordOrder::kLittle},
      {"eight big-endian words on lines",
       "5D22E8F7\n10111213\r\n14151617\n18191A1B\n1C1D1E1F\n20212223\n24252627\n28292A2B\n", WordOrder::kBig},
      {"short words", "0xF7E8225D 13121110 17161514 1B1A1918 1F1E1D1C 23222120 27262524 0x0002B2A2928",
       WordOrder::kLittle},
      {"U-Boot fuse read, two banks",
       "Reading bank 3:\n\nWord 0x00000000: f7e8225d 13121110 17161514 1b1a1918\n"
       "Reading bank 4:\nWord 0x00000000: 1f1e1d1c 23222120 27262524 2b2a2928\n",
       WordOrder::kLittle},
      {"U-Boot fuse sense",
       "Sensing bank 3:\nWord 0x00000000: f7e8225d 13121110 17161514 1b1a1918\n"
       "Word 0x00000004: 1f1e1d1c 23222120 27262524 2b2a2928\n",
       WordOrder::kLittle},
      {"a console capture with prompts and commands",
       "=> fuse read 3 0 8\r\nReading bank 3:\r\n\r\nWord 0x00000000: f7e8225d 13121110 17161514 1b1a1918\r\n"
       "Word 0x00000004: 1f1e1d1c 23222120 27262524 2b2a2928\r\n=> \r\n",
       WordOrder::kLittle},
      {"banks read in the other order, other prompts",
       "u-boot=> fuse read 7 0 4\nReading bank 7:\n\nWord 0x00000000: 1f1e1d1c 23222120 27262524 2b2a2928\n"
       "U-Boot> fuse sense 6 0 4\nSensing bank 6:\n\nWord 0x00000000: f7e8225d 13121110 17161514 "
       "1b1a1918\n=>",
       WordOrder::kLittle},
      {"the words of one bank in two reads",
       "=> fuse read 3 4 4\nReading bank 3:\n\nWord 0x00000004: 1f1e1d1c 23222120 27262524 2b2a2928\n"
       "=> fuse read 3 0 4\nReading bank 3:\n\nWord 0x00000000: f7e8225d 13121110 17161514 1b1a1918\n",
       WordOrder::kLittle},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedReadout r = ParseReadoutText(c.text, c.order);
    EXPECT_TRUE(r.ok) << r.error;
    // Compared as hex, so that a failure prints both values readably.
    EXPECT_EQ(r.value.toHex().toStdString(), v.toHex().toStdString());
  }
  // The contents are 32 bytes long and hold bytes such as 0x10 that no text has, so the default
  // form, kFind, must take them as raw.
  const ParsedReadout raw = ParseReadoutFile(v.toStdString(), WordOrder::kBig);
  EXPECT_TRUE(raw.ok);
  EXPECT_EQ(raw.value, v);
}

// The whole sentence is compared, so a change of wording in the parser has to be made here too. A
// word read twice is refused even when both reads agree, as in the row with 1 2 3 4 both times.
// The escape byte in a bad token must come back as the four characters \x1B, so that the message
// cannot drive a terminal.
TEST(KeycheckReadout, WhatIsWrongWithAReadout) {
  std::string sixteen;
  // Each of the sixteen tokens is a good word by itself, so the count is the one thing wrong.
  for (int i = 0; i < 16; ++i) sixteen += "00000000 ";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "the readout is empty; give the value's 64 hex digits or its eight 32-bit words"},
      {"Reading bank 3:\n", "the readout is empty; give the value's 64 hex digits or its eight 32-bit words"},
      {std::string(65, 'a'),
       "the readout holds an odd number of hex digits (65); the value's bytes are 64 hex digits"},
      {std::string(62, 'a'),
       "the readout holds 31 bytes; the value is 32 bytes (64 hex digits) or eight 32-bit words"},
      {"1 2 3 4 5 6 7",
       "the readout holds 7 words; the value is eight 32-bit words (or one token of 64 hex digits)"},
      {sixteen,
       "the readout holds 16 words; the value is eight 32-bit words (or one token of 64 hex digits)"},
      {"1 2 3 4 5 6 7 1ffffffff", "the word '1ffffffff' is over 32 bits"},
      {"1 2 3 4 5 6 7 8g", "'8g' is not a hexadecimal number"},
      {"1 2 3 4 5 6 7 0x", "'0x' holds no hex digit"},
      {"1 2 3 4 5 6 7 \x1b[2J", "'\\x1B[2J' is not a hexadecimal number"},
      {"Word 0x00000000 f7e8225d", "a line 'Word ...' has no colon after its offset"},
      {"=> fuse prog -y 3 0 1 2 3 4 5 6 7 8\nReading bank 3:\nWord 0x00000000: 1 2 3 4 5 6 7 8\n",
       "the capture holds the command 'fuse prog -y 3 0 1 2...'; save the lines of 'fuse read' alone (its "
       "prompt "
       "lines may stay)"},
      {"Reading bank 3:\nWord 0x00000000: 1 2 3 4\nReading bank 3:\nWord 0x00000000: 1 2 3 4\n",
       "the capture reads word 0 of bank 3 twice; save one readout of each word"},
      {"Reading bank 3:\nWord 0x00000000: 1 2 3 4\n5 6 7 8\n",
       "the readout holds words outside U-Boot's 'Word ...' lines ('5'); give the capture alone, or the "
       "words alone"},
  };
  for (const auto &c : cases) {
    // The rows have no name; the expected error stands in for it.
    SCOPED_TRACE(c.error);
    const ParsedReadout r = ParseReadoutText(c.text, WordOrder::kLittle);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(KeycheckReadout, AFileOfTheValuesSizeIsRawOnlyWhenItCannotBeText) {
  const QByteArray v = Value();  // holds bytes below 0x20: no text
  // Eight times "0x0" is 24 characters, and seven blanks and a line end make 32: a text exactly as
  // long as the raw value.
  const std::string blankText = "0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0\n";
  // The rows below test what happens when a text has the raw value's length. At another length
  // they would take another path, so the test stops here.
  ASSERT_EQ(blankText.size(), 32u);
  const std::string printable = "The quick brown fox jumps over..";
  ASSERT_EQ(printable.size(), 32u);
  // The parser's own complaint is kept in the brackets, so the user sees why the text reading
  // failed as well as how to choose.
  const std::string ambiguous =
      "holds 32 bytes that could be the raw value or text, and as text they are no readout ('The' is not a "
      "hexadecimal number); say which with --readout-format=raw or --readout-format=text";
  // In the row of raw bytes said to be text, the token starts with the printable 0x5D and 0x22 and
  // ends after 0x1F, since the next byte, 0x20, is a blank.
  const struct {
    const char *name;
    std::string contents;
    ReadoutForm form;
    std::string hex;    // the value read, when read
    std::string error;  // else
  } cases[] = {
      {"raw bytes", v.toStdString(), ReadoutForm::kFind, v.toHex().toStdString(), ""},
      {"a blank device's words as text", blankText, ReadoutForm::kFind, std::string(64, '0'), ""},
      {"the same, said to be raw", blankText, ReadoutForm::kRaw,
       QByteArray::fromStdString(blankText).toHex().toStdString(), ""},
      {"printable bytes that are no readout", printable, ReadoutForm::kFind, "", ambiguous},
      {"the same, said to be raw", printable, ReadoutForm::kRaw,
       QByteArray::fromStdString(printable).toHex().toStdString(), ""},
      {"the same, said to be text", printable, ReadoutForm::kText, "", "'The' is not a hexadecimal number"},
      {"raw bytes said to be text", v.toStdString(), ReadoutForm::kText, "",
       "']\"\\xE8\\xF7\\x10\\x11\\x12\\x13\\x14\\x15\\x16\\x17\\x18\\x19\\x1A\\x1B\\x1C\\x1D\\x1E\\x1F' is "
       "not a "
       "hexadecimal number"},
      {"raw, but not the value's size", "abc", ReadoutForm::kRaw, "",
       "holds 3 bytes; a raw readout is the value's 32 bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedReadout r = ParseReadoutFile(c.contents, WordOrder::kLittle, c.form);
    EXPECT_EQ(r.ok, c.error.empty()) << r.error;
    // One comparison serves both outcomes: the bytes in hex when the read succeeded, the error
    // when it did not. An empty expected error marks a row that must succeed.
    EXPECT_EQ(r.ok ? r.value.toHex().toStdString() : r.error, c.error.empty() ? c.hex : c.error);
  }
}

TEST(KeycheckReadout, HowAReadoutDiffersTheFirstThatApplies) {
  const QByteArray v = Value();
  QByteArray swapped = v, reversed, extra = v, partial = v;
  // Turns round the four bytes inside each word and leaves the words where they are.
  for (int i = 0; i < 32; i += 4) std::reverse(swapped.begin() + i, swapped.begin() + i + 4);
  // Takes the words from 7 down to 0 with their bytes untouched, the opposite change to the one
  // above.
  for (int i = 7; i >= 0; --i) reversed += v.mid(4 * i, 4);
  // Byte 31 is 0x2B, whose top bit is clear, so it becomes 0xAB: exactly one extra bit and none
  // missing.
  extra[31] = static_cast<char>(extra[31] | 0x80);
  // Byte 0 is 0x5D, binary 01011101, so clearing it loses five bits.
  partial[0] = 0;
  // A count of -1 is not checked. The blank row also lacks bits and the swapped row also has extra
  // ones, so these rows show that the earlier verdict wins. Burnable must still be false for the
  // swapped and reversed rows, so the bits are counted whatever the verdict.
  const struct {
    const char *name;
    QByteArray readout;
    ReadoutVerdict verdict;
    bool burnable;
    int missing, extraBits;
  } cases[] = {
      {"equal", v, ReadoutVerdict::kEqual, true, 0, 0},
      {"blank", QByteArray(32, '\0'), ReadoutVerdict::kBlank, true, -1, 0},
      {"swapped", swapped, ReadoutVerdict::kSwappedBytes, false, -1, -1},
      {"reversed", reversed, ReadoutVerdict::kReversedWords, false, -1, -1},
      {"a bit the value lacks", extra, ReadoutVerdict::kExtraBits, false, 0, 1},
      {"partly programmed", partial, ReadoutVerdict::kMissingBits, true, 5, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The verdict and the counts must not depend on the word order, since both sides are bytes.
    for (WordOrder order : {WordOrder::kLittle, WordOrder::kBig}) {
      const ReadoutComparison r = CompareReadout(v, c.readout, order);
      EXPECT_EQ(r.verdict, c.verdict);
      EXPECT_EQ(Burnable(r), c.burnable);
      if (c.missing >= 0) {
        EXPECT_EQ(r.missingBits, c.missing);
      }
      if (c.extraBits >= 0) {
        EXPECT_EQ(r.extraBits, c.extraBits);
      }
    }
  }
  const ReadoutComparison partly = CompareReadout(v, partial, WordOrder::kLittle);
  EXPECT_EQ(ReadoutSentence(partly), "partly programmed: 5 of the value's " +
                                         std::to_string(partly.valueBits) +
                                         " bits are still to burn, and no other bit is set");
}

}  // namespace
