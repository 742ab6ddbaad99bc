// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "console_input.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <poll.h>
#include <unistd.h>

#include <QStringDecoder>

#include <openssl/crypto.h>

#include "message_out.h"
#include "utf8.h"

namespace qkg {

namespace {

constexpr size_t kChunk = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

const std::string kMaxLineText = std::to_string(ConsoleInput::kMaxLineBytes);
const std::string kTooLong =
    "\nError: The answer is longer than " + kMaxLineText + " bytes, it is refused.\n";
const std::string kNoWord = "\nError: No answer in " + kMaxLineText + " bytes of input, it is refused.\n";
const std::string kNotUtf8 = "\nError: The answer is not valid UTF-8 text, it is refused.\n";
const std::string kHoldsNul = "\nError: The answer holds a NUL byte, it is refused.\n";
const std::string kTooManyWrong = "\nError: " + std::to_string(ConsoleInput::kMaxWrongAnswers) +
                                  " wrong answers in a row to one question, the run is stopped.\n";

}  // namespace

bool DecodeUtf8(const char *bytes, size_t size, QString *text) {
  // Stateless, so each text stands alone; ConvertInitialBom, so a leading
  // U+FEFF stays part of it.
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  if (!qkg::IsUtf8(bytes, size)) return false;
  *text = decoder.decode(QByteArrayView(bytes, static_cast<qsizetype>(size)));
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
  char chunk[kChunk];
  for (;;) {
    // A prompt or "(y/n)" without a line end must be on the screen while the
    // program waits.
    std::cout.flush();
    fflush(stdout);
    if (promptAgain_ != nullptr && !WaitForInput()) continue;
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

bool ConsoleInput::WaitForInput() {
  // Every signal is held from the check until the wait begins, so that one
  // handled in between (a stop and continue) interrupts the wait instead of
  // going unseen until the next answer.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  bool ready = false;
  const bool startedOver = promptAgain_();
  if (!startedOver) {
    pollfd fd = {0, POLLIN, 0};
    const int n = ppoll(&fd, 1, nullptr, &old);
    ready = n > 0 || (n < 0 && errno != EINTR);  // another error: the read reports it
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (startedOver && pos_ < buffer_.size()) {
    OPENSSL_cleanse(&buffer_[pos_], buffer_.size() - pos_);
    buffer_.resize(pos_);
  }
  return ready;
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

bool ConsoleInput::Refuse(const std::string &message) {
  if (!buffer_.empty()) OPENSSL_cleanse(&buffer_[0], buffer_.size());
  buffer_.clear();
  pos_ = 0;
  ended_ = true;
  refused_ = true;
  MessageOut(QString::fromStdString(message), MSG_ERROR);
  return false;
}

bool ConsoleInput::CountWrongAnswer() {
  if (refused_) return false;
  if (++wrongAnswers_ < kMaxWrongAnswers) return true;
  return Refuse(kTooManyWrong);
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
    if (end > buffer_.size()) end = buffer_.size();  // the word was started over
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

}  // namespace qkg
