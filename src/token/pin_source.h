// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where a token's user PIN comes from: a file only its owner can read, an
// open descriptor, or hidden entry on the terminal. Never the command line.
#include <string>

#include "secret.h"

namespace qkg::token {

/// The longest PIN taken, in bytes.
constexpr size_t kMaxPinBytes = 256;

struct PinSource {
  enum Kind { kTerminal, kFile, kDescriptor } kind = kTerminal;
  std::string file;  ///< kFile
  int fd = -1;       ///< kDescriptor
};

/// Reads the PIN from source into *pin: the first line (without its line
/// end) of a regular file of the runner that neither group nor others may
/// read or write (never followed through a symbolic link) or of the
/// descriptor, read to its end; or a line typed on the terminal at standard
/// input with echo off, after prompt (on standard error). False with *error:
/// the file refused, nothing to read, an empty PIN, one longer than
/// kMaxPinBytes, a NUL in it, or no terminal to ask at.
bool ReadPin(const PinSource &source, const std::string &prompt, Secret *pin, std::string *error);

}  // namespace qkg::token
