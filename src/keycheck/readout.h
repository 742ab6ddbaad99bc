// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The value as 32-bit fuse words, a device's readout of it, and how the two
// differ. Word i is made of bytes 4i..4i+3 of the value; the word order says
// which of them is the most significant. Pure.
#include <array>
#include <cstdint>
#include <string>

#include <QByteArray>
#include <QString>

#include "digest.h"
#include "options.h"

namespace qkg::keycheck {

/// The number of 32-bit words of the value (a SHA-256 digest).
constexpr int kValueWords = static_cast<int>(kSha256Size / 4);
/// The largest readout file read; a bank dump of the value is far smaller.
constexpr size_t kMaxReadoutSize = 64 * 1024;

using Words = std::array<uint32_t, kValueWords>;

/// The value's words (value: 32 bytes).
Words ValueWords(const QByteArray &value, WordOrder order);
/// The 32 bytes that words stand for.
QByteArray WordsValue(const Words &words, WordOrder order);

/// "0xF7E8225D".
std::string WordText(uint32_t word);
/// "little-endian" or "big-endian".
const char *WordOrderName(WordOrder order);

struct ParsedReadout {
  bool ok = false;
  QByteArray value;   ///< the 32 bytes read back, when ok
  std::string error;  ///< what is wrong with the text, a sentence (a usage error), when not ok
};

/// Reads a readout given as text: one token of 64 hex digits (the value's
/// bytes in order), or eight 32-bit words in order (hex, with or without
/// 0x), separated by blanks, commas or line ends. U-Boot's "fuse read"
/// output is read as it prints: "Reading bank N:" and "Sensing bank N:"
/// lines are skipped, and of a line "Word 0x00000000: ..." only what follows
/// the colon counts.
ParsedReadout ParseReadoutText(const std::string &text, WordOrder order);

/// Reads the contents of a readout file: exactly 32 bytes are the raw value,
/// anything else is text.
ParsedReadout ParseReadoutFile(const std::string &contents, WordOrder order);

/// How a readout stands to the value, the first that applies.
enum class ReadoutVerdict {
  kEqual,          ///< the device holds the value
  kBlank,          ///< all zero: not programmed yet
  kSwappedBytes,   ///< the value with the other byte order in each word
  kReversedWords,  ///< the value's words in reverse order
  kExtraBits,      ///< bits set that the value does not have: it can never hold the value
  kMissingBits,    ///< a part of the value's bits, and nothing else: partly programmed
};

struct ReadoutComparison {
  ReadoutVerdict verdict = ReadoutVerdict::kEqual;
  int extraBits = 0;    ///< set in the readout, clear in the value
  int missingBits = 0;  ///< set in the value, clear in the readout
  int valueBits = 0;    ///< set in the value
};

ReadoutComparison CompareReadout(const QByteArray &value, const QByteArray &readout, WordOrder order);

/// A burnable readout: every bit it has set is set in the value too.
inline bool Burnable(const ReadoutComparison &c) { return c.extraBits == 0; }

/// One line saying how the readout differs (or that it matches), without a
/// line end: "not programmed yet: the device reads all zero", ...
std::string ReadoutSentence(const ReadoutComparison &c);

/// The verdict's word in JSON: "equal", "blank", ...
const char *ReadoutVerdictName(ReadoutVerdict verdict);

/// A readout given with --expect and what became of it.
struct ReadoutCheck {
  bool given = false;
  QString source;          ///< where it came from, for findings: "--expect", a file, "standard input"
  QByteArray readout;      ///< the 32 bytes
  bool burnable = false;   ///< --burnable: the question is whether it can still be burned
  bool compared = false;   ///< compared with a value (the set held no finding)
  ReadoutComparison comparison;
  /// The readout answers the question asked.
  bool Holds() const {
    return compared && (burnable ? Burnable(comparison) : comparison.verdict == ReadoutVerdict::kEqual);
  }
};

}  // namespace qkg::keycheck
