// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// quorix-keycheck on real sets made by the built generator: good sets on every
// curve give exit code 0 and the value the test computes itself from the
// public keys; each kind of damage, on a copy of a good set, gives exit code 1
// and a finding that names the damaged file.
#include <fcntl.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "options.h"
#include "test_support.h"
#include "write_access.h"

namespace {

namespace fs = std::filesystem;

using test::kKnownCurves;
using test::KnownCurve;

// The value picks both the generator's arguments and the file names to expect: kSingle has
// unnumbered files and one password, kEight has files 00 to 07, kNumberedOne has the numbered
// layout with file 00 alone. PacketCount, PublicKeyFile, ExpectedValue, PasswordsFile,
// PacketLines, Heading and Sets::Get branch on it, so a new kind has to be thought through in each
// of them.
enum class Kind { kSingle, kEight, kNumberedOne };

// The position is the packet number: entry 5 opens packet 05. A numbered set of one uses entry 0
// only. The count has to match the "-n 8" that Sets::Get passes, and the wrong-password case below
// repeats these words in this order, so a change here has to be made there too.
const std::vector<std::string> kPasswords = {"pass-zero", "pass-one",  "pass-two", "pass-three",
                                             "pass-four", "pass-five", "pass-six", "pass-seven"};
// The space is deliberate test data: the password travels as one argument to the generator and as
// one whole line in the passwords file, so a reader that split lines at blanks would fail on good
// single packets.
const char kSinglePassword[] = "single pass";

// Runs the built checker as a separate process, so the tests see what a caller sees: the exit
// code, standard output and standard error. The expected codes are 0 for a good set, 1 for a
// finding and 2 for a usage error.
test::RunResult Check(const std::vector<std::string> &args, const test::RunOptions &options = {}) {
  return test::RunBinary(QKG_KEYCHECK_BINARY, args, options);
}

// Two digits, as in the file names and report lines: 3 gives "03" and 12 gives "12". It is meant
// for numbers from 0 up.
std::string Index(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// Sets made by the generator once per test process, on first use.
class Sets {
 public:
  // The folder of a good set; variant tells apart two runs of one kind.
  static std::string Get(const KnownCurve &curve, Kind kind, int variant = 0) {
    // Function-local statics keep the folder and the map alive across tests, so a returned path
    // stays usable until the process ends. The sets are shared, which is why a test that damages
    // one works on a CopySet copy.
    static std::unique_ptr<test::TempDir> root = std::make_unique<test::TempDir>();
    static std::map<std::string, std::string> made;
    const std::string option = std::to_string(curve.selector);  // the -ecc digit
    // The key doubles as the folder's name. Selector 4, kEight and variant 0 give "4-1-0"; variant
    // 1 gives "4-1-1", so the generator runs again and makes different keys for the same curve and
    // kind.
    const std::string key =
        option + "-" + std::to_string(static_cast<int>(kind)) + "-" + std::to_string(variant);
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    const std::string folder = *root / key;
    // "-pwd" stands last because the passwords appended below have to follow it directly. The "-n"
    // option then comes after the last password and ends the list.
    std::vector<std::string> args = {"-abs", folder, "-ecc", option, "-pwd"};
    if (kind == Kind::kSingle) {
      args.push_back(kSinglePassword);
    } else if (kind == Kind::kNumberedOne) {
      args.insert(args.end(), {kPasswords[0], "-n", "1"});
    } else {
      args.insert(args.end(), kPasswords.begin(), kPasswords.end());
      args.insert(args.end(), {"-n", "8"});
    }
    const test::RunResult run = test::RunKeygen(args);
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions need a function that returns
    // void. A failed run is still entered in the map below, so later callers get the same folder
    // back and the generator is not started again for it.
    EXPECT_EQ(run.exitCode, 0) << run.out;
    made[key] = folder;
    return folder;
  }
};

// A single packet counts as one, so loops over the packets run once with i = 0 for it; the callers
// choose the unnumbered file name by kind.
int PacketCount(Kind kind) { return kind == Kind::kEight ? 8 : 1; }

// The index is ignored for a single packet. For kEight and 3 the result is FOLDER/publicKey03.pem.
std::string PublicKeyFile(const std::string &folder, Kind kind, int i) {
  return folder + (kind == Kind::kSingle ? "/publicKey.pem" : "/publicKey" + Index(i) + ".pem");
}

// X||Y read with OpenSSL's own reader.
std::string RawKey(const std::string &publicKeyFile) {
  // A key that cannot be read gives a test failure and an empty string instead of a null pointer
  // passed on to RawXY. The hash made from the empty string then differs from the real value too,
  // so the caller's comparison also fails.
  const qkg::PkeyPtr key = test::LoadPublicKey(publicKeyFile);
  EXPECT_TRUE(key) << publicKeyFile;
  return key ? test::RawXY(key.get()) : std::string();
}

// The value to program, computed here from the public keys alone.
std::string ExpectedValue(const std::string &folder, const KnownCurve &curve, Kind kind) {
  // A single packet's value is the plain SHA-256 of X||Y. The curve selector does not enter it,
  // unlike the record hashes of a numbered set.
  if (kind == Kind::kSingle) return test::Sha256(RawKey(PublicKeyFile(folder, kind, 0)));
  // The record hashes are joined in packet order and hashed once more: eight records of 32 bytes
  // make a 256-byte table. Order matters, so exchanging two packets changes the value. A numbered
  // set of one goes the same way, so its value is the hash of its one record hash and not that
  // record hash itself.
  std::string table;
  for (int i = 0; i < PacketCount(kind); ++i)
    table += test::RecordHash(curve.selector, RawKey(PublicKeyFile(folder, kind, i)));
  return test::Sha256(table);
}

// Writes one password a line in packet order to passwords.txt directly under dir. The name and
// place matter: the wrong-password damage case overwrites this very file by going one level up
// from the set.
std::string PasswordsFile(const test::TempDir &dir, Kind kind) {
  const std::string path = dir / "passwords.txt";
  std::string text;
  if (kind == Kind::kSingle) text = std::string(kSinglePassword) + "\n";
  // The kind is tested again in the loop condition because PacketCount is 1 for a single packet;
  // without it "pass-zero" would be added as a second line after the single password.
  for (int i = 0; i < PacketCount(kind) && kind != Kind::kSingle; ++i)
    text += kPasswords[static_cast<size_t>(i)] + "\n";
  test::WriteFile(path, text);
  // Sets the mode outright, so that it does not depend on the umask the tests run under.
  chmod(path.c_str(), 0600);
  return path;
}

// The same text PasswordsFile writes for a set of eight, for tests that feed the passwords through
// standard input.
std::string AllPasswords() {
  std::string text;
  for (const std::string &p : kPasswords) text += p + "\n";
  return text;
}

// Copies every file of a set, modes included.
void CopySet(const std::string &from, const std::string &to) {
  // An existing folder is no error here. The tests with both kinds of set in one folder rely on
  // that: they copy a single packet and then a numbered set to the same place, and the two share
  // no file name.
  fs::create_directories(to);
  for (const auto &entry : fs::directory_iterator(from)) {
    const std::string target = to + "/" + entry.path().filename().string();
    test::WriteFile(target, test::ReadFile(entry.path().string()));
    // The mode is set after the content is written, since a private key ends up 0400 and could
    // then no longer be opened for writing by an ordinary user. Copying it matters because the
    // checker judges modes: a copy with other bits could bring findings the test did not intend.
    chmod(target.c_str(), static_cast<mode_t>(test::Mode(entry.path().string())));
  }
}

// Runs change on a file that may be read-only, keeping its mode.
void Rewrite(const std::string &path, const std::function<std::string(std::string)> &change) {
  // Read before the temporary 0600 below, then put back at the end. Without the restoration a
  // changed key file would also have a changed mode, and the checker could report the mode instead
  // of the damage the test is about.
  const int mode = test::Mode(path);
  chmod(path.c_str(), 0600);
  test::WriteFile(path, change(test::ReadFile(path)));
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

// A change that flips one bit of byte at.
std::function<std::string(std::string)> FlipBit(size_t at, unsigned char bit) {
  // Captures by value, because the returned function is called after FlipBit's parameters are
  // gone. Positions count from 0: FlipBit(31, 0x80) flips the top bit of the last byte of a
  // 32-byte hash. A position past the end leaves the content as it was.
  return [=](std::string s) {
    if (at < s.size()) s[at] = static_cast<char>(s[at] ^ bit);
    return s;
  };
}

// Three renames through a spare name in the same folder. Renaming needs write permission on the
// folder and not on the files, so read-only keys can be swapped, and each file takes its mode
// along. A failed ASSERT leaves this function only; the calling test goes on with its failure
// recorded.
void Swap(const std::string &a, const std::string &b) {
  const std::string t = a + ".swap";
  ASSERT_EQ(rename(a.c_str(), t.c_str()), 0);
  ASSERT_EQ(rename(b.c_str(), a.c_str()), 0);
  ASSERT_EQ(rename(t.c_str(), b.c_str()), 0);
}

// The old file is unlinked first because it may be read-only, and a new file can be made in its
// place whatever its mode was. The mode is taken from the source, so the replacement looks like a
// file the generator left there.
void Replace(const std::string &from, const std::string &target) {
  ASSERT_EQ(unlink(target.c_str()), 0);
  test::WriteFile(target, test::ReadFile(from));
  chmod(target.c_str(), static_cast<mode_t>(test::Mode(from)));
}

// Builds the status lines expected for a good set. A numbered set of one on prime256v1 gives "00
// prime256v1 ok" and "table prime256v1 ok"; a single packet gives "- prime256v1 ok" and has no
// table line.
std::string PacketLines(const KnownCurve &curve, Kind kind) {
  if (kind == Kind::kSingle) return std::string("- ") + curve.name + " ok\n";
  std::string lines;
  for (int i = 0; i < PacketCount(kind); ++i) lines += Index(i) + " " + curve.name + " ok\n";
  return lines + "table " + curve.name + " ok\n";
}

// The file named differs by kind: a single packet's value is read from publicKeyhash.bin, a
// numbered set's from publicKeysHashHashes.bin. A numbered set of one is still a table, with the
// singular "1 packet" in its heading.
std::string Heading(const std::string &folder, const KnownCurve &curve, Kind kind) {
  if (kind == Kind::kSingle)
    return std::string("value to program: public-key hash of the packet (") + curve.name + "), from " +
           folder + "/publicKeyhash.bin\n";
  return "value to program: table hash of " + std::string(kind == Kind::kEight ? "8 packets" : "1 packet") +
         " (" + curve.name + "), from " + folder + "/publicKeysHashHashes.bin\n";
}

// Expected between the status lines and the heading when private keys are present but no passwords
// are given. It is absent once the keys have been opened, and a public set has a line of its own
// in this place.
const char kNotOpened[] =
    "private keys examined, not opened: give --passwords to check each is the pair of its public key\n";

TEST(Keycheck, GoodSetsOnEveryCurveGiveTheValueComputedFromTheirPublicKeys) {
  for (const KnownCurve &curve : kKnownCurves) {
    for (Kind kind : {Kind::kSingle, Kind::kEight, Kind::kNumberedOne}) {
      const std::string folder = Sets::Get(curve, kind);
      SCOPED_TRACE(folder);
      // Computed before the checker runs, from the public-key files alone, so the hash files the
      // checker reads take no part in what it is compared with.
      const std::string value = test::Hex(ExpectedValue(folder, curve, kind)) + "\n";

      const test::RunResult plain = Check({folder});
      EXPECT_EQ(plain.exitCode, 0) << plain.err;
      EXPECT_EQ(plain.err, "");
      // The whole of standard output is compared, so an extra, missing or reordered line fails,
      // not just a wrong value.
      EXPECT_EQ(plain.out, PacketLines(curve, kind) + kNotOpened + Heading(folder, curve, kind) + value);

      test::TempDir dir;
      const test::RunResult opened = Check({"--passwords", PasswordsFile(dir, kind), folder});
      EXPECT_EQ(opened.exitCode, 0) << opened.err;
      EXPECT_EQ(opened.err, "");
      // Same report with the passwords given, minus the line that says the keys were not opened.
      // Its absence is how the text report shows that the pairs were checked.
      EXPECT_EQ(opened.out, PacketLines(curve, kind) + Heading(folder, curve, kind) + value);
    }
  }
}

TEST(Keycheck, APublicSetIsCheckedWithoutItsPairs) {
  const char publicSet[] = "no private-key files: a public set; the pairs were not checked\n";
  for (const KnownCurve &curve : kKnownCurves) {
    for (Kind kind : {Kind::kSingle, Kind::kEight, Kind::kNumberedOne}) {
      test::TempDir dir;
      // The private keys are removed from a copy, since the set in Sets is shared with other tests
      // and has to keep them.
      const std::string set = dir / "set";
      CopySet(Sets::Get(curve, kind), set);
      SCOPED_TRACE(set);
      // All private keys have to go for the set to count as public. With one of eight missing the
      // set is treated as incomplete, which the damage table below covers as a finding.
      for (int i = 0; i < PacketCount(kind); ++i)
        unlink(
            (set + (kind == Kind::kSingle ? "/privateKey.pem" : "/privateKey" + Index(i) + ".pem")).c_str());
      const std::string value = test::Hex(ExpectedValue(set, curve, kind)) + "\n";
      const test::RunResult plain = Check({set});
      EXPECT_EQ(plain.exitCode, 0) << plain.err;
      EXPECT_EQ(plain.err, "");
      EXPECT_EQ(plain.out, PacketLines(curve, kind) + publicSet + Heading(set, curve, kind) + value);

      const test::RunResult json = Check({"--json", set});
      const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
      // The default of true matters: Qt returns it when the member is absent or no boolean, so
      // this fails on a missing member instead of passing by accident.
      EXPECT_FALSE(o["private_key_files"].toBool(true));
      EXPECT_FALSE(o["pairs_checked"].toBool(true));
      // Qt distinguishes a null from an absent member, which is undefined, so the report has to
      // contain "token" and give it as null.
      EXPECT_TRUE(o["token"].isNull());
      EXPECT_EQ(o["value_to_program"].toObject()["hex"].toString().toStdString() + "\n", value);

      // Passwords with nothing to open are a finding, not a silent pass.
      const test::RunResult opened = Check({"--passwords", PasswordsFile(dir, kind), set});
      // Code 1 and not 2: the command line is well formed, and what is wrong is that the set has
      // nothing the passwords could open.
      EXPECT_EQ(opened.exitCode, 1);
      EXPECT_NE(
          opened.err.find("passwords.txt: holds passwords, but the set holds no private-key file to open\n"),
          std::string::npos)
          << opened.err;
    }
  }
}

TEST(Keycheck, PasswordsComeFromStandardInputWithDash) {
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kEight);
  test::RunOptions options;
  // Eight lines in packet order, the same shape a passwords file has. With "-q" the output is
  // reduced to the value alone, which lets the test compare it with one hex line.
  options.input = AllPasswords();
  const test::RunResult run = Check({"-p", "-", "-q", folder}, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, test::Hex(ExpectedValue(folder, kKnownCurves[0], Kind::kEight)) + "\n");
}

// Joins times copies of piece; zero or a negative count gives an empty string. It is needed for
// multi-byte characters, where std::string's fill constructor, which repeats one char, does not
// help.
std::string Repeated(const std::string &piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// No key of the generator is encrypted under a longer line, so the checker
// says which line it is instead of trying it.
TEST(Keycheck, APasswordLineTooLongForAnyKeyIsNamed) {
  test::TempDir dir;
  const std::string folder = dir / "out/";
  ASSERT_EQ(test::RunKeygen({"-abs", folder, "-pwd", "abcd"}).exitCode, 0);
  // The limit is inclusive and counts bytes. 1023 bytes are tried as a password and fail to open
  // the key, 1024 bytes are refused by length, and 400 euro signs are refused as well because each
  // takes three bytes in UTF-8, 1200 in total, though they are only 400 characters.
  const struct {
    const char *name;
    std::string line;
    int exitCode;
  } cases[] = {
      {"1023 bytes", std::string(1023, 'x'), 1},
      {"1024 bytes", std::string(1024, 'x'), 1},
      {"400 euro signs", Repeated("\xe2\x82\xac", 400), 1},
  };
  const std::string finding =
      "quorix-keycheck: standard input: line 1 is longer than 1023 bytes: no key of the "
      "generator is encrypted under it\n"
      "quorix-keycheck: 1 finding; no value to program\n";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::RunOptions options;
    // The line end is not part of the password: 1023 characters plus the newline are 1024 bytes of
    // input and still within the limit.
    options.input = c.line + "\n";
    const test::RunResult r = test::RunBinary(QKG_KEYCHECK_BINARY, {"-p", "-", "-q", folder}, options);
    EXPECT_EQ(r.exitCode, c.exitCode);
    // Both outcomes have exit code 1, so the message is what tells a line refused by its length
    // from one that was tried and did not open the key.
    if (c.line.size() > 1023)
      EXPECT_EQ(r.err, finding);
    else
      EXPECT_NE(r.err.find("does not open with the password on line 1"), std::string::npos) << r.err;
  }
}

// One row of the damage table: how to spoil a copy of a good set, and the finding that has to come
// of it. The test looks for file and fragment on the same line of standard error, so a fragment
// found in another file's finding does not count.
struct Damage {
  const char *name;
  Kind kind;
  // Gets the path of a fresh copy. The passwords file already lies beside that folder when this is
  // called, so a case may change it as well.
  std::function<void(const std::string &set)> apply;
  const char *file;      // the file the finding must name
  const char *fragment;  // part of what it says
  // True where the private keys have to be opened for the finding to appear, such as a well-formed
  // key that belongs to another public key.
  bool withPasswords;
};

TEST(Keycheck, EachKindOfDamageIsAFindingThatNamesTheFile) {
  // A second run with the same curve, kind and passwords. Its files are well formed and its
  // private keys open with the same passwords, so mixing them into a set leaves only the mismatch
  // between keys for the checker to find.
  const std::string other = Sets::Get(kKnownCurves[0], Kind::kEight, 1);
  // The same swap of public keys stands here twice because different evidence shows it. Without
  // passwords the hash files give it away, since publicKeyHash02.bin no longer fits
  // publicKey02.pem; with passwords the private keys also turn out not to match the public keys
  // beside them.
  const Damage cases[] = {
      {"a byte flipped in a hash file", Kind::kEight,
       [](const std::string &d) { Rewrite(d + "/publicKeyHash03.bin", FlipBit(7, 0x01)); },
       "publicKeyHash03.bin", "does not hold the record hash of", false},
      {"a byte flipped in the table hash file", Kind::kEight,
       [](const std::string &d) { Rewrite(d + "/publicKeysHashHashes.bin", FlipBit(31, 0x80)); },
       "publicKeysHashHashes.bin", "does not hold the table hash", false},
      {"a byte flipped in a single packet's hash file", Kind::kSingle,
       [](const std::string &d) { Rewrite(d + "/publicKeyhash.bin", FlipBit(0, 0x10)); }, "publicKeyhash.bin",
       "does not hold the hash of", false},
      {"two public keys swapped", Kind::kEight,
       [](const std::string &d) { Swap(d + "/publicKey02.pem", d + "/publicKey05.pem"); },
       "publicKeyHash02.bin", "/publicKey02.pem; it holds that of ", false},
      {"two public keys swapped, with passwords", Kind::kEight,
       [](const std::string &d) { Swap(d + "/publicKey02.pem", d + "/publicKey05.pem"); }, "privateKey05.pem",
       "is not the private key of ", true},
      {"one private key from another run", Kind::kEight,
       [&](const std::string &d) { Replace(other + "/privateKey04.pem", d + "/privateKey04.pem"); },
       "privateKey04.pem", "is not the private key of ", true},
      {"a whole packet from another run", Kind::kEight,
       [&](const std::string &d) {
         // Private key, public key and hash file are replaced together, so packet 06 agrees with
         // itself. Only the table hash, which covers all eight records, can show that the packet
         // is not from this run.
         for (const char *f : {"/privateKey06.pem", "/publicKey06.pem", "/publicKeyHash06.bin"})
           Replace(other + f, d + f);
       },
       "publicKeysHashHashes.bin", "does not hold the table hash of packets 00 to 07", true},
      {"a truncated public key", Kind::kEight,
       [](const std::string &d) {
         // Half the text keeps the opening line of the PEM block but loses the closing one.
         Rewrite(d + "/publicKey01.pem", [](std::string s) { return s.substr(0, s.size() / 2); });
       },
       "publicKey01.pem", "holds no complete PEM block", false},
      {"a truncated private key", Kind::kSingle,
       [](const std::string &d) {
         // Cuts inside the encoded body, so the block has a beginning and no end. The finding is
         // expected without passwords, which means it has to come from the file's form and not
         // from a failed decryption.
         Rewrite(d + "/privateKey.pem", [](std::string s) { return s.substr(0, 200); });
       },
       "privateKey.pem", "holds no complete PEM block", false},
      {"a truncated hash file", Kind::kEight,
       [](const std::string &d) {
         // One byte short of a SHA-256 hash. The finding has to give the size found, so a short
         // file is not reported as a hash that merely differs.
         Rewrite(d + "/publicKeyHash07.bin", [](std::string s) { return s.substr(0, 31); });
       },
       "publicKeyHash07.bin", "holds 31 bytes, not 32", false},
      {"an emptied table hash file", Kind::kEight,
       [](const std::string &d) {
         // The change ignores the old content. The file stays in place with a size of 0, which has
         // its own message, distinct from that of a missing file.
         Rewrite(d + "/publicKeysHashHashes.bin", [](std::string) { return std::string(); });
       },
       "publicKeysHashHashes.bin", "is empty", false},
      {"a missing public key", Kind::kEight,
       [](const std::string &d) { unlink((d + "/publicKey07.pem").c_str()); }, "publicKey07.pem",
       "is missing", false},
      {"a missing table hash file", Kind::kEight,
       [](const std::string &d) { unlink((d + "/publicKeysHashHashes.bin").c_str()); },
       "publicKeysHashHashes.bin", "is missing", false},
      // (A set without any private-key file is a public set, checked as such.)
      {"one missing private key of a set of eight", Kind::kEight,
       [](const std::string &d) { unlink((d + "/privateKey05.pem").c_str()); }, "privateKey05.pem",
       "is missing", false},
      {"a private key readable by others", Kind::kEight,
       [](const std::string &d) { chmod((d + "/privateKey03.pem").c_str(), 0404); }, "privateKey03.pem",
       "is readable by group or others (mode 0404)", false},
      {"a hash file writable by group", Kind::kEight,
       [](const std::string &d) { chmod((d + "/publicKeyHash00.bin").c_str(), 0664); }, "publicKeyHash00.bin",
       "is writable by group or others (mode 0664)", false},
      {"a wrong password in the passwords file", Kind::kEight,
       [](const std::string &d) {
         test::WriteFile(
             d + "/../passwords.txt",
             "pass-zero\npass-one\npass-two\npass-three\npass-four\nwrong\npass-six\npass-seven\n");
       },
       "privateKey05.pem", "does not open with the password on line 6 of ", true},
      {"a symbolic link for a public key", Kind::kEight,
       [](const std::string &d) {
         // The real key stays in the folder under another name and the link leads to it, so
         // following the link would yield a perfectly good key. The finding therefore has to come
         // from the link itself.
         ASSERT_EQ(rename((d + "/publicKey03.pem").c_str(), (d + "/elsewhere.pem").c_str()), 0);
         ASSERT_EQ(symlink("elsewhere.pem", (d + "/publicKey03.pem").c_str()), 0);
       },
       "publicKey03.pem", "is a symbolic link (not followed), not a regular file", false},
      {"a FIFO for a hash file", Kind::kEight,
       [](const std::string &d) {
         // The FIFO takes the hash file's name, so the old file has to go first: mkfifo fails on
         // an existing path. An ordinary blocking open for reading would wait here for a writer,
         // which the time limit on the run turns into a failure.
         unlink((d + "/publicKeyHash02.bin").c_str());
         mkfifo((d + "/publicKeyHash02.bin").c_str(), 0644);
       },
       "publicKeyHash02.bin", "is a FIFO, not a regular file", false},
      {"the new file a killed run left beside a private key", Kind::kEight,
       [&](const std::string &d) {
         // Imitates a run that was killed before it could rename its new file into place: another
         // valid private key with mode 0400 at the hidden name. The finding has to name the
         // visible file, privateKey02.pem, since that is the one whose state is in doubt.
         test::WriteFile(d + "/.privateKey02.pem.qkg-new", test::ReadFile(other + "/privateKey02.pem"));
         chmod((d + "/.privateKey02.pem.qkg-new").c_str(), 0400);
       },
       "privateKey02.pem", "was being replaced when a run was killed: ", false},
  };
  for (const Damage &c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder and a new copy for each case, so one kind of damage cannot add to the next.
    test::TempDir dir;
    const std::string set = dir / "set";
    CopySet(Sets::Get(kKnownCurves[0], c.kind), set);
    // Written even for cases that pass no passwords, and before apply runs, because the
    // wrong-password case replaces it. In the other order this call would restore the right
    // passwords.
    const std::string passwords = PasswordsFile(dir, c.kind);
    c.apply(set);
    std::vector<std::string> args = {set};
    if (c.withPasswords) args.insert(args.begin(), "--passwords=" + passwords);
    test::RunOptions options;
    // Turns a checker that hangs, for instance on the FIFO, into a failed case instead of a test
    // run that never ends.
    options.timeoutSeconds = 20;
    const test::RunResult run = Check(args, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string finding = "quorix-keycheck: " + set + "/" + c.file + ": ";
    const size_t at = run.err.find(finding);
    // Fatal, since the position found is used just below to cut out the line.
    ASSERT_NE(at, std::string::npos) << run.err;
    // Cuts out the one line that names the file. Damage to one file may cause findings about
    // others, so neither their number nor their order is checked here, only that this file's line
    // says the right thing.
    const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
    EXPECT_NE(line.find(c.fragment), std::string::npos) << line;
    EXPECT_NE(run.err.find("; no value to program\n"), std::string::npos) << run.err;
    // A damaged set must give no value on standard output, where a script would pick it up. The
    // checks here and below look at both streams for that reason.
    EXPECT_EQ(run.out.find("value to program"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" FAILED\n"), std::string::npos) << run.out;
  }
}

TEST(Keycheck, TheValueFormatsParseBackToTheSameBytes) {
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.name);
    const std::string folder = Sets::Get(curve, Kind::kEight);
    const std::string value = ExpectedValue(folder, curve, Kind::kEight);

    // Output is compared with the plain hex text first; the other formats are then decoded back to
    // bytes and compared with the same value, so an error in layout or byte order shows whatever
    // the format.
    EXPECT_EQ(Check({"--format=hex", "--quiet", folder}).out, test::Hex(value) + "\n");

    const test::RunResult base64 = Check({"-q", "-f", "base64", folder});
    EXPECT_EQ(base64.exitCode, 0);
    // The final newline is trimmed because decoding is set to stop at characters that are not
    // base64, and the line end would be one. Without that option Qt skips such characters, and
    // stray text in the output would go unnoticed.
    const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(base64.out).trimmed(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_EQ(decoded.toStdString(), value);

    // The C header compiles warning-free as C and as C++, included twice, and
    // the array it declares holds the value.
    const test::RunResult c = Check({"--quiet", "--format", "c", folder});
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_NE(c.out.find("#include <stdint.h>\n"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("static const uint8_t quorix_table_hash[32] = {\n"), std::string::npos) << c.out;
    test::TempDir dir;
    test::WriteFile(dir / "value.h", c.out);
    // Includes the header twice, so that a missing include guard fails to compile. The loop runs
    // to sizeof the array, so an array of the wrong length prints the wrong number of digits
    // instead of being cut to what the test expects.
    const std::string program =
        "#include <stdio.h>\n#include \"value.h\"\n#include \"value.h\"\n"
        "int main(void) {\n"
        "  for (unsigned i = 0; i < sizeof quorix_table_hash; ++i) printf(\"%02x\", quorix_table_hash[i]);\n"
        "  printf(\"\\n\");\n  return 0;\n}\n";
    test::WriteFile(dir / "main.c", program);
    test::WriteFile(dir / "main.cpp", program);
    // The same source is built once as C and once as C++, since a header can be valid or
    // warning-free in one language and not in the other.
    const struct { const char *compiler, *source; } compilers[] = {{"cc", "main.c"}, {"c++", "main.cpp"}};
    for (const auto &compiler : compilers) {
      SCOPED_TRACE(compiler.compiler);
      // With "sh -c" the first argument after the script becomes $0, so the folder reaches the
      // commands as data and needs no quoting inside the script text. "-Werror" makes each warning
      // a failure.
      const test::RunResult built = test::RunBinary(
          "/bin/sh", {"-c",
                      std::string(compiler.compiler) + " -Wall -Wextra -Werror -o \"$0/a.out\" \"$0/" +
                          compiler.source + "\"",
                      dir.path()});
      // Fatal, because without it a failed second build would go on to run the a.out the first
      // compiler left and seem to succeed.
      ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
      const test::RunResult ran = test::RunBinary(dir / "a.out", {});
      EXPECT_EQ(ran.out, test::Hex(value) + "\n");
    }
  }
}

TEST(Keycheck, JsonReportHoldsTheWholeReport) {
  // The curve name and selector expected below are written out as literals and belong to this
  // entry, so reordering kKnownCurves breaks them.
  const KnownCurve &curve = kKnownCurves[3];
  const std::string folder = Sets::Get(curve, Kind::kEight);
  test::TempDir dir;
  const test::RunResult run = Check({"--json", "--passwords", PasswordsFile(dir, Kind::kEight), folder});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
  const QJsonObject o = doc.object();
  EXPECT_EQ(o["ok"].toBool(), true);
  EXPECT_EQ(o["curve"].toString(), "brainpoolP384t1");
  EXPECT_EQ(o["curve_selector"].toInt(), 4);
  EXPECT_EQ(o["layout"].toString(), "numbered");
  EXPECT_EQ(o["passwords_checked"].toBool(), true);
  EXPECT_TRUE(o["findings"].toArray().isEmpty());
  const QJsonArray packets = o["packets"].toArray();
  // The loop indexes the array up to 7, so a report with another number of packets has to end the
  // test here.
  ASSERT_EQ(packets.size(), 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const QJsonObject p = packets[i].toObject();
    const std::string pub = folder + "/publicKey" + Index(i) + ".pem";
    const std::string raw = RawKey(pub);
    EXPECT_EQ(p["index"].toInt(), i);
    EXPECT_EQ(p["verdict"].toString(), "ok");
    EXPECT_EQ(p["public_key"].toObject()["path"].toString().toStdString(), pub);
    // Two hashes of one key: sha256_xy is the plain hash of X||Y, while record_hash also takes in
    // the curve selector and is what the table is built from. Checking both keeps them from being
    // exchanged in the report.
    EXPECT_EQ(p["public_key"].toObject()["sha256_xy"].toString().toStdString(), test::Hex(test::Sha256(raw)));
    EXPECT_EQ(p["public_key"].toObject()["record_hash"].toString().toStdString(),
              test::Hex(test::RecordHash(curve.selector, raw)));
    EXPECT_EQ(p["private_key"].toObject()["path"].toString().toStdString(),
              folder + "/privateKey" + Index(i) + ".pem");
    EXPECT_EQ(p["private_key"].toObject()["mode"].toString(), "0400");
    EXPECT_EQ(p["private_key"].toObject()["cipher"].toString(), "AES-256-CBC");
    EXPECT_EQ(p["private_key"].toObject()["opened"].toBool(), true);
    // Compared with the file's own bytes and not with a computed hash, since this member reports
    // what was found in the file.
    EXPECT_EQ(p["hash_file"].toObject()["content"].toString().toStdString(),
              test::Hex(test::ReadFile(folder + "/publicKeyHash" + Index(i) + ".bin")));
  }
  const std::string value = test::Hex(ExpectedValue(folder, curve, Kind::kEight));
  const QJsonObject toProgram = o["value_to_program"].toObject();
  EXPECT_EQ(toProgram["kind"].toString(), "table_hash");
  EXPECT_EQ(toProgram["hex"].toString().toStdString(), value);
  EXPECT_EQ(toProgram["file"].toString().toStdString(), folder + "/publicKeysHashHashes.bin");
  EXPECT_EQ(o["table_hash_file"].toObject()["expected"].toString().toStdString(), value);

  // A damaged set: the finding is in the report and there is no value.
  const std::string set = dir / "set";
  CopySet(folder, set);
  // One public key is removed, so its hash file and the table hash can no longer be recomputed.
  unlink((set + "/publicKey04.pem").c_str());
  const test::RunResult damaged = Check({"-j", set});
  EXPECT_EQ(damaged.exitCode, 1);
  const QJsonObject d = QJsonDocument::fromJson(QByteArray::fromStdString(damaged.out)).object();
  EXPECT_EQ(d["ok"].toBool(), false);
  EXPECT_TRUE(d["value_to_program"].isNull());
  const QJsonArray findings = d["findings"].toArray();
  // Exactly one finding: the checks that depend on the missing key are not reported as failures of
  // their own. It is fatal because the first element is read next.
  ASSERT_EQ(findings.size(), 1) << damaged.out;
  EXPECT_EQ(findings[0].toObject()["file"].toString().toStdString(), set + "/publicKey04.pem");
  EXPECT_EQ(findings[0].toObject()["packet"].toInt(), 4);
  EXPECT_EQ(findings[0].toObject()["message"].toString(), "is missing");
  // The packet keeps its place in the array although its key is missing, so index 4 still stands
  // for packet 04.
  EXPECT_EQ(d["packets"].toArray()[4].toObject()["verdict"].toString(), "failed");
}

TEST(Keycheck, PathOptionsAreReadAsTheGeneratorReadsThem) {
  test::TempDir dir;
  // The private keys go to a subfolder under another base name, which the generator numbers:
  // keys/dev.pem becomes keys/dev00.pem to keys/dev07.pem. The public keys keep their default
  // names. No "-ecc" is given, so the set is on the generator's default curve.
  std::vector<std::string> args = {"-abs",    dir / "out", "-prvk", "keys/dev.pem", "-hash",
                                   "ids.bin", "-n",        "8",     "-pwd"};
  args.insert(args.end(), kPasswords.begin(), kPasswords.end());
  test::RunOptions answers;
  answers.input = "y\n";  // creates the missing keys/ folder
  const test::RunResult made = test::RunKeygen(args, answers);
  ASSERT_EQ(made.exitCode, 0) << made.out;
  ASSERT_TRUE(test::Exists(dir / "out/keys/dev03.pem"));
  ASSERT_TRUE(test::Exists(dir / "out/ids.bin"));  // the table file: no "publicKeyhash" to rename

  // The value is built by hand because ExpectedValue wants a KnownCurve. Selector 1 goes with the
  // default curve the generator used here.
  std::string table;
  for (int i = 0; i < 8; ++i)
    table += test::RecordHash(1, RawKey(dir / ("out/publicKey" + Index(i) + ".pem")));
  const std::string value = test::Hex(test::Sha256(table)) + "\n";

  // The options get the base names, without a number, exactly as the generator got them. The
  // checker has to derive the numbered names itself to find the files.
  const test::RunResult run =
      Check({dir / "out", "--private-key", "keys/dev.pem", "--public-key-hash=ids.bin", "-q"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, value);

  // Without FOLDER the paths stand as given, the missing kind taking the
  // default name in the lead path's folder.
  test::RunOptions inOut;
  // The run starts inside the set's folder, so the relative paths resolve against the working
  // directory and no FOLDER operand is needed.
  inOut.cwd = dir / "out";
  const test::RunResult relative = Check({"--public-key", "publicKey.pem", "--private-key", "keys/dev.pem",
                                          "--public-key-hash", "ids.bin", "-q"},
                                         inOut);
  EXPECT_EQ(relative.exitCode, 0) << relative.err;
  EXPECT_EQ(relative.out, value);
}

TEST(Keycheck, AFolderWithBothKindsOfSetNeedsAChoice) {
  test::TempDir dir;
  const std::string both = dir / "both";
  // The two copies do not overwrite each other: one set's names have no number and the other's do,
  // and the hash files differ in name as well. Both sets therefore stay whole, and only the choice
  // between them is open.
  CopySet(Sets::Get(kKnownCurves[1], Kind::kSingle), both);
  CopySet(Sets::Get(kKnownCurves[1], Kind::kEight), both);

  const test::RunResult run = Check({both});
  EXPECT_EQ(run.exitCode, 1);
  // Nothing at all on standard output, not even status lines, as long as it is unclear which of
  // the two sets is meant.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "quorix-keycheck: " + both +
                         ": holds both a single packet (privateKey.pem) and a numbered set "
                         "(privateKey00.pem); name the one to check with --single or --numbered\n"
                         "quorix-keycheck: 1 finding; no value to program\n");

  // With the choice made, the same folder is good for either kind, and each option gives the value
  // of its own set.
  const test::RunResult single = Check({"--single", "-q", both});
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_EQ(single.out, test::Hex(ExpectedValue(both, kKnownCurves[1], Kind::kSingle)) + "\n");
  const test::RunResult numbered = Check({"--numbered", "-q", both});
  EXPECT_EQ(numbered.exitCode, 0) << numbered.err;
  EXPECT_EQ(numbered.out, test::Hex(ExpectedValue(both, kKnownCurves[1], Kind::kEight)) + "\n");

  // The parent folder holds only the subfolder "both". Finding nothing there shows that the search
  // does not go down into subfolders.
  const test::RunResult empty = Check({dir.path()});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.err, "quorix-keycheck: " + dir.path() +
                           ": holds no key packet: none of privateKey.pem, publicKey.pem, "
                           "privateKey00.pem, publicKey00.pem is there\n"
                           "quorix-keycheck: 1 finding; no value to program\n");
}

TEST(Keycheck, AFolderWithBothKindsNamesTheFilesAsThePathOptionsMakeThem) {
  test::TempDir dir;
  test::RunOptions answers;
  answers.input = "y\n";  // creates the missing k/ folder
  // Runs the generator twice into one folder: without "-n" it writes k/dev.pem, with "-n 1" it
  // writes k/dev00.pem. The first element spells out its type because the bare brace list after it
  // gives the compiler nothing to deduce one from.
  for (const std::vector<std::string> &numbered : {std::vector<std::string>{}, {"-n", "1"}}) {
    std::vector<std::string> args = {"-abs", dir / "both", "-prvk", "k/dev.pem", "-pwd", kPasswords[0]};
    args.insert(args.end(), numbered.begin(), numbered.end());
    ASSERT_EQ(test::RunKeygen(args, answers).exitCode, 0);
  }
  const test::RunResult run = Check({"--private-key", "k/dev.pem", dir / "both"});
  EXPECT_EQ(run.exitCode, 1);
  // The message has to show the names the path option leads to, k/dev.pem and k/dev00.pem, and not
  // the default privateKey.pem and privateKey00.pem.
  EXPECT_EQ(run.err,
            "quorix-keycheck: " + dir / "both" +
                ": holds both a single packet (k/dev.pem) and a numbered set (k/dev00.pem); name the one "
                "to check with --single or --numbered\n"
                "quorix-keycheck: 1 finding; no value to program\n");
}

TEST(Keycheck, HelpVersionAndUsageErrors) {
  const test::RunResult help = Check({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Compared with the text function linked into the test, so a change of wording needs no change
  // here. The prefix check below pins down the first line on its own.
  EXPECT_EQ(help.out, qkg::keycheck::HelpText());
  // rfind with position 0 tests for a prefix: it can only match at the very start, and returns 0
  // if it does.
  EXPECT_EQ(help.out.rfind("Usage: quorix-keycheck [OPTION]... FOLDER\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  const test::RunResult version = Check({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, qkg::keycheck::VersionText());
  // These lines are written out in full, so a new version number has to be entered here as well.
  EXPECT_EQ(version.out.rfind("quorix-keycheck (Quorix Key Generator) 2.21.0\nCopyright 2026 Orvantic\n", 0),
            0u);

  test::TempDir dir;
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kEight);
  const std::string shortList = dir / "short.txt";
  test::WriteFile(shortList, "pass-zero\npass-one\n");
  // The operand "a" is nothing the test made, yet those cases expect the error about the option.
  // The command line therefore has to be judged before the folder is looked at. The cases on the
  // passwords file use a real set, because the number of packets has to be known for the count to
  // be wrong.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "missing FOLDER"},
      {{"a", "b"}, "extra operand 'b'"},
      {{"--frobnicate", "a"}, "unrecognized option '--frobnicate'"},
      {{"-x", "a"}, "invalid option -- 'x'"},
      {{"--format=xml", "a"},
       "invalid argument 'xml' for '--format'; valid arguments are 'hex', 'c', 'base64', 'words' and "
       "'uboot'"},
      {{"a", "--format"}, "option '--format' requires an argument"},
      {{"a", "-f"}, "option requires an argument -- 'f'"},
      {{"--json=yes", "a"}, "option '--json' doesn't allow an argument"},
      {{"--p", "x", "a"},
       "option '--p' is ambiguous; possibilities: '--private-key' '--public-key' "
       "'--public-key-hash' '--passwords' '--packet' '--pin-file' '--pin-fd'"},
      {{"--single", "--numbered", "a"}, "--single and --numbered exclude each other"},
      {{"a", "--private-key", "/keys/k.pem"},
       "--private-key: its folder /keys/ is absolute, which is not accepted together with FOLDER"},
      {{"--public-key", "k.pem", "--private-key", "k.pem"},
       "the private key, public key and public-key hash paths name the same file"},
      {{"--passwords", dir / "absent.txt", folder},
       dir / "absent.txt" + ": cannot be opened: No such file or directory"},
      {{"--passwords", shortList, folder},
       shortList + ": holds 2 lines for 8 packets; give one password a line, in packet order"},
  };
  for (const auto &c : cases) {
    std::string label;
    for (const std::string &a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    const test::RunResult run = Check(c.args);
    // Code 2 is kept for a command that cannot be carried out as given, so a caller can tell it
    // from code 1, where a set or a readout was judged and failed.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "quorix-keycheck: " + c.message + "\nTry 'quorix-keycheck --help' for more information.\n");
  }
}

// --- Trust -------------------------------------------------------------------

TEST(Keycheck, AFolderOthersMayWriteIsAFindingAndNoValueIsPrinted) {
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.name);
    const std::string good = Sets::Get(curve, Kind::kEight);
    // The sticky bit makes the difference between the last two modes. In a folder with mode 0777
    // any user can rename or delete the files of others; with 01777, as on /tmp, that is left to
    // the owners and root, so the set's files cannot be swapped by other users.
    const struct {
      const char *name;
      mode_t mode;
      int exitCode;
    } cases[] = {
        {"owner-only", 0700, 0},
        {"writable by others", 0777, 1},
        {"writable by others, sticky", 01777, 0},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      test::TempDir dir;
      const std::string set = dir / "set";
      CopySet(good, set);
      // Set with chmod after the copy, since a mode given when a folder is created is cut down by
      // the umask.
      chmod(set.c_str(), c.mode);
      const test::RunResult run = Check({set});
      EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
      if (c.exitCode == 0) {
        EXPECT_EQ(run.err, "");
        continue;
      }
      char mode[8];
      snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
      // The folder is named by its canonical path, with symbolic links resolved. That can differ
      // from the path the checker was given when the temporary folder itself lies behind a link.
      EXPECT_EQ(run.err, "quorix-keycheck: " + fs::canonical(set).string() +
                             ": is a folder writable by others (mode " + mode +
                             "): any user can replace the set's files in it\n"
                             "quorix-keycheck: 1 finding; no value to program\n");
      EXPECT_EQ(run.out.find("value to program"), std::string::npos) << run.out;
      // All files in the set are good, yet the table line says FAILED: a folder that others can
      // change is held against the set as a whole.
      EXPECT_NE(run.out.find(std::string("table ") + curve.name + " FAILED\n"), std::string::npos) << run.out;
    }
  }

  // The folder a symbolic link on the way is in counts too.
  test::TempDir dir;
  // The set lies in a folder of its own, and only the link to it is in an open one. Whoever can
  // write there could point the link at another set, so the finding has to name the link's folder
  // and not the set's.
  CopySet(Sets::Get(kKnownCurves[1], Kind::kEight), dir / "set");
  ASSERT_EQ(mkdir((dir / "open").c_str(), 0777), 0);
  // Repeats the mode because mkdir applies the umask, which would usually take away the write bit
  // for others that the case depends on.
  chmod((dir / "open").c_str(), 0777);
  ASSERT_EQ(symlink((dir / "set").c_str(), (dir / "open/link").c_str()), 0);
  const test::RunResult run = Check({"-q", dir / "open/link"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(
      run.err.find(fs::canonical(dir / "open").string() + ": is a folder writable by others (mode 0777)"),
      std::string::npos)
      << run.err;
}

TEST(Keycheck, AFileOfAnotherUserIsAFindingUnlessThatUserIsTrusted) {
  // Only root may give a file away, so for other users the test is skipped and not counted as
  // passed.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.name);
    test::TempDir dir;
    const std::string set = dir / "set";
    CopySet(Sets::Get(curve, Kind::kSingle), set);
    // A group of -1 leaves the group as it is, so the owner is the only thing that changes.
    ASSERT_EQ(chown((set + "/publicKey.pem").c_str(), 65534, static_cast<gid_t>(-1)), 0);
    const test::RunResult run = Check({"-q", set});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(set + "/publicKey.pem: is owned by "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(uid 65534), who can rewrite it; give --owner to trust that user\n"),
              std::string::npos)
        << run.err;
    // The same set with its owner named by number passes. The last check in this test gives a name
    // that does not exist, which is a usage error.
    const test::RunResult trusted = Check({"-q", "--owner", "65534", set});
    EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
    EXPECT_EQ(trusted.out, test::Hex(ExpectedValue(set, curve, Kind::kSingle)) + "\n");
  }
  EXPECT_EQ(Check({"--owner", "no-such-user-here", Sets::Get(kKnownCurves[0], Kind::kSingle)}).err,
            "quorix-keycheck: --owner: no user 'no-such-user-here' is known\n"
            "Try 'quorix-keycheck --help' for more information.\n");
}

TEST(Keycheck, ATableWithAPacketUnreadIsNotOk) {
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.name);
    test::TempDir dir;
    const std::string set = dir / "set";
    CopySet(Sets::Get(curve, Kind::kEight), set);
    unlink((set + "/publicKey05.pem").c_str());
    // With the public key and its hash file both gone, nothing in the set yields the record hash
    // of packet 05, and the table hash can be neither confirmed nor refuted. The table line
    // therefore has to read UNCHECKED, not ok and not FAILED.
    unlink((set + "/publicKeyHash05.bin").c_str());
    const test::RunResult run = Check({set});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find(std::string("table ") + curve.name + " UNCHECKED\n"), std::string::npos)
        << run.out;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(Check({"-j", set}).out)).object();
    EXPECT_EQ(o["table_hash_file"].toObject()["checked"].toBool(), false);
    EXPECT_TRUE(o["value_to_program"].isNull());
  }
}

TEST(Keycheck, NamesAreReadAsBytesAndShownEscaped) {
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.name);
    const std::string good = Sets::Get(curve, Kind::kSingle);
    const std::string value = test::Hex(ExpectedValue(good, curve, Kind::kSingle)) + "\n";
    // JSON holds a UTF-8 name exactly (its own escapes cover control
    // characters) and lists each name it had to show escaped.
    const struct {
      const char *name;
      std::string folder, shown;
      bool utf8;
    } cases[] = {
        {"not UTF-8", "latin1-\xe9", "latin1-\\xE9", false},
        {"a control sequence", "red\x1b[31m", "red\\x1B[31m", true},
        {"UTF-8", "caf\xc3\xa9", "caf\xc3\xa9", true},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      test::TempDir dir;
      const std::string set = dir / c.folder;
      CopySet(good, set);
      const test::RunResult run = Check({set});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      // The text report shows the escaped form, but the set was found and judged good, so the
      // files were opened by their real bytes.
      EXPECT_EQ(run.out, std::string("- ") + curve.name + " ok\n" + kNotOpened +
                             "value to program: public-key hash of the packet (" + curve.name + "), from " +
                             dir.path() + "/" + c.shown + "/publicKeyhash.bin\n" + value);
      const QJsonObject o =
          QJsonDocument::fromJson(QByteArray::fromStdString(Check({"-j", set}).out)).object();
      const QJsonArray escaped = o["escaped_names"].toArray();
      const bool utf8 = c.utf8;
      EXPECT_EQ(escaped.size(), utf8 ? 0 : 4) << c.name;  // the folder and the packet's three files
      // A name that is valid UTF-8 comes back from the JSON text exactly as it was given. The
      // Latin-1 name cannot be put in JSON as it is and appears in its escaped form.
      EXPECT_EQ(o["folder"].toString().toStdString(), utf8 ? set : dir.path() + "/" + c.shown);
    }
  }
}

// The passwords file's name is opened from its own bytes and shown escaped.
TEST(Keycheck, APasswordsFileNameIsReadAsBytesAndShownEscaped) {
  const KnownCurve &curve = kKnownCurves[0];
  const std::string good = Sets::Get(curve, Kind::kSingle);
  test::TempDir dir;
  const std::string set = dir / "set";
  CopySet(good, set);
  const std::string file = dir / "pw-\xe9\x1b[31m";
  // A password that does not fit, so that a finding has to quote the file's name. With the right
  // one the name would not come up in standard error at all.
  test::WriteFile(file, "not the password\n");
  chmod(file.c_str(), 0600);
  const test::RunResult run = Check({"-p", file, set});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("does not open with the password on line 1 of " + dir.path() + "/pw-\\xE9\\x1B[31m"),
            std::string::npos)
      << run.err;
  // Complements the check above: the escaped form being present does not rule out that the raw
  // escape character is written somewhere else as well.
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
}

TEST(Keycheck, ASetTheGeneratorAcceptsIsAccepted) {
  // The private key's and the hash file's base paths are one; in a set of
  // eight their numbered names differ, and the table file takes the name.
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.name);
    test::TempDir dir;
    // The private keys and the hash files share the base name keyhash.pem. In a numbered set the
    // generator accepts that, so the checker has to work out the numbered names before it compares
    // paths.
    std::vector<std::string> args = {
        "-abs",        dir / "kh/s", "-prvk", "keyhash.pem", "-hash",
        "keyhash.pem", "-n",         "8",     "-ecc",        std::to_string(curve.selector),
        "-pwd"};
    args.insert(args.end(), kPasswords.begin(), kPasswords.end());
    test::RunOptions answers;
    answers.input = "y\n";
    const test::RunResult made = test::RunKeygen(args, answers);
    ASSERT_EQ(made.exitCode, 0) << made.out;
    std::string table;
    for (int i = 0; i < 8; ++i)
      table += test::RecordHash(curve.selector, RawKey(dir / ("kh/s/publicKey" + Index(i) + ".pem")));
    test::RunOptions passwords;
    passwords.input = AllPasswords();
    // Passwords are given as well, so each private key is opened and matched with its public key.
    // A mix-up between the files that share a base name would show here.
    const test::RunResult run = Check(
        {"--private-key", "keyhash.pem", "--public-key-hash", "keyhash.pem", "-p", "-", "-q", dir / "kh/s"},
        passwords);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, test::Hex(test::Sha256(table)) + "\n");
    // With "--single" no number keeps the names apart: private key and hash would be one file.
    // That makes it an error in the command, code 2, and no finding about the set.
    const test::RunResult single =
        Check({"--private-key", "keyhash.pem", "--public-key-hash", "keyhash.pem", "--single", dir / "kh/s"});
    EXPECT_EQ(single.exitCode, 2);
    EXPECT_EQ(single.err,
              "quorix-keycheck: --single: in a single packet, the private key file (" + dir.path() +
                  "/kh/s/keyhash.pem) and the public key hash file (" + dir.path() +
                  "/kh/s/keyhash.pem) are one file\nTry 'quorix-keycheck --help' for more information.\n");
  }
}

TEST(Keycheck, ASetMadeWithTheOpensslCommandLineIsChecked) {
  test::TempDir pw;
  test::WriteFile(pw / "pw", "hand-made\n");
  chmod((pw / "pw").c_str(), 0600);
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.name);
    test::TempDir dir;
    const std::string set = dir / "hand";
    // $0 the folder, $1 the curve, $2 the bytes of X||Y.
    const std::string script =
        "set -e; mkdir \"$0\"; cd \"$0\"\n"
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:\"$1\" "
        "-pkeyopt ec_param_enc:named_curve -out raw.pem\n"
        "openssl pkcs8 -topk8 -v2 aes-256-cbc -v2prf hmacWithSHA256 -iter 2048 -in raw.pem "
        "-out privateKey.pem -passout pass:hand-made\n"
        "openssl pkey -in raw.pem -pubout -out publicKey.pem\n"
        "openssl pkey -pubin -in publicKey.pem -outform DER | tail -c \"$2\" | openssl dgst -sha256 -binary "
        ">publicKeyhash.bin\n"
        "rm raw.pem; chmod 400 privateKey.pem; chmod 444 publicKey.pem; chmod 644 publicKeyhash.bin\n";
    // The arguments become $0, $1 and $2 of the script. A DER public key ends with the
    // uncompressed point, so its last rawSize bytes are X||Y: 64 bytes for a 256-bit curve.
    // Hashing them gives the hash file without any help from the generator.
    const test::RunResult made =
        test::RunBinary("/bin/sh", {"-c", script, set, curve.opensslName, std::to_string(curve.rawSize)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string value = test::Hex(test::Sha256(RawKey(set + "/publicKey.pem")));
    const test::RunResult run = Check({"--passwords", pw / "pw", set});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string("- ") + curve.name +
                           " ok\nvalue to program: public-key hash of the packet (" + curve.name +
                           "), from " + set + "/publicKeyhash.bin\n" + value + "\n");
    // The value is given back as the device's readout and asked for as words. Code 0 shows that
    // the comparison works whatever format the value is printed in.
    const test::RunResult words = Check({"-q", "-f", "words", "--expect", value, set});
    EXPECT_EQ(words.exitCode, 0) << words.err;
  }

  // A key that asks for more PBKDF2 work than a key is opened with is a
  // finding, and it is not opened (that would take seconds per key).
  test::TempDir dir;
  const std::string set = dir / "hand";
  CopySet(Sets::Get(kKnownCurves[0], Kind::kSingle), set);
  // One iteration more than the 1000000 the checker accepts. The key is made outside the set and
  // moved in with Replace, which keeps its mode of 0400.
  const std::string slow =
      "set -e; openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out \"$0/raw.pem\"\n"
      "openssl pkcs8 -topk8 -v2 aes-256-cbc -iter 1000001 -in \"$0/raw.pem\" -out \"$0/slow.pem\" "
      "-passout pass:hand-made\nrm \"$0/raw.pem\"; chmod 400 \"$0/slow.pem\"\n";
  ASSERT_EQ(test::RunBinary("/bin/sh", {"-c", slow, dir.path()}).exitCode, 0);
  Replace(dir / "slow.pem", set + "/privateKey.pem");
  const test::RunResult refused = Check({"--passwords", pw / "pw", set});
  EXPECT_EQ(refused.exitCode, 1);
  // The replaced key does not belong to the set's public key, and still there is only this one
  // finding: the key is not opened, so the mismatch is not looked at.
  EXPECT_EQ(refused.err,
            "quorix-keycheck: " + set +
                "/privateKey.pem: asks for 1000001 PBKDF2 iterations, more than the 1000000 a key is "
                "opened with (the generator writes 2048); it is not opened\n"
                "quorix-keycheck: 1 finding; no value to program\n");
  EXPECT_EQ(refused.out.find("value to program"), std::string::npos);
}

// --- Fuse words and a device's readout ------------------------------------------

// The words of value (32 or 48 bytes) in order.
std::string WordList(const std::string &value, bool little, const char *separator = " ") {
  std::string text;
  // One word for every four bytes: 32 bytes give eight words and 48 give twelve. Each is written
  // with ten characters, so four words with single spaces take 43, a length the tests below use to
  // cut lines.
  for (size_t i = 0; i < value.size() / 4; ++i) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Goes through unsigned char because plain char may be signed: a byte of 0x80 or more would
      // otherwise widen to a negative number and set all the higher bits of the word.
      const uint32_t b = static_cast<unsigned char>(value[4 * i + k]);
      // For the bytes 01 02 03 04, little gives 0x04030201 and big gives 0x01020304. The order of
      // the words is the same in both cases; only the bytes inside each word change places.
      w |= little ? b << (8 * k) : b << (8 * (3 - k));
    }
    char word[16];
    snprintf(word, sizeof word, "0x%08X", w);
    text += (i == 0 ? "" : separator) + std::string(word);
  }
  return text;
}

TEST(Keycheck, TheValueAsFuseWordsInEitherByteOrder) {
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.name);
    const std::string folder = Sets::Get(curve, Kind::kEight);
    const std::string value = ExpectedValue(folder, curve, Kind::kEight);
    for (const bool little : {true, false}) {
      const test::RunResult run =
          Check({"-q", "--format=words", little ? "--word-order=le" : "--word-order=be", folder});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      // A line that states the byte order comes before the words, since the words alone do not
      // show which order they are in.
      std::string expected = std::string("byte order: ") + (little ? "little" : "big") +
                             "-endian, word i is bytes 4i..4i+3 with byte 4i " + (little ? "least" : "most") +
                             " significant\n";
      const std::string words = WordList(value, little, "\n") + "\n";
      size_t start = 0;
      // Takes the words from the list one at a time and numbers them from 0. The newline added
      // after the last word lets the search find an end for word 7 as well.
      for (int i = 0; i < 8; ++i) {
        const size_t end = words.find('\n', start);
        expected += std::to_string(i) + " " + words.substr(start, end - start) + "\n";
        start = end + 1;
      }
      EXPECT_EQ(run.out, expected);
    }
    // The JSON report holds both byte orders at once, so no option is given to choose one.
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(Check({"-j", folder}).out)).object();
    QStringList le, be;
    for (const QJsonValue &w : o["value_to_program"].toObject()["words_le"].toArray()) le << w.toString();
    for (const QJsonValue &w : o["value_to_program"].toObject()["words_be"].toArray()) be << w.toString();
    EXPECT_EQ(le.join(' ').toStdString(), WordList(value, true));
    EXPECT_EQ(be.join(' ').toStdString(), WordList(value, false));
  }
}

TEST(Keycheck, AReadoutIsComparedWithTheValue) {
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.name);
    const std::string folder = Sets::Get(curve, Kind::kEight);
    const std::string value = ExpectedValue(folder, curve, Kind::kEight);
    // Four altered readouts to set against the value: swapped has the bytes of each word reversed,
    // reversed has the words in the opposite order, partial has its second half zero, and extra
    // has bits the value does not.
    std::string swapped = value, reversed, partial = value, extra = value;
    for (size_t i = 0; i < 32; i += 4)
      std::reverse(swapped.begin() + static_cast<long>(i), swapped.begin() + static_cast<long>(i) + 4);
    for (int i = 7; i >= 0; --i) reversed += value.substr(static_cast<size_t>(4 * i), 4);
    // Zeros can still be burned to ones, so this readout can be completed to the value. It fails a
    // plain comparison and passes with "--burnable".
    for (size_t i = 16; i < 32; ++i) partial[i] = 0;
    // Inverting byte 5 sets the bits the value has clear there, and byte 6 becomes 0xFF. With two
    // bytes changed, a bit the value lacks turns up even where one of them is 0xFF to begin with.
    extra[5] = static_cast<char>(~value[5]);
    extra[6] = static_cast<char>(value[6] | ~value[6]);
    test::TempDir dir;
    test::WriteFile(dir / "raw.bin", value);
    // Two lines of four words, each cut to 43 characters. The second label says 4 because it
    // counts words and not bytes. The labels are numbers too, and the reader must not take them
    // for data.
    test::WriteFile(dir / "uboot.txt",
                    "Reading bank 3:\n\nWord 0x00000000: " +
                        WordList(value.substr(0, 16) + std::string(16, '\0'), true).substr(0, 43) +
                        "\nWord 0x00000004: " +
                        WordList(value.substr(16) + std::string(16, '\0'), true).substr(0, 43) + "\n");
    const struct {
      const char *name;
      std::vector<std::string> args;
      int exitCode;
      std::string says;  // in the finding, or on the line of a readout that holds
    } cases[] = {
        {"the value's bytes", {"--expect", test::Hex(value)}, 0, "readout: the device holds the value\n"},
        {"little-endian words",
         {"--expect", WordList(value, true)},
         0,
         "readout: the device holds the value\n"},
        {"big-endian words",
         {"--word-order=be", "--expect", WordList(value, false, ",")},
         0,
         "readout: the device holds the value\n"},
        {"U-Boot's fuse read",
         {"--expect", "@" + dir / "uboot.txt"},
         0,
         "readout: the device holds the value\n"},
        {"32 raw bytes", {"--expect", "@" + dir / "raw.bin"}, 0, "readout: the device holds the value\n"},
        {"blank", {"--expect", std::string(64, '0')}, 1, ": not programmed yet: the device reads all zero"},
        {"byte-swapped words",
         {"--expect", test::Hex(swapped)},
         1,
         ": programmed with the other byte order in each word"},
        {"words in reverse order",
         {"--expect", test::Hex(reversed)},
         1,
         ": the value's words in reverse order"},
        {"a bit the value lacks",
         {"--expect", test::Hex(extra)},
         1,
         " the value does not have; a fuse cannot be cleared"},
        {"partly programmed", {"--expect", test::Hex(partial)}, 1, ": partly programmed: "},
        {"partly programmed, burnable",
         {"--burnable", "--expect", test::Hex(partial)},
         0,
         "readout: burnable: "},
        {"blank, burnable", {"--burnable", "--expect", std::string(64, '0')}, 0, "readout: burnable: "},
        {"equal, burnable",
         {"--burnable", "--expect", test::Hex(value)},
         0,
         "readout: the device holds the value\n"},
        {"a bit the value lacks, burnable",
         {"--burnable", "--expect", test::Hex(extra)},
         1,
         ": cannot be burned to the value: the device holds "},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> args = c.args;
      args.push_back(folder);
      const test::RunResult run = Check(args);
      EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
      // When the readout holds or can be completed, the value is printed and standard error stays
      // empty; otherwise the checks below expect the reason on standard error and no value.
      if (c.exitCode == 0) {
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(test::Hex(value) + "\n"), std::string::npos) << run.out;
        continue;
      }
      EXPECT_EQ(run.out.find("value to program"), std::string::npos) << run.out;
      // Looks for the bare hex value as well as for its heading, so the value cannot slip out on a
      // line worded differently.
      EXPECT_EQ(run.out.find(test::Hex(value)), std::string::npos) << run.out;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      // Expected and read-back words side by side.
      EXPECT_NE(run.err.find("\nword  value       device      ("), std::string::npos) << run.err;
      // The last line says the set is good and the device is not.
      const std::string last = c.args[0] == "--burnable" ? "this device cannot take its value"
                                                         : "the device does not hold its value";
      EXPECT_NE(
          run.err.find("\nquorix-keycheck: the set is good; " + last + ", so the value is not printed\n"),
          std::string::npos)
          << run.err;
      // A device that differs is not counted as a finding against the set, so the usual closing
      // line with the number of findings must not appear.
      EXPECT_EQ(run.err.find("finding"), std::string::npos) << run.err;
    }
  }
}

// A device's fuses as U-Boot's fuse command sees them: banks of words.
class FuseBox {
 public:
  // The number of words in a bank is a limit for Prog only; Read does not check it and shows words
  // never burned as zero.
  explicit FuseBox(unsigned bankWords) : bankWords_(bankWords) {}
  // Carries out "fuse prog [-y] BANK WORD VAL..." lines as U-Boot does: the
  // words burn into BANK from WORD on (bits only ever set), each number as
  // U-Boot reads it. False on any other line, or a word beyond the bank.
  bool Prog(const std::string &lines) {
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string fuse, prog, arg;
      words >> fuse >> prog;
      // An empty line has neither word and is refused too, while an empty text has no lines and
      // succeeds with nothing burned. A caller that expects fuses to be set has to look at Burned.
      if (fuse != "fuse" || prog != "prog") return false;
      std::vector<std::string> args;
      while (words >> arg) args.push_back(arg);
      if (!args.empty() && args[0] == "-y") args.erase(args.begin());
      // Bank, word and at least one value have to be left after the optional "-y".
      if (args.size() < 3) return false;
      // Base 0 goes by the prefix, so "10" is ten and "0x10" is sixteen. The values further down
      // are read as hexadecimal with or without a prefix. Text that is no number makes stoul
      // throw, which GoogleTest reports as a failure.
      const unsigned bank = static_cast<unsigned>(std::stoul(args[0], nullptr, 0));
      unsigned word = static_cast<unsigned>(std::stoul(args[1], nullptr, 0));
      for (size_t i = 2; i < args.size(); ++i, ++word) {
        // A line does not run over into the next bank. Words burned before the limit stay burned,
        // as they would on a device.
        if (word >= bankWords_) return false;
        // OR models a fuse: a word burned with 0x1 and then with 0x2 holds 0x3, and a one cannot
        // go back to zero. A word not seen before starts at zero in the map.
        fuses_[{bank, word}] |= static_cast<uint32_t>(std::stoul(args[i], nullptr, 16));
      }
    }
    return true;
  }
  // What "fuse read BANK WORD COUNT" prints, after its prompt line.
  std::string Read(unsigned bank, unsigned word, unsigned count) const {
    std::string text = "=> fuse read " + std::to_string(bank) + " " + std::to_string(word) + " " +
                       std::to_string(count) + "\nReading bank " + std::to_string(bank) + ":\n";
    for (unsigned i = 0; i < count; ++i, ++word) {
      char part[32];
      // A new labelled line starts after every four words, and the label carries the real word
      // number: a read from word 6 begins with "Word 0x00000006:".
      if (i % 4 == 0) {
        snprintf(part, sizeof part, "\nWord 0x%.8x:", word);
        text += part;
      }
      // Uses find because operator[] would add the missing word to the map, which a const method
      // cannot do and which would make Burned list words that were only read.
      const auto found = fuses_.find({bank, word});
      snprintf(part, sizeof part, " %.8x", found != fuses_.end() ? found->second : 0u);
      text += part;
    }
    return text + "\n";
  }
  // Every word burned, in bank and word order.
  std::vector<uint32_t> Burned() const {
    // The map sorts by bank and then by word, so a value that runs from one bank into the next
    // comes out in its proper order.
    std::vector<uint32_t> words;
    for (const auto &f : fuses_) words.push_back(f.second);
    return words;
  }

 private:
  unsigned bankWords_;
  std::map<std::pair<unsigned, unsigned>, uint32_t> fuses_;
};

TEST(Keycheck, UbootLinesBurnTheValueWhereTheLayoutSaysAndReadBack) {
  // The last layout starts in the middle of a bank: from word 6 of bank 2 only words 6 and 7 are
  // left, so two words go there and the other six into bank 3 from word 0.
  const struct {
    const char *name;
    unsigned bank, word, bankWords;
    std::vector<std::pair<unsigned, unsigned>> runs;  // bank and count of each line
  } layouts[] = {
      {"i.MX6 and i.MX7: bank 3 word 0, eight words a bank", 3, 0, 8, {{3, 8}}},
      {"i.MX8M: bank 6 word 0, four words a bank, then bank 7", 6, 0, 4, {{6, 4}, {7, 4}}},
      {"from word 6 of bank 2, eight words a bank", 2, 6, 8, {{2, 2}, {3, 6}}},
  };
  for (const KnownCurve &curve : kKnownCurves) {
    const std::string folder = Sets::Get(curve, Kind::kEight);
    const std::string value = ExpectedValue(folder, curve, Kind::kEight);
    // Little-endian, since that is the order the U-Boot lines are expected to use for all layouts.
    const std::string words = WordList(value, true);
    for (const auto &l : layouts) {
      SCOPED_TRACE(std::string(curve.name) + ", " + l.name);
      const std::vector<std::string> layout = {
          "--format=uboot",       "--fuse-bank",  std::to_string(l.bank),     "--fuse-word",
          std::to_string(l.word), "--bank-words", std::to_string(l.bankWords)};
      std::vector<std::string> args = layout;
      args.insert(args.end(), {"-q", folder});
      const test::RunResult run = Check(args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      // One command for each bank touched, so a value that fits in one bank gives one line and the
      // others give two.
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<long>(l.runs.size()))
          << run.out;

      FuseBox device(l.bankWords);
      // Burning the printed lines into the model checks what they do and not just how they look: a
      // wrong bank, a word past the end of a bank or a malformed number makes Prog fail.
      ASSERT_TRUE(device.Prog(run.out)) << run.out;
      std::string burned;
      for (uint32_t w : device.Burned()) {
        char word[16];
        snprintf(word, sizeof word, "0x%08X", w);
        burned += (burned.empty() ? "" : " ") + std::string(word);
      }
      // Equal text means that the words are right and that no word beyond those of the value was
      // burned, since Burned lists everything that was touched.
      EXPECT_EQ(burned, words);

      // The read-back commands the report names, carried out, give a
      // capture the check takes as the device holding the value.
      args = layout;
      args.push_back(folder);
      const test::RunResult told = Check(args);
      std::string commands, capture;
      for (const auto &r : l.runs) {
        // Only the first bank is read from the layout's start word; the value goes on at word 0 of
        // the next one.
        const unsigned word = r.first == l.bank ? l.word : 0;
        // Joins the commands as the sentence in the report does: nothing before the first, " and "
        // before the last and a comma in between. With one command the first rule applies,
        // although it is also the last.
        commands += std::string(commands.empty()     ? ""
                                : r == l.runs.back() ? " and "
                                                     : ", ") +
                    "'fuse read " + std::to_string(r.first) + " " + std::to_string(word) + " " +
                    std::to_string(r.second) + "'";
        capture += device.Read(r.first, word, r.second);
      }
      // The expected text ends with run.out, so the lines to burn have to follow this sentence
      // directly and be the same as those printed with "-q".
      EXPECT_NE(told.out.find("U-Boot lines: little-endian words from bank " + std::to_string(l.bank) +
                              " word " + std::to_string(l.word) + " on, " + std::to_string(l.bankWords) +
                              " words a bank; burn them, reset, read them back with " + commands +
                              ", and check the saved lines with --expect @FILE\n" + run.out),
                std::string::npos)
          << told.out;
      test::TempDir dir;
      // A prompt with nothing after it ends the capture, as it would when copied from a console.
      test::WriteFile(dir / "capture.txt", capture + "=> \n");
      const test::RunResult back = Check({"--expect", "@" + dir / "capture.txt", folder});
      EXPECT_EQ(back.exitCode, 0) << back.err << capture;
      EXPECT_NE(back.out.find("readout: the device holds the value\n"), std::string::npos) << back.out;
    }
  }
}

TEST(Keycheck, AReadoutIsReadAsItIsSaved) {
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kSingle);
  const std::string value = ExpectedValue(folder, kKnownCurves[0], Kind::kSingle);
  test::TempDir dir;
  // A blank device's words as text: 32 bytes, and text.
  test::WriteFile(dir / "blank.txt", "0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0\n");
  // Eight times "0x0", seven spaces and a newline are 24 + 7 + 1 = 32 bytes, the same as the raw
  // value. The size alone cannot tell the two apart, so this assertion keeps the case from losing
  // its point if the text is edited.
  ASSERT_EQ(test::ReadFile(dir / "blank.txt").size(), 32u);
  // 32 bytes of text that is no readout: the raw value, or a wrong file?
  test::WriteFile(dir / "text.txt", "The quick brown fox jumps over..");
  // A console capture as saved, prompt and command echo included.
  test::WriteFile(
      dir / "console.txt",
      "=> fuse read 3 0 8\r\nReading bank 3:\r\n\r\nWord 0x00000000: " + WordList(value, true).substr(0, 43) +
          "\r\nWord 0x00000004: " + WordList(value, true).substr(44) + "\r\n=> ");
  std::string console = test::ReadFile(dir / "console.txt");
  // Removes every prefix, from the labels too, so the words stand as bare hex digits, the way
  // U-Boot prints them. The search starts over after each removal and ends because the text gets
  // shorter each time. The CR LF line ends and the open prompt at the end stay in.
  for (const char *prefix : {"0x", "0X"})
    for (size_t at = console.find(prefix); at != std::string::npos; at = console.find(prefix))
      console.erase(at, 2);
  test::WriteFile(dir / "console.txt", "=> fuse read 3 0 8" + console.substr(console.find("\r\n")));
  // 32 bytes of readable text are taken as a readout if they parse as one, and otherwise need
  // "--readout-format" to settle what they are. The same file is a usage error without the option
  // and an ordinary mismatch once it is said to be raw.
  const struct {
    const char *name;
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  } cases[] = {
      {"a blank device's words as text",
       {"--expect", "@" + dir / "blank.txt"},
       1,
       "quorix-keycheck: " + dir / "blank.txt" + ": not programmed yet: the device reads all zero"},
      {"the same, burnable", {"--burnable", "--expect", "@" + dir / "blank.txt"}, 0, "readout: burnable: "},
      {"32 bytes of text, no readout",
       {"--expect", "@" + dir / "text.txt"},
       2,
       "quorix-keycheck: --expect @" + dir / "text.txt" +
           ": holds 32 bytes that could be the raw value or text, and as text they are no readout ('The' is "
           "not a "
           "hexadecimal number); say which with --readout-format=raw or --readout-format=text\n"},
      {"the same, said to be raw",
       {"--readout-format=raw", "--expect", "@" + dir / "text.txt"},
       1,
       " the value does not have; a fuse cannot be cleared"},
      {"a console capture",
       {"--expect", "@" + dir / "console.txt"},
       0,
       "readout: the device holds the value\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(folder);
    const test::RunResult run = Check(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // Success is reported on standard output and a mismatch or usage error on standard error, so
    // the exit code expected decides where to look.
    EXPECT_NE((c.exitCode == 0 ? run.out : run.err).find(c.says), std::string::npos) << run.out << run.err;
  }
}

TEST(Keycheck, AReadoutThatIsNotOneIsAUsageError) {
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kSingle);
  test::TempDir dir;
  std::string sixteen;
  // Sixteen words are as many as two banks of eight: well formed, but twice what the value has, so
  // the reader has to refuse them and not pick eight of its own accord.
  for (int i = 0; i < 16; ++i) sixteen += "0x00000000 ";
  test::WriteFile(dir / "empty.txt", "");
  // Each readout breaks a different rule: 63 digits do not make whole bytes, 0x100000000 needs 33
  // bits, and x9 is no hexadecimal number. The last case names standard input twice, where one
  // reader would leave nothing for the other.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--expect", std::string(63, 'a')},
       "--expect: the readout holds an odd number of hex digits (63); the value's bytes are 64 hex digits"},
      {{"--expect", "1 2 3 4 5 6 7 0x100000000"}, "--expect: the word '0x100000000' is over 32 bits"},
      {{"--expect", "1 2 3 4 5 6 7 x9"}, "--expect: 'x9' is not a hexadecimal number"},
      {{"--expect", sixteen},
       "--expect: the readout holds 16 words; the value is eight 32-bit words (or one token of 64 hex "
       "digits)"},
      {{"--expect", "@" + dir / "empty.txt"},
       "--expect @" + dir / "empty.txt" +
           ": the readout is empty; give the value's 64 hex digits or its eight 32-bit words"},
      {{"--expect", "@" + dir / "absent.txt"},
       "--expect @" + dir / "absent.txt" + ": cannot be opened: No such file or directory"},
      {{"--expect", "@-", "--passwords", "-"},
       "--expect @- and --passwords - both read standard input; give one of them a file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.push_back(folder);
    const test::RunResult run = Check(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "quorix-keycheck: " + c.message + "\nTry 'quorix-keycheck --help' for more information.\n");
  }
  // A readout far larger than any is not read to its end.
  test::RunOptions big;
  // 204800 bytes of valid hex digits against a limit of 65536. Only the size is wrong, so the
  // message has to be about that and not about the number of digits.
  big.input = std::string(200 * 1024, '0');
  const test::RunResult run = Check({"--expect", "@-", folder}, big);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("is larger than 65536 bytes"), std::string::npos) << run.err;
}

TEST(Keycheck, JsonIsTheSetsManifest) {
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.name);
    const std::string folder = Sets::Get(curve, Kind::kSingle);
    // Asks for the report with an all-zero readout, so the set is good while the device is blank.
    // The JSON text still has to be complete although the run as a whole does not succeed.
    const QJsonObject o =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(Check({"-j", "--expect", std::string(64, '0'), folder}).out))
            .object();
    EXPECT_EQ(o["schema_version"].toInt(), 3);
    const QJsonObject packet = o["packets"].toArray()[0].toObject();
    for (const char *member : {"private_key", "public_key", "hash_file"}) {
      SCOPED_TRACE(member);
      const QJsonObject f = packet[member].toObject();
      const std::string path = f["path"].toString().toStdString();
      EXPECT_EQ(f["size"].toInteger(), static_cast<qint64>(test::ReadFile(path).size()));
      EXPECT_EQ(f["sha256"].toString().toStdString(), test::Hex(test::Sha256(test::ReadFile(path))));
      // The test process made the files, so they belong to its effective user.
      EXPECT_EQ(f["owner"].toObject()["uid"].toInteger(), static_cast<qint64>(geteuid()));
      EXPECT_TRUE(f["owner"].toObject().contains("name"));
    }
    const QJsonObject readout = o["readout"].toObject();
    EXPECT_EQ(readout["verdict"].toString(), "blank");
    EXPECT_EQ(readout["holds"].toBool(), false);
    // No value in the report even though the set is good, because the device does not hold it. The
    // about_readout member tells such a finding from one about the set's files.
    EXPECT_TRUE(o["value_to_program"].isNull());
    EXPECT_EQ(o["findings"].toArray()[0].toObject()["about_readout"].toBool(), true);
  }
}

// --- ACLs, FIFOs, unreachable folders and what the findings say --------------

// A user the test does not trust, with a name: nobody, or _apt when the test
// runs as nobody.
uid_t Stranger() { return geteuid() == 65534 ? 42 : 65534; }

// Sets path's access ACL from its text (as setfacl takes it), U standing for
// the stranger's uid, through the library's own writer.
void SetAcl(const std::string &path, const std::string &text) {
  std::string t = text;
  // Only the capital U is a placeholder, so the lower-case tags stay: "u:U:rwx" becomes
  // "u:65534:rwx". The digits put in contain no U, so the loop ends.
  for (size_t at = t.find('U'); at != std::string::npos; at = t.find('U'))
    t.replace(at, 1, std::to_string(Stranger()));
  acl_t acl = acl_from_text(t.c_str());
  ASSERT_NE(acl, nullptr) << t;
  // Not fatal, so that the ACL is freed below even if the file system refuses it. With a mask in
  // the ACL, the group bits of the file's mode show the mask and not the rights of the owning
  // group.
  EXPECT_EQ(acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl), 0) << path << ": " << strerror(errno);
  acl_free(acl);
}

TEST(Keycheck, AnAclGrantToAnotherUserIsAFinding) {
  // How a user or group is described depends on the names known to the system the test runs on, so
  // the expected texts come from the same functions and are not written out here.
  const std::string stranger = qkg::UserText(Stranger());
  const std::string nogroup = qkg::GroupText(65534);  // holds sync and _apt
  // A named user or group gets what both its entry and the mask allow: "u:U:rwx" under "m::r-x"
  // cannot write, so no finding is expected. The modes in the messages follow from owner, mask and
  // others: r--, rw- and r-- make 0464.
  const struct {
    const char *name;
    const char *file;  // in the set; "" for the folder
    const char *acl;
    std::string finding;  // after "FILE: "; empty: none
  } cases[] = {
      {"a user may write the folder", "", "u::rwx,u:U:rwx,g::---,m::rwx,o::---",
       "is a folder that " + stranger +
           " may write (its ACL grants it; mode 0770): they can replace the set's "
           "files in it"},
      {"a group may write the folder", "", "u::rwx,g::---,g:65534:rwx,m::rwx,o::---",
       "is a folder that " + nogroup +
           " may write (its ACL grants it; mode 0770): they can replace the set's "
           "files in it"},
      {"a grant the mask removes", "", "u::rwx,u:U:rwx,g:65534:rwx,g::---,m::r-x,o::---", ""},
      {"a user may only read the folder", "", "u::rwx,u:U:r-x,g::---,m::r-x,o::---", ""},
      {"a user may write a public key", "publicKey03.pem", "u::r--,u:U:rw-,g::r--,m::rw-,o::r--",
       "is writable by " + stranger + " (its ACL; mode 0464)"},
      {"a user may read a private key", "privateKey02.pem", "u::r--,u:U:r--,g::---,m::r--,o::---",
       "is readable by " + stranger + " (its ACL; mode 0440); a private key must be owner-only"},
      {"a group may write a hash file", "publicKeyHash05.bin", "u::rw-,g::r--,g:65534:rw-,m::rw-,o::r--",
       "is writable by " + nogroup + " (its ACL; mode 0664)"},
      {"a private key's grant the mask removes", "privateKey02.pem", "u::r--,u:U:rw-,g::---,m::---,o::---",
       ""},
      {"the file's own group may write it, beside a named reader", "publicKeyHash01.bin",
       "u::rw-,u:U:r--,g::rw-,m::rw-,o::r--",
       "is writable by " + qkg::GroupText(getegid()) + " (its ACL; mode 0664)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string set = dir / "set";
    CopySet(Sets::Get(kKnownCurves[0], Kind::kEight), set);
    // A folder only the owner can use, so that the ACL under test is the one thing the checker can
    // object to.
    chmod(set.c_str(), 0700);
    const std::string target = *c.file != '\0' ? set + "/" + c.file : set;
    SetAcl(target, c.acl);
    const test::RunResult run = Check({set});
    if (c.finding.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.err, "");
      continue;
    }
    EXPECT_EQ(run.exitCode, 1);
    // Findings about the folder show its canonical path, those about a file the path as it was
    // given.
    const std::string shown = *c.file != '\0' ? target : fs::canonical(set).string();
    EXPECT_EQ(run.err, "quorix-keycheck: " + shown + ": " + c.finding +
                           "\n"
                           "quorix-keycheck: 1 finding; no value to program\n");
    EXPECT_EQ(run.out.find("value to program"), std::string::npos) << run.out;
  }
}

TEST(Keycheck, NoFileItReadsMakesItWaitForAWriter) {
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kEight);
  test::TempDir dir;
  const std::string fifo = dir / "fifo";
  // Nothing opens this FIFO for writing, so a plain blocking open for reading would not return.
  // The cases pass it to the checker in each of the places where it reads a file or a folder.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Where passwords or a readout are expected, a FIFO without a writer counts as empty input,
  // hence "0 lines" and "the readout is empty". An empty err means that only the exit code and the
  // time limit are checked.
  const struct {
    const char *name;
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {"passwords",
       {"-p", fifo, folder},
       2,
       "quorix-keycheck: " + fifo +
           ": holds 0 lines for 8 packets; give one password a line, in packet order\n"
           "Try 'quorix-keycheck --help' for more information.\n"},
      {"a readout",
       {"--expect", "@" + fifo, folder},
       2,
       "quorix-keycheck: --expect @" + fifo +
           ": the readout is empty; give the value's 64 hex digits or its "
           "eight 32-bit words\nTry 'quorix-keycheck --help' for more information.\n"},
      {"a key file", {"--public-key", "fifo", dir.path()}, 1, ""},
      {"the folder",
       {fifo},
       1,
       "quorix-keycheck: " + fifo + ": is not a folder\nquorix-keycheck: 1 finding; no value to program\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::RunOptions options;
    options.timeoutSeconds = 10;  // a wait for a writer would last for ever
    const test::RunResult run = Check(c.args, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    }
  }
  // A FIFO with a writer is read as the writer writes: a process substitution.
  test::RunOptions options;
  options.timeoutSeconds = 20;
  // Needs bash, as process substitution is not part of plain sh. The folder is $0 and the
  // passwords are $1. It is the counterpart of the cases above: not waiting for a writer must not
  // mean missing what a real writer sends.
  const test::RunResult piped = test::RunBinary(
      "/bin/bash",
      {"-c", std::string("exec \"") + QKG_KEYCHECK_BINARY + "\" -q -p <(printf '%s' \"$1\") \"$0\"", folder,
       AllPasswords()},
      options);
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, test::Hex(ExpectedValue(folder, kKnownCurves[0], Kind::kEight)) + "\n");
}

TEST(Keycheck, AFolderThatCannotHoldTheSetSaysWhy) {
  test::TempDir dir;
  const std::string set = dir / "set";
  CopySet(Sets::Get(kKnownCurves[0], Kind::kSingle), set);
  // A chain of 45 links, more than the 40 the kernel follows in one path.
  std::string previous = set;
  // Built from the end: l44 leads to the set, l43 to l44, and so on to l0. Opening l0 follows 45
  // links, which is more than the limit, while l5 needs the links l5 to l44, exactly 40, and is
  // used below to show that this many still work.
  for (int i = 44; i >= 0; --i) {
    const std::string link = dir / ("l" + std::to_string(i));
    ASSERT_EQ(symlink(previous.c_str(), link.c_str()), 0);
    previous = link;
  }
  // Four reasons why the folder cannot be opened, each with its own message. The third path goes
  // on below a regular file, which the system reports differently from a name that is not there.
  const struct {
    std::string folder, says;
  } cases[] = {
      {dir / "absent", "does not exist"},
      {dir / "absent/deeper", "does not exist"},
      {set + "/publicKey.pem/x", "does not exist: a part of its path is not a folder"},
      {dir / "l0",
       "cannot be reached: its path leads through more symbolic links than the system follows (40), or "
       "through a "
       "loop of them"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    const test::RunResult run = Check({c.folder});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quorix-keycheck: " + c.folder + ": " + c.says +
                           "\n"
                           "quorix-keycheck: 1 finding; no value to program\n");
  }
  // 40 links are followed.
  EXPECT_EQ(Check({"-q", dir / "l5"}).exitCode, 0);
}

TEST(Keycheck, HeadersInAKeyBlockAreRefusedAsOpensslRefusesThem) {
  const struct {
    const char *name, *file, *header, *finding;
  } cases[] = {
      {"an encryption header in a public key", "publicKey03.pem",
       "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,00112233445566778899AABBCCDDEEFF\n",
       "holds a PUBLIC KEY block with header lines (such as Proc-Type or DEK-Info), which OpenSSL's reader "
       "refuses "
       "in a public key"},
      {"a comment in a public key", "publicKey03.pem", "Comment: hello\n",
       "holds a PUBLIC KEY block with header lines (such as Proc-Type or DEK-Info), which OpenSSL's reader "
       "refuses "
       "in a public key"},
      {"a comment in a private key", "privateKey06.pem", "Comment: hello\n",
       "holds an ENCRYPTED PRIVATE KEY block with header lines (such as Proc-Type or DEK-Info), which "
       "OpenSSL's "
       "reader refuses"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string set = dir / "set";
    CopySet(Sets::Get(kKnownCurves[0], Kind::kEight), set);
    const std::string path = set + "/" + c.file;
    // Puts the header right after the BEGIN line. The header text ends with a newline of its own,
    // and the one added here makes the empty line that separates PEM headers from the encoded
    // data.
    Rewrite(path, [&](std::string s) { return s.insert(s.find('\n') + 1, std::string(c.header) + "\n"); });
    // OpenSSL's own readers refuse the file.
    if (std::string(c.file).rfind("public", 0) == 0) {
      EXPECT_FALSE(test::LoadPublicKey(path));
    } else {
      // The right password for packet 06, so the refusal is due to the header and not to a failed
      // decryption.
      EXPECT_FALSE(test::LoadEncryptedPrivateKey(path, kPasswords[6]));
    }
    // No passwords are given, so the header has to be noticed from the file's text, without
    // opening the key.
    const test::RunResult run = Check({set});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "quorix-keycheck: " + path + ": " + c.finding +
                           "\n"
                           "quorix-keycheck: 1 finding; no value to program\n");
  }
}

TEST(Keycheck, FindingsSayWhatIsThere) {
  // The curve a refused public key is on stands on its packet's line.
  test::TempDir dir;
  const std::string set = dir / "set";
  CopySet(Sets::Get(kKnownCurves[0], Kind::kSingle), set);
  // A sound key on a curve that the set format does not accept, so the file is well formed and the
  // curve is the only thing to object to.
  const qkg::PkeyPtr other = test::EcKey("brainpoolP256r1");
  ASSERT_TRUE(other);
  Rewrite(set + "/publicKey.pem", [&](std::string) { return test::PublicPem(other.get()); });
  const test::RunResult run = Check({set});
  EXPECT_EQ(run.exitCode, 1);
  // The packet's line names the curve that was found, which helps to see what the file holds,
  // although the packet has failed.
  EXPECT_EQ(run.out, "- brainpoolP256r1 FAILED\n" + std::string(kNotOpened));
  EXPECT_NE(run.err.find("publicKey.pem: holds a key on brainpoolP256r1, which is none of "),
            std::string::npos)
      << run.err;

  // Something at the writer's hidden name that no killed run left.
  const std::string good = dir / "good";
  CopySet(Sets::Get(kKnownCurves[0], Kind::kSingle), good);
  // The link sits at the name a run uses for its new file. A run writes a regular file there, so
  // the message has to differ from the one about a killed run in the damage table.
  ASSERT_EQ(symlink("publicKey.pem", (good + "/.publicKey.pem.qkg-new").c_str()), 0);
  const test::RunResult link = Check({good});
  EXPECT_EQ(link.exitCode, 1);
  EXPECT_EQ(link.err,
            "quorix-keycheck: " + good + "/publicKey.pem: has " + good +
                "/.publicKey.pem.qkg-new beside it, at the name a run gives the file that is to replace "
                "it, but a symbolic link (not followed): no killed run left it\n"
                "quorix-keycheck: 1 finding; no value to program\n");
  // The part above has run for every user by now; only what follows needs root. When this skips,
  // the whole test is reported as skipped.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  // The link has to go first: writing through it would change publicKey.pem, to which it leads,
  // and leave no regular file at the hidden name.
  unlink((good + "/.publicKey.pem.qkg-new").c_str());
  test::WriteFile(good + "/.publicKey.pem.qkg-new", test::ReadFile(good + "/publicKey.pem"));
  ASSERT_EQ(chown((good + "/.publicKey.pem.qkg-new").c_str(), 65534, 65534), 0);
  const test::RunResult planted = Check({good});
  EXPECT_EQ(planted.exitCode, 1);
  // A regular file this time, but owned by somebody else, so the message gives the owner as the
  // reason. substr(5) leaves out the first five characters of UserText's result, which do not
  // appear in this sentence.
  EXPECT_EQ(planted.err, "quorix-keycheck: " + good + "/publicKey.pem: has " + good +
                             "/.publicKey.pem.qkg-new beside it, at the name a run gives the file that is to "
                             "replace it, but owned by " +
                             qkg::UserText(65534).substr(5) +
                             " (uid 65534): no killed run of a trusted user left it\n"
                             "quorix-keycheck: 1 finding; no value to program\n");
}

// --- The value each boot ROM checks ------------------------------------------

// The hash of a public key's DER SubjectPublicKeyInfo as the openssl command
// line makes it (Arm's recipe for TF-A's ROTPK hash): sha is "sha256" or "sha384".
std::string SpkiHash(const std::string &publicKeyFile, const char *sha) {
  // The file and the hash name become $0 and $1 of the script, so neither has to be quoted into
  // it. The whole DER structure is hashed, with the algorithm and the curve, unlike the other
  // values, which start from X||Y.
  const test::RunResult run = test::RunBinary(
      "/bin/sh",
      {"-c", "openssl pkey -pubin -in \"$0\" -outform DER | openssl dgst -\"$1\" -r", publicKeyFile, sha});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // With "-r" openssl prints the digest first, then a space and the name of the input, so
  // everything before the first space is the hex text.
  return run.out.substr(0, run.out.find(' '));
}

TEST(Keycheck, TheValueEachBootRomChecksForAnyPacket) {
  for (const KnownCurve &curve : kKnownCurves) {
    SCOPED_TRACE(curve.name);
    const std::string eight = Sets::Get(curve, Kind::kEight);
    const std::string single = Sets::Get(curve, Kind::kSingle);
    const std::string one = Sets::Get(curve, Kind::kNumberedOne);
    // The same value is asked for in different spellings: "--packet 05" and "--packet=5" have to
    // mean the same. For a numbered set, naming a packet without "--value" gives that packet's
    // record hash in place of the table hash.
    const struct {
      const char *name;
      std::vector<std::string> args;
      std::string value;  // hex
    } cases[] = {
        {"spki-sha256 of a single packet",
         {"--value", "spki-sha256", single},
         SpkiHash(single + "/publicKey.pem", "sha256")},
        {"spki-sha384 of a single packet",
         {"--value=spki-sha384", single},
         SpkiHash(single + "/publicKey.pem", "sha384")},
        {"spki-sha256 of packet 05",
         {"--value", "spki-sha256", "--packet", "05", eight},
         SpkiHash(eight + "/publicKey05.pem", "sha256")},
        {"spki-sha384 of packet 05",
         {"--value", "spki-sha384", "--packet=5", eight},
         SpkiHash(eight + "/publicKey05.pem", "sha384")},
        {"spki-sha256 of a numbered set of one",
         {"--value", "spki-sha256", one},
         SpkiHash(one + "/publicKey00.pem", "sha256")},
        {"xy of packet 05: its record hash",
         {"--packet", "05", eight},
         test::Hex(test::ReadFile(eight + "/publicKeyHash05.bin"))},
        {"xy of packet 00 of a set of one: its record hash",
         {"--packet", "00", one},
         test::Hex(test::RecordHash(curve.selector, RawKey(one + "/publicKey00.pem")))},
        {"xy of a set of eight: the table hash",
         {"--value", "xy", eight},
         test::Hex(ExpectedValue(eight, curve, Kind::kEight))},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> args = c.args;
      // Options go in at the front, as the folder is already the last argument. After the later
      // insertion the list starts with "--expect" and the value, which is why args[1] can be
      // exchanged for the words.
      args.insert(args.begin(), "-q");
      const test::RunResult run = Check(args);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out, c.value + "\n");
      // The device's readout of that value holds, as bytes and as words.
      args.insert(args.begin(), {"--expect", c.value});
      EXPECT_EQ(Check(args).exitCode, 0);
      const std::string bytes = QByteArray::fromHex(QByteArray::fromStdString(c.value)).toStdString();
      // Replaces the hex digits with the same bytes as little-endian words, eight for a SHA-256
      // and twelve for a SHA-384, so the reader has to go by the length of the value asked for.
      args[1] = WordList(bytes, true);
      const test::RunResult asWords = Check(args);
      EXPECT_EQ(asWords.exitCode, 0) << asWords.err;
    }
    // A readout of the other kind of value does not hold.
    const test::RunResult other = Check({"--value", "spki-sha256", "--expect",
                                         test::Hex(ExpectedValue(single, curve, Kind::kSingle)), single});
    // Both values are 32 bytes long, so the readout is well formed and can only be found wrong by
    // comparing it. The result is code 1, not a usage error.
    EXPECT_EQ(other.exitCode, 1) << other.err;
  }
}

TEST(Keycheck, AKeyHashIsNamedWithTheRomsThatCheckItInEveryFormat) {
  const KnownCurve &curve = kKnownCurves[2];  // prime384v1
  const std::string eight = Sets::Get(curve, Kind::kEight);
  const std::string pub = eight + "/publicKey05.pem";
  const std::string sha384 = SpkiHash(pub, "sha384");
  const test::RunResult run = Check({"--value", "spki-sha384", "--packet", "05", eight});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The heading says "computed from" a public-key file, since no file in the set stores this hash;
  // for the other values it names a hash file. The status lines still cover all eight packets,
  // though the value concerns one.
  EXPECT_EQ(run.out,
            PacketLines(curve, Kind::kEight) + kNotOpened +
                "value to program: SHA-384 of packet 05's DER SubjectPublicKeyInfo (prime384v1), the ROTPK "
                "hash TF-A checks when built with HASH_ALG=sha384, computed from " +
                pub + "\n" + sha384 + "\n");
  const test::RunResult sha256 = Check({"--value", "spki-sha256", "--packet", "05", eight});
  EXPECT_NE(sha256.out.find(
                "value to program: SHA-256 of packet 05's DER SubjectPublicKeyInfo (prime384v1), the "
                "ROTPK hash TF-A checks (HASH_ALG sha256, its default) and the key hash MCUboot checks, "
                "computed from " +
                pub + "\n"),
            std::string::npos)
      << sha256.out;

  // Twelve words for 48 bytes, in words and in U-Boot lines.
  const std::string bytes = QByteArray::fromHex(QByteArray::fromStdString(sha384)).toStdString();
  const test::RunResult words =
      Check({"-q", "-f", "words", "--value", "spki-sha384", "--packet", "05", eight});
  // Thirteen lines: one that states the byte order and twelve words numbered 0 to 11.
  EXPECT_EQ(std::count(words.out.begin(), words.out.end(), '\n'), 13) << words.out;
  EXPECT_NE(words.out.find("\n11 0x"), std::string::npos) << words.out;
  const test::RunResult lines = Check({"-q", "-f", "uboot", "--fuse-bank", "6", "--bank-words", "8",
                                       "--value", "spki-sha384", "--packet", "05", eight});
  // Twelve words from word 0 of bank 6 with eight words a bank fill that bank and go on with four
  // in bank 7. The capture made below reads back exactly those two ranges.
  FuseBox device(8);
  ASSERT_TRUE(device.Prog(lines.out)) << lines.out;
  std::string burned;
  for (uint32_t w : device.Burned()) {
    char word[16];
    snprintf(word, sizeof word, "0x%08X", w);
    burned += (burned.empty() ? "" : " ") + std::string(word);
  }
  EXPECT_EQ(burned, WordList(bytes, true));
  test::TempDir dir;
  test::WriteFile(dir / "capture.txt", device.Read(6, 0, 8) + device.Read(7, 0, 4));
  EXPECT_EQ(Check({"--value", "spki-sha384", "--packet", "05", "--expect", "@" + dir / "capture.txt", eight})
                .exitCode,
            0);
  const test::RunResult c = Check({"-q", "-f", "c", "--value", "spki-sha384", "--packet", "05", eight});
  EXPECT_NE(c.out.find("/* The value to program: the SHA-384 of packet 05's DER SubjectPublicKeyInfo, as "
                       "quorix-keycheck checked it. */\n"),
            std::string::npos)
      << c.out;
  // The name and the length of the array follow the value, so code written for the 32-byte table
  // hash does not compile against this header unnoticed.
  EXPECT_NE(c.out.find("static const uint8_t quorix_spki_sha384[48] = {\n"), std::string::npos) << c.out;

  // The JSON report: every packet's key hashes, each named for what it is.
  const QJsonObject o =
      QJsonDocument::fromJson(
          QByteArray::fromStdString(Check({"-j", "--value", "spki-sha256", "--packet", "03", eight}).out))
          .object();
  EXPECT_EQ(o["schema_version"].toInt(), 3);
  EXPECT_EQ(o["value_asked"].toString(), "spki-sha256");
  const QJsonObject value = o["value_to_program"].toObject();
  EXPECT_EQ(value["kind"].toString(), "spki_sha256");
  // A number in the report, where the command line had "03".
  EXPECT_EQ(value["packet"].toInt(), 3);
  EXPECT_EQ(value["hex"].toString().toStdString(), SpkiHash(eight + "/publicKey03.pem", "sha256"));
  EXPECT_NE(value["checked_by"].toString().indexOf("MCUboot"), -1);
  const QJsonArray packets = o["packets"].toArray();
  // The hashes are listed for all eight packets, although the value was asked for packet 03 alone.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const QJsonObject key = packets[i].toObject()["public_key"].toObject();
    const std::string file = eight + "/publicKey" + Index(i) + ".pem";
    EXPECT_EQ(key["spki_sha256"].toString().toStdString(), SpkiHash(file, "sha256"));
    EXPECT_EQ(key["spki_sha384"].toString().toStdString(), SpkiHash(file, "sha384"));
    EXPECT_EQ(key["sha256_xy"].toString().toStdString(), test::Hex(test::Sha256(RawKey(file))));
    EXPECT_EQ(key["record_hash"].toString().toStdString(),
              test::Hex(test::RecordHash(curve.selector, RawKey(file))));
    EXPECT_EQ(key["file_sha256"].toString().toStdString(), test::Hex(test::Sha256(test::ReadFile(file))));
    // One hash under two names: the plain file hash that other files in the report have as well,
    // and a name that sets it apart from the hashes of the key itself.
    EXPECT_EQ(key["file_sha256"], key["sha256"]);
  }
}

TEST(Keycheck, AValueASetCannotGiveIsAUsageError) {
  const std::string eight = Sets::Get(kKnownCurves[0], Kind::kEight);
  const std::string single = Sets::Get(kKnownCurves[0], Kind::kSingle);
  const std::string one = Sets::Get(kKnownCurves[0], Kind::kNumberedOne);
  // The value asked for has to fit the set. A key hash of eight packets needs to know which key, a
  // single packet has no number, and a set of one has only packet 00. In the last case 64 digits
  // are 32 bytes, while a SHA-384 value has 48.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--value", "spki-sha256", eight},
       "--value spki-sha256 is the hash of one key; give --packet 00 to 07 for the key the device checks"},
      {{"--packet", "00", single}, "--packet 00: a single packet has no packet number; leave --packet out"},
      {{"--packet", "05", one}, "--packet 05: the numbered set has 1 packet (00)"},
      {{"--packet", "8", eight}, "invalid argument '8' for '--packet'; give a packet number, 00 to 07"},
      {{"--value", "sha256", eight},
       "invalid argument 'sha256' for '--value'; valid arguments are 'xy', 'spki-sha256' and 'spki-sha384'"},
      {{"--value", "spki-sha384", "--expect", std::string(64, '0'), single},
       "--expect: the readout holds 32 bytes; the value is 48 bytes (96 hex digits) or twelve 32-bit words"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    const test::RunResult run = Check(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "quorix-keycheck: " + c.message + "\nTry 'quorix-keycheck --help' for more information.\n");
  }
}

// The checker on a pseudo-terminal: what it wrote there and, in *status, its exit code.
std::string RunOnTerminal(const std::vector<std::string> &args, bool noColor, int *status = nullptr) {
  return test::RunOnTerminal(QKG_KEYCHECK_BINARY, args, noColor, {}, "", "", status);
}

TEST(Keycheck, ColourOnlyOnATerminalWithoutNoColor) {
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kSingle);
  const std::string coloured = RunOnTerminal({folder}, false);
  // On a terminal the word "ok" stands between the codes for green and for reset. The plain runs
  // check that no escape character is left at all, and the last one that a pipe gets none even
  // without the setting that turns colour off.
  EXPECT_NE(coloured.find("- prime256v1 \x1b[32mok\x1b[0m"), std::string::npos) << coloured;
  const std::string plain = RunOnTerminal({folder}, true);
  EXPECT_NE(plain.find("- prime256v1 ok"), std::string::npos) << plain;
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
  const test::RunResult piped = Check({folder});
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
}

TEST(Keycheck, PasswordsAreNotReadFromATerminal) {
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kSingle);
  int status = 0;
  // Standard input is the pseudo-terminal here, so "-" would mean typing the passwords in plain
  // sight. The checker has to refuse at once with a usage error, without waiting for input.
  const std::string seen = RunOnTerminal({"--passwords", "-", folder}, true, &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(seen.find("quorix-keycheck: --passwords -: standard input is a terminal, where the passwords "
                      "would show; pipe them in or name a file"),
            std::string::npos)
      << seen;
}

TEST(Keycheck, AReportThatCannotBeWrittenIsNoSuccess) {
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kSingle);
  // Writing to /dev/full fails with "no space left". Output is usually buffered, so the error may
  // show only when the buffer is flushed at the end, and the exit code must still reflect it. Only
  // standard output is redirected, so the message can be read.
  const test::RunResult run = test::RunBinary(
      "/bin/sh", {"-c", std::string("exec \"") + QKG_KEYCHECK_BINARY + "\" \"$0\" >/dev/full", folder});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "quorix-keycheck: write error: No space left on device\n");
}

}  // namespace
