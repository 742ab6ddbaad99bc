// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "ec_point.h"

#include <string>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace {

// Iterating as unsigned char keeps bytes from 0x80 up positive, so c >> 4 stays within the 16
// digits: 0x86 gives "86".
std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// X||Y and r||s of a key and a signature the library made on its own.
struct Made {
  std::string xy, signature;
};

// Signs without the code under test and turns the library's DER signature into raw r||s. If no key
// can be made, the empty result fails the size check in the caller.
Made SignWithLibrary(const qkg::Curve &curve, const unsigned char *digest, size_t size) {
  Made made;
  qkg::PkeyPtr key(EVP_EC_gen(curve.libraryName));
  if (!key) return made;
  unsigned char point[200];
  size_t pointSize = 0;
  EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &pointSize);
  // Drops the leading byte that marks an uncompressed point: 65 bytes become the 64 of X||Y on a
  // 256-bit curve.
  made.xy.assign(reinterpret_cast<char *>(point) + 1, pointSize - 1);
  qkg::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  unsigned char der[200];
  size_t derSize = sizeof der;
  EVP_PKEY_sign_init(ctx.get());
  EVP_PKEY_sign(ctx.get(), der, &derSize, digest, size);
  const unsigned char *p = der;
  qkg::EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derSize)));
  std::string rs(2 * curve.coordinateSize, '\0');
  // BIGNUMs carry no leading zeros, so each half is padded to the coordinate size; otherwise a
  // short r would shift s.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), reinterpret_cast<unsigned char *>(&rs[0]),
               static_cast<int>(curve.coordinateSize));
  BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), reinterpret_cast<unsigned char *>(&rs[curve.coordinateSize]),
               static_cast<int>(curve.coordinateSize));
  made.signature = rs;
  return made;
}

TEST(EcPoint, CurveOidsAreTheKnownOnes) {
  // In the order of kCurves, since the loop matches the two by index.
  const char *expected[] = {"06082a8648ce3d030107", "06092b2403030208010108", "06052b81040022",
                            "06092b240303020801010c"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(qkg::kCurves[i].name);
    EXPECT_EQ(Hex(qkg::CurveOidDer(qkg::kCurves[i])), expected[i]);
    // Compares addresses: the lookup must return the table's own entry, not an equal copy.
    EXPECT_EQ(qkg::CurveByOidDer(qkg::CurveOidDer(qkg::kCurves[i])), &qkg::kCurves[i]);
  }
  // A well-formed identifier that is not in the table gives null.
  EXPECT_EQ(qkg::CurveByOidDer("\x06\x03\x2b\x65\x70"), nullptr);
}

TEST(EcPoint, ASignatureVerifiesOnlyWithItsKeyAndDigest) {
  const unsigned char digest[32] = {1, 2, 3};
  for (const qkg::Curve &curve : qkg::kCurves) {
    SCOPED_TRACE(curve.name);
    const Made made = SignWithLibrary(curve, digest, sizeof digest);
    ASSERT_EQ(made.xy.size(), 2 * curve.coordinateSize);
    const auto *sig = reinterpret_cast<const unsigned char *>(made.signature.data());
    EXPECT_TRUE(qkg::VerifyRawEcdsa(curve, made.xy, digest, sizeof digest, sig, made.signature.size()));
    // Differs from digest in the third byte alone.
    unsigned char other[32] = {1, 2, 4};
    EXPECT_FALSE(qkg::VerifyRawEcdsa(curve, made.xy, other, sizeof other, sig, made.signature.size()));
    std::string flipped = made.signature;
    // Byte 3 lies in r, so the signature keeps its size and gets past the length check to the real
    // verification.
    flipped[3] = static_cast<char>(flipped[3] ^ 1);
    EXPECT_FALSE(qkg::VerifyRawEcdsa(curve, made.xy, digest, sizeof digest,
                                     reinterpret_cast<const unsigned char *>(flipped.data()),
                                     flipped.size()));
    std::string offCurve = made.xy;
    // Changes the lowest bit of Y, which takes the point off the curve.
    offCurve.back() = static_cast<char>(offCurve.back() ^ 1);
    EXPECT_EQ(qkg::PublicKeyFromPoint(curve, offCurve), nullptr);
    // The PEM file is byte for byte the library's own encoding of the key.
    qkg::PkeyPtr key = qkg::PublicKeyFromPoint(curve, made.xy);
    ASSERT_NE(key, nullptr);
    std::string pem;
    ASSERT_TRUE(qkg::PublicKeyPem(curve, made.xy, &pem));
    qkg::BioPtr bio(BIO_new(BIO_s_mem()));
    // The reference text comes from the library's encoder, which PublicKeyPem does not use, so a
    // wrong head in the curve table would show up here.
    ASSERT_EQ(PEM_write_bio_PUBKEY(bio.get(), key.get()), 1);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    EXPECT_EQ(pem, std::string(data, static_cast<size_t>(size)));
  }
}

}  // namespace
