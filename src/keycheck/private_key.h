// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// An encrypted private-key PEM file as the generator writes it: PKCS#8
// EncryptedPrivateKeyInfo in the PBES2 scheme (PBKDF2, AES-128-CBC or
// AES-256-CBC), examined without the password, and opened with it.
#include <cstddef>
#include <string>

#include "curves.h"
#include "ossl_ptr.h"

namespace qkg::keycheck {

/// The most PBKDF2 iterations a key may ask for before it is opened (the
/// generator writes 2048): each costs the checker time, and a planted key
/// could ask for any number.
constexpr long long kMaxPbkdf2Iterations = 1000000;

struct EncryptedKeyContent {
  std::string der;         ///< the EncryptedPrivateKeyInfo, when the PEM block was readable
  int cipherNid = 0;       ///< NID_aes_128_cbc or NID_aes_256_cbc when ok
  std::string cipherName;  ///< "AES-256-CBC", ...
  std::string prfName;     ///< PBKDF2's pseudo-random function, "hmacWithSHA256", ...
  long long iterations = 0;
  std::string problem;  ///< empty when the file is such a key
  bool ok() const { return problem.empty(); }
};

/// Examines the text of a private-key PEM file without decrypting it. A key
/// of more than kMaxPbkdf2Iterations iterations is not ok (and is not to be
/// opened).
EncryptedKeyContent InspectEncryptedPrivateKey(const std::string &text);

struct OpenedKey {
  const Curve *curve = nullptr;
  std::string xy;          ///< the raw public key of the private key, X||Y
  std::string problem;     ///< empty when opened, on one of the four curves and consistent
  bool notOpened = false;  ///< the password did not open it (problem then says so)
  bool ok() const { return problem.empty(); }
};

/// Decrypts an EncryptedPrivateKeyInfo (der of InspectEncryptedPrivateKey)
/// with the password bytes given and checks the key: on one of the four
/// curves, its public point the one its private scalar makes. The caller
/// owns and wipes the password; the library wipes what it decrypted. When
/// keep is not null and the key is ok, it receives the opened key (to sign
/// with); the library wipes it when it goes.
OpenedKey OpenPrivateKey(const std::string &der, const char *password, size_t length,
                         PkeyPtr *keep = nullptr);

}  // namespace qkg::keycheck
