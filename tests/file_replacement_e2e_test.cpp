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
  ScratchFolder() { mounted_ = mount("none", dir_.path().c_str(), "tmpfs", 0, "size=64m,mode=0700") == 0; }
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

struct SpawnOptions {
  int uid = -1;                            // run as this user and group (needs root)
  double killAfterMs = -1;                 // SIGKILL after this long
  std::map<std::string, std::string> env;  // added to the environment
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
        for (const auto &e : options.env) setenv(e.first.c_str(), e.second.c_str(), 1);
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

const std::vector<std::string> kSingleNames = {"privateKey.pem", "publicKey.pem", "publicKeyhash.bin"};

// What a folder holds after a run over an earlier set ended, however it ended.
enum class SetState { kOld, kNew, kBroken };

// The only states a run may leave: the earlier set exactly; the new set whole
// (the checker holds it, each private key opened with its new password); or,
// killed while the files were placed, a set that the checker without
// passwords reports.
SetState StateOf(const std::string &dir, const Snapshot &old, const std::set<std::string> &names,
                 const std::vector<std::string> &passwords) {
  const Snapshot now = Contents(dir);
  if (now == old) return SetState::kOld;
  bool allNew = Names(dir) == names;
  for (const std::string &name : names) allNew = allNew && now.count(name) && now.at(name) != old.at(name);
  if (allNew) {
    std::string lines;
    for (size_t i = 0; i < (names.size() == 3 ? 1u : 8u); ++i) lines += passwords[i] + "\n";
    const std::string file = dir + ".passwords";
    test::WriteFile(file, lines);
    const test::RunResult checked = test::RunBinary(QKG_KEYCHECK_BINARY, {"-q", "-p", file, dir});
    std::remove(file.c_str());
    EXPECT_EQ(checked.exitCode, 0) << "a new set that does not check: " << checked.out;
    return SetState::kNew;
  }
  const test::RunResult checked = test::RunBinary(QKG_KEYCHECK_BINARY, {dir});
  EXPECT_EQ(checked.exitCode, 1) << "a mixed set that the checker passes: " << checked.out;
  return SetState::kBroken;
}

TEST(FileReplacementE2E, KilledAtAnyMomentTheFolderIsTheOldSetTheNewSetOrVisiblyBroken) {
  ScratchFolder base;
  struct Case {
    const char *name;
    std::vector<std::string> (*args)(const std::string &dir, const std::vector<std::string> &pw);
    std::set<std::string> names;
  };
  const Case cases[] = {
      {"single packet",
       [](const std::string &dir, const std::vector<std::string> &pw) {
         return std::vector<std::string>{"-abs", dir, "-pwd", pw[0]};
       },
       std::set<std::string>(kSingleNames.begin(), kSingleNames.end())},
      {"eight packets", EightPacketArgs, RunFiles()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string earlier = base / (std::string(c.name) + " earlier");
    ASSERT_EQ(Spawn(Program(c.args(earlier, kOld))).exitCode, 0);
    const Snapshot old = Contents(earlier);
    ASSERT_EQ(old.size(), c.names.size());

    // Each commit call slowed, placing most, so that the kills also land
    // while the files are placed; how long a whole run takes so.
    SpawnOptions slow;
    slow.env = test::SlowIo(2, 8);
    const std::string timed = base / (std::string(c.name) + " timed");
    CopyFolder(earlier, timed);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Spawn(Program(c.args(timed, kNew)), slow).exitCode, 0);
    const double runMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    constexpr int kKills = 40;
    std::map<SetState, int> seen;
    int k = 0;
    // One kill at moment at (ms after the start); the state it leaves.
    auto killAt = [&](double at) {
      SCOPED_TRACE("killed after " + std::to_string(at) + " ms of about " + std::to_string(runMs));
      const std::string dir = base / (std::string(c.name) + " kill" + std::to_string(k++));
      CopyFolder(earlier, dir);
      SpawnOptions options = slow;
      options.killAfterMs = at;
      Spawn(Program(c.args(dir, kNew)), options);
      const SetState state = StateOf(dir, old, c.names, kNew);
      ++seen[state];
      if (state == SetState::kBroken) {
        // The next run mends it, hidden leftovers included.
        ASSERT_EQ(Spawn(Program(c.args(dir, kNew))).exitCode, 0);
        EXPECT_EQ(Names(dir), c.names) << "the next run left a file behind";
      }
    };
    for (int i = 0; i < kKills; ++i) killAt(runMs * 1.1 * i / (kKills - 1));
    // A loaded machine starts processes late: more kills over the run's
    // second half until one lands inside the placing (bounded).
    for (int extra = 0; extra < 3 * kKills && seen[SetState::kBroken] == 0; ++extra)
      killAt(runMs * (0.5 + 0.6 * (extra % 31) / 30.0));
    RecordProperty(std::string(c.name) + " old", seen[SetState::kOld]);
    RecordProperty(std::string(c.name) + " new", seen[SetState::kNew]);
    RecordProperty(std::string(c.name) + " broken", seen[SetState::kBroken]);
    // The kills must have spanned the run, the placing included.
    EXPECT_GT(seen[SetState::kOld], 0);
    EXPECT_GT(seen[SetState::kNew], 0);
    EXPECT_GT(seen[SetState::kBroken], 0) << "no kill fell inside the placing";
  }
}

// --- A write that fails at each file in turn ------------------------------------

// The fault a run in a child process meets: the index-th time (from 1) that
// the writer comes to one step. Files are made (kCreate, kWrite) in the order
// the run makes them, flushed (kSync) and placed (kPlace) in the order they
// are placed, and each folder is flushed once (kSyncFolder).
struct Fault {
  qkg::WriteStep step;
  int index;
  int error;
};
Fault g_fault;
std::map<qkg::WriteStep, int> g_steps;

int InjectFault(const char *, qkg::WriteStep step) {
  const int index = ++g_steps[step];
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
    qkg::RunKeyGen(static_cast<int>(copy.size()), argv.data());  // ends the process
  });
}

// What an eight-packet run into dir prints before it makes file number
// file (from 1) of the making order below: the packets before it whole, and
// of its own packet the lines of the files already made. From 25 on: every
// packet.
std::string OutputBefore(const std::string &dir, int file) {
  const test::KnownCurve &curve = test::kKnownCurves[0];
  const std::vector<test::PacketFiles> packets = test::NumberedFiles(dir + "/", 8);
  const int packet = (file - 1) / 3, made = (file - 1) % 3;
  std::string out = test::Banner() + Msg(MSG_INFO, curve.selectedLine);
  const auto whole = [&](int i) {
    return test::PacketLines(curve, false) +
           Msg(MSG_SUCCESS, "Keys packet " + std::to_string(i) + " generated successfully.\n") +
           test::FileLines(packets[static_cast<size_t>(i)]) + Msg(MSG_INFO, std::string(60, '-') + "\n");
  };
  for (int i = 0; i < packet && i < 8; ++i) out += whole(i);
  if (packet >= 8) return out;
  if (made == 2) return out + whole(packet);  // the record hash comes after the packet's lines
  out += Msg(MSG_INFO, "AES_256_cbc algorithm is selected for private key encryption\n") +
         Msg(MSG_INFO, curve.generatingLine);
  if (made >= 1) out += Msg(MSG_INFO, "Private key PEM file created \n");
  return out;
}

// What the run prints last when the making of each file fails, in the order
// an eight-packet run makes files: per packet the private key, the public
// key and the record hash (the engine's hash of X||Y, which the record hash
// replaces, is kept in memory and never made), then the table hash.
std::vector<std::string> MakingFailures(const std::string &dir, const std::string &reason) {
  const std::string generating = Msg(MSG_ERROR, "Error: An error occured while generating key files\n");
  std::vector<std::string> order;
  for (int i = 0; i < 8; ++i) {
    order.push_back(Msg(MSG_ERROR, "Error: writing encrypted private Key fails\n") +
                    Msg(MSG_ERROR, "Error occured while creating PEM file!\n") + generating);
    order.push_back(Msg(MSG_ERROR, "Error: writing key fails\n") +
                    Msg(MSG_ERROR, "Error occured while creating public key PEM file!\n") + generating);
    order.push_back(Msg(
        MSG_ERROR, "Error: Writing record hash file fails: " + dir + "/" + Hash(i) + ": " + reason + "\n"));
  }
  order.push_back(Msg(MSG_ERROR, "Error: Creating file fails: ") + Msg(MSG_ERROR, dir + "/" + kTable) +
                  Msg(MSG_ERROR, "\n"));
  return order;
}

// The files in the order they are placed.
std::vector<std::string> PlacingOrder() {
  std::vector<std::string> order;
  for (int i = 0; i < 8; ++i) order.insert(order.end(), {Pub(i), Prv(i), Hash(i)});
  order.push_back(kTable);
  return order;
}

// A failure while the files are made, given their final modes or flushed
// before any is placed (the message names the step), leaves the earlier set
// exactly as it was, with nothing beside it; one while
// they are placed leaves the files placed before it new and the rest old, a
// set the checker reports. The run ends with 1 after the writer's message.
TEST(FileReplacementE2E, AFailureBeforeThePlacingLeavesTheEarlierSetAsItWas) {
  ScratchFolder base;
  const std::string earlier = base / "earlier";
  ASSERT_EQ(Spawn(Program(EightPacketArgs(earlier, kOld))).exitCode, 0);
  const Snapshot old = Contents(earlier);

  struct Case {
    qkg::WriteStep step;
    int index;  // from 1
    int error;
  };
  std::vector<Case> cases;
  for (int f = 1; f <= 25; ++f) cases.push_back({qkg::WriteStep::kWrite, f, ENOSPC});
  cases.push_back({qkg::WriteStep::kCreate, 2, EDQUOT});  // nothing made: the open message
  for (int f : {1, 20, 25}) cases.push_back({qkg::WriteStep::kSync, f, EIO});
  for (int f : {2, 25}) cases.push_back({qkg::WriteStep::kMode, f, EPERM});  // a refused final mode
  for (int f : {1, 14, 25}) cases.push_back({qkg::WriteStep::kPlace, f, EIO});

  for (const Case &c : cases) {
    SCOPED_TRACE("step " + std::to_string(static_cast<int>(c.step)) + " at " + std::to_string(c.index));
    const std::string dir =
        base / ("fail-" + std::to_string(static_cast<int>(c.step)) + "-" + std::to_string(c.index));
    CopyFolder(earlier, dir);
    const test::ChildResult r = RunInChildWithFault(EightPacketArgs(dir, kNew), {c.step, c.index, c.error});
    EXPECT_EQ(r.exitCode, 1);
    const bool making = c.step == qkg::WriteStep::kWrite || c.step == qkg::WriteStep::kCreate;
    std::string expected;
    if (c.step == qkg::WriteStep::kCreate) {
      expected = OutputBefore(dir, c.index) + Msg(MSG_ERROR, "Error: creating key file fails\n") +
                 Msg(MSG_ERROR, "Error occured while creating public key PEM file!\n") +
                 Msg(MSG_ERROR, "Error: An error occured while generating key files\n");
    } else if (making) {
      expected = OutputBefore(dir, c.index) +
                 MakingFailures(dir, strerror(c.error))[static_cast<size_t>(c.index - 1)];
    } else {
      const std::string file = dir + "/" + PlacingOrder()[static_cast<size_t>(c.index - 1)];
      const char *step = c.step == qkg::WriteStep::kMode   ? "Error: Setting the final mode fails: "
                         : c.step == qkg::WriteStep::kSync ? "Error: Flushing file fails: "
                                                           : "Error: Placing file fails: ";
      expected = OutputBefore(dir, 25) + Msg(MSG_ERROR, step + file + ": " + strerror(c.error) + "\n");
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(Names(dir), RunFiles()) << "a file beside the set";
    const int placed = c.step == qkg::WriteStep::kPlace ? c.index - 1 : 0;
    if (placed == 0) {
      EXPECT_TRUE(Contents(dir) == old) << "the earlier set changed";
      continue;
    }
    const std::vector<std::string> order = PlacingOrder();
    for (size_t i = 0; i < order.size(); ++i)
      EXPECT_EQ(test::ReadFile(dir + "/" + order[i]) != old.at(order[i]), static_cast<int>(i) < placed)
          << order[i] << (static_cast<int>(i) < placed ? " is not new" : " is not old");
    EXPECT_EQ(test::RunBinary(QKG_KEYCHECK_BINARY, {dir}).exitCode, 1)
        << "the checker passes the half-placed set";
  }
}

// A folder that cannot be flushed once the files are placed ends the run
// with 1, naming the folder; the files are the new set.
TEST(FileReplacementE2E, AFolderThatCannotBeFlushedFailsTheRun) {
  test::TempDir dir;
  const test::ChildResult r =
      RunInChildWithFault(EightPacketArgs(dir.path(), kNew), {qkg::WriteStep::kSyncFolder, 1, EIO});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            OutputBefore(dir.path(), 25) +
                Msg(MSG_ERROR, "Error: Flushing folder fails: " + dir.path() + ": Input/output error\n"));
  for (int i = 0; i < 8; ++i) {
    const qkg::PkeyPtr prv = test::LoadEncryptedPrivateKey(dir / Prv(i), kNew[static_cast<size_t>(i)]);
    EXPECT_TRUE(prv) << Prv(i);
  }
  EXPECT_TRUE(test::Exists(dir / kTable));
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
      EXPECT_EQ(r.out, test::Banner() + Msg(MSG_INFO, curve.selectedLine) +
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
      // Made, then refused where it would replace the first planted file.
      EXPECT_EQ(r.out, test::Banner() + Msg(MSG_INFO, curve.selectedLine) + test::PacketLines(curve, false) +
                           Msg(MSG_ERROR, "Error: Placing file fails: " + shared +
                                              "/publicKey.pem: " + strerror(EPERM) + "\n"));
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

bool TracingPermitted() { return Spawn({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).exitCode == 0; }

// Every file the run puts in place was made and flushed before any is
// placed, none is opened for writing under its own name, each is placed once,
// and its folder is flushed after it.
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
  std::vector<std::string> args = {"/usr/bin/strace",
                                   "-E",
                                   asanOptions,
                                   "-o",
                                   trace,
                                   "-s",
                                   "0",
                                   "-e",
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
  std::map<std::string, bool> hidden;     // hidden name -> its file was flushed
  std::map<std::string, int> placed;      // folder/name -> times put in place
  std::set<std::string> unflushedFolder;  // placed, folder not flushed since
  // The key files are all made and flushed before the first is placed, and
  // their folder is flushed before the random data is placed.
  int newFilesOpen = 0;
  bool placingStarted = false;
  const auto placing = [&](const std::string &target) {
    if (target.find("/r.bin") != std::string::npos) {
      EXPECT_TRUE(unflushedFolder.empty())
          << "folder not flushed after " << *unflushedFolder.begin() << " before " << target;
    } else if (!placingStarted) {
      placingStarted = true;
      // The 25 files of the set, each made once.
      EXPECT_EQ(newFilesOpen, 25) << "placing began before every file was made";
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
    if (c.name == "openat" && c.args.size() >= 3 && c.args[1].rfind("0x", 0) == 0)
      GTEST_SKIP() << "the tracer cannot read the program's memory (it is not dumpable and the "
                      "tracer is not root): no paths in the trace";
    if (c.name == "openat" && c.args.size() >= 3) {
      Fd fd;
      fd.path = c.args[0] == "AT_FDCWD" ? c.args[1] : fdPath(c.args[0]) + "/" + c.args[1];
      const std::string &flags = c.args[2];
      fd.newFile = flags.find("O_TMPFILE") != std::string::npos;
      fd.folder = !fd.newFile && flags.find("O_DIRECTORY") != std::string::npos;
      const bool writing =
          flags.find("O_WRONLY") != std::string::npos || flags.find("O_RDWR") != std::string::npos;
      EXPECT_FALSE(writing && !fd.newFile && fd.path.rfind(dir.path(), 0) == 0)
          << "opened for writing in place: " << line;
      fds[static_cast<int>(c.result)] = fd;
      if (fd.newFile) ++newFilesOpen;
    } else if ((c.name == "write" || c.name == "fsync" || c.name == "fdatasync" || c.name == "close") &&
               !c.args.empty() && fds.count(std::stoi(c.args[0]))) {
      const int n = std::stoi(c.args[0]);
      Fd &fd = fds[n];
      if (c.name == "write" && fd.newFile) fd.flushed = false;
      if (c.name == "fsync" || c.name == "fdatasync") {
        fd.flushed = true;
        if (fd.folder)
          for (auto it = unflushedFolder.begin(); it != unflushedFolder.end();)
            it = it->rfind(fd.path + "/", 0) == 0 ? unflushedFolder.erase(it) : std::next(it);
      }
      if (c.name == "close") {
        if (fd.newFile) --newFilesOpen;
        fds.erase(n);
      }
    } else if (c.name == "linkat" && c.args.size() == 5 && c.args[1].rfind("/proc/self/fd/", 0) == 0) {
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
  // Each once: a hash file of a numbered run holds its record hash only.
  for (const std::string &target : expected) EXPECT_EQ(placed[target], 1) << target;
  EXPECT_EQ(placed.size(), expected.size());
  EXPECT_TRUE(unflushedFolder.empty()) << "folder not flushed after " << *unflushedFolder.begin();
  EXPECT_TRUE(hidden.empty()) << "a hidden name stays: " << hidden.begin()->first;
}

}  // namespace
