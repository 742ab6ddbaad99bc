// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "crypto.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "curves.h"
#include "ec_crypto.h"
#include "key_encoding.h"
#include "ossl_ptr.h"
#include "test_support.h"

namespace {

using test::Bytes;
using test::EcKey;
using test::Msg;
using test::PublicDer;
using test::PublicPem;
using test::StdoutCapture;
using test::TinyFileSystem;

// Three Msg pieces rather than one, because the tests compare captured output exactly and the
// prefix, the path and the line end are expected as separate messages.
std::string ReadFailureLines(const std::string &path) {
  return Msg(MSG_ERROR, "Error: Reading Device file fails: ") + Msg(MSG_ERROR, path) + Msg(MSG_ERROR, "\n");
}

TEST(CalculateDigest, KnownAnswers) {
  struct Case {
    std::string data;
    const char *sha256;
  };
  // Standard SHA-256 vectors. The empty input covers a length of zero. A million bytes is exactly
  // 15625 blocks of 64, so the padding falls in a block of its own.
  const Case kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  Crypto crypto;
  for (const Case &c : kCases) {
    SCOPED_TRACE("input of " + std::to_string(c.data.size()) + " bytes");
    unsigned char buffer[512];
    // The call takes the address of a pointer to storage the caller already owns. The checks below
    // read buffer and not digest, so they pass only if the bytes were written into that storage.
    unsigned char *digest = buffer;
    // A deliberately wrong start value: a length of 32 afterwards shows that the call set it.
    size_t length = 12345;
    StdoutCapture out;
    ASSERT_EQ(crypto.CalculateDigest(Bytes(c.data), c.data.size(), &digest, &length), 1);
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(test::Hex(std::string(reinterpret_cast<char *>(buffer), 32)), c.sha256);
    EXPECT_EQ(out.str(), "");
  }
}

// A provider set-up that refuses SHA-256 (FIPS properties on a library with
// no FIPS provider) fails the digests asked for under it, and only those: the
// refusal is not remembered once the set-up allows SHA-256 again.
TEST(CalculateDigest, EachCallAsksTheLibraryAgain) {
  // The FIPS setting belongs to the default library context, which the whole process shares. The
  // constructor records it and the destructor puts it back, so it is also restored when an ASSERT
  // or the skip below leaves the test early; otherwise later tests would run under the wrong
  // properties.
  struct FipsProperties {
    const int before = EVP_default_properties_is_fips_enabled(nullptr);
    ~FipsProperties() { EVP_default_properties_enable_fips(nullptr, before); }
  } restore;
  Crypto crypto;
  ASSERT_EQ(EVP_default_properties_enable_fips(nullptr, 1), 1);
  {
    // The test means something only if the fetch fails under FIPS properties, so this is tried
    // first. The failed fetch queues library errors, which are dropped so that they do not linger
    // into the steps.
    qkg::MdPtr probe(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    ERR_clear_error();
    if (probe) GTEST_SKIP() << "a FIPS provider answers here";
  }
  const std::string abc = "abc";
  // Refusal and success alternate twice. Step 1 shows that a refusal is not kept, step 2 that a
  // digest obtained in step 1 is not kept either, and step 3 that recovery works again.
  const struct {
    int fips;
    int result;
    std::string out;
  } kSteps[] = {
      {1, -1, Msg(MSG_ERROR, "unknown message digest ")},
      {0, 1, ""},
      {1, -1, Msg(MSG_ERROR, "unknown message digest ")},
      {0, 1, ""},
  };
  int step = 0;
  for (const auto &s : kSteps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    ASSERT_EQ(EVP_default_properties_enable_fips(nullptr, s.fips), 1);
    unsigned char buffer[512] = {0};
    unsigned char *digest = buffer;
    size_t length = 0;
    StdoutCapture out;
    EXPECT_EQ(crypto.CalculateDigest(Bytes(abc), abc.size(), &digest, &length), s.result);
    EXPECT_EQ(out.str(), s.out);
    // After a refusal there is no digest to compare, so those steps check just the result and the
    // message.
    if (s.result == 1) {
      EXPECT_EQ(test::Hex(std::string(reinterpret_cast<char *>(buffer), length)),
                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
  }
}

TEST(BufferCleanup, NullIsNotReleased) {
  Crypto crypto;
  EXPECT_EQ(crypto.Buffer_Cleanup(nullptr), 0);
  // The engine takes over this block and releases it, so the test must not free it again.
  EXPECT_EQ(crypto.Buffer_Cleanup(static_cast<unsigned char *>(OPENSSL_malloc(16))), 1);
}

// The base engine has no raw public key; every step above it says so in turn.
TEST(PlainEngine, RefusesTheRawKeyAndWhatNeedsIt) {
  Crypto crypto;
  auto key = EcKey("P-256");
  unsigned char buffer[512];
  unsigned char *digest = buffer;
  size_t length = 0;
  {
    // The inner block ends this capture before the next one starts, so the two expected texts stay
    // apart.
    StdoutCapture out;
    EXPECT_EQ(crypto.GetHashPubKey(key.get(), &digest, &length), -1);
    EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Not supported operation\n") +
                             "Error: converting public Key to DER Format fails \n");
  }
  test::TempDir dir;
  const std::string hash = dir / "hash.bin";
  StdoutCapture out;
  // The refusal travels up: the two lines from hashing the key come first, then the line
  // SaveHashPubKey adds itself.
  EXPECT_EQ(crypto.SaveHashPubKey(key.get(), Bytes(hash)), -1);
  EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Not supported operation\n") +
                           "Error: converting public Key to DER Format fails \n" +
                           Msg(MSG_ERROR, "Error: calculating PubKey hash fails\n"));
  // The hash is computed before anything is written, so a refused key leaves no empty or partial
  // file behind.
  EXPECT_FALSE(test::Exists(hash));
}

// Named curve and uncompressed point give these sizes; the encoding decodes
// back to the same key, and the file variant agrees with the key variant.
TEST(GetPubKeyDER, NamedCurveEncodingOfKeyAndFile) {
  Crypto crypto;
  for (const test::KnownCurve &c : test::kKnownCurves) {
    SCOPED_TRACE(c.opensslName);
    auto key = EcKey(c.opensslName);
    ASSERT_TRUE(key);
    unsigned char *der = nullptr;
    size_t length = 0;
    ASSERT_EQ(crypto.GetPubKeyDER(key.get(), &der, &length), 1);
    // On success the DER buffer belongs to the caller. The owner is set up at once so that a
    // failing ASSERT further down does not leak it.
    qkg::OsslBytesPtr owned(der);
    EXPECT_EQ(length, c.derSize);
    // d2i_PUBKEY moves the pointer it is given past the bytes it parsed. It gets a copy, because
    // der is still needed for the comparison at the end of the loop and for the release.
    const unsigned char *p = der;
    qkg::PkeyPtr back(d2i_PUBKEY(nullptr, &p, static_cast<long>(length)));
    // EVP_PKEY_eq can return negative values, for instance for keys of different types, so the
    // result is compared with 1 and not taken as a truth value.
    EXPECT_EQ(EVP_PKEY_eq(back.get(), key.get()), 1);

    test::TempDir dir;
    const std::string path = dir / "pub.pem";
    ASSERT_EQ(crypto.SavePubKey(Bytes(path), key.get()), 1);
    unsigned char *fromFile = nullptr;
    size_t fileLength = 0;
    ASSERT_EQ(crypto.GetPubKeyDER(Bytes(path), &fromFile, &fileLength), 1);
    qkg::OsslBytesPtr ownedFile(fromFile);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(fromFile), fileLength),
              std::string(reinterpret_cast<char *>(der), length));
  }
}

// Covers both overloads. Given a path, the reader's lines come first and GetPubKeyDER adds its
// own; given a key, there is one line. In both cases der stays null, so a caller may hand it to an
// owning pointer whatever the result was.
TEST(GetPubKeyDER, FailuresGiveTheirMessages) {
  Crypto crypto;
  test::TempDir dir;
  const std::string missing = dir / "none.pem";
  unsigned char *der = nullptr;
  size_t length = 0;
  {
    StdoutCapture out;
    EXPECT_EQ(crypto.GetPubKeyDER(Bytes(missing), &der, &length), -1);
    EXPECT_EQ(out.str(), ReadFailureLines(missing) + Msg(MSG_ERROR, "Error: reading public key fails\n"));
    EXPECT_EQ(der, nullptr);
  }
  StdoutCapture out;
  // The cast selects the overload that takes a key.
  EXPECT_EQ(crypto.GetPubKeyDER(static_cast<EVP_PKEY *>(nullptr), &der, &length), -1);
  EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Error: extracting public key fails\n"));
  EXPECT_EQ(der, nullptr);
}

// PKCS#1 RSAPublicKey, "RSA PUBLIC KEY", as `openssl rsa -RSAPublicKey_out` writes it.
std::string Pkcs1PublicPem(EVP_PKEY *key) {
  // The "type-specific" structure makes the encoder write the RSA form with its own PEM label; the
  // SubjectPublicKeyInfo structure would give a plain "PUBLIC KEY" block instead.
  std::unique_ptr<OSSL_ENCODER_CTX, qkg::OsslDeleter<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>> ctx(
      OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr));
  unsigned char *data = nullptr;
  size_t size = 0;
  // With data null on entry the encoder allocates the output itself, hence the OPENSSL_free after
  // the copy. Failure gives an empty string, which PublicFileCases checks for.
  if (!ctx || OSSL_ENCODER_to_data(ctx.get(), &data, &size) != 1) return {};
  const std::string text(reinterpret_cast<char *>(data), size);
  OPENSSL_free(data);
  return text;
}

// The engine's calls leave their pointer null on failure, and building a std::string from a null
// pointer is undefined, so null becomes an empty string. A failed read then shows up as a mismatch
// and not as a crash.
std::string Text(const unsigned char *data, size_t size) {
  return data != nullptr ? std::string(reinterpret_cast<const char *>(data), size) : std::string();
}

// A copy of key that the library encodes with the given setting, such as
// the point in compressed form or the curve as explicit parameters.
qkg::PkeyPtr WithSetting(EVP_PKEY *key, const char *name, const char *value) {
  // The setting goes on a duplicate because callers keep using the original: PublicFileCases
  // encodes its P-256 key in plain form after making the compressed copy. Null means that the copy
  // or the setting failed, and callers check for it.
  qkg::PkeyPtr copy(EVP_PKEY_dup(key));
  if (!copy || EVP_PKEY_set_utf8_string_param(copy.get(), name, value) != 1) return nullptr;
  return copy;
}

// The key the library's reader takes from the file, the reference for the
// engine's readers.
qkg::PkeyPtr LibraryRead(const std::string &path) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  qkg::PkeyPtr key(PEM_read_PUBKEY(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  // A file without a usable key leaves errors in the thread's queue. They are cleared here so that
  // the engine calls that follow start from an empty one.
  ERR_clear_error();
  return key;
}

struct PublicFileCase {
  // For the plain files of the engine's curves this must equal the curve's name:
  // BytesInMemoryGiveTheLibrarysPointOrNothing compares the two to know which files the fast
  // reader has to recognise.
  std::string name;
  std::string content;
  bool reads;  // what the library is known to do with it
};

// Public-key files the engine's fast path recognises, and files it must
// leave to the library: other keys, other encodings, other blocks first.
std::vector<PublicFileCase> PublicFileCases() {
  std::vector<PublicFileCase> cases;
  std::vector<qkg::PkeyPtr> curveKeys;
  for (const qkg::Curve &curve : qkg::kCurves) {
    curveKeys.push_back(EcKey(curve.libraryName));
    cases.push_back({curve.name, PublicPem(curveKeys.back().get()), true});
  }
  // A borrowed pointer: curveKeys owns the key and lives until the function returns. The indices
  // used here and below follow the order of qkg::kCurves, so reordering that table changes which
  // curve each variant is made from.
  EVP_PKEY *p256 = curveKeys[0].get();
  const qkg::PkeyPtr p521 = EcKey("secp521r1");
  // EVP_PKEY_Q_keygen takes the RSA size as a variadic argument and reads it as a size_t, so a
  // plain int literal would pass the wrong type.
  const qkg::PkeyPtr rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}));
  const qkg::PkeyPtr compressed = WithSetting(p256, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed");
  const qkg::PkeyPtr explicitCurve = WithSetting(curveKeys[1].get(), OSSL_PKEY_PARAM_EC_ENCODING, "explicit");
  const std::string pub = PublicPem(p256);
  const std::string p256Der = PublicDer(p256);
  std::string offCurve = p256Der;
  // The encoding ends with the last byte of Y. Flipping its lowest bit keeps the DER structure and
  // all lengths intact but changes Y by one, and since at most two values of Y fit a given X, the
  // point leaves the curve. A reader that checks only the layout would accept it.
  offCurve.back() = static_cast<char>(offCurve.back() ^ 0x01);
  const std::string pkcs1 = Pkcs1PublicPem(rsa.get());
  // The body is valid base64 for three zero bytes, so the armour is read without trouble and the
  // failure comes from decoding the key.
  const std::string damaged = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
  // ASSERT macros need a void function, so a failure is recorded by hand. The callers then loop
  // over an empty list, but the test has already been marked as failed.
  if (!p521 || !rsa || !compressed || !explicitCurve || pkcs1.empty()) {
    ADD_FAILURE() << "test keys could not be made";
    return {};
  }
  EXPECT_NE(pkcs1.find("-----BEGIN RSA PUBLIC KEY-----"), std::string::npos) << pkcs1;
  // The last field is checked against the library's own reader before the engine is judged.
  // Several entries pair an unusable or foreign block with a good one after it: the library passes
  // over the first and reads the second, so an engine that stopped at the first block would
  // differ.
  const std::vector<PublicFileCase> others = {
      {"secp521r1, not one of the four", PublicPem(p521.get()), true},
      {"compressed point", PublicPem(compressed.get()), true},
      {"explicit curve parameters", PublicPem(explicitCurve.get()), true},
      {"RSA SubjectPublicKeyInfo", PublicPem(rsa.get()), true},
      {"RSA PKCS#1 RSA PUBLIC KEY", pkcs1, true},
      {"text around the block", "comment line\n" + pub + "trailing\n", true},
      {"after a private key", test::PrivatePem(p256) + pub, true},
      {"after a damaged PUBLIC KEY block", damaged + pub, true},
      {"after a point off the curve", test::Pem(PEM_STRING_PUBLIC, offCurve) + pub, true},
      {"PKCS#1 block before an EC block", pkcs1 + pub, true},
      {"a byte after the encoding", test::Pem(PEM_STRING_PUBLIC, p256Der + '\0'), true},
      {"block with a header", test::Pem(PEM_STRING_PUBLIC, p256Der, "Comment: x\n"), false},
      {"point off the curve only", test::Pem(PEM_STRING_PUBLIC, offCurve), false},
      {"private key only", test::PrivatePem(p256), false},
      {"damaged body", damaged, false},
      {"no PEM at all", "just text\n", false},
      {"empty file", "", false},
  };
  cases.insert(cases.end(), others.begin(), others.end());
  return cases;
}

// For each file the library's reader supplies the reference. The engine then reads the file twice,
// once to a key and once straight to DER, and both must match that reference in outcome, output
// and bytes.
TEST(PublicKeyFiles, ReadAndEncodedAsTheLibraryReadsAndEncodesThem) {
  const std::string readFails = Msg(MSG_ERROR, "Error: reading public key file fails\n");
  Crypto crypto;
  for (const PublicFileCase &c : PublicFileCases()) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir / "pub.pem";
    test::WriteFile(path, c.content);
    const qkg::PkeyPtr reference = LibraryRead(path);
    // Checks the table's own claim first. If the library behaves differently from what is noted
    // there, the test stops here and does not blame the engine.
    ASSERT_EQ(reference != nullptr, c.reads) << "the library's reader";

    EVP_PKEY *read = nullptr;
    int result;
    std::string out;
    {
      // The text is copied out before the block ends, because a second capture for the DER call
      // starts while this result is still to be checked.
      StdoutCapture capture;
      result = crypto.ReadPubKey(Bytes(path), &read);
      out = capture.str();
    }
    const qkg::PkeyPtr owned(read);
    unsigned char *der = nullptr;
    size_t derLength = 0;
    StdoutCapture derOut;
    const int derResult = crypto.GetPubKeyDER(Bytes(path), &der, &derLength);
    const qkg::OsslBytesPtr ownedDer(der);
    if (!c.reads) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(read, nullptr);
      EXPECT_EQ(out, readFails);
      EXPECT_EQ(derResult, -1);
      EXPECT_EQ(derOut.str(), readFails + Msg(MSG_ERROR, "Error: reading public key fails\n"));
      continue;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(read, reference.get()), 1);
    // Equal keys can still be encoded differently. Comparing the DER as well shows that a
    // compressed point or explicit curve parameters survive the reading and are not turned into
    // the plain form.
    EXPECT_EQ(PublicDer(read), PublicDer(reference.get()));
    EXPECT_EQ(derResult, 1);
    EXPECT_EQ(derOut.str(), "");
    EXPECT_EQ(Text(der, derLength), PublicDer(reference.get()));

    // Written back, the key read is what the library writes for its own.
    const std::string copy = dir / "copy.pem";
    ASSERT_EQ(crypto.SavePubKey(Bytes(copy), read), 1);
    EXPECT_EQ(test::ReadFile(copy), PublicPem(reference.get()));
  }
  test::TempDir dir;
  EVP_PKEY *read = nullptr;
  StdoutCapture out;
  // A file that cannot be opened gives the lines with its path, without the "reading public key
  // file fails" line that unusable content gives.
  EXPECT_EQ(crypto.ReadPubKey(Bytes(dir / "none.pem"), &read), -1);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(out.str(), ReadFailureLines(dir / "none.pem"));
}

// The raw key of a file is the raw key of the key the library reads from it:
// its X||Y (the encoded point without its 04) on an engine with a curve, its
// whole DER encoding on one without. A key on none of the four curves has no
// raw key of 64 or 96 bytes and is refused, as an RSA key is.
TEST(PublicKeyFiles, RawKeyIsThatOfTheKeyTheLibraryReads) {
  const std::vector<PublicFileCase> cases = PublicFileCases();
  // Zero stands for an engine without a curve. Every file is tried on that engine and on one for
  // each curve in the table.
  std::vector<int> engineCurves = {0};
  for (const qkg::Curve &curve : qkg::kCurves) engineCurves.push_back(curve.nid);
  for (const PublicFileCase &c : cases) {
    test::TempDir dir;
    const std::string path = dir / "pub.pem";
    test::WriteFile(path, c.content);
    const qkg::PkeyPtr reference = LibraryRead(path);
    ASSERT_EQ(reference != nullptr, c.reads) << c.name;
    // This depends on the key in the file and not on the engine's curve: an engine set to one of
    // the four curves is expected to hand out X||Y for a key on another of them too. The key type
    // is tested first so that an RSA key is never asked for its curve name.
    const bool hasRawKey = reference && EVP_PKEY_get_base_id(reference.get()) == EVP_PKEY_EC &&
                           qkg::CurveByNid(OBJ_sn2nid(test::CurveName(reference.get()).c_str())) != nullptr;
    for (int nid : engineCurves) {
      SCOPED_TRACE(c.name + ", engine curve " + std::to_string(nid));
      EC_Crypto engine(nid);
      unsigned char *raw = nullptr;
      size_t length = 0;
      StdoutCapture out;
      const int result = engine.GetPubKeyBin(Bytes(path), &raw, &length);
      const qkg::OsslBytesPtr owned(raw);
      if (!reference) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Error: reading public key file fails\n") +
                                 Msg(MSG_ERROR, "Error: reading public key fails \n"));
      } else if (nid == 0) {
        // Without a curve the call returns 0, not 1, although it does deliver bytes. This holds
        // for RSA keys as well, since the whole DER encoding needs no curve.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Text(raw, length), PublicDer(reference.get()));
      } else if (hasRawKey) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(Text(raw, length), test::RawXY(reference.get()));
      } else {
        // An RSA key, or one on another curve, has no X||Y the engine hands out.
        EXPECT_EQ(result, -1);
        EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Error: extracting public key fails\n"));
      }
    }
  }
}

// Bytes held in memory are read as a file with the same content is: the
// fast reader's point is the library's, and it claims nothing else.
TEST(PublicKeyFiles, BytesInMemoryGiveTheLibrarysPointOrNothing) {
  for (const PublicFileCase &c : PublicFileCases()) {
    test::TempDir dir;
    const std::string path = dir / "pub.pem";
    test::WriteFile(path, c.content);
    const qkg::PkeyPtr reference = LibraryRead(path);
    for (const qkg::Curve &curve : qkg::kCurves) {
      SCOPED_TRACE(c.name + " on " + curve.name);
      std::string xy;
      // The check is one-sided. A plain file of this curve must be recognised. For the rest, false
      // is always acceptable, as the caller can turn to the library, but true commits the reader
      // to the library's curve and point. Taking the first of two blocks when the library takes
      // the second would fail here.
      const bool read = qkg::RecognisedPublicPointInPem(c.content, curve, &xy);
      const bool ownCurve = c.name == curve.name;
      if (ownCurve) {
        EXPECT_TRUE(read);
      }
      if (!read) continue;
      ASSERT_TRUE(reference);
      EXPECT_EQ(test::CurveName(reference.get()), curve.libraryName);
      EXPECT_EQ(xy, test::RawXY(reference.get()));
    }
  }
}

// A pipe can be read only once: its reader is the library's, which reads a
// public key from it as from any file.
TEST(PublicKeyFiles, APipeIsReadOnceAndByTheLibrary) {
  const qkg::PkeyPtr key = EcKey("prime256v1");
  ASSERT_TRUE(key);
  const std::string pem = PublicPem(key.get());
  EC_Crypto engine(NID_X9_62_prime256v1);
  // Two routes to the same key, each reduced to a yes or no, so that the pipe handling below is
  // written once.
  const struct {
    const char *name;
    std::function<bool(const std::string &)> read;  // true when it gave the key
  } kReaders[] = {
      {"ReadPubKey",
       [&](const std::string &path) {
         EVP_PKEY *read = nullptr;
         const int result = engine.ReadPubKey(Bytes(path), &read);
         const qkg::PkeyPtr owned(read);
         return result == 1 && EVP_PKEY_eq(read, key.get()) == 1;
       }},
      {"GetPubKeyBin by path",
       [&](const std::string &path) {
         unsigned char *raw = nullptr;
         size_t length = 0;
         const int result = engine.GetPubKeyBin(Bytes(path), &raw, &length);
         const qkg::OsslBytesPtr owned(raw);
         return result == 1 && Text(raw, length) == test::RawXY(key.get());
       }},
  };
  for (const auto &reader : kReaders) {
    SCOPED_TRACE(reader.name);
    test::TempDir dir;
    const std::string path = dir / "pub.pem";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs
    // its own thread. It sends the key once and closes; an engine that opened the path a second
    // time would find no writer there.
    std::thread writer([&] {
      const int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      const ssize_t written = write(fd, pem.data(), pem.size());
      (void)written;
      close(fd);
    });
    StdoutCapture out;
    const bool gaveTheKey = reader.read(path);
    // A reader that never opened the pipe must not leave the writer waiting.
    const int unblock = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) close(unblock);
    EXPECT_TRUE(gaveTheKey);
    EXPECT_EQ(out.str(), "");
  }
}

// Written to the declared signatures of the three virtual operations: with
// `override`, this stops compiling if one of them drifts. Each answers in a
// way of its own, so the base flows show that they called it.
class ScriptedCrypto : public Crypto {
 public:
  // Ownership of the key passes to the caller through release(). Just a copy of the public part is
  // kept, so the test can compare keys after the flow has finished with the original.
  int KeyGen(EVP_PKEY **key) override {
    *key = EcKey("prime256v1").release();
    generated = PublicPartOf(*key);
    return *key != nullptr ? 1 : 0;
  }
  // Records its input and answers with fixed text in a buffer from the OpenSSL allocator, which
  // the caller then owns. The length leaves out the terminating zero: "scripted signature" is 18
  // characters in an array of 19.
  int sign(unsigned char *digest, size_t digestLength, unsigned char **signature, size_t *signatureLength,
           EVP_PKEY *key) override {
    signedDigest.assign(reinterpret_cast<char *>(digest), digestLength);
    signedWith = PublicPartOf(key);
    *signature = static_cast<unsigned char *>(OPENSSL_memdup(kSignature, sizeof kSignature - 1));
    *signatureLength = sizeof kSignature - 1;
    return 1;
  }
  int GetPubKeyBin(EVP_PKEY *, unsigned char **raw, size_t *rawLength) override {
    *raw = static_cast<unsigned char *>(OPENSSL_memdup(kRaw, sizeof kRaw - 1));
    *rawLength = sizeof kRaw - 1;
    return 1;
  }

  static constexpr char kSignature[] = "scripted signature";
  static constexpr char kRaw[] = "scripted raw key";
  qkg::PkeyPtr generated;
  qkg::PkeyPtr signedWith;
  std::string signedDigest;

 private:
  // A null key is recorded as null, so a failed generation ends in KeyGen's result of 0.
  static qkg::PkeyPtr PublicPartOf(EVP_PKEY *key) { return key ? test::PublicPart(key) : nullptr; }
};

TEST(VirtualOperations, ASubclassWrittenToTheDeclaredSignaturesIsCalled) {
  ScriptedCrypto engine;
  // The calls go through a reference to the base, so they reach the script only by virtual
  // dispatch.
  Crypto &base = engine;
  test::TempDir dir;
  const std::string prv = dir / "prv.pem", pub = dir / "pub.pem", hash = dir / "hash.bin";
  const std::string password = "Scripted#1";

  // The base key-pair flow: KeyGen makes the key, GetPubKeyBin the hashed bytes.
  StdoutCapture keysOut;
  // The progress lines belong to the base flow and keep their wording whatever kind of key KeyGen
  // makes; here it is an EC key.
  ASSERT_EQ(base.GenerateKeys(Bytes(prv), Bytes(pub), Bytes(hash), Bytes(password), AES_256_CBC), 1);
  EXPECT_EQ(keysOut.str(), Msg(MSG_INFO, "AES_256_cbc algorithm is selected for private key encription\n") +
                               Msg(MSG_ERROR, "Generating RSA private key... \n") +
                               Msg(MSG_INFO, "Saving RSA private key...\n") +
                               Msg(MSG_INFO, "Private key PEM file created\n") +
                               Msg(MSG_INFO, "Public key PEM file created\n") +
                               Msg(MSG_INFO, "Key generation done\n"));
  ASSERT_TRUE(engine.generated);
  const qkg::PkeyPtr written = test::LoadPublicKey(pub);
  EXPECT_EQ(EVP_PKEY_eq(written.get(), engine.generated.get()), 1);
  EXPECT_EQ(test::ReadFile(hash), test::Sha256(ScriptedCrypto::kRaw));

  // The signature flow: sign gets the SHA-256 of the data and the key read.
  const std::string data = "signed through the base";
  // Signing starts from the file written above and the same password, so a match with the
  // generated key also shows that the encrypted private key file holds that key.
  const test::Signing signing = test::GenerateSignature(base, data, prv, password);
  ASSERT_EQ(signing.result, 1);
  EXPECT_EQ(signing.out, Msg(MSG_INFO, "Reading Private Key File... \n"));
  EXPECT_EQ(engine.signedDigest, test::Sha256(data));
  EXPECT_EQ(EVP_PKEY_eq(engine.signedWith.get(), engine.generated.get()), 1);
  EXPECT_EQ(signing.signature, ScriptedCrypto::kSignature);
}

TEST(PrivateKeyFiles, EncryptedRoundTripAndRefusals) {
  Crypto crypto;
  auto key = EcKey("prime256v1");
  test::TempDir dir;
  const std::string path = dir / "prv.pem";
  ASSERT_EQ(crypto.SaveEncPrvKey(Bytes(path), key.get(), Bytes("Secret#123"), EVP_aes_256_cbc()), 1);
  // An encrypted key file ends up readable by its owner and writable by nobody, whereas a plain
  // one is left at 0600 (see PlainKeyStaysOwnerOnly).
  EXPECT_EQ(test::Mode(path), 0400);

  EVP_PKEY *read = nullptr;
  ASSERT_EQ(crypto.ReadEncPrvKey(Bytes(path), &read, Bytes("Secret#123")), 1);
  qkg::PkeyPtr owned(read);
  EXPECT_EQ(EVP_PKEY_eq(read, key.get()), 1);

  struct Case {
    const char *name;
    std::function<int(EVP_PKEY **)> read;
    std::string out;
  };
  const std::string missing = dir / "none.pem";
  // Two kinds of refusal: the first two files open but cannot be decoded, which gives the reader's
  // own line; the last two cannot be opened, which gives the lines with the path. In all four the
  // caller's pointer must stay null.
  const std::vector<Case> kCases = {
      {"wrong password", [&](EVP_PKEY **k) { return crypto.ReadEncPrvKey(Bytes(path), k, Bytes("wrong")); },
       Msg(MSG_ERROR, "Error: reading encrypted private key file fails\n")},
      {"no password for an encrypted file", [&](EVP_PKEY **k) { return crypto.ReadPrvKey(Bytes(path), k); },
       Msg(MSG_ERROR, "Error: reading private key file fails\n")},
      {"missing encrypted file",
       [&](EVP_PKEY **k) { return crypto.ReadEncPrvKey(Bytes(missing), k, Bytes("x")); },
       ReadFailureLines(missing)},
      {"missing plain file", [&](EVP_PKEY **k) { return crypto.ReadPrvKey(Bytes(missing), k); },
       ReadFailureLines(missing)},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    EVP_PKEY *none = nullptr;
    StdoutCapture out;
    EXPECT_EQ(c.read(&none), -1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(out.str(), c.out);
  }
}

TEST(PrivateKeyFiles, PlainKeyStaysOwnerOnly) {
  Crypto crypto;
  auto key = EcKey("secp384r1");
  test::TempDir dir;
  const std::string path = dir / "plain.pem";
  test::WriteFile(path, "old");
  // The old file is readable by everyone. The new key must not inherit that mode, so 0600
  // afterwards shows that saving narrows the permissions of a path that already exists.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(crypto.SavePrvKey(Bytes(path), key.get()), 1);
  EXPECT_EQ(test::Mode(path), 0600);
  EVP_PKEY *read = nullptr;
  ASSERT_EQ(crypto.ReadPrvKey(Bytes(path), &read), 1);
  qkg::PkeyPtr owned(read);
  EXPECT_EQ(EVP_PKEY_eq(read, key.get()), 1);
}

// Nothing was rendered, so the existing file must be exactly as it was.
TEST(PrivateKeyFiles, RenderingFailureLeavesTheFileAlone) {
  Crypto crypto;
  auto key = EcKey("prime256v1");
  test::TempDir dir;
  const std::string path = dir / "prv.pem";
  test::WriteFile(path, "earlier key");
  ASSERT_EQ(chmod(path.c_str(), 0400), 0);
  StdoutCapture out;
  // The missing cipher is the cause of the failure; the key, path and password are usable. The
  // mode is checked as well as the content, since replacing the file or changing its permissions
  // beforehand would also break the rule.
  EXPECT_EQ(crypto.SaveEncPrvKey(Bytes(path), key.get(), Bytes("pw"), nullptr), -1);
  EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Error: writing encrypted private Key fails\n"));
  EXPECT_EQ(test::ReadFile(path), "earlier key");
  EXPECT_EQ(test::Mode(path), 0400);
}

TEST(TableHashFile, WritesTheBytesReadOnly) {
  Crypto crypto;
  test::TempDir dir;
  const std::string path = dir / "publicKeysHashHashes.bin";
  std::string data(32, '\0');
  // Gives bytes from 1 up to 31 * 7 + 1 = 218, so values outside ASCII are included and any text
  // conversion would show.
  for (int i = 0; i < 32; ++i) data[i] = static_cast<char>(i * 7 + 1);
  // -1 means that no file exists yet and has to come first, as the later rounds change the mode of
  // the file the previous round wrote. 0444 covers replacing a read-only file, and 0666 covers
  // narrowing a writable one.
  const int kBefore[] = {-1, 0444, 0666};
  for (int before : kBefore) {
    SCOPED_TRACE("existing mode " + std::to_string(before));
    if (before >= 0) {
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(before)), 0);
    }
    // Makes the content differ from round to round: the first byte becomes 0xFF, then 0x24 (0444
    // is 0x124), then 0xB6 (0666 is 0x1B6). A call that returned 1 but left the earlier file in
    // place would be caught.
    data[0] = static_cast<char>(before);
    StdoutCapture out;
    EXPECT_EQ(crypto.SaveHashTableHash(Bytes(data), 32, Bytes(path)), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(test::ReadFile(path), data);
    EXPECT_EQ(test::Mode(path), 0444);
  }
}

// One case per writer: what it prints, what it returns and what it leaves.
struct WriterCase {
  const char *name;
  std::function<int(EC_Crypto &, EVP_PKEY *, const std::string &)> write;
  std::string openFailure;   // the output for a path in a missing folder
  std::string writeFailure;  // the output when the file system is full
  // Kept per writer because the results differ: SavePubKey reports a failed write as 0, the others
  // as -1. A failed open is -1 for all of them.
  int writeFailureResult;
};

std::vector<WriterCase> WriterCases() {
  const std::string tableFails = Msg(MSG_ERROR, "Error: Creating file fails: ");
  return {
      {"SaveEncPrvKey",
       [](EC_Crypto &c, EVP_PKEY *k, const std::string &p) {
         return c.SaveEncPrvKey(Bytes(p), k, Bytes("Passw0rd!"), EVP_aes_128_cbc());
       },
       Msg(MSG_ERROR, "Error: creating Key File fails\n"),
       Msg(MSG_ERROR, "Error: writing encrypted private Key fails\n"), -1},
      {"SavePrvKey",
       [](EC_Crypto &c, EVP_PKEY *k, const std::string &p) { return c.SavePrvKey(Bytes(p), k); },
       Msg(MSG_ERROR, "Error: creating Key File fails\n"), Msg(MSG_ERROR, "Error: writing Key fails\n"), -1},
      {"SavePubKey",
       [](EC_Crypto &c, EVP_PKEY *k, const std::string &p) { return c.SavePubKey(Bytes(p), k); },
       Msg(MSG_ERROR, "Error: creating key file fails\n"), Msg(MSG_ERROR, "Error: writing key fails\n"), 0},
      {"SaveHashPubKey",
       [](EC_Crypto &c, EVP_PKEY *k, const std::string &p) { return c.SaveHashPubKey(k, Bytes(p)); }, "", "",
       -1},
      {"SaveHashTableHash",
       [](EC_Crypto &c, EVP_PKEY *, const std::string &p) {
         const std::string data(32, 'h');
         return c.SaveHashTableHash(Bytes(data), 32, Bytes(p));
       },
       "", "", -1},
  };
}

// The path-dependent messages of the last two writers.
std::string Expected(const WriterCase &c, const std::string &given, const std::string &path) {
  // Text held in the case is used as it stands. The other writers name the path in their message,
  // which is known only once the test has its folder, so their text is put together here.
  if (!given.empty()) return given;
  if (std::string(c.name) == "SaveHashPubKey") return ReadFailureLines(path);
  return Msg(MSG_ERROR, "Error: Creating file fails: ") + Msg(MSG_ERROR, path) + Msg(MSG_ERROR, "\n");
}

TEST(KeyFileWriters, PathInAMissingFolder) {
  // An engine with a curve is needed: SaveHashPubKey hashes the raw public key, which the plain
  // Crypto engine refuses to give, and the test would then see that refusal and not the failed
  // open.
  EC_Crypto crypto(NID_X9_62_prime256v1);
  auto key = EcKey("prime256v1");
  test::TempDir dir;
  const std::string path = dir / "missing/out";
  for (const WriterCase &c : WriterCases()) {
    SCOPED_TRACE(c.name);
    StdoutCapture out;
    EXPECT_EQ(c.write(crypto, key.get(), path), -1);
    EXPECT_EQ(out.str(), Expected(c, c.openFailure, path));
    // The writers must not create the missing folder on their way to failing.
    EXPECT_FALSE(test::Exists(dir / "missing"));
  }
}

TEST(KeyFileWriters, FullFileSystemIsAFailure) {
  EC_Crypto crypto(NID_brainpoolP384t1);
  auto key = EcKey("brainpoolP384t1");
  for (const WriterCase &c : WriterCases()) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // Declared after dir and so destroyed before it, which means the file system goes away before
    // the folder it sits on. Mounting may be refused where the tests run, and the test is then
    // skipped with the reason.
    TinyFileSystem fs(dir.path());
    if (!fs.mounted()) {
      GTEST_SKIP() << fs.refusal();
    }
    // An earlier run's file, which must come through whole.
    const std::string path = dir / "out";
    // The earlier file has to be written before Fill uses up the space. Finding it unchanged
    // afterwards rules out a writer that truncates the target and then runs out of room, which
    // would lose the old key.
    test::WriteFile(path, "earlier file");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(fs.Fill());
    StdoutCapture out;
    EXPECT_EQ(c.write(crypto, key.get(), path), c.writeFailureResult);
    EXPECT_EQ(out.str(), Expected(c, c.writeFailure, path));
    EXPECT_EQ(test::ReadFile(path), "earlier file");
    EXPECT_EQ(test::Mode(path), 0444);
  }
}

// Named-curve, uncompressed keys of the four curves take the fast path;
// every other key, and the same curves held compressed or with explicit
// parameters, must come out as the library's writer makes them too.
TEST(SavePubKey, WritesWhatTheLibrarysOwnWriterWrites) {
  // The order matters to the last loops of this test. Each curve adds compressed, hybrid, explicit
  // and then plain, so with four curves the plain keys sit at 3, 7, 11 and 15 and the three
  // entries before each are its variants: 4, 5 and 6 belong to 7. The further keys start at 16,
  // past the end of those loops.
  std::vector<std::pair<std::string, qkg::PkeyPtr>> keys;
  for (const qkg::Curve &curve : qkg::kCurves) {
    qkg::PkeyPtr key = EcKey(curve.libraryName);
    ASSERT_TRUE(key);
    keys.emplace_back(std::string(curve.name) + ", compressed",
                      WithSetting(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed"));
    keys.emplace_back(std::string(curve.name) + ", hybrid",
                      WithSetting(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "hybrid"));
    keys.emplace_back(std::string(curve.name) + ", explicit parameters",
                      WithSetting(key.get(), OSSL_PKEY_PARAM_EC_ENCODING, "explicit"));
    // Comes last for each curve, because moving the key away leaves the local pointer null and the
    // variants above are copied from it.
    keys.emplace_back(curve.name, std::move(key));
  }
  keys.emplace_back("brainpoolP256r1", EcKey("brainpoolP256r1"));
  keys.emplace_back("secp521r1", EcKey("secp521r1"));
  keys.emplace_back("RSA", qkg::PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024})));
  for (const auto &named : keys) {
    SCOPED_TRACE(named.first);
    EVP_PKEY *key = named.second.get();
    // Also catches a variant whose setting was refused, as WithSetting returns null for it.
    ASSERT_TRUE(key);
    const std::string expected = PublicPem(key);
    ASSERT_FALSE(expected.empty());
    test::TempDir dir;
    Crypto engine;
    ASSERT_EQ(engine.SavePubKey(Bytes(dir / "p.pem"), key), 1);
    EXPECT_EQ(test::ReadFile(dir / "p.pem"), expected);
  }
  // The settings took: each variant is encoded unlike its plain key.
  for (size_t plain = 3; plain < 16; plain += 4)
    for (size_t variant = plain - 3; variant < plain; ++variant)
      EXPECT_NE(PublicPem(keys[variant].second.get()), PublicPem(keys[plain].second.get()))
          << keys[variant].first;
}

}  // namespace
