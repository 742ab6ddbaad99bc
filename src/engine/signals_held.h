// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Holds back every signal that can be held while it lives, so that Ctrl-C or
// a plain kill cannot land between two steps that must not be parted (a link
// under a hidden name and its rename over the target; the placing of a set).
#include <csignal>

namespace qkg {

class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    held_ = sigprocmask(SIG_BLOCK, &all, &old_) == 0;
  }
  /// Restores the mask it found.
  ~SignalsHeld() {
    if (held_) sigprocmask(SIG_SETMASK, &old_, nullptr);
  }
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

 private:
  sigset_t old_;
  bool held_ = false;
};

}  // namespace qkg
