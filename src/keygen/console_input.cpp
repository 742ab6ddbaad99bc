// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "console_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <unistd.h>

#include <QStringDecoder>

#include <openssl/crypto.h>

#include "message_out.h"

namespace {

constexpr size_t kChunk = 4096;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

const char kTooLong[] = "\nError: The answer is longer than 65536 bytes, it is refused.\n";
const char kNoWord[] = "\nError: No answer in 65536 bytes of input, it is refused.\n";
const char kNotUtf8[] = "\nError: The answer is not valid UTF-8 text, it is refused.\n";
const char kHoldsNul[] = "\nError: The answer holds a NUL byte, it is refused.\n";

}  // namespace

bool DecodeUtf8(const char *bytes, size_t size, QString *text) {
  // Stateless, so each text stands alone; ConvertInitialBom, so a leading
  // U+FEFF stays part of it.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                   QStringConverter::Flag::ConvertInitialBom);
  QString decoded = decoder.decode(QByteArrayView(bytes, static_cast<qsizetype>(size)));
  if (decoder.hasError()) {
    OPENSSL_cleanse(decoded.data(), static_cast<size_t>(decoded.size()) * sizeof(QChar));
    return false;
  }
  *text = std::move(decoded);
  return true;
}

ConsoleInput::ConsoleInput() {
  // Room for the longest line and the chunk read after it, so the buffer
  // never moves and leaves no unwiped copy of a password behind.
  buffer_.reserve(kMaxLineBytes + 2 * kChunk);
}

ConsoleInput &ConsoleInput::Get() {
  static ConsoleInput input;
  return input;
}

bool ConsoleInput::Fill() {
  if (ended_) return false;
  // A prompt or "(y/n)" without a line end must be on the screen while the
  // program waits.
  std::cout.flush();
  fflush(stdout);
  char chunk[kChunk];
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
  // Moving the rest to the front leaves an old copy of it behind the new end:
  // that is wiped with what was consumed.
  const size_t rest = buffer_.size() - pos_;
  memmove(&buffer_[0], &buffer_[pos_], rest);
  OPENSSL_cleanse(&buffer_[rest], pos_);
  buffer_.resize(rest);
  pos_ = 0;
}

bool ConsoleInput::Refuse(const char *message) {
  if (!buffer_.empty()) OPENSSL_cleanse(&buffer_[0], buffer_.size());
  buffer_.clear();
  pos_ = 0;
  ended_ = true;
  refused_ = true;
  MessageOut(message, MSG_ERROR);
  return false;
}

bool ConsoleInput::Decode(size_t size, QString *text) {
  const char *bytes = buffer_.data() + pos_;
  if (memchr(bytes, '\0', size) != nullptr) return Refuse(kHoldsNul);
  if (!DecodeUtf8(bytes, size, text)) return Refuse(kNotUtf8);
  return true;
}

bool ConsoleInput::ReadLine(QString *line) {
  if (refused_) return false;
  size_t end;
  while ((end = buffer_.find('\n', pos_)) == std::string::npos) {
    if (buffer_.size() - pos_ > kMaxLineBytes) return Refuse(kTooLong);
    if (!Fill()) break;
  }
  if (end == std::string::npos) {
    if (pos_ >= buffer_.size()) return false;
    end = buffer_.size();
  }
  size_t len = end - pos_;
  if (len > kMaxLineBytes) return Refuse(kTooLong);
  if (len > 0 && buffer_[pos_ + len - 1] == '\r') --len;
  if (!Decode(len, line)) return false;
  pos_ = end < buffer_.size() ? end + 1 : end;
  Compact();
  return true;
}

bool ConsoleInput::ReadWord(QString *word) {
  if (refused_) return false;
  size_t lineBytes = 0;  // blanks of the current line before the word
  size_t skipped = 0;    // blanks and line ends before the word: endless empty lines must end too
  for (;;) {
    while (pos_ < buffer_.size() && IsBlank(buffer_[pos_])) {
      lineBytes = buffer_[pos_] == '\n' ? 0 : lineBytes + 1;
      ++skipped;
      ++pos_;
    }
    if (pos_ < buffer_.size()) break;
    if (lineBytes > kMaxLineBytes) return Refuse(kTooLong);
    if (skipped > kMaxLineBytes) return Refuse(kNoWord);
    Compact();
    if (!Fill()) return false;
  }
  Compact();
  size_t end = 0;
  for (;;) {
    while (end < buffer_.size() && !IsBlank(buffer_[end])) ++end;
    if (lineBytes + end > kMaxLineBytes) return Refuse(kTooLong);
    if (end < buffer_.size() || !Fill()) break;
  }
  if (!Decode(end, word)) return false;
  pos_ = end;
  Compact();
  return true;
}

void ConsoleInput::SkipRestOfLine() {
  // Not an answer, so not decoded; only its length is bounded.
  if (refused_) return;
  size_t end;
  while ((end = buffer_.find('\n', pos_)) == std::string::npos) {
    if (buffer_.size() - pos_ > kMaxLineBytes) {
      Refuse(kTooLong);
      return;
    }
    if (!Fill()) break;
  }
  if (end != std::string::npos && end - pos_ > kMaxLineBytes) {
    Refuse(kTooLong);
    return;
  }
  pos_ = end == std::string::npos ? buffer_.size() : end + 1;
  Compact();
}
