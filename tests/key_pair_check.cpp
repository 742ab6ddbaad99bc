// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "key_pair_check.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "key_material.h"
#include "ossl_ptr.h"
#include "scratch_files.h"

namespace test {

// Checks a written key pair from its files: both keys load, match and lie on the curve, near-miss
// passwords fail, and cipher and file modes are as expected. EXPECT lets the later checks run
// after a failure, and the returned X||Y is empty if either key did not load.
std::string CheckKeyPair(const std::string &prv, const std::string &pub, const std::string &password,
                         const std::string &curve, int cipherNid) {
  const qkg::PkeyPtr priv = LoadEncryptedPrivateKey(prv, password);
  const qkg::PkeyPtr pubKey = LoadPublicKey(pub);
  EXPECT_TRUE(priv) << prv << " does not open with its password";
  EXPECT_TRUE(pubKey) << pub << " holds no public key";
  std::string changed = password;
  // Flips the lowest bit of the last byte, so "abcd" becomes "abce": same length, one bit off.
  if (!changed.empty()) changed.back() = static_cast<char>(changed.back() ^ 0x01);
  for (const std::string &wrong : {password + "x", changed})
    EXPECT_FALSE(LoadEncryptedPrivateKey(prv, wrong)) << prv << " opens with the wrong password " << wrong;
  std::string raw;
  if (priv && pubKey) {
    EXPECT_TRUE(SamePublicKey(priv.get(), pubKey.get())) << prv << " and " << pub << " are no pair";
    EXPECT_EQ(CurveName(priv.get()), curve) << prv;
    EXPECT_EQ(CurveName(pubKey.get()), curve) << pub;
    // For 256 bits the size below is 2 * 32 = 64; for 521 bits, (521 + 7) / 8 = 66 gives 132.
    raw = RawXY(pubKey.get());
    // Both coordinates at their full size, leading zero bytes kept.
    EXPECT_EQ(raw.size(), 2 * static_cast<size_t>((EVP_PKEY_get_bits(pubKey.get()) + 7) / 8)) << pub;
  }
  EXPECT_EQ(Pbes2CipherNid(prv), cipherNid) << prv;
  EXPECT_EQ(Mode(prv), 0400) << prv;
  EXPECT_EQ(Mode(pub), 0444) << pub;
  return raw;
}

}  // namespace test
