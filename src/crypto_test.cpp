/*
 * Runs the Crypto engine and its EC_Crypto variant against real files in temporary folders, and
 * checks the return code, the exact printed text and the file left behind. Keys are generated
 * afresh for each test, so results are judged by comparing keys, sizes or a second encoding
 * instead of stored key bytes. Printed text is matched whole, so a capture object has to be alive
 * around the call under test. The file writers share one table of cases, run first against a
 * missing folder and then against a full file system.
 */
#include "crypto.h"

#include <cerrno>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "ec_crypto.h"
#include "ossl_ptr.h"

namespace {

using e2e::Msg;
using e2e::TinyFileSystem;
using e2e::CoutCapture;
using e2e::Bytes;



// Takes any curve name the library knows, so "P-256" and "prime256v1" both work. The returned
// pointer owns the key and is empty when generation fails.
qkg::PkeyPtr EcKey(const char *curve) {
  return qkg::PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
}

std::string PathTriple(const std::string &path) {
  // The engine prints this failure in three separate MessageOut calls, so the expected text is
  // three Msg results joined, not one Msg of the joined text.
  return Msg(MSG_ERROR, "Error: Reading Device file fails: ") + Msg(MSG_ERROR, path) +
         Msg(MSG_ERROR, "\n");
}

TEST(CalculateDigest, KnownAnswers) {
  struct Case {
    std::string data;
    const char *sha256;
  };
  // The last input is exactly 15625 blocks of 64 bytes, so its SHA-256 padding needs a further
  // block of its own.
  const Case kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  Crypto crypto;
  for (const Case &c : kCases) {
    SCOPED_TRACE("input of " + std::to_string(c.data.size()) + " bytes");
    unsigned char buffer[512];
    // CalculateDigest fills the buffer that *digest already points to and fails on a null one; it
    // allocates nothing.
    unsigned char *digest = buffer;
    // A starting value no digest could have, so the later check for 32 proves that the call stored
    // the length.
    size_t length = 12345;
    CoutCapture out;
    ASSERT_EQ(crypto.CalculateDigest(Bytes(c.data), c.data.size(), &digest, &length), 1);
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(e2e::Hex(std::string(reinterpret_cast<char *>(buffer), 32)), c.sha256);
    EXPECT_EQ(out.str(), "");
  }
}

TEST(BufferCleanup, NullIsNotReleased) {
  Crypto crypto;
  EXPECT_EQ(crypto.Buffer_Cleanup(nullptr), 0);
  // The buffer has to come from OPENSSL_malloc, because Buffer_Cleanup releases it with
  // OPENSSL_free. The result tells the cases apart: 1 after a release, 0 for null.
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
    CoutCapture out;
    EXPECT_EQ(crypto.GetHashPubKey(key.get(), &digest, &length), -1);
    // GetPubKeyBin reports through MessageOut, but GetHashPubKey writes its own line straight to
    // std::cout, so the second part is expected without Msg.
    EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Not supported operation\n") +
                             "Error: converting public Key to DER Format fails \n");
  }
  e2e::TempDir dir;
  const std::string hash = dir / "hash.bin";
  CoutCapture out;
  // SaveHashPubKey calls GetHashPubKey, so both earlier messages appear again before its own. It
  // returns before it reaches the file write, which is why no hash file may exist afterwards.
  EXPECT_EQ(crypto.SaveHashPubKey(key.get(), Bytes(hash)), -1);
  EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Not supported operation\n") +
                           "Error: converting public Key to DER Format fails \n" +
                           Msg(MSG_ERROR, "Error: calculating PubKey hash fails\n"));
  EXPECT_FALSE(e2e::Exists(hash));
}

// Named curve and uncompressed point give these sizes; the encoding decodes
// back to the same key, and the file variant agrees with the key variant.
TEST(GetPubKeyDER, NamedCurveEncodingOfKeyAndFile) {
  struct Case {
    const char *curve;
    size_t derLength;
  };
  // For prime256v1 the 65-byte point becomes a 68-byte bit string, the two identifiers a 21-byte
  // sequence, and the outer header adds 2, giving 91. The identifier of brainpoolP256t1 is one
  // byte longer, hence 92.
  const Case kCases[] = {
      {"prime256v1", 91}, {"brainpoolP256t1", 92}, {"secp384r1", 120}, {"brainpoolP384t1", 124}};
  Crypto crypto;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.curve);
    auto key = EcKey(c.curve);
    ASSERT_TRUE(key);
    unsigned char *der = nullptr;
    size_t length = 0;
    ASSERT_EQ(crypto.GetPubKeyDER(key.get(), &der, &length), 1);
    // GetPubKeyDER hands over a buffer the library allocated, so the caller must free it. Taking
    // ownership here covers every later exit from the loop body.
    qkg::OsslBytesPtr owned(der);
    EXPECT_EQ(length, c.derLength);
    // d2i_PUBKEY moves the pointer it is given past the bytes it read. It gets a copy, because der
    // is still needed for the comparison with the file variant.
    const unsigned char *p = der;
    qkg::PkeyPtr back(d2i_PUBKEY(nullptr, &p, static_cast<long>(length)));
    EXPECT_EQ(EVP_PKEY_eq(back.get(), key.get()), 1);

    e2e::TempDir dir;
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

TEST(GetPubKeyDER, FailuresGiveTheirMessages) {
  Crypto crypto;
  e2e::TempDir dir;
  const std::string missing = dir / "none.pem";
  unsigned char *der = nullptr;
  size_t length = 0;
  {
    CoutCapture out;
    EXPECT_EQ(crypto.GetPubKeyDER(Bytes(missing), &der, &length), -1);
    // ReadPubKey first names the path it could not open, then the path overload of GetPubKeyDER
    // adds its own line. That overload returns before it writes to der or length.
    EXPECT_EQ(out.str(), PathTriple(missing) + Msg(MSG_ERROR, "Error: reading public key fails\n"));
    EXPECT_EQ(der, nullptr);
  }
  CoutCapture out;
  // The cast picks the key overload; a bare nullptr would fit the path overload just as well.
  EXPECT_EQ(crypto.GetPubKeyDER(static_cast<EVP_PKEY *>(nullptr), &der, &length), -1);
  EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Error: extracting public key fails\n"));
  EXPECT_EQ(der, nullptr);
}

std::string PublicPem(EVP_PKEY *key) {
  qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PUBKEY(bio.get(), key);
  char *data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  // The data pointer refers to memory inside the BIO, so the text is copied out before bio is
  // destroyed on return.
  return std::string(data, static_cast<size_t>(n));
}

std::string PrivatePem(EVP_PKEY *key) {
  qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  // With a null cipher the key is written unencrypted, so no password is needed to read the block
  // back.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char *data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

TEST(ReadPubKey, ReadsThePublicKeyBlockOnly) {
  auto key = EcKey("brainpoolP384t1");
  const std::string pub = PublicPem(key.get());
  const std::string readFails = Msg(MSG_ERROR, "Error: reading public key file fails\n");
  struct Case {
    const char *name;
    std::string content;
    bool reads;
  };
  // The reader has to skip loose text and blocks of other types until it meets a public key block.
  // A private key alone is a failure: the public half is not derived from it.
  const Case kCases[] = {
      {"public key", pub, true},
      {"text around it", "comment line\n" + pub + "trailing\n", true},
      {"after another block", PrivatePem(key.get()) + pub, true},
      {"private key only", PrivatePem(key.get()), false},
      {"no PEM at all", "just text\n", false},
      {"empty file", "", false},
      {"damaged body", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", false},
  };
  Crypto crypto;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir dir;
    const std::string path = dir / "pub.pem";
    e2e::WriteFile(path, c.content);
    EVP_PKEY *read = nullptr;
    CoutCapture out;
    const int result = crypto.ReadPubKey(Bytes(path), &read);
    // Takes ownership before any check runs; on the failing cases it simply holds null.
    qkg::PkeyPtr owned(read);
    if (c.reads) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(EVP_PKEY_eq(read, key.get()), 1);
      EXPECT_EQ(out.str(), "");
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(read, nullptr);
      EXPECT_EQ(out.str(), readFails);
    }
  }
  e2e::TempDir dir;
  EVP_PKEY *read = nullptr;
  CoutCapture out;
  // A file that cannot be opened gives only the path messages, since ReadPubKey returns before it
  // tries to parse anything.
  EXPECT_EQ(crypto.ReadPubKey(Bytes(dir / "none.pem"), &read), -1);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(out.str(), PathTriple(dir / "none.pem"));
}

TEST(PrivateKeyFiles, EncryptedRoundTripAndRefusals) {
  Crypto crypto;
  auto key = EcKey("prime256v1");
  e2e::TempDir dir;
  const std::string path = dir / "prv.pem";
  ASSERT_EQ(crypto.SaveEncPrvKey(Bytes(path), key.get(), Bytes("Secret#123"), EVP_aes_256_cbc()), 1);
  // An encrypted key ends up readable by its owner and writable by nobody, unlike the plain key in
  // the next test, which gets 0600.
  EXPECT_EQ(e2e::Mode(path), 0400);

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
  // Reading the encrypted file without a password must fail at once: ReadPrvKey passes a callback
  // that returns -1, where the library would otherwise prompt on the terminal. The lambdas capture
  // by reference, so crypto, path and missing must outlive this vector.
  const std::vector<Case> kCases = {
      {"wrong password", [&](EVP_PKEY **k) { return crypto.ReadEncPrvKey(Bytes(path), k, Bytes("wrong")); },
       Msg(MSG_ERROR, "Error: reading encrypted private key file fails\n")},
      {"no password for an encrypted file",
       [&](EVP_PKEY **k) { return crypto.ReadPrvKey(Bytes(path), k); },
       Msg(MSG_ERROR, "Error: reading private key file fails\n")},
      {"missing encrypted file",
       [&](EVP_PKEY **k) { return crypto.ReadEncPrvKey(Bytes(missing), k, Bytes("x")); },
       PathTriple(missing)},
      {"missing plain file", [&](EVP_PKEY **k) { return crypto.ReadPrvKey(Bytes(missing), k); },
       PathTriple(missing)},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts as null because ReadPrvKey does not write to the pointer when the file cannot be
    // opened, while ReadEncPrvKey clears it first.
    EVP_PKEY *none = nullptr;
    CoutCapture out;
    EXPECT_EQ(c.read(&none), -1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(out.str(), c.out);
  }
}

TEST(PrivateKeyFiles, PlainKeyStaysOwnerOnly) {
  Crypto crypto;
  auto key = EcKey("secp384r1");
  e2e::TempDir dir;
  const std::string path = dir / "plain.pem";
  e2e::WriteFile(path, "old");
  // Sets a wider mode explicitly, independent of the umask, so the 0600 found later must come from
  // SavePrvKey and not from the file it replaced.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(crypto.SavePrvKey(Bytes(path), key.get()), 1);
  EXPECT_EQ(e2e::Mode(path), 0600);
  EVP_PKEY *read = nullptr;
  ASSERT_EQ(crypto.ReadPrvKey(Bytes(path), &read), 1);
  qkg::PkeyPtr owned(read);
  EXPECT_EQ(EVP_PKEY_eq(read, key.get()), 1);
}

// Nothing was rendered, so the existing file must be exactly as it was.
TEST(PrivateKeyFiles, RenderingFailureLeavesTheFileAlone) {
  Crypto crypto;
  auto key = EcKey("prime256v1");
  e2e::TempDir dir;
  const std::string path = dir / "prv.pem";
  e2e::WriteFile(path, "earlier key");
  ASSERT_EQ(chmod(path.c_str(), 0400), 0);
  CoutCapture out;
  // The null cipher is refused while the key is being rendered in memory, before PlaceFile is
  // called, so neither the content nor the mode of the old file can change.
  EXPECT_EQ(crypto.SaveEncPrvKey(Bytes(path), key.get(), Bytes("pw"), nullptr), -1);
  EXPECT_EQ(out.str(), Msg(MSG_ERROR, "Error: writing encrypted private Key fails\n"));
  EXPECT_EQ(e2e::ReadFile(path), "earlier key");
  EXPECT_EQ(e2e::Mode(path), 0400);
}

TEST(TableHashFile, WritesTheBytesReadOnly) {
  Crypto crypto;
  e2e::TempDir dir;
  const std::string path = dir / "publicKeysHashHashes.bin";
  std::string data(32, '\0');
  // Gives 32 different values from 1 to 218, so a swapped, dropped or repeated byte would show,
  // including bytes above 127.
  for (int i = 0; i < 32; ++i) data[i] = static_cast<char>(i * 7 + 1);
  // -1 stands for no file yet. The first round creates it, and the next two replace it after
  // setting it to read-only and then to writable by all.
  const int kBefore[] = {-1, 0444, 0666};
  for (int before : kBefore) {
    SCOPED_TRACE("existing mode " + std::to_string(before));
    if (before >= 0) {
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(before)), 0);
    }
    // Changes the first byte each round (0xFF, then 0x24, then 0xB6), so a file left over from the
    // round before cannot pass as newly written.
    data[0] = static_cast<char>(before);
    CoutCapture out;
    EXPECT_EQ(crypto.SaveHashTableHash(Bytes(data), 32, Bytes(path)), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(e2e::ReadFile(path), data);
    EXPECT_EQ(e2e::Mode(path), 0444);
  }
}

// One case per writer: what it prints, what it returns and what it leaves.
struct WriterCase {
  const char *name;
  // Takes an EC_Crypto because the base engine refuses the raw public key that SaveHashPubKey
  // needs.
  std::function<int(EC_Crypto &, EVP_PKEY *, const std::string &)> write;
  std::string openFailure;   // the output for a path in a missing folder
  std::string writeFailure;  // the output when the file system is full
  // SavePubKey reports a failed write as 0, while the other writers return -1.
  int writeFailureResult;
};

// Wraps each writer in the same signature so that the tests below can loop over them. A writer
// whose message contains the path leaves its texts blank here, and Expected builds them.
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
       Msg(MSG_ERROR, "Error: creating Key File fails\n"),
       Msg(MSG_ERROR, "Error: writing Key fails\n"), -1},
      {"SavePubKey",
       [](EC_Crypto &c, EVP_PKEY *k, const std::string &p) { return c.SavePubKey(Bytes(p), k); },
       Msg(MSG_ERROR, "Error: creating key file fails\n"),
       Msg(MSG_ERROR, "Error: writing key fails\n"), 0},
      {"SaveHashPubKey",
       [](EC_Crypto &c, EVP_PKEY *k, const std::string &p) { return c.SaveHashPubKey(k, Bytes(p)); },
       "", "", -1},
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
  if (!given.empty()) return given;
  // SaveHashPubKey reports a failed write with the same three messages as an unreadable file;
  // SaveHashTableHash has its own wording. Neither distinguishes a failed open from a failed
  // write.
  if (std::string(c.name) == "SaveHashPubKey") return PathTriple(path);
  return Msg(MSG_ERROR, "Error: Creating file fails: ") + Msg(MSG_ERROR, path) +
         Msg(MSG_ERROR, "\n");
}

TEST(KeyFileWriters, PathInAMissingFolder) {
  EC_Crypto crypto(NID_X9_62_prime256v1);
  auto key = EcKey("prime256v1");
  e2e::TempDir dir;
  const std::string path = dir / "missing/out";
  for (const WriterCase &c : WriterCases()) {
    SCOPED_TRACE(c.name);
    CoutCapture out;
    // Here SavePubKey returns -1 too: PlaceFile uses the writer's own failure result only once the
    // new file could be made.
    EXPECT_EQ(c.write(crypto, key.get(), path), -1);
    EXPECT_EQ(out.str(), Expected(c, c.openFailure, path));
    // A writer must not create the missing folder on its own.
    EXPECT_FALSE(e2e::Exists(dir / "missing"));
  }
}


TEST(KeyFileWriters, FullFileSystemIsAFailure) {
  EC_Crypto crypto(NID_brainpoolP384t1);
  auto key = EcKey("brainpoolP384t1");
  for (const WriterCase &c : WriterCases()) {
    SCOPED_TRACE(c.name);
    e2e::TempDir dir;
    // Declared after dir, so it is destroyed first, while the folder it was given still exists.
    TinyFileSystem fs(dir.path());
    if (!fs.mounted()) {
      GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    }
    // An earlier run's file, which must come through whole.
    const std::string path = dir / "out";
    // The earlier file has to be written before Fill, while there is still room for it.
    e2e::WriteFile(path, "earlier file");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(fs.Fill());
    CoutCapture out;
    EXPECT_EQ(c.write(crypto, key.get(), path), c.writeFailureResult);
    EXPECT_EQ(out.str(), Expected(c, c.writeFailure, path));
    // The new content must not go through the old file: had the target been truncated and
    // rewritten in place, the full file system would have cost the earlier content.
    EXPECT_EQ(e2e::ReadFile(path), "earlier file");
    EXPECT_EQ(e2e::Mode(path), 0444);
  }
}

}  // namespace

namespace {

// SavePubKey encodes some keys directly and passes the rest to the library's encoder. Either way
// the file must match PEM_write_bio_PUBKEY byte for byte, so a curve may move between the two
// paths without changing the output.
TEST(SavePubKey, WritesWhatTheLibrarysOwnWriterWrites) {
  const char *const curves[] = {"prime256v1", "brainpoolP256t1", "secp384r1", "brainpoolP384t1",
                                "brainpoolP256r1", "secp521r1"};
  for (const char *curve : curves) {
    SCOPED_TRACE(curve);
    qkg::PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
    ASSERT_TRUE(key);
    qkg::BioPtr bio(BIO_new(BIO_s_mem()));
    ASSERT_EQ(PEM_write_bio_PUBKEY(bio.get(), key.get()), 1);
    // Points into the BIO's own memory, so bio has to stay alive until the comparison at the end
    // of the loop body.
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    e2e::TempDir dir;
    Crypto engine;
    ASSERT_EQ(engine.SavePubKey(reinterpret_cast<const unsigned char *>((dir / "p.pem").c_str()),
                                key.get()),
              1);
    EXPECT_EQ(e2e::ReadFile(dir / "p.pem"), std::string(data, static_cast<size_t>(size)));
  }
}

}  // namespace
