// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one reader of PEM blocks: the engine's fast public-key reader takes the
// first block of a file with it, the checker the single block of a key file.
#include <string>

#include <openssl/bio.h>

namespace qkg {

struct PemBlock {
  bool ok = false;
  std::string label;     ///< "PUBLIC KEY", "ENCRYPTED PRIVATE KEY", ...
  std::string der;       ///< the decoded body
  bool headers = false;  ///< RFC 1421 headers (Proc-Type, DEK-Info) were present
  std::string problem;   ///< when not ok
};

/// The next PEM block from bio, as PEM_read_bio reads it (the library's
/// errors cleared). False when no complete block follows.
bool ReadPemBlock(BIO *bio, PemBlock *block);

/// The single PEM block in text. Not ok when there is no complete block, or
/// more than one.
PemBlock ReadSinglePemBlock(const std::string &text);

}  // namespace qkg
