/*
 * Bytes from descriptor 0 gather in one buffer, and lines or words are cut from it at a shared
 * read position. Fill runs only when the buffer cannot settle the request, so bytes read ahead
 * wait for the next call, whichever reader makes it. Once input has ended, the remainder is served
 * before false is returned.
 */
#include "console_input.h"

#include <cerrno>

#include <unistd.h>

#include <openssl/crypto.h>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

ConsoleInput &ConsoleInput::Get() {
  static ConsoleInput input;
  return input;
}

bool ConsoleInput::Fill() {
  if (ended_) return false;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(0, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      OPENSSL_cleanse(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // 0 is end of input; EIO and the like (a hung-up terminal) end it too.
    ended_ = true;
    return false;
  }
}

void ConsoleInput::Compact() {
  if (pos_ == 0) return;
  OPENSSL_cleanse(&buffer_[0], pos_);
  buffer_.erase(0, pos_);
  pos_ = 0;
}

bool ConsoleInput::ReadLine(QString *line) {
  size_t end;
  while ((end = buffer_.find('\n', pos_)) == std::string::npos) {
    if (!Fill()) break;
  }
  if (end == std::string::npos) {
    if (pos_ >= buffer_.size()) return false;
    end = buffer_.size();
  }
  // With "ab\r\ncd", end is 3, len drops to 2 and pos_ becomes 4.
  size_t len = end - pos_;
  if (len > 0 && buffer_[pos_ + len - 1] == '\r') --len;
  *line = QString::fromUtf8(buffer_.data() + pos_, static_cast<qsizetype>(len));
  pos_ = end < buffer_.size() ? end + 1 : end;
  Compact();
  return true;
}

bool ConsoleInput::ReadWord(QString *word) {
  for (;;) {
    while (pos_ < buffer_.size() && IsBlank(buffer_[pos_])) ++pos_;
    if (pos_ < buffer_.size()) break;
    Compact();
    if (!Fill()) return false;
  }
  size_t end = pos_;
  for (;;) {
    while (end < buffer_.size() && !IsBlank(buffer_[end])) ++end;
    // A word may straddle reads; Fill only appends, so pos_ and end stay valid.
    if (end < buffer_.size() || !Fill()) break;
  }
  *word = QString::fromUtf8(buffer_.data() + pos_, static_cast<qsizetype>(end - pos_));
  // The blank ending the word stays unread: after "y\n", ReadLine would return an empty line
  // unless SkipRestOfLine runs first.
  pos_ = end;
  Compact();
  return true;
}

void ConsoleInput::SkipRestOfLine() {
  QString rest;
  ReadLine(&rest);
}
