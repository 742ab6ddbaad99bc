// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "private_key.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "test_support.h"

namespace {

using qkg::keycheck::InspectEncryptedPrivateKey;
using qkg::keycheck::OpenPrivateKey;

TEST(KeycheckPrivateKey, ExaminesPbes2WithAesCbcWithoutThePassword) {
  const qkg::PkeyPtr key = test::EcKey("brainpoolP384t1");
  const struct {
    const EVP_CIPHER *cipher;
    int nid;
    const char *name;
  } cases[] = {{EVP_aes_128_cbc(), NID_aes_128_cbc, "AES-128-CBC"},
               {EVP_aes_256_cbc(), NID_aes_256_cbc, "AES-256-CBC"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pem = test::EncryptedPem(key.get(), c.cipher, "a password");
    const auto content = InspectEncryptedPrivateKey(pem);
    EXPECT_TRUE(content.ok()) << content.problem;
    EXPECT_EQ(content.cipherNid, c.nid);
    EXPECT_EQ(content.cipherName, c.name);
    // The function and count expected here are OpenSSL's defaults for PBES2, so a change of those
    // defaults would show up in these two lines.
    EXPECT_EQ(content.prfName, "hmacWithSHA256");
    EXPECT_EQ(content.iterations, PKCS5_DEFAULT_ITER);
    EXPECT_EQ(content.der, test::Der(pem));
  }
}

TEST(KeycheckPrivateKey, SaysWhyAFileIsNotSuchAnEncryptedKey) {
  const qkg::PkeyPtr key = test::EcKey("prime256v1");
  const std::string good = test::EncryptedPem(key.get(), EVP_aes_256_cbc(), "pw");
  const qkg::BioPtr legacy(BIO_new(BIO_s_mem())), pbes1(BIO_new(BIO_s_mem()));
  // This writes the old PEM form, whose label is that of a plain EC key and whose encryption shows
  // only in its header lines.
  PEM_write_bio_PrivateKey_traditional(legacy.get(), key.get(), EVP_aes_256_cbc(),
                                       reinterpret_cast<const unsigned char *>("pw"), 2, nullptr, nullptr);
  // PBES1 output carries the ENCRYPTED PRIVATE KEY label too, so it gets past the label check and
  // is refused by its algorithm alone.
  PEM_write_bio_PKCS8PrivateKey_nid(pbes1.get(), key.get(), NID_pbe_WithSHA1And3_Key_TripleDES_CBC, "pw", 2,
                                    nullptr, nullptr);
  const std::string der = test::Der(good);
  // The damaged cases stop at different layers: half of the PEM text has no END line, DER short of
  // 16 bytes breaks its outer length inside a complete PEM block, and the added "x" decodes but
  // leaves one byte unread.
  const struct {
    const char *name;
    std::string text;
    std::string problem;
  } cases[] = {
      {"unencrypted", test::PrivatePem(key.get()), "holds an unencrypted private key"},
      {"legacy encryption", test::Drain(legacy.get()),
       "holds a private key in the legacy encrypted PEM form, not PKCS#8"},
      {"PBES1", test::Drain(pbes1.get()),
       "is encrypted with the scheme pbeWithSHA1And3-KeyTripleDES-CBC, not PBES2"},
      {"not AES", test::EncryptedPem(key.get(), EVP_des_ede3_cbc(), "pw"),
       "is encrypted with des-ede3-cbc, not AES-128-CBC or AES-256-CBC"},
      {"a public key", test::PublicPem(key.get()),
       "holds a PEM block labelled PUBLIC KEY, not ENCRYPTED PRIVATE KEY"},
      {"truncated PEM", good.substr(0, good.size() / 2),
       "holds no complete PEM block (truncated or damaged)"},
      {"truncated DER", test::Pem("ENCRYPTED PRIVATE KEY", der.substr(0, der.size() - 16)),
       "holds no readable EncryptedPrivateKeyInfo (damaged)"},
      {"bytes after the DER", test::Pem("ENCRYPTED PRIVATE KEY", der + "x"),
       "holds no readable EncryptedPrivateKeyInfo (damaged)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InspectEncryptedPrivateKey(c.text).problem, c.problem);
  }
}

TEST(KeycheckPrivateKey, OpensWithItsPasswordOnlyAndGivesItsPublicKey) {
  for (const test::KnownCurve &known : test::kKnownCurves) {
    const char *curve = known.opensslName;
    SCOPED_TRACE(curve);
    const qkg::PkeyPtr key = test::EcKey(curve);
    // The DER comes from the inspection, as it does for a real caller, so the test also covers the
    // handover between the two functions.
    const std::string der =
        InspectEncryptedPrivateKey(test::EncryptedPem(key.get(), EVP_aes_128_cbc(), "right one")).der;
    const auto opened = OpenPrivateKey(der, "right one", 9);
    EXPECT_TRUE(opened.ok()) << opened.problem;
    // Must stop the test on failure, since the next line dereferences the pointer.
    ASSERT_NE(opened.curve, nullptr);
    EXPECT_EQ(opened.curve->nid, known.nid);
    EXPECT_EQ(opened.xy, test::RawXY(key.get()));

    // Same length as the right password and different only in its last byte, so all nine bytes
    // have to count.
    const auto wrong = OpenPrivateKey(der, "right onf", 9);
    // A wrong password can pass the CBC padding check by chance, about once in 256 tries. The
    // decrypted bytes must then still parse as a private key, which keeps the expected result
    // steady.
    EXPECT_TRUE(wrong.notOpened);
    EXPECT_EQ(wrong.problem, "does not open with its password (a wrong password, or a damaged key)");
    EXPECT_TRUE(wrong.xy.empty());
  }
}

TEST(KeycheckPrivateKey, AKeyOfAnotherKindOpensButIsRefused) {
  const qkg::PkeyPtr r1 = test::EcKey("brainpoolP256r1");
  const qkg::PkeyPtr rsa(EVP_RSA_gen(1024));
  // The DER goes straight to OpenPrivateKey. The curve and the key type lie inside the encrypted
  // part, so inspection could not refuse these keys.
  const auto onR1 = OpenPrivateKey(test::Der(test::EncryptedPem(r1.get(), EVP_aes_256_cbc(), "pw")), "pw", 2);
  // The password did work; callers rely on this flag to tell a refused key from one that stayed
  // shut.
  EXPECT_FALSE(onR1.notOpened);
  EXPECT_EQ(onR1.problem, "holds a private key on brainpoolP256r1, none of the four curves");
  const auto ofRsa =
      OpenPrivateKey(test::Der(test::EncryptedPem(rsa.get(), EVP_aes_256_cbc(), "pw")), "pw", 2);
  EXPECT_EQ(ofRsa.problem, "holds a private key of type rsaEncryption, not an elliptic-curve key");
}

}  // namespace

namespace {

// A key encrypted with 65536 PBKDF2 iterations (a three-byte INTEGER),
// whose count is then rewritten in place to iterations (at most 0xFFFFFF):
// only what Inspect reads changes, so nothing is spent on PBKDF2 here.
std::string KeyAskingFor(unsigned iterations) {
  const qkg::PkeyPtr key = test::EcKey("prime256v1");
  PKCS8_PRIV_KEY_INFO *info = EVP_PKEY2PKCS8(key.get());
  // -1 together with a cipher selects PBES2, and a null salt lets the library draw a random one.
  // 65536 is 0x010000, the smallest count that takes three bytes with a first byte of 0x01.
  X509_SIG *sig = PKCS8_encrypt(-1, EVP_aes_256_cbc(), "pw", 2, nullptr, 0, 65536, info);
  PKCS8_PRIV_KEY_INFO_free(info);
  unsigned char *der = nullptr;
  const int length = i2d_X509_SIG(sig, &der);
  X509_SIG_free(sig);
  std::string bytes(reinterpret_cast<char *>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  // The length is given because the bytes contain NULs: built from the bare literal, the string
  // would end after 02 03 01. The five bytes are the INTEGER tag, its length 3 and the count.
  const std::string count("\x02\x03\x01\x00\x00", 5);
  const size_t at = bytes.find(count);
  // An empty text holds no PEM block, so a pattern that is not found makes the tests fail instead
  // of checking the old count.
  if (at == std::string::npos) return {};
  // Three bytes replace three bytes, so the enclosing DER lengths stay right. For 1000000, which
  // is 0x0F4240, they become 0F 42 40.
  bytes[at + 2] = static_cast<char>((iterations >> 16) & 0xFF);
  bytes[at + 3] = static_cast<char>((iterations >> 8) & 0xFF);
  bytes[at + 4] = static_cast<char>(iterations & 0xFF);
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio(bio.get(), "ENCRYPTED PRIVATE KEY", "", reinterpret_cast<const unsigned char *>(bytes.data()),
                static_cast<long>(bytes.size()));
  return test::Drain(bio.get());
}

TEST(KeycheckPrivateKey, AKeyThatAsksForTooMuchWorkIsNotToBeOpened) {
  // The limit itself is still accepted; one more is the first count refused. The two keys' counts
  // differ only in their last byte, 40 against 41.
  const auto bound = InspectEncryptedPrivateKey(KeyAskingFor(1000000));
  EXPECT_TRUE(bound.ok()) << bound.problem;
  EXPECT_EQ(bound.iterations, 1000000);
  const auto over = InspectEncryptedPrivateKey(KeyAskingFor(1000001));
  EXPECT_EQ(over.problem,
            "asks for 1000001 PBKDF2 iterations, more than the 1000000 a key is opened with (the generator "
            "writes 2048); it is not opened");
  EXPECT_TRUE(over.der.empty());  // nothing to open
}

}  // namespace
