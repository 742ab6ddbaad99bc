// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "public_key.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include "test_support.h"

namespace {

using qkg::keycheck::ReadPublicKeyContent;

TEST(KeycheckPublicKey, ReadsTheCurveAndXYOfEachOfTheFourCurves) {
  for (const test::KnownCurve &c : test::kKnownCurves) {
    SCOPED_TRACE(c.opensslName);
    const qkg::PkeyPtr key = test::EcKey(c.opensslName);
    const auto content = ReadPublicKeyContent(test::PublicPem(key.get()));
    EXPECT_TRUE(content.ok()) << content.problem;
    // Has to end the test on failure, because the name is read through this pointer next.
    ASSERT_NE(content.curve, nullptr);
    EXPECT_STREQ(content.curve->name, c.name);
    // Checked apart from the content, so a coordinate that lost its leading zero bytes is reported
    // as a wrong size.
    EXPECT_EQ(content.xy.size(), c.rawSize);
    EXPECT_EQ(content.xy, test::RawXY(key.get()));
  }
}

TEST(KeycheckPublicKey, SaysWhyAFileIsNotOneOfTheGeneratorsPublicKeys) {
  const qkg::PkeyPtr p256 = test::EcKey("prime256v1");
  const std::string good = test::PublicPem(p256.get());
  std::string offCurve = test::Der(good);
  // The last byte belongs to Y. Flipping its lowest bit keeps the DER lengths and X intact, so the
  // structure still parses and only the curve equation fails.
  offCurve[offCurve.size() - 1] = static_cast<char>(offCurve[offCurve.size() - 1] ^ 0x01);

  const qkg::PkeyPtr compressed = test::EcKey("prime256v1");
  // Changes only how the point is written out. The key stays a valid one on prime256v1, so the
  // refusal is about its encoding alone.
  EVP_PKEY_set_utf8_string_param(compressed.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed");
  // The r1 and t1 curves have the same size and differ in their parameters, so a check by length
  // could not tell them apart.
  const qkg::PkeyPtr r1 = test::EcKey("brainpoolP256r1");
  const qkg::PkeyPtr p521 = test::EcKey("secp521r1");
  const qkg::PkeyPtr rsa(EVP_RSA_gen(1024));
  // Must list the names in the order of kCurves, as CurveNames joins them.
  const std::string curves = "prime256v1, brainpoolP256t1, prime384v1, brainpoolP384t1";
  const struct {
    const char *name;
    std::string text;
    std::string problem;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 30), "holds no complete PEM block (truncated or damaged)"},
      {"empty of PEM", "just some text\n", "holds no complete PEM block (truncated or damaged)"},
      {"two blocks", good + good, "holds more than one PEM block (PUBLIC KEY, PUBLIC KEY)"},
      {"another label", test::Pem("CERTIFICATE", test::Der(good)),
       "holds a PEM block labelled CERTIFICATE, not PUBLIC KEY"},
      {"point off the curve", test::Pem("PUBLIC KEY", offCurve),
       "holds a point that is not on prime256v1 (damaged)"},
      {"compressed point", test::PublicPem(compressed.get()),
       "holds a key on prime256v1 that is not encoded as the generator writes it (named curve, "
       "uncompressed point)"},
      {"brainpool r1, not t1", test::PublicPem(r1.get()),
       "holds a key on brainpoolP256r1, which is none of " + curves},
      {"another curve", test::PublicPem(p521.get()), "holds a key on secp521r1, which is none of " + curves},
      {"RSA", test::PublicPem(rsa.get()), "holds a key of type rsaEncryption, not an elliptic-curve key"},
      {"garbage DER", test::Pem("PUBLIC KEY", "\x30\x03\x02\x01\x00"),
       "holds no readable public key (damaged)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = ReadPublicKeyContent(c.text);
    EXPECT_EQ(content.problem, c.problem);
    // Holds even where the message names prime256v1: a refused key never comes with a curve a
    // caller could go on to use.
    EXPECT_EQ(content.curve, nullptr);
  }
}

}  // namespace
