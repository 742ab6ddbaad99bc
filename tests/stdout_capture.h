// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Standard output captured while a test runs code that prints.
#include <cstdio>
#include <string>

namespace test {

/// Everything written to standard output (descriptor 1: std::cout, printf and
/// MessageOut alike) from its construction until str() is first called or it
/// is destroyed. Captures nest; the inner one must end first. When a test
/// failure is recorded while it captures, the text is also passed on to the
/// real standard output as it ends, so that GoogleTest's own message, which
/// goes there too, is not lost.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;
  /// Ends the capture on its first call; returns all that was captured.
  std::string str();

 private:
  void Stop();
  std::FILE *file_ = nullptr;
  int saved_ = -1;
  bool failedBefore_ = false;
  std::string text_;
};

}  // namespace test
