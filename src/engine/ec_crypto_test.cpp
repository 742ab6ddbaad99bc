// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "ec_crypto.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "ossl_ptr.h"
#include "test_support.h"

namespace {

using test::Bytes;
using test::kKnownCurves;
using test::KnownCurve;
using test::Msg;
using test::StdoutCapture;

// One cipher as seen from both sides: the engine's own enum value, which goes into GenerateKeys,
// and the results expected from it.
struct CipherCase {
  CIHERTYPE cipher;
  // Handed to CheckKeyPair as the cipher expected for the private key file, so the check rests on
  // the library's numbering and not on the engine's enum.
  int nid;
  const char *message;
};

// Tests pick rows by index: RefusedCipherOrCurve pairs kCiphers[1].message with AES_256_CBC, so a
// change of order here breaks its expected text.
const CipherCase kCiphers[] = {
    {AES_128_CBC, NID_aes_128_cbc, "AES_128_cbc algorithm is selected for private key encryption\n"},
    {AES_256_CBC, NID_aes_256_cbc, "AES_256_cbc algorithm is selected for private key encryption\n"},
};

// The full stdout of a successful GenerateKeys, in step order: cipher accepted, curve named, then
// private key, public key and hash written. It is compared as a whole, so one extra, missing or
// reordered line fails the test.
std::string SuccessOutput(const CipherCase &cipher, const KnownCurve &curve) {
  return Msg(MSG_INFO, cipher.message) + Msg(MSG_INFO, curve.generatingLine) +
         Msg(MSG_INFO, "Private key PEM file created \n") + Msg(MSG_INFO, "Public key PEM file created \n") +
         Msg(MSG_INFO, "public key hash file created \n");
}

// Builds the three paths inside dir without creating a file. The strings are plain members, which
// lets FileInAMissingFolder redirect one of them before the run.
struct Packet {
  std::string prv, pub, hash;
  explicit Packet(const test::TempDir &dir)
      : prv(dir / "privateKey.pem"), pub(dir / "publicKey.pem"), hash(dir / "publicKeyhash.bin") {}
};

TEST(SetCurveNID, SelectsTheFourCurvesOnly) {
  struct Case {
    int nid;
    std::string out;
    int result;
  };
  // Four accepted rows come from the shared curve table, then three refused ones. Message and
  // result are stored together, so a refusal must both print the error and return -1.
  std::vector<Case> cases;
  for (const KnownCurve &c : kKnownCurves) cases.push_back({c.nid, Msg(MSG_INFO, c.selectedLine), 1});
  cases.push_back({NID_secp521r1, Msg(MSG_ERROR, "Unsupported curve NID!\n"), -1});
  cases.push_back({0, Msg(MSG_ERROR, "Unsupported curve NID!\n"), -1});
  // The engine knows the twisted brainpoolP256t1 and not this r1 sibling. The two have the same
  // key size, so a check by size would let this one through.
  cases.push_back({NID_brainpoolP256r1, Msg(MSG_ERROR, "Unsupported curve NID!\n"), -1});
  for (const Case &c : cases) {
    SCOPED_TRACE("NID " + std::to_string(c.nid));
    EC_Crypto engine;
    StdoutCapture out;
    EXPECT_EQ(engine.SetCurveNID(c.nid), c.result);
    EXPECT_EQ(out.str(), c.out);
    // This holds for refused rows too: after SetCurveNID returns -1 the engine still reports the
    // refused NID. The caller has to look at the result, as curveNID() does not tell whether the
    // curve is usable.
    EXPECT_EQ(engine.curveNID(), c.nid);
  }
}

// The files of every curve and cipher, read back with the library's own
// readers and checked against each other and against independent hashes.
TEST(GenerateKeys, FilesOfEveryCurveAndCipher) {
  for (const KnownCurve &curve : kKnownCurves) {
    for (const CipherCase &cipher : kCiphers) {
      SCOPED_TRACE(std::string(curve.opensslName) + " with " + cipher.message);
      test::TempDir dir;
      Packet files(dir);
      EC_Crypto engine(curve.nid);
      {
        // The capture lives in this inner block, so the output is compared before the file checks
        // below run with stdout back in place.
        StdoutCapture out;
        ASSERT_EQ(engine.GenerateKeys(Bytes(files.prv), Bytes(files.pub), Bytes(files.hash),
                                      Bytes("Pa55word!x"), cipher.cipher),
                  1);
        EXPECT_EQ(out.str(), SuccessOutput(cipher, curve));
      }

      // raw is the X||Y key that the rest of this pass is measured against: the hash file,
      // GetPubKeyBin and GetPubKeyBinFromFile must all agree with it.
      const std::string raw =
          test::CheckKeyPair(files.prv, files.pub, "Pa55word!x", curve.opensslName, cipher.nid);
      // The file's DER is the raw point behind a fixed head. On prime256v1 that is 27 + 64 = 91
      // bytes.
      EXPECT_EQ(test::Der(test::ReadFile(files.pub)).size(), curve.derSize);
      ASSERT_EQ(raw.size(), curve.rawSize);
      // The hash is taken over the raw X||Y, not over the DER or the PEM text, and is stored as
      // the 32 binary bytes of SHA-256.
      EXPECT_EQ(test::ReadFile(files.hash), test::Sha256(raw));
      EXPECT_EQ(test::Mode(files.hash), 0644);

      // GetPubKeyBin hands out a buffer that the caller must release, hence the OsslBytesPtr taken
      // right after the call. The path overload and GetPubKeyBinFromFile must give the same bytes.
      unsigned char *fromFile = nullptr;
      size_t length = 0;
      ASSERT_EQ(engine.GetPubKeyBin(Bytes(files.pub), &fromFile, &length), 1);
      qkg::OsslBytesPtr owned(fromFile);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(fromFile), length), raw);
      unsigned char *viaFromFile = nullptr;
      ASSERT_EQ(engine.GetPubKeyBinFromFile(Bytes(files.pub), &viaFromFile, &length), 1);
      qkg::OsslBytesPtr ownedFromFile(viaFromFile);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(viaFromFile), length), raw);
    }
  }
}

// A second run over the read-only files of a first run replaces all three
// silently and leaves them with the same modes.
TEST(GenerateKeys, ReplacesReadOnlyFilesOfAnEarlierRun) {
  const KnownCurve &curve = kKnownCurves[1];
  const CipherCase &cipher = kCiphers[1];
  test::TempDir dir;
  Packet files(dir);
  EC_Crypto engine(curve.nid);
  {
    // The first run's output is captured so that it stays out of the test log; its text is not
    // compared here.
    StdoutCapture first;
    ASSERT_EQ(engine.GenerateKeys(Bytes(files.prv), Bytes(files.pub), Bytes(files.hash), Bytes("first"),
                                  cipher.cipher),
              1);
  }
  const std::string firstPub = test::ReadFile(files.pub);
  // With the write bits gone, an ordinary user can no longer open these files for writing in
  // place, so a plain overwrite by the second run would fail.
  ASSERT_EQ(chmod(files.prv.c_str(), 0400), 0);
  ASSERT_EQ(chmod(files.pub.c_str(), 0444), 0);
  ASSERT_EQ(chmod(files.hash.c_str(), 0444), 0);

  StdoutCapture out;
  ASSERT_EQ(engine.GenerateKeys(Bytes(files.prv), Bytes(files.pub), Bytes(files.hash), Bytes("second"),
                                cipher.cipher),
            1);
  EXPECT_EQ(out.str(), SuccessOutput(cipher, curve));
  // A different public key shows that a new pair was made. CheckKeyPair with the passphrase
  // "second" then ties the private key file to the second run as well.
  EXPECT_NE(test::ReadFile(files.pub), firstPub);
  const std::string raw = test::CheckKeyPair(files.prv, files.pub, "second", curve.opensslName, cipher.nid);
  EXPECT_EQ(test::ReadFile(files.hash), test::Sha256(raw));
  // The hash file was set to 0444 above, so 0644 here means that the replacement does not take
  // over the old file's mode.
  EXPECT_EQ(test::Mode(files.hash), 0644);
}

// The cipher is checked before the curve; neither refusal makes a key or a file.
TEST(GenerateKeys, RefusedCipherOrCurve) {
  // The two refusals differ in form: a refused cipher is reported as MSG_INFO and stands alone,
  // while a refused curve is a MSG_ERROR that follows the line accepting the cipher.
  const std::string refusedCipher =
      Msg(MSG_INFO, "Unsupported algorithm selected for private key encryption\n");
  const std::string refusedCurve =
      Msg(MSG_INFO, kCiphers[1].message) + Msg(MSG_ERROR, "Unsupported curve NID!\n");
  struct Case {
    const char *name;
    int nid;  // -1: default-constructed
    bool viaSetCurve;
    int cipher;
    std::string out;
  };
  // The second row fixes the order of the checks: cipher and curve are both unusable there, and
  // the cipher's message alone is expected.
  const Case kCases[] = {
      {"cipher value 2", NID_X9_62_prime256v1, false, 2, refusedCipher},
      {"cipher value 2 without a curve", -1, false, 2, refusedCipher},
      {"default-constructed engine", -1, false, AES_256_CBC, refusedCurve},
      {"curve 716 refused by SetCurveNID", 716, true, AES_256_CBC, refusedCurve},
      {"curve 716 given to the constructor", 716, false, AES_256_CBC, refusedCurve},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // A negative nid or viaSetCurve gives an engine without a curve. So 716 arrives by two routes:
    // through SetCurveNID, whose -1 is checked below, and straight through the constructor, which
    // has no result to report a refusal.
    EC_Crypto engine = c.nid < 0 || c.viaSetCurve ? EC_Crypto() : EC_Crypto(c.nid);
    if (c.viaSetCurve) {
      StdoutCapture ignored;
      ASSERT_EQ(engine.SetCurveNID(c.nid), -1);
    }
    test::TempDir dir;
    Packet files(dir);
    StdoutCapture out;
    EXPECT_EQ(engine.GenerateKeys(Bytes(files.prv), Bytes(files.pub), Bytes(files.hash), Bytes("pw"),
                                  static_cast<CIHERTYPE>(c.cipher)),
              -1);
    EXPECT_EQ(out.str(), c.out);
    // None of the three files may exist, so the refusal has to come before the first file is
    // opened.
    EXPECT_FALSE(test::Exists(files.prv));
    EXPECT_FALSE(test::Exists(files.pub));
    EXPECT_FALSE(test::Exists(files.hash));
    EVP_PKEY *key = nullptr;
    // KeyGen does not involve the cipher, so it is tried just on the rows whose curve is refused;
    // the first row's prime256v1 is a curve it accepts. Its failure value is 0, unlike the -1 of
    // GenerateKeys, and the key pointer stays null.
    if (c.out == refusedCurve) {
      EXPECT_EQ(engine.KeyGen(&key), 0);
      EXPECT_EQ(key, nullptr);
    }
  }
}

// Each file in turn lies in a missing folder: its writer's message, then the
// step's, and the files of the earlier steps stay.
TEST(GenerateKeys, FileInAMissingFolder) {
  const KnownCurve &curve = kKnownCurves[2];
  const CipherCase &cipher = kCiphers[0];
  const std::string start = Msg(MSG_INFO, cipher.message) + Msg(MSG_INFO, curve.generatingLine);
  struct Case {
    const char *name;
    // Also the number of steps that succeed before the failure, which the last loop of this test
    // relies on.
    int missing;  // 0 private key, 1 public key, 2 hash
  };
  const Case kCases[] = {{"private key", 0}, {"public key", 1}, {"hash", 2}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    Packet files(dir);
    // These point at the members of files, so replacing *paths[c.missing] changes the path that
    // GenerateKeys receives.
    std::string *paths[] = {&files.prv, &files.pub, &files.hash};
    *paths[c.missing] = dir / "missing/file";
    // Built after the path has been replaced, because the hash case prints files.hash within its
    // message.
    std::string expected = start;
    if (c.missing == 0) {
      expected += Msg(MSG_ERROR, "Error: creating Key File fails\n") +
                  Msg(MSG_ERROR, "Error occured while creating PEM file!\n");
    } else {
      expected += Msg(MSG_INFO, "Private key PEM file created \n");
      if (c.missing == 1) {
        expected += Msg(MSG_ERROR, "Error: creating key file fails\n") +
                    Msg(MSG_ERROR, "Error occured while creating public key PEM file!\n");
      } else {
        // The hash writer's error comes out as three separate messages (text, path, line end), and
        // each has its own MSG_ERROR form. Joining them into one Msg call would not give the same
        // expected text.
        expected += Msg(MSG_INFO, "Public key PEM file created \n") +
                    Msg(MSG_ERROR, "Error: Reading Device file fails: ") + Msg(MSG_ERROR, files.hash) +
                    Msg(MSG_ERROR, "\n") +
                    Msg(MSG_ERROR, "Error occured while creating public key hash file!\n");
      }
    }
    EC_Crypto engine(curve.nid);
    StdoutCapture out;
    EXPECT_EQ(engine.GenerateKeys(Bytes(files.prv), Bytes(files.pub), Bytes(files.hash), Bytes("pw"),
                                  cipher.cipher),
              -1);
    EXPECT_EQ(out.str(), expected);
    // The missing folder must not be created on the way to the failure.
    EXPECT_FALSE(test::Exists(dir / "missing"));
    // With missing == 2 this checks indexes 0 and 1, the private and public key; with missing == 0
    // it checks nothing, as no step came before.
    for (int i = 0; i < c.missing; ++i) EXPECT_TRUE(test::Exists(*paths[i])) << *paths[i];
  }
}

// About one key in 128 has a coordinate starting with a zero byte; its raw
// key must keep full length.
TEST(GetPubKeyBin, CoordinatesWithLeadingZeroBytesKeepTheirLength) {
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.opensslName);
    EC_Crypto engine(curve.nid);
    // The offset of Y in the raw key: 32 where the raw key is 64 bytes, 48 where it is 96.
    const size_t coordinate = curve.rawSize / 2;
    qkg::PkeyPtr key;
    std::string expected;
    // At about one hit in 128 keys, 20000 attempts would give some 156 hits, so running out of
    // them points to a fault and not to bad luck.
    for (int attempt = 0; attempt < 20000 && expected.empty(); ++attempt) {
      EVP_PKEY *made = nullptr;
      ASSERT_EQ(engine.KeyGen(&made), 1);
      // Takes ownership of the new key and frees the one from the round before. When the loop ends
      // on a hit, key is the very key that expected was read from.
      key.reset(made);
      const std::string raw = test::RawXY(made);
      ASSERT_EQ(raw.size(), curve.rawSize);
      // A zero at index 0 is a short X, a zero at index coordinate a short Y. An encoder that
      // drops leading zeros would return fewer bytes and shift Y.
      if (raw[0] == '\0' || raw[coordinate] == '\0') expected = raw;
    }
    ASSERT_FALSE(expected.empty()) << "no key with a leading zero byte found";
    unsigned char *raw = nullptr;
    size_t length = 0;
    ASSERT_EQ(engine.GetPubKeyBin(key.get(), &raw, &length), 1);
    qkg::OsslBytesPtr owned(raw);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(raw), length), expected);

    unsigned char digest[512];
    // GetHashPubKey takes the address of a pointer to the caller's buffer. The result is read from
    // digest itself below, so the method must write there and not just hand back another buffer.
    unsigned char *out = digest;
    size_t digestLength = 0;
    ASSERT_EQ(engine.GetHashPubKey(key.get(), &out, &digestLength), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(digest), digestLength), test::Sha256(expected));
  }
}

// The raw key follows the key's own curve, not the engine's.
TEST(GetPubKeyBin, KeyOnAnotherCurveThanTheEngines) {
  // The first two rows cross the sizes: a 64-byte engine with a 96-byte key, and the reverse. In
  // the last both are 64 bytes, so the curve differs but the length does not.
  const struct {
    int engineNid;
    const char *keyCurve;
  } kCases[] = {{NID_X9_62_prime256v1, "brainpoolP384t1"},
                {NID_secp384r1, "brainpoolP256t1"},
                {NID_brainpoolP256t1, "prime256v1"}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.keyCurve);
    const qkg::PkeyPtr key = test::EcKey(c.keyCurve);
    ASSERT_TRUE(key);
    EC_Crypto engine(c.engineNid);
    unsigned char *raw = nullptr;
    size_t length = 0;
    ASSERT_EQ(engine.GetPubKeyBin(key.get(), &raw, &length), 1);
    qkg::OsslBytesPtr owned(raw);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(raw), length), test::RawXY(key.get()));
  }
}

// A key on a curve the engine does not know has no raw key of 64 or 96
// bytes: refused as a key that is not an EC key is, by key and by file.
// Explicit parameters of one of the four are that curve.
TEST(GetPubKeyBin, KeyOnACurveTheEngineDoesNotKnowIsRefused) {
  test::TempDir dir;
  // $0 the folder; keys made by the openssl tool, as an operator's would be.
  const std::string script =
      "set -e; cd \"$0\"\n"
      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:secp224k1 -out k224.pem\n"
      "openssl pkey -in k224.pem -pubout -out secp224k1.pem\n"
      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:secp521r1 -out k521.pem\n"
      "openssl pkey -in k521.pem -pubout -out secp521r1.pem\n"
      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
      "-pkeyopt ec_param_enc:explicit -out kexp.pem\n"
      "openssl pkey -in kexp.pem -pubout -out explicit.pem\n";
  // sh -c takes the argument after the script as $0, which is how the script gets its folder.
  // Because of set -e a failing openssl call ends the script, and the exit code checked below
  // shows it.
  const test::RunResult made = test::RunBinary("/bin/sh", {"-c", script, dir.path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The whole output for an unknown curve, by key and by path alike. By path there is no reading
  // error after it, so the file itself was read and the refusal comes from extracting the key.
  const std::string refused = Msg(MSG_ERROR, "Error: extracting public key fails\n");
  const struct {
    const char *file;
    bool known;  // one of the four curves
  } kCases[] = {{"secp224k1.pem", false}, {"secp521r1.pem", false}, {"explicit.pem", true}};
  for (const KnownCurve &engineCurve : {kKnownCurves[0], kKnownCurves[3]}) {
    EC_Crypto engine(engineCurve.nid);
    for (const auto &c : kCases) {
      SCOPED_TRACE(std::string(c.file) + ", engine " + engineCurve.opensslName);
      const std::string path = dir / c.file;
      const qkg::PkeyPtr key = test::LoadPublicKey(path);
      ASSERT_TRUE(key);
      // Read by the test's own helper for unknown curves as well, but compared just where the
      // engine accepts the key.
      const std::string xy = test::RawXY(key.get());
      for (bool byPath : {false, true}) {
        SCOPED_TRACE(byPath ? "by path" : "by key");
        unsigned char *raw = nullptr;
        size_t length = 0;
        StdoutCapture out;
        const int result = byPath ? engine.GetPubKeyBin(Bytes(path), &raw, &length)
                                  : engine.GetPubKeyBin(key.get(), &raw, &length);
        // On a refusal raw is still null, and owning a null pointer does nothing when it goes out
        // of scope.
        qkg::OsslBytesPtr owned(raw);
        if (c.known) {
          EXPECT_EQ(result, 1);
          EXPECT_EQ(out.str(), "");
          EXPECT_EQ(std::string(reinterpret_cast<char *>(raw), length), xy);
        } else {
          EXPECT_EQ(result, -1);
          EXPECT_EQ(out.str(), refused);
          EXPECT_EQ(raw, nullptr);
        }
      }
      // Its hash, which stands on the raw key, is refused with it.
      unsigned char digest[512];
      unsigned char *into = digest;
      size_t digestLength = 0;
      StdoutCapture out;
      // The refusal must come through as -1 here too, so that no digest of some other encoding is
      // taken for the key's hash.
      EXPECT_EQ(engine.GetHashPubKey(key.get(), &into, &digestLength), c.known ? 1 : -1);
      if (c.known) {
        EXPECT_EQ(std::string(reinterpret_cast<char *>(digest), digestLength), test::Sha256(xy));
      }
    }
  }
}

// Without a known curve the engine cannot cut the point out of the encoding. It then returns 0,
// neither success nor the -1 of an error, and hands out the full SubjectPublicKeyInfo, which the
// caller still has to release. For prime256v1 that means 91 bytes instead of 64, so a caller must
// tell 0 from 1.
TEST(GetPubKeyBin, EngineWithoutCurveHandsOutTheWholeEncoding) {
  const qkg::PkeyPtr key = test::EcKey("prime256v1");
  unsigned char *expected = nullptr;
  // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself, so it needs an owner as
  // well.
  const int expectedLength = i2d_PUBKEY(key.get(), &expected);
  qkg::OsslBytesPtr ownedExpected(expected);
  for (int nid : {0, 716}) {
    SCOPED_TRACE("NID " + std::to_string(nid));
    EC_Crypto engine(nid);
    unsigned char *raw = nullptr;
    size_t length = 0;
    StdoutCapture out;
    EXPECT_EQ(engine.GetPubKeyBin(key.get(), &raw, &length), 0);
    qkg::OsslBytesPtr owned(raw);
    EXPECT_EQ(out.str(), "");
    ASSERT_EQ(length, static_cast<size_t>(expectedLength));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(raw), length),
              std::string(reinterpret_cast<char *>(expected), length));
  }
}

TEST(GetPubKeyBin, KeyThatIsNotAnEcKey) {
  // EVP_PKEY_Q_keygen is variadic and reads the RSA size as a size_t. The cast is needed because a
  // plain int literal would be passed with the wrong type.
  qkg::PkeyPtr rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
  ASSERT_TRUE(rsa);
  EC_Crypto engine(NID_X9_62_prime256v1);
  unsigned char *raw = nullptr;
  size_t length = 0;
  StdoutCapture out;
  EXPECT_EQ(engine.GetPubKeyBin(rsa.get(), &raw, &length), -1);
  // The pointer stays null on the error path, so the caller has nothing to free.
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Error: extracting public key fails\n"));
}

TEST(GetPubKeyBin, UnreadableFile) {
  test::TempDir dir;
  const std::string missing = dir / "none.pem";
  const std::string notAKey = dir / "text.pem";
  test::WriteFile(notAKey, "no key here\n");
  // Ends the output in both failures; the lines before it tell a file that cannot be opened from
  // one that holds no key.
  const std::string readFails = Msg(MSG_ERROR, "Error: reading public key fails \n");
  const struct {
    const char *name;
    bool fromFile;  // GetPubKeyBinFromFile rather than GetPubKeyBin
    // A reference to missing or notAKey above, both of which outlive the table.
    const std::string &path;
    std::string out;
  } kCases[] = {
      {"missing file", false, missing,
       Msg(MSG_ERROR, "Error: Reading Device file fails: ") + Msg(MSG_ERROR, missing) + Msg(MSG_ERROR, "\n") +
           readFails},
      {"missing file, FromFile", true, missing,
       Msg(MSG_ERROR, "Error: Reading Device file fails: ") + Msg(MSG_ERROR, missing) + Msg(MSG_ERROR, "\n") +
           readFails},
      {"no key in it", false, notAKey, Msg(MSG_ERROR, "Error: reading public key file fails\n") + readFails},
      {"no key in it, FromFile", true, notAKey,
       Msg(MSG_ERROR, "Error: reading public key file fails\n") + readFails},
  };
  EC_Crypto engine(NID_brainpoolP256t1);
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    unsigned char *raw = nullptr;
    size_t length = 0;
    StdoutCapture out;
    const int result = c.fromFile ? engine.GetPubKeyBinFromFile(Bytes(c.path), &raw, &length)
                                  : engine.GetPubKeyBin(Bytes(c.path), &raw, &length);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(out.str(), c.out);
  }
}

TEST(GetPubKeyBin, FileGivesThePointItHoldsAndRefusesOneOffTheCurve) {
  // Runs all pairings of engine curve and key curve, since the point in the file is read on the
  // key's own curve.
  for (const KnownCurve &engineCurve : kKnownCurves) {
    for (const KnownCurve &keyCurve : kKnownCurves) {
      SCOPED_TRACE(std::string("engine ") + engineCurve.opensslName + ", key " + keyCurve.opensslName);
      test::TempDir dir;
      const qkg::PkeyPtr key = test::EcKey(keyCurve.opensslName);
      ASSERT_TRUE(key);
      const std::string der = test::PublicDer(key.get());
      test::WriteFile(dir / "pub.pem", test::Pem(PEM_STRING_PUBLIC, der));
      EC_Crypto engine(engineCurve.nid);
      unsigned char *raw = nullptr;
      size_t length = 0;
      ASSERT_EQ(engine.GetPubKeyBin(Bytes(dir / "pub.pem"), &raw, &length), 1);
      qkg::OsslBytesPtr owned(raw);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(raw), length), test::RawXY(key.get()));

      // The same encoding with one byte of Y changed: no longer on the curve.
      std::string bad = der;
      // The last byte of the encoding is the last byte of Y. For a given X just Y and p - Y lie on
      // the curve, so flipping the lowest bit leaves the curve but for a negligible chance.
      bad[bad.size() - 1] = static_cast<char>(bad[bad.size() - 1] ^ 0x01);
      test::WriteFile(dir / "bad.pem", test::Pem(PEM_STRING_PUBLIC, bad));
      // owned still holds the first buffer, so this loses nothing. Without it the null check below
      // would see the pointer from the good file.
      raw = nullptr;
      StdoutCapture out;
      EXPECT_EQ(engine.GetPubKeyBin(Bytes(dir / "bad.pem"), &raw, &length), -1);
      EXPECT_EQ(raw, nullptr);
      // The same two lines as for a file with no key in it: a point off the curve is refused while
      // the file is being read.
      EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Error: reading public key file fails\n") +
                               Msg(MSG_ERROR, "Error: reading public key fails \n"));
    }
  }
}

}  // namespace
