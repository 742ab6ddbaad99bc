// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The GNU-style --version text and "Try --help" line of the programs that
// follow Linux conventions (the checker and the token generator), in one
// place so that they cannot drift apart.
#include <string>

#include "version.h"

namespace qkg {

/// "PROGRAM (Quorix Key Generator) X.Y.Z", the copyright and the licence, line ends included.
inline std::string GnuVersionText(const char *program) {
  const std::string version = QKG_VERSION;
  return std::string(program) + " (Quorix Key Generator) " +
         (version.rfind('v', 0) == 0 ? version.substr(1) : version) +
         "\n"
         "Copyright 2026 Orvantic\n"
         "License Apache-2.0: Apache License, Version 2.0 <https://www.apache.org/licenses/LICENSE-2.0>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

/// "Try 'PROGRAM --help' for more information.", line end included.
inline std::string TryHelpText(const char *program) {
  return std::string("Try '") + program + " --help' for more information.\n";
}

}  // namespace qkg
