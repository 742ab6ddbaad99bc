// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The engine's signing calls, as the tests make them.
#include <cstddef>
#include <string>

#include <openssl/types.h>

class Crypto;

namespace test {

/// engine.GenerateSignature over data with the encrypted private key in
/// keyFile opened with password, its output captured.
struct Signing {
  int result = 0;
  std::string out;         // what it printed
  bool handedOut = false;  // whether it handed out a signature
  std::string signature;   // its bytes
};
Signing GenerateSignature(Crypto &engine, const std::string &data, const std::string &keyFile,
                          const std::string &password);

/// Checks that engine.sign refuses digest (digestLength bytes) with key: -1,
/// the output out, no signature handed out and the length left as it was.
void ExpectSignRefused(Crypto &engine, unsigned char *digest, size_t digestLength, EVP_PKEY *key,
                       const std::string &out);

}  // namespace test
