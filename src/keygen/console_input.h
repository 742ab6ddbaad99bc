// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The process's one reader of standard input. The dialogue's answers, the
// passwords and the (y/n) word all come through it, so input fed from a pipe
// or a file is seen line by line in order, exactly as on a terminal.
#include <cstddef>
#include <string>

#include <QString>

namespace qkg {

/// Decodes bytes as UTF-8 without changing a character: false (text left
/// alone) when they are not valid UTF-8, where a lenient decoder would put
/// U+FFFD in their place. A leading U+FEFF is kept as a character.
bool DecodeUtf8(const char *bytes, size_t size, QString *text);

class ConsoleInput {
 public:
  /// The longest line (or word) taken, line end not counted.
  static constexpr size_t kMaxLineBytes = 64 * 1024;
  /// Wrong answers taken in a row at one question before the run gives up:
  /// no person gets there, and an endless stream of them (`yes | ...`) ends.
  static constexpr int kMaxWrongAnswers = 1000;

  /// The reader over file descriptor 0.
  static ConsoleInput &Get();

  /// Next line without its "\n" (and a "\r" before it), decoded as UTF-8.
  /// A last line without a line end counts. False at end of input, and when
  /// the line is refused (Refused()).
  bool ReadLine(QString *line);
  /// Next blank-separated word; blanks and line ends before it are skipped.
  /// False at end of input or when refused. The rest of its line stays unread.
  bool ReadWord(QString *word);
  /// Drops what is left of the current line, line end included, whatever its
  /// bytes; only a rest longer than kMaxLineBytes is refused.
  void SkipRestOfLine();

  /// True once an answer was refused: longer than kMaxLineBytes (also input
  /// that never ends a line), not valid UTF-8, or holding a NUL byte (which
  /// would cut a password or path short). The reason has been printed in
  /// red; nothing more is read afterwards and every read returns false.
  bool Refused() const { return refused_; }

  /// A new question is asked: its count of wrong answers starts at 0.
  void StartQuestion() { wrongAnswers_ = 0; }
  /// The answer just read was wrong and the question will be asked again.
  /// False on the kMaxWrongAnswers-th wrong answer since StartQuestion(): the
  /// reason has been printed in red and the input is refused (Refused()).
  /// Blanks and empty lines that a read skips are no answers.
  bool CountWrongAnswer();

  /// While set, a wait for input first calls promptAgain(), and again each
  /// time a signal handler interrupts the wait. When it returns true (it has
  /// shown its prompt again), the part of the current line read so far is
  /// dropped and the wait goes on. Hidden entry sets it, so that a line
  /// typed before a stop is not joined to the one typed after it. Null (the
  /// default) for plain reads.
  void SetPromptAgain(bool (*promptAgain)()) { promptAgain_ = promptAgain; }

 private:
  ConsoleInput();
  bool Fill();          // flushes stdout, reads more bytes; false at end of input or on error
  bool WaitForInput();  // false when the wait was interrupted or the line started over
  void Compact();       // wipes and drops what was consumed (it may be a password)
  bool Refuse(const std::string &message);  // prints message, wipes everything, returns false
  bool Decode(size_t size, QString *text);  // the size bytes at pos_; refuses bad text

  std::string buffer_;
  size_t pos_ = 0;
  bool ended_ = false;
  bool refused_ = false;
  int wrongAnswers_ = 0;
  bool (*promptAgain_)() = nullptr;
};

}  // namespace qkg
