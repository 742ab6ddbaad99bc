// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "readout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace qkg::keycheck {

namespace {

int Bits(uint32_t w) { return __builtin_popcount(w); }

// Reverses the four bytes: 0x11223344 becomes 0x44332211. Applying it twice gives the word back.
uint32_t Swapped(uint32_t w) { return (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24); }

// The newline is left out because lines are split before this is used. CR is in, so a capture with
// CRLF line ends needs no other handling.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trimmed(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && IsSeparator(s[a])) ++a;
  while (b > a && IsSeparator(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// "Reading bank 3:" and "Sensing bank 3:", as U-Boot's fuse command prints
// before the words of a bank; *bank is its number.
bool IsBankLine(const std::string &line, long *bank) {
  for (const char *lead : {"Reading bank ", "Sensing bank "}) {
    const std::string l(lead);
    // The + 2 demands at least one character for the number besides the closing colon.
    if (line.rfind(l, 0) != 0 || line.size() < l.size() + 2 || line.back() != ':') continue;
    const std::string number = line.substr(l.size(), line.size() - l.size() - 1);
    // At most nine digits are taken, so the conversion below fits a long even where that has 32
    // bits.
    bool digits = !number.empty() && number.size() < 10;
    for (char c : number) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits) continue;
    *bank = std::stol(number);
    return true;
  }
  return false;
}

// A console line that starts with U-Boot's prompt ("=> ", "u-boot=> ",
// "U-Boot> ", "StarFive # "): no readout line holds '>' or '#'. *command is
// what follows it.
bool PromptCommand(const std::string &line, std::string *command) {
  // In "=> fuse read 3 0 8" the mark is at index 1. The name before it is "=", which is emptied
  // below, and the command is "fuse read 3 0 8".
  const size_t end = line.find_first_of(">#");
  if (end == std::string::npos) return false;
  // What stands before the mark is a board's name, or nothing ("=>").
  std::string name = line.substr(0, end);
  if (!name.empty() && name.back() == '=') name.pop_back();
  // A name must start with a letter, so a line that begins with a digit is left to the word
  // parser, which refuses the stray mark.
  if (!name.empty() && !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != ' ')
      return false;
  *command = Trimmed(line.substr(end + 1));
  return true;
}

std::vector<std::string> Tokens(const std::string &line) {
  std::vector<std::string> tokens;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsSeparator(line[at])) ++at;
    size_t stop = at;
    while (stop < line.size() && !IsSeparator(line[stop])) ++stop;
    // At the end of a line with trailing separators nothing is left between the two positions, and
    // no empty token may be added.
    if (stop > at) tokens.push_back(line.substr(at, stop - at));
    at = stop;
  }
  return tokens;
}

// "fuse read 3 0 8", "fuse sense 6 0 4": the commands whose output a capture holds.
bool IsFuseReadCommand(const std::string &command) {
  const std::vector<std::string> words = Tokens(command);
  // Three to five words allow for the bank, an optional word index and an optional count after the
  // two command words.
  return words.size() >= 3 && words.size() <= 5 && words[0] == "fuse" &&
         (words[1] == "read" || words[1] == "sense");
}

// A byte a text readout can hold: printable ASCII and blanks.
bool IsTextByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 0x20 && u < 0x7F) || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A token, for a message: printable ASCII as it is, at most 20 characters.
std::string Quoted(const std::string &token) {
  // The limit of 20 counts bytes of the token and not what is shown: a byte such as 0x1B takes
  // four characters. Escaping keeps control bytes out of the message.
  std::string shown;
  char hex[8];
  for (size_t i = 0; i < token.size() && i < 20; ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return "'" + shown + (token.size() > 20 ? "...'" : "'");
}

ParsedReadout Error(const std::string &message) {
  ParsedReadout r;
  r.error = message;
  return r;
}

}  // namespace

Words ValueWords(const QByteArray &value, WordOrder order) {
  // The division rounds down, so one to three bytes left over at the end would be ignored.
  Words words(static_cast<size_t>(value.size() / 4), 0);
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and set all
      // the higher bits of the word.
      const uint32_t byte = static_cast<unsigned char>(value[static_cast<qsizetype>(4 * i + k)]);
      // The bytes 11 22 33 44 give 0x44332211 in little-endian order and 0x11223344 in big-endian
      // order.
      w |= order == WordOrder::kLittle ? byte << (8 * k) : byte << (8 * (3 - k));
    }
    words[i] = w;
  }
  return words;
}

QByteArray WordsValue(const Words &words, WordOrder order) {
  QByteArray value(static_cast<qsizetype>(4 * words.size()), '\0');
  for (size_t i = 0; i < words.size(); ++i)
    for (size_t k = 0; k < 4; ++k) {
      // The same shifts as in ValueWords, so with one order the two functions undo each other for
      // whole words.
      const size_t shift = order == WordOrder::kLittle ? 8 * k : 8 * (3 - k);
      value[static_cast<qsizetype>(4 * i + k)] = static_cast<char>((words[i] >> shift) & 0xFF);
    }
  return value;
}

std::string WordCountText(size_t bytes) {
  // Spells out the counts for values of 32, 48 and 64 bytes; other sizes fall through to digits.
  switch (bytes / 4) {
    case 8:
      return "eight";
    case 12:
      return "twelve";
    case 16:
      return "sixteen";
  }
  return std::to_string(bytes / 4);
}

std::string WordText(uint32_t word) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(word));
  return text;
}

const char *WordOrderName(WordOrder order) {
  return order == WordOrder::kLittle ? "little-endian" : "big-endian";
}

ParsedReadout ParseReadoutText(const std::string &text, WordOrder order, size_t bytes) {
  // A value of 64 bytes is 16 words here and 128 hex digits in the messages.
  const size_t wordCount = bytes / 4;
  const std::string shape =
      std::to_string(2 * bytes) + " hex digits or its " + WordCountText(bytes) + " 32-bit words";
  std::vector<std::string> tokens;
  // The words of "Word ..." lines, by bank and word: U-Boot's own layout.
  std::map<std::pair<long, unsigned long>, std::string> placed;
  long bank = -1;
  size_t start = 0;
  // A last line without a newline sets end to the text's size and start one past it, which ends
  // the loop. Text that ends in a newline gives one more, empty line, which is skipped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    std::string command;
    // Prompt lines are sorted out first, since the command words after the mark would otherwise be
    // read as values. A command other than a fuse read is refused, as its output could be mixed
    // into the words.
    if (PromptCommand(line, &command)) {
      if (command.empty() || IsFuseReadCommand(command)) continue;
      return Error("the capture holds the command " + Quoted(command) +
                   "; save the lines of 'fuse read' alone (its prompt lines may stay)");
    }
    long number = -1;
    if (IsBankLine(line, &number)) {
      // Applies to the "Word" lines that follow until the next bank line; -1 means that none has
      // been seen.
      bank = number;
      continue;
    }
    // "Word 0x00000004: ...": the index of the line's first word, in hex.
    if (line.rfind("Word ", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) return Error("a line 'Word ...' has no colon after its offset");
      const std::string offset = Trimmed(line.substr(5, colon - 5));
      char *stop = nullptr;
      // Base 16 takes the offset with or without 0x. Anything after the number leaves *stop on a
      // character other than the end, which is refused below.
      const unsigned long first = strtoul(offset.c_str(), &stop, 16);
      if (offset.empty() || stop == nullptr || *stop != '\0')
        return Error("the line " + Quoted(line) + " has no word offset before its colon");
      const std::vector<std::string> words = Tokens(line.substr(colon + 1));
      for (size_t k = 0; k < words.size(); ++k) {
        // The index counts on from the line's offset: four words after 0x00000004 are words 4 to
        // 7. emplace keeps an existing entry, so a repeated index is refused even when both
        // readings agree.
        if (!placed.emplace(std::make_pair(bank, first + k), words[k]).second)
          return Error("the capture reads word " + std::to_string(first + k) +
                       (bank >= 0 ? " of bank " + std::to_string(bank) : std::string()) +
                       " twice; save one readout of each word");
        if (placed.size() > 1024) return Error("the readout holds more than 1024 words");
      }
      continue;
    }
    for (std::string &t : Tokens(line)) {
      tokens.push_back(std::move(t));
      // Far more than any readout of the value: say how many, stop reading.
      if (tokens.size() > 1024)
        return Error("the readout holds more than 1024 words; the value is " + WordCountText(bytes) +
                     " 32-bit words");
    }
  }
  // Loose words have only their position and placed ones an index, so there is no sound order in
  // which to join them.
  if (!placed.empty() && !tokens.empty())
    return Error("the readout holds words outside U-Boot's 'Word ...' lines (" + Quoted(tokens[0]) +
                 "); give the capture alone, or the words alone");
  // The map is sorted by bank and then by word, so lines captured out of order, such as words 4 to
  // 7 before 0 to 3, still come out in index order.
  for (const auto &word : placed) tokens.push_back(word.second);
  if (tokens.empty()) return Error("the readout is empty; give the value's " + shape);

  std::vector<std::string> digits;
  for (const std::string &t : tokens) {
    // Only one prefix is removed. A bare "0x" leaves nothing and gets its own message below.
    const bool prefixed = t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const std::string d = prefixed ? t.substr(2) : t;
    if (d.empty()) return Error(Quoted(t) + " holds no hex digit");
    for (char c : d)
      if (!std::isxdigit(static_cast<unsigned char>(c)))
        return Error(Quoted(t) + " is not a hexadecimal number");
    digits.push_back(d);
  }

  // More than eight digits in a lone token are read as the value's bytes in one string. A shorter
  // one is a single word and goes on to the word count check.
  if (tokens.size() == 1 && digits[0].size() > 8) {
    if (digits[0].size() % 2 != 0)
      return Error("the readout holds an odd number of hex digits (" + std::to_string(digits[0].size()) +
                   "); the value's bytes are " + std::to_string(2 * bytes) + " hex digits");
    if (digits[0].size() != 2 * bytes)
      return Error("the readout holds " + std::to_string(digits[0].size() / 2) + " bytes; the value is " +
                   std::to_string(bytes) + " bytes (" + std::to_string(2 * bytes) + " hex digits) or " +
                   WordCountText(bytes) + " 32-bit words");
    ParsedReadout r;
    r.ok = true;
    // The digits are already in the order of the value's bytes, so the word order plays no part
    // here.
    r.value = QByteArray::fromHex(QByteArray::fromStdString(digits[0]));
    return r;
  }
  if (tokens.size() != wordCount)
    return Error("the readout holds " + std::to_string(tokens.size()) +
                 (tokens.size() == 1 ? " word" : " words") + "; the value is " + WordCountText(bytes) +
                 " 32-bit words (or one token of " + std::to_string(2 * bytes) + " hex digits)");
  Words words(wordCount, 0);
  for (size_t i = 0; i < digits.size(); ++i) {
    // Leading zeros do not count towards the width, so 0000000012345678 is accepted. The loop
    // stops before the last digit, which leaves "0" for a zero word.
    size_t first = 0;
    while (first + 1 < digits[i].size() && digits[i][first] == '0') ++first;
    if (digits[i].size() - first > 8) return Error("the word " + Quoted(tokens[i]) + " is over 32 bits");
    // At most eight digits are left and each was checked above, so stoul cannot throw and the cast
    // loses nothing.
    words[i] = static_cast<uint32_t>(std::stoul(digits[i].substr(first), nullptr, 16));
  }
  ParsedReadout r;
  r.ok = true;
  r.value = WordsValue(words, order);
  return r;
}

ParsedReadout ParseReadoutFile(const std::string &contents, WordOrder order, ReadoutForm form, size_t bytes) {
  // The exact size is the only sign of a raw readout; any other size is read as text unless raw
  // was asked for.
  const bool rawSize = contents.size() == bytes;
  if (form == ReadoutForm::kRaw) {
    if (!rawSize)
      return Error("holds " + std::to_string(contents.size()) + " bytes; a raw readout is the value's " +
                   std::to_string(bytes) + " bytes");
    ParsedReadout r;
    r.ok = true;
    r.value = QByteArray(contents.data(), static_cast<qsizetype>(contents.size()));
    return r;
  }
  if (form == ReadoutForm::kText || !rawSize) return ParseReadoutText(contents, order, bytes);
  // One byte that text cannot hold settles it as raw. The size already matches, so the nested call
  // takes the raw branch and cannot recurse further.
  if (!std::all_of(contents.begin(), contents.end(), IsTextByte))
    return ParseReadoutFile(contents, order, ReadoutForm::kRaw, bytes);
  // The right size and nothing but text bytes fit both forms. Text wins only if it parses as a
  // full readout; otherwise the user is asked to choose rather than given a guess.
  ParsedReadout text = ParseReadoutText(contents, order, bytes);
  if (text.ok) return text;
  return Error("holds " + std::to_string(bytes) +
               " bytes that could be the raw value or text, and as text they are no readout (" + text.error +
               "); say which with --readout-format=raw or --readout-format=text");
}

ReadoutComparison CompareReadout(const QByteArray &value, const QByteArray &readout, WordOrder order) {
  const Words want = ValueWords(value, order);
  Words got = ValueWords(readout, order);
  got.resize(want.size(), 0);  // the readers give as many bytes as the value has
  ReadoutComparison c;
  // Each flag starts true and survives only if all words agree with its pattern, so a single
  // differing word rules the pattern out.
  bool blank = true, swapped = true, reversed = true;
  for (size_t i = 0; i < want.size(); ++i) {
    c.valueBits += Bits(want[i]);
    // With 0xF0 wanted and 0x31 read, bit 0 is extra and bits 6 and 7 are missing, which counts as
    // one extra and two missing.
    c.extraBits += Bits(got[i] & ~want[i]);
    c.missingBits += Bits(want[i] & ~got[i]);
    blank = blank && got[i] == 0;
    swapped = swapped && got[i] == Swapped(want[i]);
    reversed = reversed && got[i] == want[want.size() - 1 - i];
  }
  // The order matters. Equality comes first because an all-zero value also looks blank, and a
  // symmetric one also looks swapped or reversed. Those patterns come before the bit counts
  // because a mix-up usually has both extra and missing bits, which would hide its cause.
  if (c.extraBits == 0 && c.missingBits == 0)
    c.verdict = ReadoutVerdict::kEqual;
  else if (blank)
    c.verdict = ReadoutVerdict::kBlank;
  else if (swapped)
    c.verdict = ReadoutVerdict::kSwappedBytes;
  else if (reversed)
    c.verdict = ReadoutVerdict::kReversedWords;
  else if (c.extraBits > 0)
    c.verdict = ReadoutVerdict::kExtraBits;
  else
    c.verdict = ReadoutVerdict::kMissingBits;
  return c;
}

std::string ReadoutSentence(const ReadoutComparison &c) {
  // Prepared ahead because two of the verdicts use it, with different endings.
  const std::string missing =
      std::to_string(c.missingBits) + " of the value's " + std::to_string(c.valueBits) + " bits";
  switch (c.verdict) {
    case ReadoutVerdict::kEqual:
      return "the device holds the value";
    case ReadoutVerdict::kBlank:
      return "not programmed yet: the device reads all zero (" + missing + " to burn)";
    case ReadoutVerdict::kSwappedBytes:
      return "programmed with the other byte order in each word: the words were burned "
             "byte-swapped (check --word-order and the tool that burned them)";
    case ReadoutVerdict::kReversedWords:
      return "the value's words in reverse order: word 0 was burned where word 7 belongs";
    case ReadoutVerdict::kExtraBits:
      // Extra bits decide the verdict even when others are missing, since burning can only set
      // bits: no further burning would lead to the value.
      return "the device holds " + std::to_string(c.extraBits) + (c.extraBits == 1 ? " bit" : " bits") +
             " the value does not have; a fuse cannot be cleared, so this device can never hold the value";
    case ReadoutVerdict::kMissingBits:
      // This verdict is reached only with no extra bits, so burning the missing ones completes the
      // value.
      return "partly programmed: " + missing + " are still to burn, and no other bit is set";
  }
  // The switch returns for each verdict it lists; this covers a number cast to the enum that names
  // none of them.
  return {};
}

const char *ReadoutVerdictName(ReadoutVerdict verdict) {
  switch (verdict) {
    case ReadoutVerdict::kEqual:
      return "equal";
    case ReadoutVerdict::kBlank:
      return "blank";
    case ReadoutVerdict::kSwappedBytes:
      return "byte_order_swapped";
    case ReadoutVerdict::kReversedWords:
      return "words_reversed";
    case ReadoutVerdict::kExtraBits:
      return "extra_bits";
    case ReadoutVerdict::kMissingBits:
      return "partly_programmed";
  }
  return "";
}

}  // namespace qkg::keycheck
