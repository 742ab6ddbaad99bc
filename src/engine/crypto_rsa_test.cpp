// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// The base engine's RSA operations and the flows over the virtual ones.
// Signatures are checked with verifiers set up here, keys read back with the
// library's own readers.
#include <openssl/core_names.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/rsa.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto.h"
#include "ossl_ptr.h"
#include "test_support.h"

namespace {

using test::Bytes;
using test::EcKey;
using test::Msg;
using test::PublicPart;
using test::StdoutCapture;

const char kPassword[] = "rsa flow passphrase";

// Takes the length, because a signature may contain zero bytes.
std::string Text(const unsigned char *data, size_t length) {
  return std::string(reinterpret_cast<const char *>(data), length);
}

// 1024 bits keep generation fast where the key size does not matter. The size is a size_t because
// EVP_PKEY_Q_keygen reads it as one from its variable arguments; a plain int would be the wrong
// type.
qkg::PkeyPtr SmallRsaKey() { return qkg::PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024})); }

// RSASSA-PKCS1-v1_5 with a SHA-256 DigestInfo over data: 1 valid, 0 not.
int VerifyRsaOverData(EVP_PKEY *key, const std::string &data, const std::string &signature) {
  qkg::MdCtxPtr ctx(EVP_MD_CTX_new());
  // pctx belongs to ctx and is released with it.
  EVP_PKEY_CTX *pctx = nullptr;
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
    return -1;
  // The verdict comes from this call. The -1 above means that the verifier could not be set up, so
  // a test that expects 0 does not pass by mistake.
  return EVP_DigestVerify(ctx.get(), Bytes(signature), signature.size(), Bytes(data), data.size());
}

// The same check over a digest computed beforehand.
int VerifyRsaOverDigest(EVP_PKEY *key, const std::string &digest, const std::string &signature) {
  qkg::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  // Nothing is hashed here: the caller's digest is used as it is, and naming SHA-256 makes the
  // library expect it inside a DigestInfo.
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1)
    return -1;
  return EVP_PKEY_verify(ctx.get(), Bytes(signature), signature.size(), Bytes(digest), digest.size());
}

qkg::BnPtr BnParam(EVP_PKEY *key, const char *name) {
  BIGNUM *bn = nullptr;
  // Null for a key without the parameter; otherwise the library allocates the number and the
  // result owns it.
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return nullptr;
  return qkg::BnPtr(bn);
}

// What the hash step prints on the base engine: the refusal of GetPubKeyBin, then the line that
// GetHashPubKey sends straight to stdout, then the error of the saving step. The middle one has no
// Msg around it because it is uncoloured.
std::string HashStepFailure() {
  return Msg(MSG_ERROR, "Not supported operation\n") + "Error: converting public Key to DER Format fails \n" +
         Msg(MSG_ERROR, "Error: calculating PubKey hash fails\n");
}

// Knows the two supported ciphers only: a value other than AES_128_CBC gives the AES-256 line.
std::string CipherLine(CIHERTYPE cipher) {
  return Msg(MSG_INFO, cipher == AES_128_CBC
                           ? "AES_128_cbc algorithm is selected for private key encription\n"
                           : "AES_256_cbc algorithm is selected for private key encription\n");
}

// The only RSA-4096 generation of the suite (it takes seconds): the base flow
// makes the key pair, and the signing checks reuse its files.
TEST(CryptoRsaTest, GenerateKeysWritesRsa4096FilesAndSignsWithThem) {
  test::TempDir dir;
  const std::string privatePath = dir / "rsaPrivate.pem";
  const std::string publicPath = dir / "rsaPublic.pem";
  const std::string hashPath = dir / "rsaHash.bin";
  Crypto generator;
  StdoutCapture keysCapture;
  const int keysResult = generator.GenerateKeys(Bytes(privatePath), Bytes(publicPath), Bytes(hashPath),
                                                Bytes(kPassword), AES_256_CBC);
  const std::string keysOut = keysCapture.str();

  // The flow: key check passed, both PEM files, the base hash step refusing.
  EXPECT_EQ(keysResult, 1);
  // The whole output is compared, so a step that is missing, repeated or out of order fails the
  // test, and so does an extra line.
  EXPECT_EQ(keysOut, CipherLine(AES_256_CBC) + Msg(MSG_ERROR, "Generating RSA private key... \n") +
                         Msg(MSG_INFO, "RSA key ok \n") + Msg(MSG_INFO, "Saving RSA private key...\n") +
                         Msg(MSG_INFO, "Private key PEM file created\n") +
                         Msg(MSG_INFO, "Public key PEM file created\n") + HashStepFailure() +
                         Msg(MSG_INFO, "Key generation done\n"));
  EXPECT_FALSE(test::Exists(hashPath)) << "the base engine has no raw public key to hash";
  // The owner may only read the private key file; the public one is readable for everyone and
  // writable for nobody.
  EXPECT_EQ(test::Mode(privatePath), 0400);
  EXPECT_EQ(test::Mode(publicPath), 0444);
  // Looks at the cipher recorded in the file, whereas the output above only shows which one was
  // announced.
  EXPECT_EQ(test::Pbes2CipherNid(privatePath), NID_aes_256_cbc);

  const qkg::PkeyPtr key = test::LoadEncryptedPrivateKey(privatePath, kPassword);
  const qkg::PkeyPtr pub = test::LoadPublicKey(publicPath);
  ASSERT_TRUE(key) << "private key not readable with its password";
  ASSERT_TRUE(pub) << "public key not readable";
  // A wrong password must fail, or the read above would not show that the password protects the
  // file.
  EXPECT_FALSE(test::LoadEncryptedPrivateKey(privatePath, "another passphrase"));
  EXPECT_TRUE(EVP_PKEY_is_a(key.get(), "RSA"));
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 4096);
  EXPECT_TRUE(test::SamePublicKey(key.get(), pub.get()));
  qkg::BnPtr e = BnParam(key.get(), OSSL_PKEY_PARAM_RSA_E);
  ASSERT_TRUE(e);
  // KeyGen sets no public exponent, so this is the library's default, 65537.
  EXPECT_TRUE(BN_is_word(e.get(), 65537));

  const std::string data = "firmware image to be signed";
  // Differs from data in the last letter only, d against D, which is a single bit.
  const std::string changed = "firmware image to be signeD";

  // The signature flow over the written file: SHA-256 of the data, PKCS#1 v1.5.
  {
    Crypto engine;
    const test::Signing signing = test::GenerateSignature(engine, data, privatePath, kPassword);
    EXPECT_EQ(signing.result, 1);
    EXPECT_EQ(signing.out, Msg(MSG_INFO, "Reading Private Key File... \n") +
                               Msg(MSG_INFO, "signature generated\n") +
                               Msg(MSG_INFO, "signature verification: ") + Msg(MSG_SUCCESS, "SUCCESS \n"));
    ASSERT_TRUE(signing.handedOut);
    const std::string &sig = signing.signature;
    // An RSA signature is as long as the modulus: 4096 / 8 = 512 bytes.
    ASSERT_EQ(sig.size(), 512u);
    EXPECT_EQ(VerifyRsaOverData(pub.get(), data, sig), 1) << "flow signature";
    EXPECT_EQ(VerifyRsaOverData(pub.get(), changed, sig), 0) << "flow signature over changed data";
  }

  // sign itself, on a digest made here.
  {
    Crypto engine;
    std::string digest = test::Sha256(data);
    std::string changedDigest = digest;
    // Flips one bit and keeps the length at 32, so the verifier has to refuse the value, not the
    // size.
    changedDigest[5] ^= 0x01;
    unsigned char *signature = nullptr;
    size_t signatureLength = 0;
    StdoutCapture capture;
    const int result =
        engine.sign(test::MutableBytes(digest), digest.size(), &signature, &signatureLength, key.get());
    const std::string out = capture.str();
    // Owned before the checks, since a failing ASSERT leaves the function and would lose the
    // buffer.
    qkg::OsslBytesPtr owned(signature);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, Msg(MSG_INFO, "signature generated\n") + Msg(MSG_INFO, "signature verification: ") +
                       Msg(MSG_SUCCESS, "SUCCESS \n"));
    ASSERT_TRUE(signature);
    ASSERT_EQ(signatureLength, 512u);
    const std::string sig = Text(signature, signatureLength);
    EXPECT_EQ(VerifyRsaOverDigest(pub.get(), digest, sig), 1) << "digest signature";
    EXPECT_EQ(VerifyRsaOverDigest(pub.get(), changedDigest, sig), 0) << "digest signature, changed digest";
    // Ties the two paths together: a signature made from a ready digest must also pass a verifier
    // that hashes the data itself.
    EXPECT_EQ(VerifyRsaOverData(pub.get(), data, sig), 1)
        << "digest signature carries the SHA-256 DigestInfo";
  }
}

// The base flow's branches with a preset key in place of a slow RSA-4096 one.
class PresetKeyCrypto : public Crypto {
 public:
  // Result and key are set separately, so that 0 without a key and -1 with one can both be played,
  // as the real KeyGen can return them.
  PresetKeyCrypto(int result, bool handsOutKey) : result_(result), handsOutKey_(handsOutKey) {}
  int KeyGen(EVP_PKEY **key) override {
    // Makes a new key for each call, because GenerateKeys takes ownership and frees it.
    if (handsOutKey_) *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024});
    return result_;
  }

 private:
  int result_;
  bool handsOutKey_;
};

TEST(CryptoRsaTest, GenerateKeysReportsEachStep) {
  const std::string generating = Msg(MSG_ERROR, "Generating RSA private key... \n");
  const std::string saving = Msg(MSG_INFO, "Saving RSA private key...\n");
  const std::string privateDone = Msg(MSG_INFO, "Private key PEM file created\n");
  const std::string publicDone = Msg(MSG_INFO, "Public key PEM file created\n");
  const std::string keyGenFailed = Msg(MSG_ERROR, "Error: fail occured while generating RSA private key\n");

  struct Case {
    const char *name;
    int cipher;
    int keyGenResult;
    bool keyGenHandsOutKey;
    bool privateInMissingFolder;
    bool publicInMissingFolder;
    std::string expectedOut;
    int expectedResult;
    // Kept apart from publicWritten because the private key is saved first: its file can exist
    // although the flow failed.
    bool privateWritten;
    bool publicWritten;
  };
  // Each expected text of a failing case ends at the step that fails. With the public key's folder
  // missing, the private key is already saved, so the result is -1 while privateWritten is true.
  // The two folder cases also tell the writers apart: one message says "Key File", the other "key
  // file".
  const Case cases[] = {
      {"aes128", AES_128_CBC, 1, true, false, false,
       CipherLine(AES_128_CBC) + generating + saving + privateDone + publicDone + HashStepFailure() +
           Msg(MSG_INFO, "Key generation done\n"),
       1, true, true},
      {"aes256", AES_256_CBC, 1, true, false, false,
       CipherLine(AES_256_CBC) + generating + saving + privateDone + publicDone + HashStepFailure() +
           Msg(MSG_INFO, "Key generation done\n"),
       1, true, true},
      {"cipher 2", 2, 1, true, false, false,
       Msg(MSG_INFO, "Unsupported algorithm selected for private key encription\n"), -1, false, false},
      {"cipher -1", -1, 1, true, false, false,
       Msg(MSG_INFO, "Unsupported algorithm selected for private key encription\n"), -1, false, false},
      {"key not generated", AES_256_CBC, 0, false, false, false,
       CipherLine(AES_256_CBC) + generating + keyGenFailed, -1, false, false},
      {"key check failed", AES_256_CBC, -1, true, false, false,
       CipherLine(AES_256_CBC) + generating + keyGenFailed, -1, false, false},
      {"private key folder missing", AES_256_CBC, 1, true, true, false,
       CipherLine(AES_256_CBC) + generating + saving + Msg(MSG_ERROR, "Error: creating Key File fails\n") +
           Msg(MSG_ERROR, "Error: creating PEM file fails\n"),
       -1, false, false},
      {"public key folder missing", AES_256_CBC, 1, true, false, true,
       CipherLine(AES_256_CBC) + generating + saving + privateDone +
           Msg(MSG_ERROR, "Error: creating key file fails\n") +
           Msg(MSG_ERROR, "Error: creating Pubkey.pem fails\n"),
       -1, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no file of an earlier case can be taken for this one's.
    test::TempDir dir;
    const std::string privatePath =
        c.privateInMissingFolder ? dir / "missing/private.pem" : dir / "private.pem";
    const std::string publicPath = c.publicInMissingFolder ? dir / "missing/public.pem" : dir / "public.pem";
    // Lies in the folder that exists, so where the flow succeeds the file is absent because the
    // hash step refused, not because of its path.
    const std::string hashPath = dir / "hash.bin";
    PresetKeyCrypto engine(c.keyGenResult, c.keyGenHandsOutKey);
    StdoutCapture capture;
    const int result = engine.GenerateKeys(Bytes(privatePath), Bytes(publicPath), Bytes(hashPath),
                                           Bytes(kPassword), static_cast<CIHERTYPE>(c.cipher));
    const std::string out = capture.str();
    EXPECT_EQ(result, c.expectedResult);
    EXPECT_EQ(out, c.expectedOut);
    EXPECT_EQ(test::Exists(privatePath), c.privateWritten);
    EXPECT_EQ(test::Exists(publicPath), c.publicWritten);
    EXPECT_FALSE(test::Exists(hashPath));
    if (c.privateWritten) {
      const qkg::PkeyPtr key = test::LoadEncryptedPrivateKey(privatePath, kPassword);
      EXPECT_TRUE(key) << "private key not readable with its password";
      EXPECT_EQ(test::Pbes2CipherNid(privatePath),
                c.cipher == AES_128_CBC ? NID_aes_128_cbc : NID_aes_256_cbc);
    }
  }
}

// Each case gets past the steps of sign that come before its own. Without a key no context is
// made; the EC key gets through the signing start and fails at the RSA padding; the null digest
// survives the size query; the 20-byte digest is refused only by the signing call, which wants the
// 32 bytes of SHA-256.
TEST(CryptoRsaTest, SignRefusesWhatItCannotSign) {
  qkg::PkeyPtr rsa = SmallRsaKey();
  qkg::PkeyPtr ec = EcKey("prime256v1");
  ASSERT_TRUE(rsa && ec);
  std::string digest = test::Sha256("data");

  struct Case {
    const char *name;
    EVP_PKEY *key;
    unsigned char *digest;
    size_t digestLength;
    std::string expectedOut;
  };
  const Case cases[] = {
      {"no key", nullptr, test::MutableBytes(digest), 32,
       Msg(MSG_ERROR, "Error: creating signing context fails\n")},
      {"EC key", ec.get(), test::MutableBytes(digest), 32, Msg(MSG_ERROR, "Error: RSA padding fails\n")},
      {"null digest", rsa.get(), nullptr, 32, Msg(MSG_ERROR, "Error: unvalid hash pointer \n")},
      {"digest not of SHA-256 length", rsa.get(), test::MutableBytes(digest), 20,
       Msg(MSG_ERROR, "Error: creating signature fails\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Crypto engine;
    test::ExpectSignRefused(engine, c.digest, c.digestLength, c.key, c.expectedOut);
  }
}

// A sign that signs but fails its own check, as a broken key would.
class UncheckedSignCrypto : public Crypto {
 public:
  // The buffer comes from OPENSSL_malloc because the caller releases a signature with
  // OPENSSL_free. Digest and key are ignored, so a key of another type than RSA serves as well.
  int sign(unsigned char *, size_t, unsigned char **signature, size_t *signatureLength, EVP_PKEY *) override {
    *signature = static_cast<unsigned char *>(OPENSSL_malloc(4));
    *signatureLength = 4;
    // The result for a signature that was made but not verified.
    return 0;
  }
};

TEST(CryptoRsaTest, GenerateSignatureReportsUnusableKeysAndFailedSigning) {
  test::TempDir dir;
  const std::string keyPath = dir / "ecPrivate.pem";
  const std::string missingPath = dir / "missing.pem";
  // An EC key is quick to make and is enough here: the first two cases fail before signing, and
  // the sign of the third ignores its key.
  const qkg::PkeyPtr key = EcKey("prime256v1");
  ASSERT_TRUE(key);
  // Written without the engine's SaveEncPrvKey, so that only the reading side is under test.
  test::WriteFile(keyPath, test::EncryptedPem(key.get(), EVP_aes_256_cbc(), kPassword));
  const std::string reading = Msg(MSG_INFO, "Reading Private Key File... \n");
  const std::string readFailed = Msg(MSG_ERROR, "Error: reading private key file fails\n");

  Crypto plain;
  UncheckedSignCrypto unchecked;
  struct Case {
    const char *name;
    // A pointer to the base type: GenerateSignature itself is not virtual and reaches the replaced
    // sign through its virtual call.
    Crypto *engine;
    std::string path;
    const char *password;
    std::string expectedOut;
    bool signatureHandedOut;
  };
  // The missing file's path and its line end come as messages of their own, hence the separate Msg
  // calls. In both reading failures the flow adds its own line after the reader's.
  const Case cases[] = {
      {"wrong password", &plain, keyPath, "not the passphrase",
       reading + Msg(MSG_ERROR, "Error: reading encrypted private key file fails\n") + readFailed, false},
      {"missing file", &plain, missingPath, kPassword,
       reading + Msg(MSG_ERROR, "Error: Reading Device file fails: ") + Msg(MSG_ERROR, missingPath) +
           Msg(MSG_ERROR, "\n") + readFailed,
       false},
      {"self-check failed", &unchecked, keyPath, kPassword,
       reading + Msg(MSG_ERROR, "Error: signing fails \n"), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const test::Signing signing = test::GenerateSignature(*c.engine, "payload", c.path, c.password);
    // Holds for the last case too, where sign itself returned 0: the flow turns everything but 1
    // into -1.
    EXPECT_EQ(signing.result, -1);
    EXPECT_EQ(signing.out, c.expectedOut);
    EXPECT_EQ(signing.handedOut, c.signatureHandedOut) << "the signature stays with the caller";
  }
}

// getline drops the line ends, so a text gives the same lines with or without a final newline; a
// test that cares has to check the last character itself.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The number after "<label> = 0x", which must be upper-case hexadecimal.
qkg::BnPtr PrintedNumber(const std::string &line, const std::string &label) {
  const std::string lead = label + " = 0x";
  if (line.compare(0, lead.size(), lead) != 0) return nullptr;
  const std::string hex = line.substr(lead.size());
  // Lower-case digits have to be refused here, because BN_hex2bn would accept them.
  if (hex.empty() || hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) return nullptr;
  BIGNUM *bn = nullptr;
  // BN_hex2bn returns how many digits it took, so fewer than all of them, or 0 on failure, is
  // rejected. bn may already hold a number by then, which is why it is freed.
  if (BN_hex2bn(&bn, hex.c_str()) != static_cast<int>(hex.size())) {
    BN_free(bn);
    return nullptr;
  }
  return qkg::BnPtr(bn);
}

// RSA-PSS keys, with or without restrictions on their parameters, are RSA
// keys to EVP_PKEY_get1_RSA as well.
qkg::PkeyPtr SmallRsaPssKey(bool restricted) {
  qkg::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr));
  EVP_PKEY *key = nullptr;
  // The digest restriction is set only when asked for: with restricted false, the && skips that
  // call and the key is made without limits on its parameters.
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 1024) <= 0 ||
      (restricted && EVP_PKEY_CTX_set_rsa_pss_keygen_md(ctx.get(), EVP_sha256()) <= 0) ||
      EVP_PKEY_keygen(ctx.get(), &key) <= 0)
    return nullptr;
  return qkg::PkeyPtr(key);
}

// The key's own numbers as the library exports them, by the printed label.
std::vector<std::pair<std::string, qkg::BnPtr>> ExportedNumbers(EVP_PKEY *key) {
  OSSL_PARAM *exported = nullptr;
  // A failed export gives an empty list, which the size check in the test catches.
  if (EVP_PKEY_todata(key, EVP_PKEY_KEYPAIR, &exported) != 1) return {};
  // In the order in which DisplayRSAKeyParams prints, so entry i belongs to printed line i.
  const std::pair<const char *, const char *> kNames[] = {
      {"p", OSSL_PKEY_PARAM_RSA_FACTOR1}, {"q", OSSL_PKEY_PARAM_RSA_FACTOR2}, {"n", OSSL_PKEY_PARAM_RSA_N},
      {"e", OSSL_PKEY_PARAM_RSA_E},       {"d", OSSL_PKEY_PARAM_RSA_D},
  };
  std::vector<std::pair<std::string, qkg::BnPtr>> numbers;
  for (const auto &name : kNames) {
    BIGNUM *bn = nullptr;
    const OSSL_PARAM *p = OSSL_PARAM_locate_const(exported, name.second);
    // OSSL_PARAM_get_BN allocates the number. One that the key lacks still gets its entry, with
    // null, so a public key gives five entries as well.
    if (p) OSSL_PARAM_get_BN(p, &bn);
    numbers.emplace_back(name.first, qkg::BnPtr(bn));
  }
  // The numbers in the list are copies, so they outlive the exported block.
  OSSL_PARAM_free(exported);
  return numbers;
}

TEST(CryptoRsaTest, DisplayRSAKeyParamsPrintsTheKeyNumbers) {
  qkg::PkeyPtr rsa = SmallRsaKey();
  qkg::PkeyPtr pss = SmallRsaPssKey(false);
  qkg::PkeyPtr restrictedPss = SmallRsaPssKey(true);
  ASSERT_TRUE(rsa && pss && restrictedPss);
  // Makes sure that the RSA-PSS half of the type test in DisplayRSAKeyParams is really used; a key
  // with the plain RSA id would pass without it.
  ASSERT_EQ(EVP_PKEY_get_id(pss.get()), EVP_PKEY_RSA_PSS);
  qkg::PkeyPtr rsaPublic = PublicPart(rsa.get());
  qkg::PkeyPtr pssPublic = PublicPart(pss.get());
  const struct {
    const char *name;
    EVP_PKEY *key;
    bool isPrivate;
  } kCases[] = {
      {"RSA", rsa.get(), true},
      {"RSA public part", rsaPublic.get(), false},
      {"RSA-PSS", pss.get(), true},
      {"RSA-PSS public part", pssPublic.get(), false},
      {"RSA-PSS restricted to SHA-256", restrictedPss.get(), true},
  };
  Crypto engine;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.key);
    const auto numbers = ExportedNumbers(c.key);
    ASSERT_EQ(numbers.size(), 5u);
    StdoutCapture capture;
    engine.DisplayRSAKeyParams(c.key);
    const std::string out = capture.str();
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 5u) << out;
    // Checked on the raw text, because Lines does not show whether the last line was ended.
    EXPECT_EQ(out.back(), '\n');
    for (size_t i = 0; i < 5; ++i) {
      const std::string &label = numbers[i].first;
      SCOPED_TRACE(label);
      // n and e belong to both halves of a key; p, q and d only to the private one.
      const bool present = label == "n" || label == "e" || c.isPrivate;
      // Checks the reference first, so that NULL is expected only where the library exports no
      // number either.
      ASSERT_EQ(numbers[i].second != nullptr, present) << "the key's own numbers";
      if (!present) {
        EXPECT_EQ(lines[i], label + " = NULL");
        continue;
      }
      qkg::BnPtr printed = PrintedNumber(lines[i], label);
      ASSERT_TRUE(printed) << lines[i];
      // Compared as numbers, so leading zeros in the text make no difference here.
      EXPECT_EQ(BN_cmp(printed.get(), numbers[i].second.get()), 0) << lines[i];
    }
    // 65537 is 10001 in hexadecimal, and BN_bn2hex writes whole bytes, so a zero comes first. The
    // comparison by value above would not notice a change in this spelling.
    EXPECT_EQ(lines[3], "e = 0x010001");
    if (c.isPrivate) {
      qkg::BnPtr product(BN_new());
      std::unique_ptr<BN_CTX, qkg::OsslDeleter<BN_CTX, BN_CTX_free>> bnCtx(BN_CTX_new());
      ASSERT_TRUE(product && bnCtx);
      // The export uses the same parameter names as the printing code, so a mix-up of names could
      // pass on both sides. The product ties p and q to n by arithmetic instead.
      ASSERT_EQ(BN_mul(product.get(), numbers[0].second.get(), numbers[1].second.get(), bnCtx.get()), 1);
      EXPECT_EQ(BN_cmp(product.get(), numbers[2].second.get()), 0) << "p * q is n";
    }
  }
  qkg::PkeyPtr ec = EcKey("prime256v1");
  ASSERT_TRUE(ec);
  // The cast gives both entries one type; with a bare nullptr the list's type could not be
  // deduced. The null key is refused through EVP_PKEY_NONE, with the same line as the EC key.
  for (EVP_PKEY *notRsa : {ec.get(), static_cast<EVP_PKEY *>(nullptr)}) {
    SCOPED_TRACE(notRsa ? "EC key" : "no key");
    StdoutCapture out;
    engine.DisplayRSAKeyParams(notRsa);
    EXPECT_EQ(out.str(), "Error: EVP_PKEY_get1_RSA failed\n");
  }
}

}  // namespace
