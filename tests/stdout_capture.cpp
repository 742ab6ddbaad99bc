// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "stdout_capture.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace test {

// Points descriptor 1 at an unnamed temporary file, then puts the old descriptor back and reads
// the file into text_. Stop() does this ending for both str() and the destructor, and a null file_
// marks it as done, so later calls change nothing. Both output buffers are flushed before each
// switch, or text would land on the wrong side of it.
StdoutCapture::StdoutCapture() : failedBefore_(testing::Test::HasFailure()) {
  std::cout.flush();
  std::fflush(stdout);
  file_ = std::tmpfile();
  if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
  saved_ = dup(STDOUT_FILENO);
  if (saved_ < 0 || dup2(fileno(file_), STDOUT_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    std::fclose(file_);
    throw std::runtime_error("redirecting stdout failed");
  }
}

StdoutCapture::~StdoutCapture() { Stop(); }

std::string StdoutCapture::str() {
  Stop();
  return text_;
}

void StdoutCapture::Stop() {
  if (file_ == nullptr) return;
  std::cout.flush();
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  std::rewind(file_);
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text_.append(buf, n);
  std::fclose(file_);
  file_ = nullptr;
  if (!failedBefore_ && testing::Test::HasFailure()) {
    std::fwrite(text_.data(), 1, text_.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace test
