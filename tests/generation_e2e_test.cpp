// Key packets made from the command line, checked with OpenSSL's own readers.
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include "test_support.h"

using test::Banner;
using test::Msg;
using test::RunKeygen;

namespace {

struct Curve {
  const char *option;
  const char *opensslName;
  const char *selected;
  const char *generating;
  size_t rawSize;
  char selector;
};

const Curve kCurves[] = {
    {"1", "prime256v1", "Prime256v1 curve is selected. \n", "Generating Prime256v1 keys... \n", 64, 1},
    {"brainpoolP256t1", "brainpoolP256t1", "brainpoolP256t1 curve is selected.\n",
     "Generating brainpoolP256t1 keys... \n", 64, 2},
    {"3", "secp384r1", "prime384v1 curve is selected.\n", "Generating Prime384v1 keys... \n", 96, 3},
    {"BRAINPOOLP384T1", "brainpoolP384t1", "brainpoolP384t1 curve is selected.\n",
     "Generating brainpoolP384t1 keys... \n", 96, 4},
};

const std::vector<std::string> kPasswords = {"pass-zero", "pass-one",  "pass-two", "pass-three",
                                             "pass-four", "pass-five", "pass-six", "pass-seven"};

std::string EngineLines(const Curve &curve, bool aes128) {
  return Msg(1, aes128 ? "AES_128_cbc algorithm is selected for private key encryption\n"
                       : "AES_256_cbc algorithm is selected for private key encryption\n") +
         Msg(1, curve.generating) + Msg(1, "Private key PEM file created \n") +
         Msg(1, "Public key PEM file created \n") + Msg(1, "public key hash file created \n");
}

std::string FileLines(const std::string &pub, const std::string &prv, const std::string &hash) {
  return Msg(1, "+ public key:      ") + Msg(1, pub + "\n") + Msg(1, "+ private key:     ") +
         Msg(1, prv + "\n") + Msg(1, "+ public hash key: ") + Msg(1, hash + "\n");
}

// Checks one key pair's PEM files: the private key opens with its password
// only, holds the public key of the public-key file, on the curve and under
// the cipher asked for. Returns X||Y read independently.
std::string CheckKeyPair(const std::string &prv, const std::string &pub, const std::string &pass,
                         const Curve &curve, bool aes128) {
  EVP_PKEY *priv = test::LoadEncryptedPrivateKey(prv, pass);
  EVP_PKEY *pubKey = test::LoadPublicKey(pub);
  EXPECT_NE(priv, nullptr) << prv << " does not open with its password";
  EXPECT_NE(pubKey, nullptr) << pub;
  EVP_PKEY *wrong = test::LoadEncryptedPrivateKey(prv, pass + "x");
  EXPECT_EQ(wrong, nullptr) << prv << " opens with a wrong password";
  EVP_PKEY_free(wrong);
  std::string raw;
  if (priv && pubKey) {
    EXPECT_TRUE(test::SamePublicKey(priv, pubKey)) << prv << " and " << pub << " are no pair";
    EXPECT_EQ(test::CurveName(pubKey), curve.opensslName);
    raw = test::RawXY(pubKey);
    EXPECT_EQ(raw.size(), curve.rawSize);
  }
  EXPECT_EQ(test::Pbes2CipherNid(prv), aes128 ? NID_aes_128_cbc : NID_aes_256_cbc) << prv;
  EXPECT_EQ(test::Mode(prv), 0400) << prv;
  EXPECT_EQ(test::Mode(pub), 0444) << pub;
  EVP_PKEY_free(priv);
  EVP_PKEY_free(pubKey);
  return raw;
}

std::string Record(char selector, const std::string &raw) {
  return std::string(1, selector) + std::string(3, '\0') + raw.substr(0, 64);
}

TEST(Generation, SinglePacketOnEveryCurve) {
  for (const Curve &curve : kCurves) {
    for (bool aes128 : {false, true}) {
      SCOPED_TRACE(std::string(curve.opensslName) + (aes128 ? " aes128" : " aes256"));
      test::TempDir dir;
      const std::string out = dir / "out";
      const auto result = RunKeygen({"-abs", out, "-pwd", "s3cret pass", "-ecc", curve.option, "-pe",
                               aes128 ? "aes128" : "AES256"});
      const std::string pub = out + "/publicKey.pem", prv = out + "/privateKey.pem",
                        hash = out + "/publicKeyhash.bin";
      EXPECT_EQ(result.out, Banner() + Msg(1, curve.selected) + EngineLines(curve, aes128) +
                                Msg(0, "Keys generated successfully.\n") + FileLines(pub, prv, hash));
      EXPECT_EQ(result.exitCode, 0);
      const std::string raw = CheckKeyPair(prv, pub, "s3cret pass", curve, aes128);
      EXPECT_EQ(test::ReadFile(hash), test::Sha256(raw));
      EXPECT_EQ(test::Mode(hash), 0644);
    }
  }
}

TEST(Generation, EightPacketsAreBoundByTheirHashes) {
  for (const Curve &curve : kCurves) {
    SCOPED_TRACE(curve.opensslName);
    const bool aes128 = curve.selector % 2 == 0;
    test::TempDir dir;
    std::vector<std::string> args = {"-n", "8", "-ecc", curve.option, "-abs", dir.path(), "-pwd"};
    args.insert(args.end(), kPasswords.begin(), kPasswords.end());
    if (aes128) args.insert(args.end(), {"-pe", "aes128"});
    const auto result = RunKeygen(args);
    EXPECT_EQ(result.exitCode, 0) << result.out;

    std::string expected = Banner() + Msg(1, curve.selected);
    std::string table, perPacketFiles;
    for (int i = 0; i < 8; ++i) {
      const std::string n = "0" + std::to_string(i);
      const std::string pub = dir / ("publicKey" + n + ".pem"), prv = dir / ("privateKey" + n + ".pem"),
                        hash = dir / ("publicKeyHash" + n + ".bin");
      expected += EngineLines(curve, aes128) +
                  Msg(0, "Keys packet " + std::to_string(i) + " generated successfully.\n") +
                  FileLines(pub, prv, hash) + Msg(1, std::string(60, '-') + "\n");
      const std::string raw = CheckKeyPair(prv, pub, kPasswords[static_cast<size_t>(i)], curve, aes128);
      const std::string recordHash = test::Sha256(Record(curve.selector, raw));
      EXPECT_EQ(test::ReadFile(hash), recordHash) << hash;
      table += recordHash;
      perPacketFiles += test::ReadFile(hash);
    }
    const std::string tableFile = dir / "publicKeysHashHashes.bin";
    expected += Msg(0, "Hash of table of Hash of {algorithm + public Key} file generated successfully.\n") +
                Msg(1, "+ Hash Hash: ") + Msg(1, tableFile + "\n");
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(test::ReadFile(tableFile), test::Sha256(table));
    EXPECT_EQ(test::ReadFile(tableFile), test::Sha256(perPacketFiles));
    EXPECT_EQ(test::Mode(tableFile), 0444);
    // Another packet's password does not open a key.
    EVP_PKEY *other = test::LoadEncryptedPrivateKey(dir / "privateKey03.pem", kPasswords[4]);
    EXPECT_EQ(other, nullptr);
    EVP_PKEY_free(other);
  }
}

TEST(Generation, NumberedRunOfOneKeepsTheEngineHash) {
  test::TempDir dir;
  const auto result = RunKeygen({"-abs", dir.path(), "-n", "1", "-pwd", "only-one"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  const std::string raw =
      CheckKeyPair(dir / "privateKey00.pem", dir / "publicKey00.pem", "only-one", kCurves[0], false);
  EXPECT_EQ(test::ReadFile(dir / "publicKeyHash00.bin"), test::Sha256(raw));
  EXPECT_EQ(test::ReadFile(dir / "publicKeysHashHashes.bin"), test::Sha256(test::Sha256(Record(1, raw))));
  EXPECT_EQ(result.out.find(std::string(60, '-')) != std::string::npos, true);
}

TEST(Generation, ARunOverAnEarlierRunReplacesItsReadOnlyFiles) {
  test::TempDir dir;
  std::vector<std::string> args = {"-abs", dir.path(), "-n", "8", "-pwd"};
  args.insert(args.end(), kPasswords.begin(), kPasswords.end());
  ASSERT_EQ(RunKeygen(args).exitCode, 0);
  const std::string before = test::ReadFile(dir / "publicKey05.pem");
  const auto second = RunKeygen(args);
  EXPECT_EQ(second.exitCode, 0) << second.out;
  EXPECT_EQ(second.out.find("\x1b[00;31m"), std::string::npos) << "an error was printed";
  EXPECT_NE(test::ReadFile(dir / "publicKey05.pem"), before);
  CheckKeyPair(dir / "privateKey05.pem", dir / "publicKey05.pem", kPasswords[5], kCurves[0], false);
  EXPECT_EQ(test::Mode(dir / "publicKeysHashHashes.bin"), 0444);
}

TEST(Generation, FilesLandWhereThePathOptionsSay) {
  struct PathCase {
    const char *name;
    std::vector<std::string> args;
    const char *pub;
    const char *prv;
    const char *hash;
  } cases[] = {
      {"relative folder", {"-abs", "out"}, "out/publicKey.pem", "out/privateKey.pem",
       "out/publicKeyhash.bin"},
      {"file under folder", {"-abs", "out/", "-pubk", "sub/pk.pem"}, "out/sub/pk.pem",
       "out/privateKey.pem", "out/publicKeyhash.bin"},
      {"hash name in folder", {"--absolute-path", "out", "--public-key-hash", "h.bin"},
       "out/publicKey.pem", "out/privateKey.pem", "out/h.bin"},
      {"private key folder leads", {"-PRVK", "keys/"}, "keys/publicKey.pem",
       "keys/privateKey.pem", "keys/publicKeyhash.bin"},
      {"public key alone", {"-pubk", "pk.pem"}, "pk.pem", "privateKey.pem", "publicKeyhash.bin"},
      {"all three as given", {"-pubk", "a/p.pem", "-prvk", "b/k.pem", "-hash", "c/h.bin"},
       "a/p.pem", "b/k.pem", "c/h.bin"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::RunOptions options;
    options.cwd = dir.path();
    options.input = "y\ny\ny\n";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-pwd", "abcd"});
    const auto result = RunKeygen(args, options);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find(FileLines(c.pub, c.prv, c.hash)), std::string::npos) << result.out;
    CheckKeyPair(dir / c.prv, dir / c.pub, "abcd", kCurves[0], false);
  }
}

TEST(Generation, MissingFolderIsCreatedOnlyAfterYes) {
  struct QuestionCase {
    const char *name;
    std::string input;
    int repeats;  // extra "(y/n)" prompts before the answer counts
    bool created;
  } cases[] = {
      {"yes", "y\n", 0, true},
      {"not answers first", "yes\nYes 1\n\n  Y\n", 3, true},
      {"no", "n\n", 0, false},
      {"end of input", "", 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::RunOptions options;
    options.cwd = dir.path();
    options.input = c.input;
    const auto result = RunKeygen({"-pubk", "new/deeper/pk.pem", "-pwd", "abcd"}, options);
    std::string question = Msg(1, "new/deeper\n") +
                           Msg(3, "Warning: File path does not exist. Do you want to create it?\n(y/n)");
    for (int i = 0; i < c.repeats; ++i) question += Msg(3, "(y/n)");
    ASSERT_EQ(result.out.compare(0, Banner().size() + question.size(), Banner() + question), 0)
        << result.out;
    EXPECT_EQ(result.out.find("Warning", Banner().size() + question.size()), std::string::npos)
        << "asked twice";
    EXPECT_EQ(test::Exists(dir / "new/deeper"), c.created);
    if (c.created) {
      EXPECT_EQ(result.exitCode, 0);
      CheckKeyPair(dir / "new/deeper/privateKey.pem", dir / "new/deeper/pk.pem", "abcd", kCurves[0],
                   false);
    } else {
      EXPECT_EQ(result.out, Banner() + question + Msg(4, "Error: Creating file path has failed\n") +
                                Msg(1, "new/deeper/pk.pem\n") +
                                Msg(4, "Please make sure you have entered the correct path.\n"));
      EXPECT_EQ(result.exitCode, 1);
    }
  }
}

TEST(Generation, AFileThatCannotBeWrittenFailsTheRun) {
  // b/ stays a folder name: the private key cannot be written there.
  test::TempDir dir;
  test::RunOptions options;
  options.cwd = dir.path();
  options.input = "y\n";
  const auto result =
      RunKeygen({"-pubk", "a/pk.pem", "-prvk", "b/", "-pwd", "abcd", "-rand", "8", "r.bin"}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find(Msg(4, "Error occured while creating PEM file!\n") +
                            Msg(4, "Error: An error occured while generating key files\n")),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("Keys generated successfully"), std::string::npos);
  EXPECT_FALSE(test::Exists(dir / "r.bin")) << "random data written after a failed packet";
  EXPECT_FALSE(test::Exists(dir / "a/publicKeyhash.bin"));
}

}  // namespace
