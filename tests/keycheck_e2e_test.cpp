// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// quorix-keycheck on real sets made by the built generator: good sets on every
// curve give exit code 0 and the value the test computes itself from the
// public keys; each kind of damage, on a copy of a good set, gives exit code 1
// and a finding that names the damaged file.
#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "test_support.h"
#include "options.h"

namespace {

namespace fs = std::filesystem;

using test::KnownCurve;
using test::kKnownCurves;

enum class Kind { kSingle, kEight, kNumberedOne };

const std::vector<std::string> kPasswords = {"pass-zero", "pass-one",  "pass-two", "pass-three",
                                             "pass-four", "pass-five", "pass-six", "pass-seven"};
const char kSinglePassword[] = "single pass";

test::RunResult Check(const std::vector<std::string> &args, const test::RunOptions &options = {}) {
  return test::RunBinary(QKG_KEYCHECK_BINARY, args, options);
}

std::string Index(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// Sets made by the generator once per test process, on first use.
class Sets {
 public:
  // The folder of a good set; variant tells apart two runs of one kind.
  static std::string Get(const KnownCurve &curve, Kind kind, int variant = 0) {
    static std::unique_ptr<test::TempDir> root = std::make_unique<test::TempDir>();
    static std::map<std::string, std::string> made;
    const std::string option = std::to_string(curve.selector);  // the -ecc digit
    const std::string key = option + "-" + std::to_string(static_cast<int>(kind)) +
                            "-" + std::to_string(variant);
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    const std::string folder = *root / key;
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
    EXPECT_EQ(run.exitCode, 0) << run.out;
    made[key] = folder;
    return folder;
  }
};

int PacketCount(Kind kind) { return kind == Kind::kEight ? 8 : 1; }

std::string PublicKeyFile(const std::string &folder, Kind kind, int i) {
  return folder + (kind == Kind::kSingle ? "/publicKey.pem" : "/publicKey" + Index(i) + ".pem");
}

// X||Y read with OpenSSL's own reader.
std::string RawKey(const std::string &publicKeyFile) {
  const qkg::PkeyPtr key = test::LoadPublicKey(publicKeyFile);
  EXPECT_TRUE(key) << publicKeyFile;
  return key ? test::RawXY(key.get()) : std::string();
}

// The value to program, computed here from the public keys alone.
std::string ExpectedValue(const std::string &folder, const KnownCurve &curve, Kind kind) {
  if (kind == Kind::kSingle) return test::Sha256(RawKey(PublicKeyFile(folder, kind, 0)));
  std::string table;
  for (int i = 0; i < PacketCount(kind); ++i)
    table += test::RecordHash(curve.selector, RawKey(PublicKeyFile(folder, kind, i)));
  return test::Sha256(table);
}

std::string PasswordsFile(const test::TempDir &dir, Kind kind) {
  const std::string path = dir / "passwords.txt";
  std::string text;
  if (kind == Kind::kSingle) text = std::string(kSinglePassword) + "\n";
  for (int i = 0; i < PacketCount(kind) && kind != Kind::kSingle; ++i) text += kPasswords[static_cast<size_t>(i)] + "\n";
  test::WriteFile(path, text);
  chmod(path.c_str(), 0600);
  return path;
}

std::string AllPasswords() {
  std::string text;
  for (const std::string &p : kPasswords) text += p + "\n";
  return text;
}

// Copies every file of a set, modes included.
void CopySet(const std::string &from, const std::string &to) {
  fs::create_directories(to);
  for (const auto &entry : fs::directory_iterator(from)) {
    const std::string target = to + "/" + entry.path().filename().string();
    test::WriteFile(target, test::ReadFile(entry.path().string()));
    chmod(target.c_str(), static_cast<mode_t>(test::Mode(entry.path().string())));
  }
}

// Runs change on a file that may be read-only, keeping its mode.
void Rewrite(const std::string &path, const std::function<std::string(std::string)> &change) {
  const int mode = test::Mode(path);
  chmod(path.c_str(), 0600);
  test::WriteFile(path, change(test::ReadFile(path)));
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

// A change that flips one bit of byte at.
std::function<std::string(std::string)> FlipBit(size_t at, unsigned char bit) {
  return [=](std::string s) {
    if (at < s.size()) s[at] = static_cast<char>(s[at] ^ bit);
    return s;
  };
}

void Swap(const std::string &a, const std::string &b) {
  const std::string t = a + ".swap";
  ASSERT_EQ(rename(a.c_str(), t.c_str()), 0);
  ASSERT_EQ(rename(b.c_str(), a.c_str()), 0);
  ASSERT_EQ(rename(t.c_str(), b.c_str()), 0);
}

void Replace(const std::string &from, const std::string &target) {
  ASSERT_EQ(unlink(target.c_str()), 0);
  test::WriteFile(target, test::ReadFile(from));
  chmod(target.c_str(), static_cast<mode_t>(test::Mode(from)));
}

std::string PacketLines(const KnownCurve &curve, Kind kind) {
  if (kind == Kind::kSingle) return std::string("- ") + curve.name + " ok\n";
  std::string lines;
  for (int i = 0; i < PacketCount(kind); ++i) lines += Index(i) + " " + curve.name + " ok\n";
  return lines + "table " + curve.name + " ok\n";
}

std::string Heading(const std::string &folder, const KnownCurve &curve, Kind kind) {
  if (kind == Kind::kSingle)
    return std::string("value to program: public-key hash of the packet (") + curve.name + "), from " +
           folder + "/publicKeyhash.bin\n";
  return "value to program: table hash of " + std::string(kind == Kind::kEight ? "8 packets" : "1 packet") +
         " (" + curve.name + "), from " + folder + "/publicKeysHashHashes.bin\n";
}

const char kNotOpened[] =
    "private keys examined, not opened: give --passwords to check each is the pair of its public key\n";

TEST(Keycheck, GoodSetsOnEveryCurveGiveTheValueComputedFromTheirPublicKeys) {
  for (const KnownCurve &curve : kKnownCurves) {
    for (Kind kind : {Kind::kSingle, Kind::kEight, Kind::kNumberedOne}) {
      const std::string folder = Sets::Get(curve, kind);
      SCOPED_TRACE(folder);
      const std::string value = test::Hex(ExpectedValue(folder, curve, kind)) + "\n";

      const test::RunResult plain = Check({folder});
      EXPECT_EQ(plain.exitCode, 0) << plain.err;
      EXPECT_EQ(plain.err, "");
      EXPECT_EQ(plain.out, PacketLines(curve, kind) + kNotOpened + Heading(folder, curve, kind) + value);

      test::TempDir dir;
      const test::RunResult opened = Check({"--passwords", PasswordsFile(dir, kind), folder});
      EXPECT_EQ(opened.exitCode, 0) << opened.err;
      EXPECT_EQ(opened.err, "");
      EXPECT_EQ(opened.out, PacketLines(curve, kind) + Heading(folder, curve, kind) + value);
    }
  }
}

TEST(Keycheck, PasswordsComeFromStandardInputWithDash) {
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kEight);
  test::RunOptions options;
  options.input = AllPasswords();
  const test::RunResult run = Check({"-p", "-", "-q", folder}, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, test::Hex(ExpectedValue(folder, kKnownCurves[0], Kind::kEight)) + "\n");
}

struct Damage {
  const char *name;
  Kind kind;
  std::function<void(const std::string &set)> apply;
  const char *file;      // the file the finding must name
  const char *fragment;  // part of what it says
  bool withPasswords;
};

TEST(Keycheck, EachKindOfDamageIsAFindingThatNamesTheFile) {
  const std::string other = Sets::Get(kKnownCurves[0], Kind::kEight, 1);
  const Damage cases[] = {
      {"a byte flipped in a hash file", Kind::kEight,
       [](const std::string &d) { Rewrite(d + "/publicKeyHash03.bin", FlipBit(7, 0x01)); },
       "publicKeyHash03.bin", "does not hold the record hash of", false},
      {"a byte flipped in the table hash file", Kind::kEight,
       [](const std::string &d) { Rewrite(d + "/publicKeysHashHashes.bin", FlipBit(31, 0x80)); },
       "publicKeysHashHashes.bin", "does not hold the table hash", false},
      {"a byte flipped in a single packet's hash file", Kind::kSingle,
       [](const std::string &d) { Rewrite(d + "/publicKeyhash.bin", FlipBit(0, 0x10)); },
       "publicKeyhash.bin", "does not hold the hash of", false},
      {"two public keys swapped", Kind::kEight,
       [](const std::string &d) { Swap(d + "/publicKey02.pem", d + "/publicKey05.pem"); },
       "publicKeyHash02.bin", "/publicKey02.pem; it holds that of ", false},
      {"two public keys swapped, with passwords", Kind::kEight,
       [](const std::string &d) { Swap(d + "/publicKey02.pem", d + "/publicKey05.pem"); },
       "privateKey05.pem", "is not the private key of ", true},
      {"one private key from another run", Kind::kEight,
       [&](const std::string &d) { Replace(other + "/privateKey04.pem", d + "/privateKey04.pem"); },
       "privateKey04.pem", "is not the private key of ", true},
      {"a whole packet from another run", Kind::kEight,
       [&](const std::string &d) {
         for (const char *f : {"/privateKey06.pem", "/publicKey06.pem", "/publicKeyHash06.bin"})
           Replace(other + f, d + f);
       },
       "publicKeysHashHashes.bin", "does not hold the table hash of packets 00 to 07", true},
      {"a truncated public key", Kind::kEight,
       [](const std::string &d) { Rewrite(d + "/publicKey01.pem", [](std::string s) { return s.substr(0, s.size() / 2); }); },
       "publicKey01.pem", "holds no complete PEM block", false},
      {"a truncated private key", Kind::kSingle,
       [](const std::string &d) { Rewrite(d + "/privateKey.pem", [](std::string s) { return s.substr(0, 200); }); },
       "privateKey.pem", "holds no complete PEM block", false},
      {"a truncated hash file", Kind::kEight,
       [](const std::string &d) { Rewrite(d + "/publicKeyHash07.bin", [](std::string s) { return s.substr(0, 31); }); },
       "publicKeyHash07.bin", "holds 31 bytes, not 32", false},
      {"an emptied table hash file", Kind::kEight,
       [](const std::string &d) { Rewrite(d + "/publicKeysHashHashes.bin", [](std::string) { return std::string(); }); },
       "publicKeysHashHashes.bin", "is empty", false},
      {"a missing public key", Kind::kEight,
       [](const std::string &d) { unlink((d + "/publicKey07.pem").c_str()); },
       "publicKey07.pem", "is missing", false},
      {"a missing table hash file", Kind::kEight,
       [](const std::string &d) { unlink((d + "/publicKeysHashHashes.bin").c_str()); },
       "publicKeysHashHashes.bin", "is missing", false},
      {"a missing private key of a single packet", Kind::kSingle,
       [](const std::string &d) { unlink((d + "/privateKey.pem").c_str()); },
       "privateKey.pem", "is missing", false},
      {"a private key readable by others", Kind::kEight,
       [](const std::string &d) { chmod((d + "/privateKey03.pem").c_str(), 0404); },
       "privateKey03.pem", "is readable by group or others (mode 0404)", false},
      {"a hash file writable by group", Kind::kEight,
       [](const std::string &d) { chmod((d + "/publicKeyHash00.bin").c_str(), 0664); },
       "publicKeyHash00.bin", "is writable by group or others (mode 0664)", false},
      {"a wrong password in the passwords file", Kind::kEight,
       [](const std::string &d) { test::WriteFile(d + "/../passwords.txt", "pass-zero\npass-one\npass-two\npass-three\npass-four\nwrong\npass-six\npass-seven\n"); },
       "privateKey05.pem", "does not open with the password on line 6 of ", true},
      {"a symbolic link for a public key", Kind::kEight,
       [](const std::string &d) {
         ASSERT_EQ(rename((d + "/publicKey03.pem").c_str(), (d + "/elsewhere.pem").c_str()), 0);
         ASSERT_EQ(symlink("elsewhere.pem", (d + "/publicKey03.pem").c_str()), 0);
       },
       "publicKey03.pem", "is a symbolic link (not followed), not a regular file", false},
      {"a FIFO for a hash file", Kind::kEight,
       [](const std::string &d) {
         unlink((d + "/publicKeyHash02.bin").c_str());
         mkfifo((d + "/publicKeyHash02.bin").c_str(), 0644);
       },
       "publicKeyHash02.bin", "is a FIFO, not a regular file", false},
      {"the new file a killed run left beside a private key", Kind::kEight,
       [&](const std::string &d) {
         test::WriteFile(d + "/.privateKey02.pem.qkg-new", test::ReadFile(other + "/privateKey02.pem"));
         chmod((d + "/.privateKey02.pem.qkg-new").c_str(), 0400);
       },
       "privateKey02.pem", "was being replaced when a run was killed: ", false},
  };
  for (const Damage &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string set = dir / "set";
    CopySet(Sets::Get(kKnownCurves[0], c.kind), set);
    const std::string passwords = PasswordsFile(dir, c.kind);
    c.apply(set);
    std::vector<std::string> args = {set};
    if (c.withPasswords) args.insert(args.begin(), "--passwords=" + passwords);
    test::RunOptions options;
    options.timeoutSeconds = 20;
    const test::RunResult run = Check(args, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string finding = "quorix-keycheck: " + set + "/" + c.file + ": ";
    const size_t at = run.err.find(finding);
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
    EXPECT_NE(line.find(c.fragment), std::string::npos) << line;
    EXPECT_NE(run.err.find("; no value to program\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("value to program"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" FAILED\n"), std::string::npos) << run.out;
  }
}

TEST(Keycheck, TheValueFormatsParseBackToTheSameBytes) {
  const KnownCurve &curve = kKnownCurves[2];
  const std::string folder = Sets::Get(curve, Kind::kEight);
  const std::string value = ExpectedValue(folder, curve, Kind::kEight);

  EXPECT_EQ(Check({"--format=hex", "--quiet", folder}).out, test::Hex(value) + "\n");

  const test::RunResult base64 = Check({"-q", "-f", "base64", folder});
  EXPECT_EQ(base64.exitCode, 0);
  const QByteArray decoded =
      QByteArray::fromBase64(QByteArray::fromStdString(base64.out).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  EXPECT_EQ(decoded.toStdString(), value);

  const test::RunResult c = Check({"--quiet", "--format", "c", folder});
  EXPECT_EQ(c.exitCode, 0);
  ASSERT_EQ(c.out.rfind("const uint8_t quorix_table_hash[32] = {\n", 0), 0u) << c.out;
  ASSERT_GE(c.out.size(), 3u);
  EXPECT_EQ(c.out.substr(c.out.size() - 3), "};\n");
  std::string bytes;
  for (size_t at = c.out.find("0x"); at != std::string::npos; at = c.out.find("0x", at + 4)) {
    bytes += static_cast<char>(std::stoi(c.out.substr(at + 2, 2), nullptr, 16));
    EXPECT_EQ(c.out[at + 4], ',');
  }
  EXPECT_EQ(bytes, value);
}

TEST(Keycheck, JsonReportHoldsTheWholeReport) {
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
  ASSERT_EQ(packets.size(), 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const QJsonObject p = packets[i].toObject();
    const std::string pub = folder + "/publicKey" + Index(i) + ".pem";
    const std::string raw = RawKey(pub);
    EXPECT_EQ(p["index"].toInt(), i);
    EXPECT_EQ(p["verdict"].toString(), "ok");
    EXPECT_EQ(p["public_key"].toObject()["path"].toString().toStdString(), pub);
    EXPECT_EQ(p["public_key"].toObject()["sha256_xy"].toString().toStdString(), test::Hex(test::Sha256(raw)));
    EXPECT_EQ(p["public_key"].toObject()["record_hash"].toString().toStdString(),
              test::Hex(test::RecordHash(curve.selector, raw)));
    EXPECT_EQ(p["private_key"].toObject()["path"].toString().toStdString(),
              folder + "/privateKey" + Index(i) + ".pem");
    EXPECT_EQ(p["private_key"].toObject()["mode"].toString(), "0400");
    EXPECT_EQ(p["private_key"].toObject()["cipher"].toString(), "AES-256-CBC");
    EXPECT_EQ(p["private_key"].toObject()["opened"].toBool(), true);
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
  unlink((set + "/publicKey04.pem").c_str());
  const test::RunResult damaged = Check({"-j", set});
  EXPECT_EQ(damaged.exitCode, 1);
  const QJsonObject d = QJsonDocument::fromJson(QByteArray::fromStdString(damaged.out)).object();
  EXPECT_EQ(d["ok"].toBool(), false);
  EXPECT_TRUE(d["value_to_program"].isNull());
  const QJsonArray findings = d["findings"].toArray();
  ASSERT_EQ(findings.size(), 1) << damaged.out;
  EXPECT_EQ(findings[0].toObject()["file"].toString().toStdString(), set + "/publicKey04.pem");
  EXPECT_EQ(findings[0].toObject()["packet"].toInt(), 4);
  EXPECT_EQ(findings[0].toObject()["message"].toString(), "is missing");
  EXPECT_EQ(d["packets"].toArray()[4].toObject()["verdict"].toString(), "failed");
}

TEST(Keycheck, PathOptionsAreReadAsTheGeneratorReadsThem) {
  test::TempDir dir;
  std::vector<std::string> args = {"-abs", dir / "out", "-prvk", "keys/dev.pem", "-hash", "ids.bin", "-n", "8",
                                   "-pwd"};
  args.insert(args.end(), kPasswords.begin(), kPasswords.end());
  test::RunOptions answers;
  answers.input = "y\n";  // creates the missing keys/ folder
  const test::RunResult made = test::RunKeygen(args, answers);
  ASSERT_EQ(made.exitCode, 0) << made.out;
  ASSERT_TRUE(test::Exists(dir / "out/keys/dev03.pem"));
  ASSERT_TRUE(test::Exists(dir / "out/ids.bin"));  // the table file: no "publicKeyhash" to rename

  std::string table;
  for (int i = 0; i < 8; ++i) table += test::RecordHash(1, RawKey(dir / ("out/publicKey" + Index(i) + ".pem")));
  const std::string value = test::Hex(test::Sha256(table)) + "\n";

  const test::RunResult run =
      Check({dir / "out", "--private-key", "keys/dev.pem", "--public-key-hash=ids.bin", "-q"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, value);

  // Without FOLDER the paths stand as given, the missing kind taking the
  // default name in the lead path's folder.
  test::RunOptions inOut;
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
  CopySet(Sets::Get(kKnownCurves[1], Kind::kSingle), both);
  CopySet(Sets::Get(kKnownCurves[1], Kind::kEight), both);

  const test::RunResult run = Check({both});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "quorix-keycheck: " + both +
                         ": holds both a single packet (privateKey.pem) and a numbered set "
                         "(privateKey00.pem); name the one to check with --single or --numbered\n"
                         "quorix-keycheck: 1 finding; no value to program\n");

  const test::RunResult single = Check({"--single", "-q", both});
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_EQ(single.out, test::Hex(ExpectedValue(both, kKnownCurves[1], Kind::kSingle)) + "\n");
  const test::RunResult numbered = Check({"--numbered", "-q", both});
  EXPECT_EQ(numbered.exitCode, 0) << numbered.err;
  EXPECT_EQ(numbered.out, test::Hex(ExpectedValue(both, kKnownCurves[1], Kind::kEight)) + "\n");

  const test::RunResult empty = Check({dir.path()});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.err, "quorix-keycheck: " + dir.path() +
                           ": holds no key packet: none of privateKey.pem, publicKey.pem, "
                           "privateKey00.pem, publicKey00.pem is there\n"
                           "quorix-keycheck: 1 finding; no value to program\n");
}

TEST(Keycheck, HelpVersionAndUsageErrors) {
  const test::RunResult help = Check({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out, qkg::keycheck::HelpText());
  EXPECT_EQ(help.out.rfind("Usage: quorix-keycheck [OPTION]... FOLDER\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  const test::RunResult version = Check({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "quorix-keycheck (Quorix Key Generator) 2.21.0\n");

  test::TempDir dir;
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kEight);
  const std::string shortList = dir / "short.txt";
  test::WriteFile(shortList, "pass-zero\npass-one\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "missing FOLDER"},
      {{"a", "b"}, "extra operand 'b'"},
      {{"--frobnicate", "a"}, "unrecognized option '--frobnicate'"},
      {{"-x", "a"}, "invalid option -- 'x'"},
      {{"--format=xml", "a"}, "invalid argument 'xml' for '--format'; valid arguments are 'hex', 'c' and 'base64'"},
      {{"a", "--format"}, "option '--format' requires an argument"},
      {{"a", "-f"}, "option requires an argument -- 'f'"},
      {{"--json=yes", "a"}, "option '--json' doesn't allow an argument"},
      {{"--p", "x", "a"}, "option '--p' is ambiguous; possibilities: '--private-key' '--public-key' "
                          "'--public-key-hash' '--passwords'"},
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
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quorix-keycheck: " + c.message +
                           "\nTry 'quorix-keycheck --help' for more information.\n");
  }
}

// The program on a pseudo-terminal: what it wrote there (stdout and stderr
// alike) and, in *status, its exit code.
std::string RunOnTerminal(const std::vector<std::string> &args, bool noColor, int *status = nullptr) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (noColor)
      setenv("NO_COLOR", "1", 1);
    else
      unsetenv("NO_COLOR");
    setenv("TERM", "xterm", 1);
    std::vector<char *> argv = {const_cast<char *>(QKG_KEYCHECK_BINARY)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(QKG_KEYCHECK_BINARY, argv.data());
    _exit(127);
  }
  std::string seen;
  if (pid < 0) return seen;
  for (;;) {
    pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 20000) <= 0) break;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int waited = 0;
  waitpid(pid, &waited, 0);
  if (status != nullptr) *status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  return seen;
}

TEST(Keycheck, ColourOnlyOnATerminalWithoutNoColor) {
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kSingle);
  const std::string coloured = RunOnTerminal({folder}, false);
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
  const std::string seen = RunOnTerminal({"--passwords", "-", folder}, true, &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(seen.find("quorix-keycheck: --passwords -: standard input is a terminal, where the passwords "
                      "would show; pipe them in or name a file"),
            std::string::npos)
      << seen;
}

TEST(Keycheck, AReportThatCannotBeWrittenIsNoSuccess) {
  const std::string folder = Sets::Get(kKnownCurves[0], Kind::kSingle);
  const test::RunResult run =
      test::RunBinary("/bin/sh", {"-c", std::string("exec \"") + QKG_KEYCHECK_BINARY + "\" \"$0\" >/dev/full", folder});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "quorix-keycheck: write error: No space left on device\n");
}

}  // namespace
