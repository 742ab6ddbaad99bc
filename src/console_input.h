#pragma once
// The process's one reader of standard input. The dialogue's answers, the
// passwords and the (y/n) word all come through it, so input fed from a pipe
// or a file is seen line by line in order, exactly as on a terminal.
#include <string>

#include <QString>

class ConsoleInput {
 public:
  /// The reader over file descriptor 0.
  static ConsoleInput &Get();

  /// Next line without its "\n" (and a "\r" before it), decoded as UTF-8.
  /// A last line without a line end counts. False at end of input.
  bool ReadLine(QString *line);
  /// Next blank-separated word; blanks and line ends before it are skipped.
  /// False at end of input. The rest of its line stays unread.
  bool ReadWord(QString *word);
  /// Drops what is left of the current line, line end included.
  void SkipRestOfLine();

 private:
  ConsoleInput() = default;
  bool Fill();      // reads more bytes; false at end of input or on error
  void Compact();   // wipes and drops what was consumed (it may be a password)

  std::string buffer_;
  size_t pos_ = 0;
  bool ended_ = false;
};
