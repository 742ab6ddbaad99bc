// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// ECDSA signing: the raw r||s form on every curve, checked by re-encoding it
// as a DER ECDSA-Sig-Value and verifying with a verifier set up here.
#include <openssl/obj_mac.h>

#include <string>

#include <gtest/gtest.h>

#include "ec_crypto.h"
#include "ossl_ptr.h"
#include "test_support.h"

namespace {

using test::Bytes;
using test::EcKey;
using test::kKnownCurves;
using test::KnownCurve;
using test::Msg;
using test::PublicPart;
using test::StdoutCapture;

const char kPassword[] = "ecdsa flow passphrase";

// r||s of equal halves as a DER ECDSA-Sig-Value; empty for an odd length.
std::string ToDer(const std::string &raw) {
  if (raw.empty() || raw.size() % 2) return {};
  const int half = static_cast<int>(raw.size() / 2);
  qkg::EcdsaSigPtr sig(ECDSA_SIG_new());
  BIGNUM *r = BN_bin2bn(Bytes(raw), half, nullptr);
  BIGNUM *s = BN_bin2bn(Bytes(raw) + half, half, nullptr);
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  unsigned char *der = nullptr;
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) return {};
  qkg::OsslBytesPtr owned(der);
  return std::string(reinterpret_cast<char *>(der), static_cast<size_t>(length));
}

// ECDSA with SHA-256 over data, from the raw form: 1 valid, 0 not.
int VerifyRawOverData(EVP_PKEY *pub, const std::string &data, const std::string &raw) {
  const std::string der = ToDer(raw);
  qkg::MdCtxPtr ctx(EVP_MD_CTX_new());
  if (der.empty() || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pub) != 1)
    return -1;
  return EVP_DigestVerify(ctx.get(), Bytes(der), der.size(), Bytes(data), data.size());
}

const std::string &SignedOutput() {
  static const std::string out = Msg(MSG_INFO, "ECDSA signature generated.\n") +
                                 Msg(MSG_INFO, "Signature verification: ") + Msg(MSG_SUCCESS, "SUCCESS \n");
  return out;
}

TEST(EcCryptoSignTest, GenerateSignatureGivesVerifiableRawSignatureOnEachCurve) {
  const std::string data = "boot image";
  const std::string changed = "boot imagE";
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.opensslName);
    qkg::PkeyPtr key = EcKey(curve.opensslName);
    ASSERT_TRUE(key);
    ASSERT_EQ(test::CurveName(key.get()), curve.opensslName);
    test::TempDir dir;
    const std::string path = dir / "private.pem";
    test::WriteFile(path, test::EncryptedPem(key.get(), EVP_aes_256_cbc(), kPassword));
    qkg::PkeyPtr pub = PublicPart(key.get());
    ASSERT_TRUE(pub);

    EC_Crypto engine(curve.nid);
    const test::Signing signing = test::GenerateSignature(engine, data, path, kPassword);
    EXPECT_EQ(signing.result, 1);
    EXPECT_EQ(signing.out, Msg(MSG_INFO, "Reading Private Key File... \n") + SignedOutput());
    ASSERT_TRUE(signing.handedOut);
    const std::string &raw = signing.signature;
    ASSERT_EQ(raw.size(), curve.rawSize);
    EXPECT_EQ(VerifyRawOverData(pub.get(), data, raw), 1) << "signature over the data";
    EXPECT_EQ(VerifyRawOverData(pub.get(), changed, raw), 0) << "signature over changed data";
  }
}

// About one signature in 256 has an r (or an s) shorter than the order; its raw
// form must still keep both halves at full size. Every signature is verified
// until a short r and a short s have each been seen.
TEST(EcCryptoSignTest, ShortRAndSArePaddedToTheOrderSize) {
  const std::string data = "padding check";
  std::string digest = test::Sha256(data);
  // prime256v1 is the fast curve; the padding is the same code on every curve.
  const KnownCurve &curve = kKnownCurves[0];
  qkg::PkeyPtr key = EcKey(curve.opensslName);
  ASSERT_TRUE(key);
  EC_Crypto engine(curve.nid);
  const size_t half = curve.rawSize / 2;
  bool shortR = false, shortS = false;
  std::string failure;  // reported once stdout is released
  StdoutCapture out;
  for (int attempt = 0; attempt < 5000 && !(shortR && shortS) && failure.empty(); ++attempt) {
    unsigned char *signature = nullptr;
    size_t length = 0;
    const int result = engine.sign(test::MutableBytes(digest), digest.size(), &signature, &length, key.get());
    qkg::OsslBytesPtr owned(signature);
    if (result != 1 || !signature || length != curve.rawSize) {
      failure = "sign gave " + std::to_string(result) + " with length " + std::to_string(length);
      break;
    }
    const std::string raw(reinterpret_cast<char *>(signature), length);
    if (VerifyRawOverData(key.get(), data, raw) != 1) failure = "does not verify: " + test::Hex(raw);
    shortR = shortR || signature[0] == 0;
    shortS = shortS || signature[half] == 0;
  }
  out.str();
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(shortR) << "no signature with a short r in 5000";
  EXPECT_TRUE(shortS) << "no signature with a short s in 5000";
}

TEST(EcCryptoSignTest, SignRefusesWhatItCannotSign) {
  qkg::PkeyPtr ec = EcKey("prime256v1");
  qkg::PkeyPtr rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}));
  ASSERT_TRUE(ec && rsa);
  qkg::PkeyPtr publicOnly = PublicPart(ec.get());
  ASSERT_TRUE(publicOnly);
  std::string digest = test::Sha256("data");
  const std::string noLength = Msg(MSG_ERROR, "Error: determining signing buffer length fails \n");

  struct Case {
    const char *name;
    EVP_PKEY *key;
    unsigned char *digest;
    std::string expectedOut;
  };
  const Case cases[] = {
      {"RSA key", rsa.get(), test::MutableBytes(digest), noLength},
      {"no key", nullptr, test::MutableBytes(digest), noLength},
      {"null digest", ec.get(), nullptr, Msg(MSG_ERROR, "Error: invalid hash pointer \n")},
      {"public key only", publicOnly.get(), test::MutableBytes(digest),
       Msg(MSG_ERROR, "Error: Creating ECDSA signature fails!\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EC_Crypto engine(NID_X9_62_prime256v1);
    test::ExpectSignRefused(engine, c.digest, 32, c.key, c.expectedOut);
  }
}

}  // namespace
