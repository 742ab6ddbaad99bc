// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// The folders a run writes into are the ones it holds: a folder renamed or
// swapped for a symbolic link while the run writes, a folder someone else
// makes while the run asks about it, something at the writer's hidden names,
// and a FAT file system that keeps no permissions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

using test::Banner;
using test::Msg;

namespace {

constexpr uid_t kOtherUser = 65534;

std::string Real(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  std::string result = real ? real : "";
  free(real);
  return result;
}

std::set<std::string> Names(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

const std::set<std::string> kSingle = {"privateKey.pem", "publicKey.pem", "publicKeyhash.bin"};

std::vector<std::string> Eight(const std::string &prefix) {
  std::vector<std::string> p;
  for (int i = 0; i < 8; ++i) p.push_back(prefix + "-pass-" + std::to_string(i));
  return p;
}

std::vector<std::string> EightPacketArgs(const std::string &dir, const std::string &prefix) {
  std::vector<std::string> args = {"-abs", dir, "-n", "8", "-pwd"};
  for (const std::string &p : Eight(prefix)) args.push_back(p);
  return args;
}

// Whether the checker holds the set in dir, each private key opened with its
// password: the set is whole and of the one run that had them.
bool ChecksWith(const std::string &dir, const std::vector<std::string> &passwords) {
  std::string lines;
  for (const std::string &p : passwords) lines += p + "\n";
  const std::string file = dir + ".passwords";
  test::WriteFile(file, lines);
  const test::RunResult r = test::RunBinary(QKG_KEYCHECK_BINARY, {"-q", "-p", file, dir});
  std::remove(file.c_str());
  EXPECT_EQ(r.exitCode, 0) << dir << ": " << r.out;
  return r.exitCode == 0;
}

bool WholeSetOf(const std::string &dir, const std::string &prefix) { return ChecksWith(dir, Eight(prefix)); }

// The runner as the program names an owner.
std::string Me() {
  const struct passwd *pw = getpwuid(geteuid());
  return (pw != nullptr ? std::string(pw->pw_name) + " (" : std::string("(")) + std::to_string(geteuid()) +
         ")";
}

// --- A folder moved while the run writes ------------------------------------------

std::string MovedFolder(const std::string &folder) {
  return Msg(MSG_ERROR,
             "Error: the output folder " + folder + " was moved during the run; nothing was placed.\n");
}

bool EndsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Run a writes into out and is slowed where it commits its files; once it
// has made its last packet, out is moved away (or, where out is a symbolic
// link, pointed elsewhere) and run b starts into out. Run a finds before it
// places anything that out no longer leads to the folder it holds: it places
// nothing anywhere and fails; run b's files all go into the new folder.
TEST(HeldFolders, AFolderMovedOrSwappedMidRunGetsNoFileOfTheOtherRun) {
  enum class Move { kRename, kSwapLink };
  for (Move move : {Move::kRename, Move::kSwapLink}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(move == Move::kRename ? "renamed" : "link swapped") + ", round " +
                   std::to_string(round));
      test::TempDir tmp;
      const std::string dir = Real(tmp.path());
      const std::string out = dir + "/out";
      std::string aFolder = dir + "/out.old", bFolder = out;
      if (move == Move::kRename) {
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
      } else {
        for (const char *f : {"x", "y"}) ASSERT_EQ(mkdir((dir + "/" + f).c_str(), 0755), 0);
        ASSERT_EQ(symlink("x", out.c_str()), 0);
        aFolder = dir + "/x";
        bFolder = dir + "/y";
      }
      test::LiveRun a(EightPacketArgs(out, "a"), test::SlowIo(20));
      ASSERT_TRUE(a.WaitFor("Keys packet 7 generated successfully.")) << a.out();
      if (move == Move::kRename) {
        ASSERT_EQ(rename(out.c_str(), aFolder.c_str()), 0);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
      } else {
        ASSERT_EQ(symlink("y", (dir + "/out.new").c_str()), 0);
        ASSERT_EQ(rename((dir + "/out.new").c_str(), out.c_str()), 0);
      }
      test::LiveRun b(EightPacketArgs(out, "b"));
      const int bExit = b.Finish();
      const int aExit = a.Finish();
      EXPECT_EQ(aExit, 1) << a.out();
      EXPECT_TRUE(EndsWith(a.out(), MovedFolder(out))) << a.out();
      EXPECT_EQ(bExit, 0) << b.out();
      EXPECT_TRUE(Names(aFolder).empty()) << "run a placed a file";
      EXPECT_TRUE(WholeSetOf(bFolder, "b")) << "run b's folder is not run b's set";
    }
  }
}

// The output folder is looked at up front (its targets, the writer's hidden
// names, the same-file rule) and held from that first look. Moved, swapped
// for another folder or pointed elsewhere before the run locks it, it is
// still the folder the run writes into: before placing, the run finds that
// its name leads elsewhere, places nothing in either folder and fails.
TEST(HeldFolders, AFolderMovedBetweenTheFirstLookAndTheLockGetsNothingPlaced) {
  enum class Move { kRenameAndRemake, kExchange, kRepointLink };
  const struct {
    const char *name;
    Move move;
  } cases[] = {
      {"moved away, a new folder made at its name", Move::kRenameAndRemake},
      {"exchanged with another folder", Move::kExchange},
      {"a link to it pointed at another folder", Move::kRepointLink},
  };
  const test::KnownCurve &curve = test::kKnownCurves[0];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string dir = Real(tmp.path());
    const std::string out = dir + "/out";
    // first: the folder the first look finds; second: what out leads to after the move.
    std::string first = out, second = dir + "/alt";
    ASSERT_EQ(mkdir(second.c_str(), 0755), 0);
    if (c.move == Move::kRepointLink) {
      first = dir + "/x";
      ASSERT_EQ(mkdir(first.c_str(), 0755), 0);
      ASSERT_EQ(symlink("x", out.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    }
    const std::string mark = dir + "/locking";
    test::LiveRun run({"-abs", out, "-pwd", "abcd1234"}, test::SlowLock(300, mark));
    for (int i = 0; i < 3000 && !test::Exists(mark); ++i) usleep(10000);
    ASSERT_TRUE(test::Exists(mark)) << "the run never came to the lock: " << run.out();
    switch (c.move) {
      case Move::kRenameAndRemake:
        first = dir + "/out.moved";
        ASSERT_EQ(rename(out.c_str(), first.c_str()), 0);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        second = out;
        break;
      case Move::kExchange:
        ASSERT_EQ(renameat2(AT_FDCWD, out.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE), 0);
        first = dir + "/alt";  // the folder first seen
        second = out;
        break;
      case Move::kRepointLink:
        ASSERT_EQ(symlink("alt", (dir + "/out.new").c_str()), 0);
        ASSERT_EQ(rename((dir + "/out.new").c_str(), out.c_str()), 0);
        break;
    }
    const int exitCode = run.Finish();
    EXPECT_EQ(run.out(), Banner() + Msg(MSG_INFO, curve.selectedLine) + test::PacketLines(curve, false) +
                             MovedFolder(out));
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(Names(first).empty()) << "a file was placed in the folder first seen";
    EXPECT_TRUE(Names(second).empty()) << "a file was placed in the folder out leads to now";
  }
}

// --- A folder someone else makes while the run asks -------------------------------

std::string Question(const std::string &folder) {
  return Msg(MSG_INFO, folder + "\n") +
         Msg(MSG_WARNING, "Warning: File path does not exist. Do you want to create it?\n(y/n)");
}

// While the (y/n) question waits, an entry appears at the folder's name. The
// run uses it only when it is a real folder of the runner that neither group
// nor others may write; anything else is named in a red line, then the
// folder failure lines, exit 1, and nothing is written into it.
TEST(HeldFolders, AFolderMadeByAnotherWhileTheQuestionWaitsIsRefused) {
  const bool root = geteuid() == 0;
  const struct {
    const char *name;
    bool needsRoot;
    void (*plant)(const std::string &path, const std::string &elsewhere);
    std::string refusal;  // what the red line says is there; "" when the run goes on
  } cases[] = {
      {"another user's open folder", true,
       [](const std::string &path, const std::string &) {
         ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
         ASSERT_EQ(chmod(path.c_str(), 0777), 0);
         ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
       },
       "a folder of nobody (65534), mode 0777"},
      {"a symbolic link to a folder of the runner", false,
       [](const std::string &path, const std::string &elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
       },
       "a symbolic link of " + Me() + ", mode 0777"},
      {"the runner's group-writable folder", false,
       [](const std::string &path, const std::string &) {
         ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
         ASSERT_EQ(chmod(path.c_str(), 0775), 0);
       },
       "a folder of " + Me() + ", mode 0775"},
      {"a regular file of the runner", false,
       [](const std::string &path, const std::string &) {
         test::WriteFile(path, "a file");
         ASSERT_EQ(chmod(path.c_str(), 0600), 0);
       },
       "a regular file of " + Me() + ", mode 0600"},
      {"the runner's own folder", false,
       [](const std::string &path, const std::string &) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) continue;  // no other user to make it
    test::TempDir tmp;
    const std::string dir = Real(tmp.path());
    const std::string folder = dir + "/new", elsewhere = dir + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    // -abs makes its folder without asking; the question is about sub.
    test::LiveRun run({"-abs", folder + "/", "-pubk", "sub/pk.pem", "-pwd", "abcd1234"});
    ASSERT_TRUE(run.WaitFor("(y/n)")) << run.out();
    const std::string asked = folder + "/sub";
    c.plant(asked, elsewhere);
    run.Type("y\n");
    const int exitCode = run.Finish();
    if (c.refusal.empty()) {
      EXPECT_EQ(exitCode, 0) << run.out();
      EXPECT_TRUE(test::Exists(asked + "/pk.pem"));
      continue;
    }
    EXPECT_EQ(run.out(),
              Banner() + Question(asked) +
                  Msg(MSG_ERROR, "Error: the folder " + asked +
                                     " was made meanwhile, and not by this run: " + c.refusal + ".\n") +
                  Msg(MSG_ERROR, "Error: Creating file path has failed\n") +
                  Msg(MSG_INFO, asked + "/pk.pem\n") +
                  Msg(MSG_ERROR, "Please make sure you have entered the correct path.\n"));
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(Names(elsewhere).empty()) << "a file went through the link";
    EXPECT_EQ(Names(folder), std::set<std::string>{"sub"}) << "a file was written";
    struct stat st;
    if (lstat(asked.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      EXPECT_TRUE(Names(asked).empty());
    }
  }
}

// A symbolic link that leads to no folder looks like a missing folder until
// the run sets out to make it; one that was at the name before is named for
// what it is (not as made meanwhile), then the folder failure lines, exit 1.
TEST(HeldFolders, ALinkToNoFolderAtAFoldersNameIsNamedForWhatItIs) {
  const struct {
    const char *name;
    std::vector<std::string> args;  // "%D" is the folder
    std::string link;               // made before the run, to "missing"
    bool asked;                     // the (y/n) question comes first
  } cases[] = {
      {"a folder the question is about",
       {"-abs", "%D/out/", "-pubk", "sub/pk.pem", "-pwd", "abcd1234"},
       "out/sub",
       true},
      {"the -abs folder", {"-abs", "%D/gone", "-pwd", "abcd1234"}, "gone", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string dir = Real(tmp.path());
    ASSERT_EQ(mkdir((dir + "/out").c_str(), 0755), 0);
    const std::string link = dir + "/" + c.link;
    ASSERT_EQ(symlink("missing", link.c_str()), 0);
    std::vector<std::string> args = c.args;
    for (std::string &a : args)
      if (a.compare(0, 2, "%D") == 0) a = dir + a.substr(2);
    test::RunOptions options;
    options.input = "y\n";
    const test::RunResult r = test::RunKeygen(args, options);
    const std::string target = c.asked ? link + "/pk.pem" : link + "/publicKey.pem";
    EXPECT_EQ(
        r.out,
        Banner() + (c.asked ? Question(link) : "") +
            Msg(MSG_ERROR, "Error: the folder " + link + (c.asked ? "" : "/") +
                               " can not be made: its name is a symbolic link to missing, which leads to "
                               "no folder.\n") +
            Msg(MSG_ERROR, "Error: Creating file path has failed\n") + Msg(MSG_INFO, target + "\n") +
            Msg(MSG_ERROR, "Please make sure you have entered the correct path.\n"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(test::Exists(dir + "/missing")) << "the link was followed";
  }
}

// "." and ".." in the part still to be made are walked from the folders just
// made, as the path says.
TEST(HeldFolders, DotsInAFolderToBeMadeAreWalked) {
  test::TempDir tmp;
  const std::string dir = Real(tmp.path());
  test::RunOptions options;
  options.cwd = dir;
  options.input = "y\n";
  const test::RunResult r = test::RunKeygen({"-pubk", "new/./x/../y/pk.pem", "-pwd", "abcd1234"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Names(dir + "/new"), (std::set<std::string>{"x", "y"}));
  EXPECT_EQ(Names(dir + "/new/y"), (std::set<std::string>{"pk.pem", "privateKey.pem", "publicKeyhash.bin"}));
}

// --- The writer's hidden names ------------------------------------------------------

std::string Hidden(const std::string &name) { return "." + name + ".qkg-new"; }

// Anything at a hidden name the writer would use, other than a regular file
// the runner left there, refuses the run before anything is written.
TEST(HeldFolders, SomethingAtAWritersHiddenNameRefusesTheRunUpFront) {
  const bool root = geteuid() == 0;
  const struct {
    const char *name;
    bool needsRoot;
    std::string hidden;  // in the output folder
    void (*plant)(const std::string &path);
    const char *role;
    const char *target;
    const char *what;
  } cases[] = {
      {"a link at the table hash's name", false, Hidden("publicKeysHashHashes.bin"),
       [](const std::string &p) { ASSERT_EQ(symlink("/nowhere", p.c_str()), 0); }, "table hash file",
       "publicKeysHashHashes.bin", "a symbolic link"},
      {"a folder at a private key's name", false, Hidden("privateKey03.pem"),
       [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "private key file of packet 3",
       "privateKey03.pem", "a folder"},
      {"a FIFO at a hash file's name", false, Hidden("publicKeyHash07.bin"),
       [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "public key hash file of packet 7", "publicKeyHash07.bin", "a named pipe (FIFO)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) continue;
    test::TempDir tmp;
    const std::string dir = Real(tmp.path());
    c.plant(dir + "/" + c.hidden);
    const std::set<std::string> before = Names(dir);
    const test::RunResult r = test::RunKeygen(EightPacketArgs(dir, "a"));
    EXPECT_EQ(r.out,
              Banner() + Msg(MSG_ERROR, std::string("Error: the ") + c.role + " (" + dir + "/" + c.target +
                                            ") can not be written: " + dir + "/" + c.hidden +
                                            ", the name the writer uses beside it, is " + c.what +
                                            "; only a file this user left there can be removed.\n"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Names(dir), before) << "something was written";
  }
}

// Another user plants a file at a hidden name in a shared sticky folder: the
// run as root is refused up front and the earlier set stays as it was.
TEST(HeldFolders, AFilePlantedAtAHiddenNameByAnotherUserRefusesTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  test::TempDir tmp;
  const std::string dir = Real(tmp.path());
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the other user reaches the shared folder
  const std::string shared = dir + "/shared";
  ASSERT_EQ(test::RunKeygen({"-abs", shared, "-pwd", "old-pass"}).exitCode, 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string planted = shared + "/" + Hidden("publicKey.pem");
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(126);
    const int fd = open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    _exit(fd >= 0 && write(fd, "planted", 7) == 7 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not plant";
  std::map<std::string, std::string> before;
  for (const std::string &name : kSingle) before[name] = test::ReadFile(shared + "/" + name);

  const test::RunResult r = test::RunKeygen({"-abs", shared, "-pwd", "new-pass"});
  EXPECT_EQ(r.out, Banner() + Msg(MSG_ERROR, "Error: the public key file (" + shared +
                                                 "/publicKey.pem) can not be written: " + planted +
                                                 ", the name the writer uses beside it, is a file of another "
                                                 "user; only a file this user left there can be removed.\n"));
  EXPECT_EQ(r.exitCode, 1);
  for (const std::string &name : kSingle)
    EXPECT_EQ(test::ReadFile(shared + "/" + name), before[name]) << name;
  EXPECT_EQ(test::ReadFile(planted), "planted");
}

// The runner's own leftover of a killed run goes when its target is placed,
// whether the target was there before or not.
TEST(HeldFolders, TheRunnersOwnLeftoverGoesWhenItsTargetIsPlaced) {
  for (bool earlierSet : {false, true}) {
    SCOPED_TRACE(earlierSet ? "over an earlier set" : "into an empty folder");
    test::TempDir tmp;
    const std::string dir = Real(tmp.path());
    if (earlierSet) {
      ASSERT_EQ(test::RunKeygen({"-abs", dir, "-pwd", "old-pass"}).exitCode, 0);
    }
    for (const std::string &name : kSingle) test::WriteFile(dir + "/" + Hidden(name), "left by a killed run");
    const test::RunResult r = test::RunKeygen({"-abs", dir, "-pwd", "new-pass"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Names(dir), kSingle);
    EXPECT_EQ(test::RunBinary(QKG_KEYCHECK_BINARY, {"-q", dir}).exitCode, 0);
  }
}

// --- A FAT file system -------------------------------------------------------------

// A FAT image mounted through FUSE, as a USB stick would be; unmounted when
// it goes. mounted() is false, with the reason in why(), where that cannot be.
class FatImage {
 public:
  explicit FatImage(const std::string &dir) : image_(dir + "/stick.img"), mount_(dir + "/stick") {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = std::string(geteuid() != 0 ? "needs root (or access to /dev/fuse) to mount a FAT image: "
                                        : "FUSE cannot be used here: ") +
             "/dev/fuse: " + strerror(errno);
      return;
    }
    for (const char *tool : {"/usr/sbin/mkfs.fat", "/usr/bin/fusefat"}) {
      if (access(tool, X_OK) != 0) {
        why_ = std::string(tool) + " is missing: scripts/setup.sh --test";
        return;
      }
    }
    // Clusters of 32 KiB: fusefat writes a folder that outgrows its first
    // cluster into the data of a file (a fault of fusefat, not of FAT), and
    // one cluster holds every name the runs here make in a folder.
    if (mkdir(mount_.c_str(), 0755) != 0 ||
        test::RunBinary("/usr/sbin/mkfs.fat", {"-s", "64", "-C", image_, "32768"}).exitCode != 0) {
      why_ = "the FAT image could not be made";
      return;
    }
    const test::RunResult r = test::RunBinary("/usr/bin/fusefat", {"-o", "rw+", image_, mount_});
    mounted_ = r.exitCode == 0;
    if (!mounted_) why_ = "fusefat could not mount the image: " + r.out;
  }
  ~FatImage() {
    if (mounted_) test::RunBinary("/usr/bin/fusermount", {"-u", "-z", mount_});
  }
  FatImage(const FatImage &) = delete;
  FatImage &operator=(const FatImage &) = delete;
  bool mounted() const { return mounted_; }
  const std::string &why() const { return why_; }
  const std::string &folder() const { return mount_; }

 private:
  std::string image_, mount_, why_;
  bool mounted_ = false;
};

// On FAT the run works: every file made under a hidden name, flushed and
// renamed into place; one warning line per folder that its file system keeps
// no permissions; exit 0, also over an earlier set, and the checker holds it.
// --- A folder others may change ------------------------------------------------------

// Someone the run does not trust: nobody, or when the run is nobody, _apt.
struct Stranger {
  uid_t uid;
  std::string name;
};
Stranger AStranger() {
  const char *name = geteuid() == 65534 ? "_apt" : "nobody";
  const passwd *pw = getpwnam(name);
  return pw != nullptr ? Stranger{pw->pw_uid, name} : Stranger{65534, "65534"};
}

TEST(HeldFolders, AFolderOthersMayChangeIsWarnedOfOnceAndTheRunGoesOn) {
  const Stranger stranger = AStranger();
  const struct {
    const char *name;
    mode_t mode;
    std::string acl;      // empty: the mode alone
    std::string writers;  // empty: no warning
  } cases[] = {
      // The group may not write: whether it has other members depends on who runs the test.
      {"writable by others", 0757, "", "others"},
      {"writable by others, sticky", 01757, "", ""},
      {"a user granted by the ACL", 0755,
       "u::rwx,u:" + std::to_string(stranger.uid) + ":rwx,g::r-x,m::rwx,o::r-x", "user " + stranger.name},
      {"a grant the mask removes", 0755,
       "u::rwx,u:" + std::to_string(stranger.uid) + ":rwx,g::r-x,m::r-x,o::r-x", ""},
  };
  const test::KnownCurve &curve = test::kKnownCurves[0];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string out = Real(tmp.path()) + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    if (!c.acl.empty()) {
      acl_t acl = acl_from_text(c.acl.c_str());
      ASSERT_NE(acl, nullptr);
      const int set = acl_set_file(out.c_str(), ACL_TYPE_ACCESS, acl);
      acl_free(acl);
      if (set != 0 && errno == EOPNOTSUPP) GTEST_SKIP() << "the file system of " << out << " keeps no ACLs";
      ASSERT_EQ(set, 0) << strerror(errno);
    }
    const test::RunResult r = test::RunKeygen({"-abs", out, "-pwd", "abcd1234"});
    const std::string warning =
        c.writers.empty() ? ""
                          : Msg(MSG_WARNING, "Warning: the output folder " + out + " may be changed by " +
                                                 c.writers + "; quorix-keycheck refuses a set there.\n");
    EXPECT_EQ(r.out, Banner() + warning + Msg(MSG_INFO, curve.selectedLine) +
                         test::PacketLines(curve, false) +
                         Msg(MSG_SUCCESS, "Keys generated successfully.\n") +
                         test::FileLines(test::DefaultFiles(out + "/")));
    EXPECT_EQ(r.exitCode, 0);
    // The warning is the checker's own rule: it refuses exactly the sets warned of.
    const test::RunResult check = test::RunBinary(QKG_KEYCHECK_BINARY, {"-q", out});
    EXPECT_EQ(check.exitCode, c.writers.empty() ? 0 : 1) << check.out << check.err;
  }
}

TEST(HeldFolders, ARunOntoFatWarnsOnceAndWrites) {
  test::TempDir tmp;
  FatImage fat(tmp.path());
  if (!fat.mounted()) GTEST_SKIP() << fat.why();
  const std::string warning = [](const std::string &folder) {
    return Msg(MSG_WARNING,
               "Warning: the file system of " + folder +
                   " keeps no permissions; the private keys there are protected by their passwords only.\n");
  }(fat.folder() + "/k8");
  const std::string single = fat.folder() + "/k1";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "a new set" : "over the earlier set");
    const test::RunResult r = test::RunKeygen({"-abs", single, "-pwd", "abcd1234"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string expectedWarning =
        Msg(MSG_WARNING, "Warning: the file system of " + single +
                             " keeps no permissions; the private keys there are "
                             "protected by their passwords only.\n");
    EXPECT_EQ(r.out, Banner() + Msg(MSG_INFO, test::kKnownCurves[0].selectedLine) +
                         test::PacketLines(test::kKnownCurves[0], false) + expectedWarning +
                         Msg(MSG_SUCCESS, "Keys generated successfully.\n") +
                         test::FileLines(test::DefaultFiles(single + "/")));
    EXPECT_EQ(Names(single), kSingle);
    EXPECT_TRUE(ChecksWith(single, {"abcd1234"}));

    const test::RunResult eight = test::RunKeygen(EightPacketArgs(fat.folder() + "/k8", "a"));
    EXPECT_EQ(eight.exitCode, 0) << eight.out;
    size_t warnings = 0;
    for (size_t at = eight.out.find(warning); at != std::string::npos; at = eight.out.find(warning, at + 1))
      ++warnings;
    EXPECT_EQ(warnings, 1u) << eight.out;
    EXPECT_TRUE(WholeSetOf(fat.folder() + "/k8", "a"));
    EXPECT_EQ(Names(fat.folder() + "/k8").size(), 25u) << "a hidden file stays";
  }
}

}  // namespace
