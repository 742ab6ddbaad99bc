// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "engine_signing.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "crypto.h"
#include "ossl_ptr.h"
#include "stdout_capture.h"
#include "test_support.h"  // Bytes

namespace test {

// Both helpers run one engine call under a StdoutCapture and then give any returned buffer an
// owner; the first hands the outcome back, the second checks a refusal itself.
Signing GenerateSignature(Crypto &engine, const std::string &data, const std::string &keyFile,
                          const std::string &password) {
  unsigned char *signature = nullptr;
  size_t length = 0;
  Signing signing;
  StdoutCapture capture;
  signing.result = engine.GenerateSignature(Bytes(data), data.size(), Bytes(keyFile), Bytes(password),
                                            &signature, &length);
  signing.out = capture.str();
  const qkg::OsslBytesPtr owned(signature);
  signing.handedOut = signature != nullptr;
  // The explicit length keeps zero bytes inside the signature, and the copy outlives the buffer
  // that owned holds.
  if (signature != nullptr) signing.signature.assign(reinterpret_cast<const char *>(signature), length);
  return signing;
}

void ExpectSignRefused(Crypto &engine, unsigned char *digest, size_t digestLength, EVP_PKEY *key,
                       const std::string &out) {
  unsigned char *signature = nullptr;
  // Starts nonzero so that a refusal which resets the length to 0 fails the last check.
  size_t signatureLength = 7;
  StdoutCapture capture;
  const int result = engine.sign(digest, digestLength, &signature, &signatureLength, key);
  const std::string printed = capture.str();
  // Owned before the checks, so a signature handed out by mistake still has an owner when they
  // fail.
  const qkg::OsslBytesPtr owned(signature);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(printed, out);
  EXPECT_EQ(signature, nullptr);
  EXPECT_EQ(signatureLength, 7u);
}

}  // namespace test
