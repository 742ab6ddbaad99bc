// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ec_crypto.h"
#include "ossl_ptr.h"
#include "test_support.h"

namespace {

using test::Bytes;
using test::kKnownCurves;
using test::KnownCurve;

// The files of one pair as the engine's writers render them, made with the
// library's own writers here.
struct MadePair {
  qkg::PkeyPtr key;
  std::string pem, xy;
};

MadePair Make(const KnownCurve &curve, const std::string &password) {
  MadePair pair;
  pair.key = test::EcKey(curve.opensslName);
  if (!pair.key) return pair;
  pair.pem = test::EncryptedPem(pair.key.get(), EVP_aes_256_cbc(), password);
  pair.xy = test::RawXY(pair.key.get());
  return pair;
}

// Every way the files of a pair can disagree, on every curve: only the pair
// as made passes, and nothing is printed either way.
TEST(CheckKeyPair, OnlyAPairThatOpensMatchesAndSignsPasses) {
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.opensslName);
    const MadePair pair = Make(curve, "pair-pass");
    const MadePair other = Make(curve, "pair-pass");
    const MadePair elsewhere = Make(kKnownCurves[(curve.selector + 1) % 4], "pair-pass");
    ASSERT_TRUE(pair.key && other.key && elsewhere.key);
    std::string flippedY = pair.xy;
    flippedY.back() = static_cast<char>(flippedY.back() ^ 0x01);
    std::string changedBody = pair.pem;
    const size_t inBody = changedBody.find('\n', 40) + 10;
    changedBody[inBody] = changedBody[inBody] == 'A' ? 'B' : 'A';
    const struct {
      const char *name;
      std::string pem, password, xy;
      int result;
    } kCases[] = {
        {"the pair as made", pair.pem, "pair-pass", pair.xy, 1},
        {"another password", pair.pem, "pair-pas", pair.xy, -1},
        {"another key's public key", pair.pem, "pair-pass", other.xy, -1},
        {"another key's private key", other.pem, "pair-pass", pair.xy, -1},
        {"a point off the curve", pair.pem, "pair-pass", flippedY, -1},
        {"a key on another curve", elsewhere.pem, "pair-pass", elsewhere.xy, -1},
        {"a changed byte in the private key", changedBody, "pair-pass", pair.xy, -1},
        {"the private key in the clear", test::PrivatePem(pair.key.get()), "pair-pass", pair.xy, -1},
        {"no private key", "", "pair-pass", pair.xy, -1},
        {"no public key", pair.pem, "pair-pass", "", -1},
    };
    EC_Crypto engine(curve.nid);
    for (const auto &c : kCases) {
      SCOPED_TRACE(c.name);
      test::StdoutCapture out;
      EXPECT_EQ(engine.CheckKeyPair(c.pem, Bytes(c.password), c.xy), c.result);
      EXPECT_EQ(out.str(), "");
    }
  }
}

TEST(CheckKeyPair, EngineWithoutCurvePassesNothing) {
  const MadePair pair = Make(kKnownCurves[0], "pair-pass");
  ASSERT_TRUE(pair.key);
  for (int nid : {0, 716}) {
    SCOPED_TRACE("NID " + std::to_string(nid));
    EC_Crypto engine(nid);
    EXPECT_EQ(engine.CheckKeyPair(pair.pem, Bytes("pair-pass"), pair.xy), -1);
  }
  EC_Crypto engine(kKnownCurves[0].nid);
  EXPECT_EQ(engine.CheckKeyPair(pair.pem, nullptr, pair.xy), -1);
}

}  // namespace
