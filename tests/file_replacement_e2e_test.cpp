// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// How a run puts its files on disk: killed at any moment, failing at any file,
// in a shared folder with files planted by another user, and as the system
// calls show it. Each file is either the complete old one or the complete new
// one, and nothing else is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <openssl/obj_mac.h>

#include "keygen.h"
#include "secure_file.h"
#include "test_support.h"

using test::Msg;

namespace {

// A scratch folder on a tmpfs where one can be mounted (root): the many runs
// below then wait for no disk. What they check does not depend on the disk.
class ScratchFolder {
 public:
  ScratchFolder() {
    mounted_ = mount("none", dir_.path().c_str(), "tmpfs", 0, "size=64m,mode=0700") == 0;
  }
  ~ScratchFolder() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;
  std::string operator/(const std::string &name) const { return dir_ / name; }

 private:
  test::TempDir dir_;
  bool mounted_ = false;
};

std::vector<std::string> Passwords(const std::string &prefix) {
  std::vector<std::string> p;
  for (int i = 0; i < 8; ++i) p.push_back(prefix + std::to_string(i));
  return p;
}
const std::vector<std::string> kOld = Passwords("old-pass-"), kNew = Passwords("new-pass-");

std::vector<std::string> EightPacketArgs(const std::string &dir, const std::vector<std::string> &pw) {
  std::vector<std::string> args = {"-abs", dir, "-n", "8", "-pwd"};
  args.insert(args.end(), pw.begin(), pw.end());
  return args;
}

std::string Two(int i) { return "0" + std::to_string(i); }
std::string Prv(int i) { return "privateKey" + Two(i) + ".pem"; }
std::string Pub(int i) { return "publicKey" + Two(i) + ".pem"; }
std::string Hash(int i) { return "publicKeyHash" + Two(i) + ".bin"; }
const std::string kTable = "publicKeysHashHashes.bin";

std::set<std::string> RunFiles() {
  std::set<std::string> names = {kTable};
  for (int i = 0; i < 8; ++i) names.insert({Prv(i), Pub(i), Hash(i)});
  return names;
}

// Every name in the folder, hidden ones included.
std::set<std::string> Names(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

using Snapshot = std::map<std::string, std::string>;  // name -> content

Snapshot Contents(const std::string &dir) {
  Snapshot s;
  for (const std::string &name : Names(dir)) s[name] = test::ReadFile(dir + "/" + name);
  return s;
}

// A copy of an earlier run's folder: same contents, same modes.
void CopyFolder(const std::string &from, const std::string &to) {
  ASSERT_EQ(mkdir(to.c_str(), 0755), 0) << to;
  for (const std::string &name : Names(from)) {
    test::WriteFile(to + "/" + name, test::ReadFile(from + "/" + name));
    ASSERT_EQ(chmod((to + "/" + name).c_str(), static_cast<mode_t>(test::Mode(from + "/" + name))), 0);
  }
}

// The name the writer links a new file under while it swaps it over NAME.
std::string HiddenName(const std::string &name) { return "." + name + ".qkg-new"; }

struct SpawnOptions {
  int uid = -1;            // run as this user and group (needs root)
  double killAfterMs = -1;  // SIGKILL after this long
};

// Runs argv[0], as another user or killed early when asked.
test::ChildResult Spawn(const std::vector<std::string> &args, const SpawnOptions &options = {}) {
  return test::RunInChild(
      [&] {
        if (options.uid >= 0) {
          const gid_t gid = static_cast<gid_t>(options.uid);
          if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(static_cast<uid_t>(options.uid)) != 0)
            _exit(126);
        }
        std::vector<char *> argv;
        std::vector<std::string> copy = args;
        for (auto &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
      },
      options.killAfterMs);
}

std::vector<std::string> Program(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {QKG_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// --- Killed at any moment ----------------------------------------------------

// Checks a folder left by a new eight-packet run over an earlier run's files,
// whenever it ended: every file complete and either the old one or the new
// one, in the order the run writes them. Returns whether it holds new files
// next to old ones, and sets leftover to a file the writer left under its
// hidden name (the one thing a kill can leave: see secure_file.h).
bool CheckOldOrNew(const std::string &dir, const Snapshot &old, std::string *leftover) {
  const Snapshot now = Contents(dir);
  const std::set<std::string> expected = RunFiles();
  leftover->clear();
  for (const auto &entry : now) {
    if (expected.count(entry.first)) continue;
    bool hidden = false;
    for (const std::string &name : expected) hidden = hidden || entry.first == HiddenName(name);
    EXPECT_TRUE(hidden && leftover->empty()) << "a file the run does not write: " << entry.first;
    *leftover = entry.first;
  }
  int oldFiles = 0, newFiles = 0;
  std::string table;
  bool allRecordHashesNew = true;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    const size_t n = static_cast<size_t>(i);
    for (const std::string &name : {Prv(i), Pub(i), Hash(i)}) {
      EXPECT_TRUE(now.count(name)) << name << " is gone";
      now.count(name) && now.at(name) == old.at(name) ? ++oldFiles : ++newFiles;
    }
    const bool prvNew = now.count(Prv(i)) && now.at(Prv(i)) != old.at(Prv(i));
    const bool pubNew = now.count(Pub(i)) && now.at(Pub(i)) != old.at(Pub(i));
    const bool hashNew = now.count(Hash(i)) && now.at(Hash(i)) != old.at(Hash(i));
    const qkg::PkeyPtr prv = test::LoadEncryptedPrivateKey(dir + "/" + Prv(i), prvNew ? kNew[n] : kOld[n]);
    EXPECT_TRUE(prv) << Prv(i) << (prvNew ? " is new but does not open with the new password"
                                          : " does not open with the old password");
    if (pubNew) {
      EXPECT_TRUE(prvNew) << "a new public key beside the old private key";
      const qkg::PkeyPtr pub = test::LoadPublicKey(dir + "/" + Pub(i));
      EXPECT_TRUE(pub) << Pub(i) << " is not a complete public key";
      EXPECT_TRUE(pub && prv && test::SamePublicKey(prv.get(), pub.get())) << "packet is no pair";
      const std::string raw = pub ? test::RawXY(pub.get()) : "";
      if (hashNew) {
        // The engine's own hash first, then the record hash that replaces it.
        const std::string hash = now.at(Hash(i));
        EXPECT_TRUE(hash == test::Sha256(raw) || hash == test::RecordHash(1, raw)) << Hash(i);
      }
      allRecordHashesNew = allRecordHashesNew && hashNew && now.at(Hash(i)) == test::RecordHash(1, raw);
    } else {
      EXPECT_FALSE(hashNew) << "a new hash beside the old public key";
      allRecordHashesNew = false;
    }
    if (now.count(Hash(i))) table += now.at(Hash(i));
  }
  EXPECT_TRUE(now.count(kTable)) << "the table hash is gone";
  if (now.count(kTable) && now.at(kTable) != old.at(kTable)) {
    ++newFiles;
    EXPECT_TRUE(allRecordHashesNew) << "a new table hash before all record hashes";
    EXPECT_EQ(now.at(kTable), test::Sha256(table));
  } else {
    ++oldFiles;
  }
  return oldFiles > 0 && newFiles > 0;
}

TEST(FileReplacementE2E, KilledAtAnyMomentEveryFileIsTheOldOrTheNewOne) {
  ScratchFolder base;
  const std::string earlier = base / "earlier";
  ASSERT_EQ(Spawn(Program(EightPacketArgs(earlier, kOld))).exitCode, 0);
  const Snapshot old = Contents(earlier);
  ASSERT_EQ(old.size(), 25u);

  // How long a whole run over the earlier files takes here.
  const std::string timed = base / "timed";
  CopyFolder(earlier, timed);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Spawn(Program(EightPacketArgs(timed, kNew))).exitCode, 0);
  const double runMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  constexpr int kKills = 36;
  int mixed = 0, leftovers = 0;
  for (int k = 0; k < kKills; ++k) {
    const double at = runMs * 1.1 * k / (kKills - 1);
    SCOPED_TRACE("killed after " + std::to_string(at) + " ms of about " + std::to_string(runMs));
    const std::string dir = base / ("kill" + std::to_string(k));
    CopyFolder(earlier, dir);
    SpawnOptions options;
    options.killAfterMs = at;
    Spawn(Program(EightPacketArgs(dir, kNew)), options);
    std::string leftover;
    if (CheckOldOrNew(dir, old, &leftover)) ++mixed;
    if (!leftover.empty()) {
      ++leftovers;
      // Killed between linking the new file under its hidden name and the
      // rename: a complete new file there, which the next run removes.
      const std::string hiddenPath = dir + "/" + leftover;
      bool complete = test::ReadFile(hiddenPath).size() == 32;  // a hash file
      for (int i = 0; i < 8; ++i) {
        if (leftover == HiddenName(Prv(i)))
          complete = test::LoadEncryptedPrivateKey(hiddenPath, kNew[static_cast<size_t>(i)]) != nullptr;
        if (leftover == HiddenName(Pub(i)))
          complete = test::LoadPublicKey(hiddenPath) != nullptr;
      }
      EXPECT_TRUE(complete) << leftover << " is not a complete new file";
      ASSERT_EQ(Spawn(Program(EightPacketArgs(dir, kNew))).exitCode, 0);
      EXPECT_EQ(Names(dir), RunFiles()) << "the next run left " << leftover;
    }
  }
  RecordProperty("kills", kKills);
  RecordProperty("mixed", mixed);
  RecordProperty("leftovers", leftovers);
  // The kills must have landed while files were being replaced.
  EXPECT_GE(mixed, 3) << "too few kills fell inside the writing to show anything";
}

// --- A write that fails at each file in turn ------------------------------------

// The fault a run in a child process meets: one step of one file (counted
// from 1 in the order the run writes them) or of one folder flush.
struct Fault {
  qkg::WriteStep step;
  int index;
  int error;
};
Fault g_fault;
int g_files = 0, g_folderSyncs = 0;

int InjectFault(const char *, qkg::WriteStep step) {
  if (step == qkg::WriteStep::kCreate) ++g_files;
  if (step == qkg::WriteStep::kSyncFolder) ++g_folderSyncs;
  const int index = step == qkg::WriteStep::kSyncFolder ? g_folderSyncs : g_files;
  return step == g_fault.step && index == g_fault.index ? g_fault.error : 0;
}

// The whole program, in a child of this process, with the fault injected at
// the writer.
test::ChildResult RunInChildWithFault(const std::vector<std::string> &args, const Fault &fault) {
  return test::RunInChild([&] {
    g_fault = fault;
    qkg::SetWriteFaultHook(InjectFault);
    std::vector<std::string> copy = {"quorix-keygen"};
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    RunKeyGen(static_cast<int>(copy.size()), argv.data());  // ends the process
  });
}

// What an eight-packet run into dir prints before it writes file number
// file (from 1) of the write order below: the packets before it whole, and of
// its own packet the lines of the files already written.
std::string OutputBefore(const std::string &dir, int file) {
  const test::KnownCurve &curve = test::kKnownCurves[0];
  const std::vector<test::PacketFiles> packets = test::NumberedFiles(dir + "/", 8);
  const int packet = (file - 1) / 4, written = (file - 1) % 4;
  std::string out = test::Banner() + Msg(1, curve.selectedLine);
  for (int i = 0; i < packet; ++i)
    out += test::PacketLines(curve, false) + Msg(0, "Keys packet " + std::to_string(i) + " generated successfully.\n") +
           test::FileLines(packets[static_cast<size_t>(i)]) + Msg(1, std::string(60, '-') + "\n");
  if (packet == 8) return out;
  if (written == 3)
    return out + test::PacketLines(curve, false) +
           Msg(0, "Keys packet " + std::to_string(packet) + " generated successfully.\n") +
           test::FileLines(packets[static_cast<size_t>(packet)]) + Msg(1, std::string(60, '-') + "\n");
  out += Msg(1, "AES_256_cbc algorithm is selected for private key encryption\n") + Msg(1, curve.generatingLine);
  if (written >= 1) out += Msg(1, "Private key PEM file created \n");
  if (written >= 2) out += Msg(1, "Public key PEM file created \n");
  return out;
}

// The files in the order an eight-packet run writes them, with what the run
// prints last when the write of that file fails.
struct Written {
  std::string name;
  std::string failure;
  bool recordHash = false;
};

std::vector<Written> WriteOrder(const std::string &dir, const std::string &reason) {
  const std::string generating = Msg(4, "Error: An error occured while generating key files\n");
  std::vector<Written> order;
  for (int i = 0; i < 8; ++i) {
    order.push_back({Prv(i),
                     Msg(4, "Error: writing encrypted private Key fails\n") +
                         Msg(4, "Error occured while creating PEM file!\n") + generating});
    order.push_back({Pub(i),
                     Msg(4, "Error: writing key fails\n") +
                         Msg(4, "Error occured while creating public key PEM file!\n") + generating});
    order.push_back({Hash(i),
                     Msg(4, "Error: Reading Device file fails: ") + Msg(4, dir + "/" + Hash(i)) +
                         Msg(4, "\n") + Msg(4, "Error occured while creating public key hash file!\n") +
                         generating});
    order.push_back({Hash(i),
                     Msg(4, "Error: Writing record hash file fails: " + dir + "/" + Hash(i) + ": " +
                                reason + "\n"),
                     true});
  }
  order.push_back({kTable, Msg(4, "Error: Creating file fails: ") + Msg(4, dir + "/" + kTable) +
                               Msg(4, "\n")});
  return order;
}

// Each file in turn fails to be written, and to be flushed or put in place
// for a few: the run ends with 1 after the writer's message, the file is as
// it was before that write, nothing else is left and no table hash is claimed.
TEST(FileReplacementE2E, AFailedWriteAtEachFileLeavesItWhole) {
  ScratchFolder base;
  const std::string earlier = base / "earlier";
  ASSERT_EQ(Spawn(Program(EightPacketArgs(earlier, kOld))).exitCode, 0);
  const Snapshot old = Contents(earlier);

  struct Case {
    qkg::WriteStep step;
    int file;  // from 1
    int error;
  };
  std::vector<Case> cases;
  for (int f = 1; f <= 33; ++f) cases.push_back({qkg::WriteStep::kWrite, f, ENOSPC});
  cases.push_back({qkg::WriteStep::kCreate, 2, EDQUOT});  // nothing made: the open message
  cases.push_back({qkg::WriteStep::kSync, 1, EIO});
  cases.push_back({qkg::WriteStep::kSync, 20, EIO});
  cases.push_back({qkg::WriteStep::kPlace, 33, EIO});

  for (const Case &c : cases) {
    SCOPED_TRACE("step " + std::to_string(static_cast<int>(c.step)) + " of file " +
                 std::to_string(c.file));
    const std::string dir =
        base / ("fail-" + std::to_string(static_cast<int>(c.step)) + "-" + std::to_string(c.file));
    CopyFolder(earlier, dir);
    const Written target = WriteOrder(dir, strerror(c.error))[static_cast<size_t>(c.file - 1)];
    // What the file held before the failing write: the earlier run's file, or
    // for a record hash the engine's hash written just before it.
    std::string before = old.at(target.name);
    const test::ChildResult r = RunInChildWithFault(EightPacketArgs(dir, kNew), {c.step, c.file, c.error});
    EXPECT_EQ(r.exitCode, 1);
    std::string failure = target.failure;
    if (c.step == qkg::WriteStep::kCreate)
      failure = Msg(4, "Error: creating key file fails\n") +
                Msg(4, "Error occured while creating public key PEM file!\n") +
                Msg(4, "Error: An error occured while generating key files\n");
    EXPECT_EQ(r.out, OutputBefore(dir, c.file) + failure);
    if (target.recordHash) {
      const qkg::PkeyPtr pub = test::LoadPublicKey(dir + "/" + Pub((c.file - 1) / 4));
      ASSERT_TRUE(pub);
      before = test::Sha256(test::RawXY(pub.get()));
    }
    EXPECT_EQ(test::ReadFile(dir + "/" + target.name), before) << target.name;
    EXPECT_EQ(Names(dir), RunFiles());
    // The packets after the failing one were not touched.
    for (int i = (c.file - 1) / 4 + 1; i < 8; ++i)
      EXPECT_EQ(test::ReadFile(dir + "/" + Prv(i)), old.at(Prv(i))) << Prv(i);
  }
}

// A folder that cannot be flushed after a packet ends the run with 1, naming
// the folder; the packet's files are complete.
TEST(FileReplacementE2E, AFolderThatCannotBeFlushedFailsTheRun) {
  test::TempDir dir;
  const test::ChildResult r =
      RunInChildWithFault(EightPacketArgs(dir.path(), kNew), {qkg::WriteStep::kSyncFolder, 3, EIO});
  EXPECT_EQ(r.exitCode, 1);
  // Packets 0 to 2 whole: the output before the record hash of packet 2, the
  // last file of that packet.
  EXPECT_EQ(r.out, OutputBefore(dir.path(), 4 * 2 + 4) +
                       Msg(4, "Error: Flushing folder fails: " + dir.path() + ": Input/output error\n"));
  for (int i = 0; i < 3; ++i) {
    const qkg::PkeyPtr prv = test::LoadEncryptedPrivateKey(dir / Prv(i), kNew[static_cast<size_t>(i)]);
    EXPECT_TRUE(prv) << Prv(i);
  }
  EXPECT_FALSE(test::Exists(dir / Prv(3)));
  EXPECT_FALSE(test::Exists(dir / kTable));
}

// --- Another user's files in a shared folder --------------------------------------

// Another user has made the run's files in a shared sticky folder (mode 1777),
// writable by all, and keeps them open. They never receive a key: a run as
// root replaces them by its own files, which that user cannot read; a run as
// a third user, who may not replace them, fails with the writer's message.
TEST(FileReplacementE2E, FilesPlantedByAnotherUserNeverReceiveTheKey) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  constexpr int kPlanter = 65534, kThirdUser = 65533;
  test::TempDir base;
  ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
  // A copy of the program that every user may run, wherever the build is.
  const std::string program = base / "quorix-keygen";
  test::WriteFile(program, test::ReadFile(QKG_BINARY));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);

  for (int runner : {0, kThirdUser}) {
    SCOPED_TRACE(runner == 0 ? "run as root" : "run as a third user");
    const std::string shared = base / ("shared" + std::to_string(runner));
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::vector<std::string> names = {"privateKey.pem", "publicKey.pem", "publicKeyhash.bin"};
    std::vector<int> held;
    for (const std::string &name : names) {
      const std::string path = shared + "/" + name;
      SpawnOptions asPlanter;
      asPlanter.uid = kPlanter;
      const test::ChildResult planted =
          Spawn({"/bin/sh", "-c", "umask 0; printf planted > \"$0\"", path}, asPlanter);
      ASSERT_EQ(planted.exitCode, 0) << planted.out;
      ASSERT_EQ(test::Mode(path), 0666);
      held.push_back(open(path.c_str(), O_RDONLY));  // as the planter's open descriptor would
      ASSERT_GE(held.back(), 0);
    }

    SpawnOptions asRunner;
    asRunner.uid = runner == 0 ? -1 : runner;
    const test::ChildResult r = Spawn({program, "-abs", shared, "-pwd", "runner-pass"}, asRunner);
    for (int fd : held) {
      char buf[64] = {};
      EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 7);
      EXPECT_EQ(std::string(buf), "planted") << "the planted file received the key";
      close(fd);
    }
    EXPECT_EQ(Names(shared), std::set<std::string>(names.begin(), names.end()));
    const test::KnownCurve &curve = test::kKnownCurves[0];
    if (runner == 0) {
      EXPECT_EQ(r.out, test::Banner() + Msg(1, curve.selectedLine) +
                           test::SinglePacketOutput(curve, false, test::DefaultFiles(shared + "/")));
      EXPECT_EQ(r.exitCode, 0);
      for (const std::string &name : names) {
        struct stat st;
        ASSERT_EQ(lstat((shared + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << name << " still belongs to the planter";
      }
      test::CheckKeyPair(test::DefaultFiles(shared + "/"), "runner-pass", curve.opensslName, NID_aes_256_cbc);
      SpawnOptions asPlanter;
      asPlanter.uid = kPlanter;
      EXPECT_NE(Spawn({"/bin/cat", shared + "/privateKey.pem"}, asPlanter).exitCode, 0)
          << "the planter can read the new private key";
    } else {
      EXPECT_EQ(r.out, test::Banner() + Msg(1, curve.selectedLine) +
                           Msg(1, "AES_256_cbc algorithm is selected for private key encryption\n") +
                           Msg(1, curve.generatingLine) + Msg(4, "Error: writing encrypted private Key fails\n") +
                           Msg(4, "Error occured while creating PEM file!\n") +
                           Msg(4, "Error: An error occured while generating key files\n"));
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(test::ReadFile(shared + "/privateKey.pem"), "planted");
    }
  }
}

// --- The system calls ------------------------------------------------------------

// One line of strace output: name(arg, arg, ...) = result. Strings lose their
// quotes; without -f every line is one whole call.
struct Call {
  std::string name;
  std::vector<std::string> args;
  long result = -1;
};

bool ParseCall(const std::string &line, Call *call) {
  const size_t open = line.find('(');
  const size_t equals = line.rfind(" = ");
  if (open == std::string::npos || equals == std::string::npos || equals < open) return false;
  const size_t close = line.rfind(')', equals);
  if (close == std::string::npos || close < open) return false;
  call->name = line.substr(0, open);
  call->args.clear();
  std::string arg;
  bool quoted = false;
  for (size_t i = open + 1; i < close; ++i) {
    const char ch = line[i];
    if (ch == '"') {
      quoted = !quoted;
    } else if (ch == ',' && !quoted) {
      call->args.push_back(arg);
      arg.clear();
      if (i + 1 < close && line[i + 1] == ' ') ++i;
    } else {
      arg += ch;
    }
  }
  call->args.push_back(arg);
  call->result = std::strtol(line.c_str() + equals + 3, nullptr, 10);
  return true;
}

bool TracingPermitted() {
  return Spawn({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).exitCode == 0;
}

// Every file the run puts in place was flushed after its last write, none is
// opened for writing under its own name, and its folder is flushed after it.
TEST(FileReplacementE2E, SystemCallsFlushEveryFileBeforeItIsPlacedAndTheFolderAfter) {
  ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace is missing: scripts/setup.sh --test";
  if (!TracingPermitted()) GTEST_SKIP() << "tracing (ptrace) is not permitted here";
  // The program makes itself undumpable at once; from then on only a tracer
  // with CAP_SYS_PTRACE sees the paths and flags of its calls.
  if (!test::MayInspectUndumpable())
    GTEST_SKIP() << "needs root (CAP_SYS_PTRACE) to read the system calls of a process that cannot be dumped";
  test::TempDir dir;
  ASSERT_EQ(Spawn(Program(EightPacketArgs(dir.path(), kOld))).exitCode, 0);
  // The random data in a folder of its own, so that its folder flush cannot
  // stand in for the table hash's.
  ASSERT_EQ(mkdir((dir / "rand").c_str(), 0755), 0);
  test::WriteFile(dir / "rand/r.bin", "old random data");
  const std::string trace = dir.path() + ".trace";
  // LeakSanitizer cannot run under a tracer; the sanitizer builds keep the rest.
  const char *asan = getenv("ASAN_OPTIONS");
  const std::string asanOptions =
      "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  std::vector<std::string> args = {"/usr/bin/strace", "-E", asanOptions, "-o", trace, "-s", "0", "-e",
                                   "trace=openat,write,fsync,fdatasync,close,linkat,renameat,"
                                   "renameat2,rename,link,unlinkat",
                                   QKG_BINARY};
  for (const std::string &a : EightPacketArgs(dir.path(), kNew)) args.push_back(a);
  args.insert(args.end(), {"-rand", std::to_string(3 << 20), dir / "rand/r.bin"});
  const test::ChildResult r = Spawn(args);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::ifstream in(trace);
  std::remove(trace.c_str());

  struct Fd {
    std::string path;  // as opened
    bool folder = false;
    bool newFile = false;
    bool flushed = false;  // fsync after the last write
  };
  std::map<int, Fd> fds;
  std::map<std::string, bool> hidden;  // hidden name -> its file was flushed
  std::map<std::string, int> placed;   // folder/name -> times put in place
  std::set<std::string> unflushedFolder;  // placed, folder not flushed since
  // A packet's files are all in place and its folder flushed before the next
  // packet's first file is placed.
  const auto placing = [&](const std::string &target) {
    if (target.find("/privateKey") != std::string::npos || target.find("/r.bin") != std::string::npos) {
      EXPECT_TRUE(unflushedFolder.empty())
          << "folder not flushed after " << *unflushedFolder.begin() << " before " << target;
    }
    ++placed[target];
    unflushedFolder.insert(target);
  };
  const auto fdPath = [&](const std::string &arg) {
    return arg == "AT_FDCWD" ? std::string(".") : fds[std::stoi(arg)].path;
  };
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    Call c;
    if (!ParseCall(line, &c) || c.result < 0) continue;
    if (c.name == "openat" && c.args.size() >= 3) {
      Fd fd;
      fd.path = c.args[0] == "AT_FDCWD" ? c.args[1] : fdPath(c.args[0]) + "/" + c.args[1];
      const std::string &flags = c.args[2];
      fd.newFile = flags.find("O_TMPFILE") != std::string::npos;
      fd.folder = !fd.newFile && flags.find("O_DIRECTORY") != std::string::npos;
      const bool writing = flags.find("O_WRONLY") != std::string::npos ||
                           flags.find("O_RDWR") != std::string::npos;
      EXPECT_FALSE(writing && !fd.newFile && fd.path.rfind(dir.path(), 0) == 0)
          << "opened for writing in place: " << line;
      fds[static_cast<int>(c.result)] = fd;
    } else if ((c.name == "write" || c.name == "fsync" || c.name == "fdatasync" ||
                c.name == "close") && !c.args.empty() && fds.count(std::stoi(c.args[0]))) {
      const int n = std::stoi(c.args[0]);
      Fd &fd = fds[n];
      if (c.name == "write" && fd.newFile) fd.flushed = false;
      if (c.name == "fsync" || c.name == "fdatasync") {
        fd.flushed = true;
        if (fd.folder)
          for (auto it = unflushedFolder.begin(); it != unflushedFolder.end();)
            it = it->rfind(fd.path + "/", 0) == 0 ? unflushedFolder.erase(it) : std::next(it);
      }
      if (c.name == "close") fds.erase(n);
    } else if (c.name == "linkat" && c.args.size() == 5 &&
               c.args[1].rfind("/proc/self/fd/", 0) == 0) {
      const Fd &file = fds[std::stoi(c.args[1].substr(14))];
      const std::string &name = c.args[3];
      EXPECT_TRUE(file.newFile && file.flushed) << "put in place unflushed: " << line;
      if (name.rfind(".", 0) == 0) {
        hidden[name] = file.newFile && file.flushed;
      } else {
        placing(fdPath(c.args[2]) + "/" + name);
      }
    } else if ((c.name == "renameat" || c.name == "renameat2") && c.args.size() >= 4) {
      const std::string &from = c.args[1];
      EXPECT_TRUE(hidden.count(from) && hidden[from]) << "renamed into place unflushed: " << line;
      hidden.erase(from);
      placing(fdPath(c.args[2]) + "/" + c.args[3]);
    } else {
      EXPECT_NE(c.name, "linkat") << "an unexpected link: " << line;
      EXPECT_NE(c.name, "rename") << "an unexpected rename: " << line;
    }
  }
  ASSERT_GT(lines, 0) << "no trace";
  std::set<std::string> expected = {dir / "rand/r.bin"};
  for (const std::string &name : RunFiles()) expected.insert(dir / name);
  for (const std::string &target : expected) {
    // A hash file of a numbered run is written twice: the engine's hash, then the record hash.
    EXPECT_EQ(placed[target], target.find("publicKeyHash0") != std::string::npos ? 2 : 1) << target;
  }
  EXPECT_EQ(placed.size(), expected.size());
  EXPECT_TRUE(unflushedFolder.empty()) << "folder not flushed after " << *unflushedFolder.begin();
  EXPECT_TRUE(hidden.empty()) << "a hidden name stays: " << hidden.begin()->first;
}

}  // namespace
