// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// Key packets made from the command line, checked with OpenSSL's own readers.
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include "test_support.h"

using test::Banner;
using test::kKnownCurves;
using test::KnownCurve;
using test::Msg;
using test::RunKeygen;

namespace {

// How each curve is asked for here: by digit, by name, in any case.
const char *const kCurveOptions[] = {"1", "brainpoolP256t1", "3", "BRAINPOOLP384T1"};

// Packet i of a numbered run is opened with entry i. The entries all differ, so a password applied
// to the wrong packet shows up as a key that does not open.
const std::vector<std::string> kPasswords = {"pass-zero", "pass-one",  "pass-two", "pass-three",
                                             "pass-four", "pass-five", "pass-six", "pass-seven"};

// The cipher the tests expect the private key file to be encrypted with.
int CipherNid(bool aes128) { return aes128 ? NID_aes_128_cbc : NID_aes_256_cbc; }

std::string Question(const std::string &folder) {
  return Msg(MSG_INFO, folder + "\n") +
         Msg(MSG_WARNING, "Warning: File path does not exist. Do you want to create it?\n(y/n)");
}

// The whole output of a run with the default curve and cipher whose folder
// questions (answered yes) are asked, and which writes files.
std::string PacketRunOutput(const std::vector<std::string> &asked, const test::PacketFiles &files) {
  // Questions come before the curve line, in the order of asked; an empty list means the run
  // starts without asking.
  std::string out = Banner();
  for (const std::string &folder : asked) out += Question(folder);
  return out + Msg(MSG_INFO, kKnownCurves[0].selectedLine) +
         test::SinglePacketOutput(kKnownCurves[0], false, files);
}

// One -pwd takes all eight passwords, in packet order. Curve and cipher are left out, so the run
// uses the defaults.
std::vector<std::string> EightPacketArgs(const std::string &dir) {
  std::vector<std::string> args = {"-abs", dir, "-n", "8", "-pwd"};
  args.insert(args.end(), kPasswords.begin(), kPasswords.end());
  return args;
}

// Eight runs: four curves with two ciphers each. Entry c of kCurveOptions must select entry c of
// kKnownCurves, so both tables have to keep the same order.
TEST(Generation, SinglePacketOnEveryCurve) {
  for (size_t c = 0; c < 4; ++c) {
    const KnownCurve &curve = kKnownCurves[c];
    for (bool aes128 : {false, true}) {
      SCOPED_TRACE(std::string(curve.opensslName) + (aes128 ? " aes128" : " aes256"));
      test::TempDir dir;
      const std::string out = dir / "out";
      // The folder out does not exist yet and no question is expected: a folder given with -abs is
      // made without asking. The password holds a space and travels as one argument, and the
      // cipher name is tried in both lower and upper case.
      const auto result = RunKeygen({"-abs", out, "-pwd", "s3cret pass", "-ecc", kCurveOptions[c], "-pe",
                                     aes128 ? "aes128" : "AES256"});
      const test::PacketFiles files = test::DefaultFiles(out + "/");
      EXPECT_EQ(result.out, Banner() + Msg(MSG_INFO, curve.selectedLine) +
                                test::SinglePacketOutput(curve, aes128, files));
      EXPECT_EQ(result.exitCode, 0);
      const std::string raw =
          test::CheckKeyPair(files.prv, files.pub, "s3cret pass", curve.opensslName, CipherNid(aes128));
      EXPECT_EQ(raw.size(), curve.rawSize);
      // In a single-packet run the hash file is the plain SHA-256 of the raw key. Numbered runs of
      // several packets store RecordHash instead, which also takes in the curve selector.
      EXPECT_EQ(test::ReadFile(files.hash), test::Sha256(raw));
      EXPECT_EQ(test::Mode(files.hash), 0644);
    }
  }
}

// Follows the chain of hashes: raw key to record hash, record hash to the packet's hash file, and
// the eight record hashes joined in packet order to the table file.
TEST(Generation, EightPacketsAreBoundByTheirHashes) {
  for (size_t c = 0; c < 4; ++c) {
    const KnownCurve &curve = kKnownCurves[c];
    SCOPED_TRACE(curve.opensslName);
    // Alternates the cipher by curve instead of running both: an even selector asks for aes128, an
    // odd one omits -pe and so checks the AES-256 default.
    const bool aes128 = curve.selector % 2 == 0;
    test::TempDir dir;
    std::vector<std::string> args = {"-n", "8", "-ecc", kCurveOptions[c], "-abs", dir.path(), "-pwd"};
    args.insert(args.end(), kPasswords.begin(), kPasswords.end());
    // Placed after the passwords, so the run also shows that the password list ends at the next
    // option.
    if (aes128) args.insert(args.end(), {"-pe", "aes128"});
    const auto result = RunKeygen(args);
    EXPECT_EQ(result.exitCode, 0) << result.out;

    const std::vector<test::PacketFiles> packets = test::NumberedFiles(dir.path() + "/", 8);
    const std::string tableFile = dir / "publicKeysHashHashes.bin";
    EXPECT_EQ(result.out, Banner() + Msg(MSG_INFO, curve.selectedLine) +
                              test::NumberedPacketsOutput(curve, aes128, packets, tableFile));
    // Two copies of the same sequence: table is computed from the keys, perPacketFiles is read
    // back from disk. Appending in any order but packet order would change the final hash.
    std::string table, perPacketFiles;
    for (size_t i = 0; i < 8; ++i) {
      const test::PacketFiles &p = packets[i];
      const std::string raw =
          test::CheckKeyPair(p.prv, p.pub, kPasswords[i], curve.opensslName, CipherNid(aes128));
      EXPECT_EQ(raw.size(), curve.rawSize);
      const std::string recordHash = test::RecordHash(curve.selector, raw);
      EXPECT_EQ(test::ReadFile(p.hash), recordHash) << p.hash;
      table += recordHash;
      perPacketFiles += test::ReadFile(p.hash);
    }
    // The table file holds the hash of the joined hashes, not the hashes themselves. It must match
    // both what the test computed and what the packet files contain.
    EXPECT_EQ(test::ReadFile(tableFile), test::Sha256(table));
    EXPECT_EQ(test::ReadFile(tableFile), test::Sha256(perPacketFiles));
    // Read-only for everyone, unlike the 0644 of a single packet's hash file.
    EXPECT_EQ(test::Mode(tableFile), 0444);
    EXPECT_FALSE(test::LoadEncryptedPrivateKey(packets[3].prv, kPasswords[4]))
        << "another packet's password opens a key";
  }
}

// With -n 1 the names are still numbered and the table file is still written, but the packet's
// hash file holds the plain SHA-256 of the raw key. The table is built from the record hash with
// selector 1, so here it cannot be derived from the packet's hash file, as it can with eight
// packets.
TEST(Generation, NumberedRunOfOneKeepsTheEngineHash) {
  test::TempDir dir;
  const auto result = RunKeygen({"-abs", dir.path(), "-n", "1", "-pwd", "only-one"});
  const std::vector<test::PacketFiles> packets = test::NumberedFiles(dir.path() + "/", 1);
  EXPECT_EQ(result.out, Banner() + Msg(MSG_INFO, kKnownCurves[0].selectedLine) +
                            test::NumberedPacketsOutput(kKnownCurves[0], false, packets,
                                                        dir / "publicKeysHashHashes.bin"));
  EXPECT_EQ(result.exitCode, 0);
  const std::string raw = test::CheckKeyPair(packets[0].prv, packets[0].pub, "only-one",
                                             kKnownCurves[0].opensslName, NID_aes_256_cbc);
  EXPECT_EQ(test::ReadFile(packets[0].hash), test::Sha256(raw));
  EXPECT_EQ(test::ReadFile(dir / "publicKeysHashHashes.bin"), test::Sha256(test::RecordHash(1, raw)));
}

// The first run leaves a table file of mode 0444, which the second must replace without a question
// or an error and leave read-only again.
TEST(Generation, ARunOverAnEarlierRunReplacesItsReadOnlyFiles) {
  test::TempDir dir;
  ASSERT_EQ(RunKeygen(EightPacketArgs(dir.path())).exitCode, 0);
  // Must be read between the two runs, as the second overwrites it. Numbering starts at 00, so
  // this is packets[5].
  const std::string before = test::ReadFile(dir / "publicKey05.pem");
  const auto second = RunKeygen(EightPacketArgs(dir.path()));
  const std::vector<test::PacketFiles> packets = test::NumberedFiles(dir.path() + "/", 8);
  EXPECT_EQ(second.out, Banner() + Msg(MSG_INFO, kKnownCurves[0].selectedLine) +
                            test::NumberedPacketsOutput(kKnownCurves[0], false, packets,
                                                        dir / "publicKeysHashHashes.bin"));
  EXPECT_EQ(second.exitCode, 0);
  // A different public key proves the file was written anew, not left over from the first run.
  EXPECT_NE(test::ReadFile(packets[5].pub), before);
  test::CheckKeyPair(packets[5].prv, packets[5].pub, kPasswords[5], kKnownCurves[0].opensslName,
                     NID_aes_256_cbc);
  EXPECT_EQ(test::Mode(dir / "publicKeysHashHashes.bin"), 0444);
}

// Folders named by -abs are made silently, while missing folders that come from a file option are
// asked about: with "-abs out/ -pubk sub/pk.pem" the question is for out/sub alone. A file option
// given by itself ending in a slash, as in "keys/", sets the folder for all three files.
TEST(Generation, FilesLandWhereThePathOptionsSay) {
  struct PathCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> asked;  // the folders the run asks to create
    test::PacketFiles files;
  } cases[] = {
      {"relative folder", {"-abs", "out"}, {}, test::DefaultFiles("out/")},
      {"file under folder",
       {"-abs", "out/", "-pubk", "sub/pk.pem"},
       {"out/sub"},
       {"out/sub/pk.pem", "out/privateKey.pem", "out/publicKeyhash.bin"}},
      {"hash name in folder",
       {"--absolute-path", "out", "--public-key-hash", "h.bin"},
       {},
       {"out/publicKey.pem", "out/privateKey.pem", "out/h.bin"}},
      {"private key folder leads", {"-PRVK", "keys/"}, {"keys"}, test::DefaultFiles("keys/")},
      {"public key alone", {"-pubk", "pk.pem"}, {}, {"pk.pem", "privateKey.pem", "publicKeyhash.bin"}},
      {"all three as given",
       {"-pubk", "a/p.pem", "-prvk", "b/k.pem", "-hash", "c/h.bin"},
       {"a", "b", "c"},
       {"a/p.pem", "b/k.pem", "c/h.bin"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::RunOptions options;
    options.cwd = dir.path();
    // Enough for the case with the most questions, a, b and c; the other cases leave the spare
    // answers unread.
    options.input = "y\ny\ny\n";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-pwd", "abcd"});
    const auto result = RunKeygen(args, options);
    EXPECT_EQ(result.out, PacketRunOutput(c.asked, c.files));
    EXPECT_EQ(result.exitCode, 0);
    // The program printed paths relative to its own working directory, so they are joined to dir
    // before the test opens them.
    test::CheckKeyPair(dir / c.files.prv, dir / c.files.pub, "abcd", kKnownCurves[0].opensslName,
                       NID_aes_256_cbc);
  }
}

TEST(Generation, AFileThatCannotBeWrittenFailsTheRun) {
  // b/ stays a folder name: the private key cannot be written there, and the
  // run ends before its random data.
  test::TempDir dir;
  test::RunOptions options;
  options.cwd = dir.path();
  options.input = "y\n";
  // Since -pubk is given too, "b/" does not act as the folder for the default names, as "keys/"
  // does in the test above. One y is enough, because the question is asked for a and not for b.
  const auto result =
      RunKeygen({"-pubk", "a/pk.pem", "-prvk", "b/", "-pwd", "abcd", "-rand", "8", "r.bin"}, options);
  // The curve, cipher and generating lines still appear, so the failure comes at writing the key
  // file, followed by one error line from each further step.
  EXPECT_EQ(result.out, Banner() + Question("a") + Msg(MSG_INFO, kKnownCurves[0].selectedLine) +
                            Msg(MSG_INFO, "AES_256_cbc algorithm is selected for private key encryption\n") +
                            Msg(MSG_INFO, kKnownCurves[0].generatingLine) +
                            Msg(MSG_ERROR, "Error: creating Key File fails\n") +
                            Msg(MSG_ERROR, "Error occured while creating PEM file!\n") +
                            Msg(MSG_ERROR, "Error: An error occured while generating key files\n"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(test::Exists(dir / "r.bin")) << "random data written after a failed packet";
  // The failed private key leaves no public key or hash behind. The folder a is not checked, since
  // the yes allowed it to be made.
  EXPECT_FALSE(test::Exists(dir / "a/pk.pem"));
  EXPECT_FALSE(test::Exists(dir / "a/publicKeyhash.bin"));
  EXPECT_FALSE(test::Exists(dir / "b"));
}

}  // namespace
