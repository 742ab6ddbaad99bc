// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The value as 32-bit fuse words, a device's readout of it, and how the two
// differ. Word i is made of bytes 4i..4i+3 of the value; the word order says
// which of them is the most significant. Pure.
#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "digest.h"
#include "options.h"

namespace qkg::keycheck {

/// The size of the value in bytes when nothing else is asked (a SHA-256 digest).
constexpr size_t kValueBytes = kSha256Size;
/// The largest readout file read; a bank dump of the value is far smaller.
constexpr size_t kMaxReadoutSize = 64 * 1024;

using Words = std::vector<uint32_t>;

/// The value's words: one for each four bytes of value.
Words ValueWords(const QByteArray &value, WordOrder order);
/// The bytes that words stand for, four a word.
QByteArray WordsValue(const Words &words, WordOrder order);

/// "eight", "twelve": how many words a value of bytes bytes is, in words.
std::string WordCountText(size_t bytes);

/// "0xF7E8225D".
std::string WordText(uint32_t word);
/// "little-endian" or "big-endian".
const char *WordOrderName(WordOrder order);

struct ParsedReadout {
  bool ok = false;
  QByteArray value;   ///< the bytes read back (as many as the value has), when ok
  std::string error;  ///< what is wrong with the text, a sentence (a usage error), when not ok
};

/// Reads a readout of a value of bytes bytes given as text: one token of
/// 2*bytes hex digits (the value's bytes in order), or bytes/4 32-bit words
/// in order (hex, with or without 0x), separated by blanks, commas or line
/// ends. A U-Boot console capture is read as it is saved: a line with a
/// prompt ("=> ", "u-boot=> ", "U-Boot> ") followed by nothing or by a "fuse
/// read" or "fuse sense" command is skipped (any other command is an error),
/// "Reading bank N:" and "Sensing bank N:" lines name the bank of the lines
/// "Word 0x0000000W: ..." that follow, and the words of those lines are put
/// in the order of bank and word, whatever order they were read in (a word
/// read twice is an error).
ParsedReadout ParseReadoutText(const std::string &text, WordOrder order, size_t bytes = kValueBytes);

/// How the contents of a readout file are read.
enum class ReadoutForm {
  kFind,  ///< raw when they cannot be text, text when they read as text
  kRaw,   ///< the value's bytes as they are
  kText,  ///< text, as ParseReadoutText
};

/// Reads the contents of a readout file. Found: contents of exactly bytes
/// bytes with a byte no text readout has (anything but printable ASCII and
/// blanks) are the raw value; other contents are text; contents of exactly
/// bytes bytes that are all text but no readout could be either, and are an
/// error that says how to name the form.
ParsedReadout ParseReadoutFile(const std::string &contents, WordOrder order,
                               ReadoutForm form = ReadoutForm::kFind, size_t bytes = kValueBytes);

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
  QString source;         ///< where it came from, for findings: "--expect", a file, "standard input"
  QByteArray readout;     ///< as many bytes as the value
  bool burnable = false;  ///< --burnable: the question is whether it can still be burned
  bool compared = false;  ///< compared with a value (the set held no finding)
  ReadoutComparison comparison;
  /// The readout answers the question asked.
  bool Holds() const {
    return compared && (burnable ? Burnable(comparison) : comparison.verdict == ReadoutVerdict::kEqual);
  }
};

}  // namespace qkg::keycheck
