// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// The run's output files end to end: a file named twice, a non-regular file at
// an output path, a folder another run is writing into, and the modes of the
// folders the program makes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

using test::Banner;
using test::Msg;
using test::RunKeygen;

namespace {

// The path with links, dots and doubled slashes resolved, or an empty string when realpath fails,
// as it does for a path that does not exist. realpath allocates the buffer here, so it is copied
// and then freed.
std::string Real(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  std::string result = real ? real : "";
  free(real);
  return result;
}

// Everything under dir, by relative path: type, mode and content (a link's
// target), so that any file written, replaced, created or re-moded shows.
std::map<std::string, std::string> Listing(const std::string &dir) {
  std::map<std::string, std::string> listing;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string();
    struct stat st;
    // lstat describes a link itself; stat would follow it, report the target's type and fail on a
    // dangling link.
    if (lstat(path.c_str(), &st) != 0) continue;
    // The inode number shows a file that was replaced by another with the same mode and the same
    // bytes.
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " ";
    // Content is read from regular files only: opening a FIFO for reading would block until a
    // writer came.
    if (S_ISREG(st.st_mode)) what += test::ReadFile(path);
    if (S_ISLNK(st.st_mode)) what += std::filesystem::read_symlink(entry.path()).string();
    // Keys keep the leading slash, as in "/pk.pem", provided dir has no trailing one.
    listing[path.substr(dir.size())] = what;
  }
  return listing;
}

// Password i belongs to packet i: "a" gives "a0-pass" to "a7-pass". WriterOfTheSet rebuilds the
// same list to tell which run encrypted a key, so the pattern has to stay the same for both uses.
std::vector<std::string> Eight(const std::string &prefix) {
  std::vector<std::string> passwords;
  for (int i = 0; i < 8; ++i) passwords.push_back(prefix + std::to_string(i) + "-pass");
  return passwords;
}

// args with every "%D" replaced by the folder.
std::vector<std::string> Expand(std::vector<std::string> args, const std::string &dir) {
  for (std::string &arg : args) {
    // Only the first "%D" of each string is replaced, so an argument or an expected message can
    // name the folder once.
    const size_t at = arg.find("%D");
    if (at != std::string::npos) arg.replace(at, 2, dir);
  }
  return args;
}

// The passwords go last, after the caller's own options, so that the eight values follow -pwd
// directly. Tests that run two programs at once pass different prefixes.
std::vector<std::string> EightPacketArgs(std::vector<std::string> args, const std::string &prefix = "p") {
  args.insert(args.end(), {"-n", "8", "-pwd"});
  const std::vector<std::string> passwords = Eight(prefix);
  args.insert(args.end(), passwords.begin(), passwords.end());
  return args;
}

// path is the one the program reports: the spelling from the command line, joined to the -abs
// folder if there is one, with links left unresolved. A "%D" in it stays until ExpectRefused
// expands the message.
std::string NotRegular(const std::string &role, const std::string &path, const std::string &what) {
  return Msg(MSG_ERROR, "Error: the " + role + " (" + path + ") is " + what +
                            "; only a regular file can be replaced.\n");
}

// The order of the roles matters, because the whole line is compared: in these cases public key
// comes before private key, then hash, table hash and random data.
std::string SameFile(const std::string &role1, const std::string &path1, const std::string &role2,
                     const std::string &path2) {
  return Msg(MSG_ERROR, "Error: the " + role1 + " (" + path1 + ") and the " + role2 + " (" + path2 +
                            ") are one file; each output needs a file of its own.\n");
}

using Prepare = std::function<void(const std::string &dir)>;

// The ASSERT macros need a function returning void, and a failure leaves only this helper, not the
// test that called it.
void Folder(const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }
// target is stored as given, so a relative one is resolved from the folder holding the link, not
// from the working folder.
void Link(const std::string &target, const std::string &path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// One run that must be refused. prepare receives the resolved folder and fills it before the first
// listing is taken, so what it makes counts as the starting state.
struct RefusedCase {
  const char *name;
  Prepare prepare;
  std::vector<std::string> args;  // run in the folder; "%D" is the folder
  std::string message;            // "%D" is the folder
};

// The run is refused before anything is written: the whole output is the
// banner and the error, exit code 1, and nothing under the folder changed.
void ExpectRefused(const RefusedCase &c) {
  SCOPED_TRACE(c.name);
  test::TempDir tmp;
  // Resolved first, so that "%D" in arguments and messages stands for a path free of links even if
  // the temporary folder is reached through one.
  const std::string dir = Real(tmp.path());
  c.prepare(dir);
  const auto before = Listing(dir);
  test::RunOptions options;
  options.cwd = dir;
  // Opening a FIFO that has no peer can block for good; the limit turns such a hang into a
  // failure.
  options.timeoutSeconds = 20;
  const auto result = RunKeygen(Expand(c.args, dir), options);
  EXPECT_FALSE(result.timedOut) << "the run hung";
  EXPECT_EQ(result.out, Banner() + Expand({c.message}, dir)[0]);
  EXPECT_EQ(result.exitCode, 1);
  // Equal listings also mean that no folder was made: a refused run with "-abs out" must not leave
  // an empty "out" behind.
  EXPECT_EQ(Listing(dir), before);
}

// Covers links, FIFOs and folders at the paths of different outputs. The last case also asks for
// keys, so an obstacle at the random data file has to stop the run before any key is written.
TEST(OutputPlan, ANonRegularFileAtAnOutputPathRefusesTheRun) {
  const Prepare linkToFile = [](const std::string &d) {
    test::WriteFile(d + "/target.pem", "the target");
    Link("target.pem", d + "/pk.pem");
  };
  const RefusedCase cases[] = {
      {"link to a file",
       linkToFile,
       {"-pubk", "pk.pem", "-pwd", "abcd"},
       NotRegular("public key file", "pk.pem", "a symbolic link")},
      {"dangling link",
       [](const std::string &d) {
         // The link's target is missing, so a check that follows links would find nothing at this
         // path; the message must still name the link.
         Folder(d + "/out");
         Link("missing.pem", d + "/out/privateKey.pem");
       },
       {"-abs", "out", "-pwd", "abcd"},
       NotRegular("private key file", "out/privateKey.pem", "a symbolic link")},
      {"fifo with no reader",
       [](const std::string &d) { ASSERT_EQ(mkfifo((d + "/publicKeyHash03.bin").c_str(), 0644), 0); },
       EightPacketArgs({"-abs", "%D"}),
       NotRegular("public key hash file of packet 3", "%D/publicKeyHash03.bin", "a named pipe (FIFO)")},
      {"folder at the table hash file", [](const std::string &d) { Folder(d + "/publicKeysHashHashes.bin"); },
       EightPacketArgs({"-abs", "%D"}),
       NotRegular("table hash file", "%D/publicKeysHashHashes.bin", "a folder")},
      {"link at the random data file",
       [](const std::string &d) {
         test::WriteFile(d + "/target.bin", "the target");
         Link(d + "/target.bin", d + "/r.bin");
       },
       {"-rand", "16", "r.bin"},
       NotRegular("random data file", "r.bin", "a symbolic link")},
      {"fifo at the random data file after keys",
       [](const std::string &d) { ASSERT_EQ(mkfifo((d + "/r.bin").c_str(), 0644), 0); },
       {"-abs", "out", "-pwd", "abcd", "-rand", "16", "%D/r.bin"},
       NotRegular("random data file", "%D/r.bin", "a named pipe (FIFO)")},
  };
  for (const RefusedCase &c : cases) ExpectRefused(c);
}

// Each case reaches one file by two names: by spelling, through a link, or because a derived or
// default name meets a chosen one. Most of these files do not exist before the run, so comparing
// existing files would not find the clash.
TEST(OutputPlan, OneFileNamedTwiceRefusesTheRun) {
  const Prepare none = [](const std::string &) {};
  // In "hash becomes Hash" the names are numbered per packet and the hash file's "hash" gains a
  // capital: ahash.bin becomes aHash00.bin, which is also what aHash.bin gives for the private
  // key. All eight packets clash, and the message names packet 0.
  const RefusedCase cases[] = {
      {"dot",
       none,
       {"-pubk", "./k.pem", "-prvk", "k.pem", "-pwd", "abcd"},
       SameFile("public key file", "./k.pem", "private key file", "k.pem")},
      {"hash becomes Hash", none, EightPacketArgs({"-prvk", "aHash.bin", "-hash", "ahash.bin"}),
       SameFile("private key file of packet 0", "aHash00.bin", "public key hash file of packet 0",
                "aHash00.bin")},
      {"absolute and relative",
       none,
       {"-pubk", "%D/k.pem", "-prvk", "k.pem", "-hash", "h.bin", "-pwd", "abcd"},
       SameFile("public key file", "%D/k.pem", "private key file", "k.pem")},
      {"dot dot",
       [](const std::string &d) { Folder(d + "/sub"); },
       {"-pubk", "sub/../k.pem", "-prvk", "k.pem", "-pwd", "abcd"},
       SameFile("public key file", "sub/../k.pem", "private key file", "k.pem")},
      {"doubled slashes, folder not made yet",
       none,
       {"-pubk", "new//k.pem", "-prvk", "new/k.pem", "-pwd", "abcd"},
       SameFile("public key file", "new//k.pem", "private key file", "new/k.pem")},
      {"link in the folder part",
       [](const std::string &d) {
         // Neither key file exists yet, so only resolving the folder part, via to real, shows that
         // the two paths meet.
         Folder(d + "/real");
         Link("real", d + "/via");
       },
       {"-pubk", "via/k.pem", "-prvk", "real/k.pem", "-pwd", "abcd"},
       SameFile("public key file", "via/k.pem", "private key file", "real/k.pem")},
      {"hard link",
       [](const std::string &d) {
         // Resolving paths cannot reveal this clash: a.pem and b.pem are both plain names, and
         // only their shared device and inode tell that they are one file.
         test::WriteFile(d + "/a.pem", "an earlier key");
         ASSERT_EQ(link((d + "/a.pem").c_str(), (d + "/b.pem").c_str()), 0);
       },
       {"-pubk", "a.pem", "-prvk", "b.pem", "-pwd", "abcd"},
       SameFile("public key file", "a.pem", "private key file", "b.pem")},
      {"chosen name on another default name",
       none,
       {"-abs", "out", "-pubk", "privateKey.pem", "-pwd", "abcd"},
       SameFile("public key file", "out/privateKey.pem", "private key file", "out/privateKey.pem")},
      {"random data file named like the hash file",
       none,
       {"-pubk", "p.pem", "-prvk", "k.pem", "-hash", "h.bin", "-pwd", "abcd", "-rand", "32", "./h.bin"},
       SameFile("public key hash file", "h.bin", "random data file", "./h.bin")},
      {"random data file named like the table hash file", none,
       EightPacketArgs({"-abs", "out", "-rand", "32", "out/publicKeysHashHashes.bin"}),
       SameFile("table hash file", "out/publicKeysHashHashes.bin", "random data file",
                "out/publicKeysHashHashes.bin")},
  };
  for (const RefusedCase &c : cases) ExpectRefused(c);
}

// The counterpart of the refusals above: both options get the same name, yet the numbered files
// differ by a capital H and the table hash has no number. The file system must tell upper from
// lower case.
TEST(OutputPlan, AHashFileNamedLikeThePrivateKeyGoesThroughWhenTheFilesDiffer) {
  // keyhash00.pem, keyHash00.pem ... and the table hash in keyhash.pem.
  test::TempDir tmp;
  test::RunOptions options;
  options.cwd = tmp.path();
  const auto result = RunKeygen(EightPacketArgs({"-prvk", "keyhash.pem", "-hash", "keyhash.pem"}), options);
  std::vector<test::PacketFiles> packets;
  // One table hash and three files for each of eight packets: 1 + 8 * 3 = 25 names.
  std::vector<std::string> expected = {"/keyhash.pem"};
  for (int i = 0; i < 8; ++i) {
    const std::string n = "0" + std::to_string(i);
    packets.push_back({"publicKey" + n + ".pem", "keyhash" + n + ".pem", "keyHash" + n + ".pem"});
    expected.insert(expected.end(),
                    {"/keyhash" + n + ".pem", "/keyHash" + n + ".pem", "/publicKey" + n + ".pem"});
  }
  EXPECT_EQ(result.out,
            Banner() + Msg(MSG_INFO, test::kKnownCurves[0].selectedLine) +
                test::NumberedPacketsOutput(test::kKnownCurves[0], false, packets, "keyhash.pem"));
  EXPECT_EQ(result.exitCode, 0);
  std::vector<std::string> names;
  for (const auto &entry : Listing(tmp.path())) names.push_back(entry.first);
  // Listing is a map and yields its names in order, so the expected ones need the same byte order
  // to compare equal.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(test::ReadFile(tmp / "keyhash.pem").size(), 32u);
}

// --- One run at a time per output folder ------------------------------------

// Holds an exclusive lock on a folder, as a run does.
class HeldFolder {
 public:
  // O_CLOEXEC keeps the descriptor out of the program under test; an inherited copy would hold the
  // lock even after this object closes its own. LOCK_NB makes a lock held elsewhere fail the test
  // instead of blocking it.
  explicit HeldFolder(const std::string &dir) : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << dir;
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << dir;
  }
  // Closing the only descriptor of this open file releases the lock.
  ~HeldFolder() { close(fd_); }
  // A copy would close the same descriptor a second time.
  HeldFolder(const HeldFolder &) = delete;
  HeldFolder &operator=(const HeldFolder &) = delete;

 private:
  int fd_;
};

// folder is the resolved path, unlike the paths in NotRegular and SameFile, which keep the
// spelling of the command line.
std::string InUse(const std::string &folder) {
  return Msg(MSG_ERROR, "Error: the output folder " + folder +
                            " is in use by another run; try again when it has ended.\n");
}

// One held folder is enough to refuse the run, even if its other outputs go to free folders, as
// with h beside a.
TEST(OutputPlan, AFolderInUseByAnotherRunRefusesTheRun) {
  const struct {
    const char *name;
    std::vector<std::string> args;
    const char *locked;  // folder held by the test, relative to the run's folder
  } cases[] = {
      {"the -abs folder", {"-abs", "out", "-pwd", "abcd"}, "out"},
      {"only the hash file's folder",
       {"-pubk", "a/p.pem", "-prvk", "a/k.pem", "-hash", "h/h.bin", "-pwd", "abcd"},
       "h"},
      {"eight packets", EightPacketArgs({"-abs", "out"}), "out"},
      {"random data only", {"-rand", "16", "r.bin"}, "."},
      {"random data after keys", {"-abs", "out", "-pwd", "abcd", "-rand", "16", "h/r.bin"}, "h"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string dir = Real(tmp.path());
    // All three folders exist in each case, since HeldFolder can only open one that is already
    // there.
    for (const char *sub : {"out", "a", "h"}) Folder(dir + "/" + sub);
    const auto before = Listing(dir);
    // Declared after tmp and so destroyed before it: the lock lasts through the run and both
    // checks, then goes before the folder does.
    HeldFolder held(dir + "/" + c.locked);
    test::RunOptions options;
    options.cwd = dir;
    const auto result = RunKeygen(c.args, options);
    // Real also turns the "." of the random data case into the folder itself.
    EXPECT_EQ(result.out, Banner() + InUse(Real(dir + "/" + c.locked)));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Listing(dir), before);
  }
}

// Which of two runs wrote the eight packets in dir: "a" or "b" when every
// file is whole and of that one run, "mixed" otherwise.
std::string WriterOfTheSet(const std::string &dir) {
  std::string writer, table;
  for (int i = 0; i < 8; ++i) {
    const std::string n = "0" + std::to_string(i);
    const std::string prv = dir + "/privateKey" + n + ".pem";
    const qkg::PkeyPtr pub = test::LoadPublicKey(dir + "/publicKey" + n + ".pem");
    if (pub == nullptr) return "mixed";
    std::string packetWriter;
    for (const char *run : {"a", "b"}) {
      // The password identifies the run that encrypted the private key, and the comparison ties
      // the public key to it. If neither run's password fits, packetWriter stays empty and the set
      // counts as mixed.
      const qkg::PkeyPtr key = test::LoadEncryptedPrivateKey(prv, Eight(run)[static_cast<size_t>(i)]);
      if (test::SamePublicKey(key.get(), pub.get())) packetWriter = run;
    }
    const std::string hash = test::ReadFile(dir + "/publicKeyHash" + n + ".bin");
    // 1 is the selector of kKnownCurves[0], the curve these runs use by default.
    if (packetWriter.empty() || hash != test::RecordHash(1, test::RawXY(pub.get()))) return "mixed";
    // writer is empty at packet 0, which sets it; each later packet has to agree.
    if (!writer.empty() && writer != packetWriter) return "mixed";
    writer = packetWriter;
    table += hash;
  }
  // The table hash is SHA-256 over the eight hashes joined in packet order, so one left by the
  // other run does not match.
  if (test::ReadFile(dir + "/publicKeysHashHashes.bin") != test::Sha256(table)) return "mixed";
  return writer;
}

// Two runs start together in each round. Either one meets the lock and is refused, or they follow
// one another and the later set replaces the earlier as a whole.
TEST(OutputPlan, TwoRunsIntoOneFolderNeverLeaveAMixedSet) {
  int refused = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TempDir tmp;
    const std::string dir = Real(tmp.path());
    test::RunResult a, b;
    // Each thread writes only its own result, and both are joined before a or b is read.
    std::thread first([&] { a = RunKeygen(EightPacketArgs({"-abs", dir}, "a")); });
    std::thread second([&] { b = RunKeygen(EightPacketArgs({"-abs", dir}, "b")); });
    first.join();
    second.join();
    for (const test::RunResult *r : {&a, &b}) {
      if (r->exitCode == 1) {
        EXPECT_EQ(r->out, Banner() + InUse(dir));
      } else {
        EXPECT_EQ(r->exitCode, 0) << r->out;
      }
    }
    // A run is refused only because the other holds the folder, so at least one has to succeed.
    EXPECT_FALSE(a.exitCode == 1 && b.exitCode == 1);
    // Counts rounds, not runs. Whether two runs overlap depends on scheduling, so the total is
    // printed and not checked.
    refused += a.exitCode == 1 || b.exitCode == 1;
    const std::string writer = WriterOfTheSet(dir);
    EXPECT_NE(writer, "mixed");
    // After a refusal the files must be the other run's. If both succeeded, either may have
    // written last, and only a mixed set fails.
    if (a.exitCode == 1) {
      EXPECT_EQ(writer, "b");
    }
    if (b.exitCode == 1) {
      EXPECT_EQ(writer, "a");
    }
  }
  std::cout << "[ info ] " << refused << " of 12 pairs met the lock\n";
}

// --- Folders the program makes -------------------------------------------------

TEST(OutputPlan, CreatedFoldersAreNeverGroupOrWorldWritable) {
  const struct {
    const char *name;
    std::vector<std::string> args;  // none: the dialogue
    std::string input;              // "%D" is the run's folder
    std::vector<std::string> created;
  } cases[] = {
      {"the -abs folder", {"-abs", "out", "-pwd", "abcd"}, "", {"out"}},
      {"after the question", {"-pubk", "new/deeper/pk.pem", "-pwd", "abcd"}, "y\n", {"new", "new/deeper"}},
      {"the dialogue's default folder", {}, "\n1\nabcd\nabcd\n1\n1\n", {"Quorix_KeyGen"}},
      {"the dialogue's typed folder and the one above",
       {},
       "%D/above/typed\ny\n1\nabcd\nabcd\n1\n1\n",
       {"above", "above/typed"}},
  };
  // Mask 0 exposes the mode the program itself asks for, 0755. Mask 077 must still take effect:
  // 0755 & ~077 = 0700, which would fail if the program forced 0755 afterwards. The trace prints
  // the mask in decimal, so 077 shows as 63.
  for (mode_t mask : {mode_t(0), mode_t(077)}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", umask " + std::to_string(mask));
      test::TempDir tmp;
      test::RunOptions options;
      options.cwd = tmp.path();
      // Home and working folder are both the temporary one, and the dialogue's default folder is
      // expected directly under it.
      options.env["HOME"] = tmp.path();
      options.input = Expand({c.input}, tmp.path())[0];
      // Set once the temporary folder exists, so its own mode is not affected; the program
      // inherits the mask as a child process.
      test::UmaskScope scope(mask);
      const auto result = RunKeygen(c.args, options);
      EXPECT_EQ(result.exitCode, 0) << result.out;
      for (const std::string &folder : c.created)
        EXPECT_EQ(test::Mode(tmp / folder), 0755 & ~static_cast<int>(mask)) << folder;
    }
  }
}

}  // namespace
