// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The key-pair check: a private key file against its public key file.
#include <string>

#include "generator_output.h"

namespace test {

/// Checks one key pair's PEM files as the generator leaves them: the private
/// key opens with password and not with a changed one, holds the public key
/// of the public-key file, both on curve (OpenSSL's name), under the PBES2
/// cipher cipherNid; the private key is 0400, the public key 0444. Returns
/// X||Y of the public-key file, read independently (empty when it is not read).
std::string CheckKeyPair(const std::string &prv, const std::string &pub, const std::string &password,
                         const std::string &curve, int cipherNid);
/// The same for the private and public key of files.
inline std::string CheckKeyPair(const PacketFiles &files, const std::string &password,
                                const std::string &curve, int cipherNid) {
  return CheckKeyPair(files.prv, files.pub, password, curve, cipherNid);
}

}  // namespace test
