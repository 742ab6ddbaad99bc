// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one PEM block a key file of the generator holds.
#include <string>

namespace qkg::keycheck {

struct PemBlock {
  bool ok = false;
  std::string label;    ///< "PUBLIC KEY", "ENCRYPTED PRIVATE KEY", ...
  std::string der;      ///< the decoded body
  bool headers = false;  ///< RFC 1421 headers (Proc-Type, DEK-Info) were present
  std::string problem;  ///< when not ok
};

/// The single PEM block in text. Not ok when there is no complete block, or
/// more than one.
PemBlock ReadSinglePemBlock(const std::string &text);

}  // namespace qkg::keycheck
