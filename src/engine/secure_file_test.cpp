// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "secure_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using test::Names;
using test::TinyFileSystem;

struct NamedMode {
  const char *name;
  mode_t mode;
};

const NamedMode kAllModes[] = {
    {"private key", qkg::kPrivateKeyMode}, {"plain private key", qkg::kPlainPrivateKeyMode},
    {"public key", qkg::kPublicKeyMode},   {"key hash", qkg::kKeyHashMode},
    {"table hash", qkg::kTableHashMode},
};

struct stat Lstat(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Injects one errno at one step of writes to one target.
struct Injection {
  qkg::WriteStep step;
  int error;
};
Injection g_injection;
int InjectOne(const char *, qkg::WriteStep step) { return step == g_injection.step ? g_injection.error : 0; }
class FaultScope {
 public:
  FaultScope(qkg::WriteStep step, int error) {
    g_injection = {step, error};
    qkg::SetWriteFaultHook(InjectOne);
  }
  ~FaultScope() { qkg::SetWriteFaultHook(nullptr); }
  FaultScope(const FaultScope &) = delete;
  FaultScope &operator=(const FaultScope &) = delete;
};

// A new file and files left by earlier runs (read-only, or writable by
// everybody) all end as a new file with the writer's final mode and exactly
// the new bytes, and nothing else is left in the folder.
TEST(ReplaceFile, EndsWithTheFinalModeWhateverWasThere) {
  const int kBefore[] = {-1, 0400, 0444, 0666, 0000};
  for (bool unnamed : {true, false}) {
    for (const NamedMode &m : kAllModes) {
      for (int before : kBefore) {
        SCOPED_TRACE(std::string(m.name) + ", existing mode " + std::to_string(before) +
                     (unnamed ? "" : ", no unnamed files"));
        // EOPNOTSUPP at the first step: as on a file system without O_TMPFILE.
        FaultScope noUnnamedFiles(qkg::WriteStep::kCreate, unnamed ? 0 : EOPNOTSUPP);
        test::TempDir dir;
        const std::string path = dir / "out";
        ino_t oldInode = 0;
        if (before >= 0) {
          test::WriteFile(path, std::string(5000, 'o'));  // longer than the new content
          ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(before)), 0);
          oldInode = Lstat(path).st_ino;
        }
        const std::string data = "new content\n";
        ASSERT_EQ(qkg::ReplaceFile(path.c_str(), data.data(), data.size(), m.mode), qkg::WriteResult::kOk);
        EXPECT_EQ(test::ReadFile(path), data);
        EXPECT_EQ(test::Mode(path), static_cast<int>(m.mode));
        EXPECT_NE(Lstat(path).st_ino, oldInode) << "written into the old file";
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"out"});
      }
    }
  }
}

// The old file is never opened for writing: its other names and whoever holds
// it open keep the old content; a link at the path is replaced, not followed.
TEST(ReplaceFile, ReplacesTheNameOnly) {
  test::TempDir dir;
  const std::string path = dir / "key.pem", copy = dir / "snapshot.pem", held = dir / "held.pem";
  test::WriteFile(path, "old key");
  ASSERT_EQ(link(path.c_str(), copy.c_str()), 0);
  const int reader = open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(qkg::ReplaceFile(path.c_str(), "new key", 7, qkg::kPrivateKeyMode), qkg::WriteResult::kOk);
  EXPECT_EQ(test::ReadFile(path), "new key");
  EXPECT_EQ(test::ReadFile(copy), "old key") << "a hard-linked copy";
  char buf[16] = {};
  EXPECT_EQ(pread(reader, buf, sizeof buf, 0), 7);
  EXPECT_EQ(std::string(buf), "old key") << "an open descriptor of the old file";
  close(reader);

  const struct {
    const char *name;
    bool dangling;
  } kLinks[] = {{"link to a file", false}, {"dangling link", true}};
  for (const auto &c : kLinks) {
    SCOPED_TRACE(c.name);
    test::TempDir links;
    const std::string target = links / "target", link = links / "link";
    if (!c.dangling) test::WriteFile(target, "the link's target");
    const int targetMode = c.dangling ? 0 : test::Mode(target);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(qkg::ReplaceFile(link.c_str(), "new", 3, qkg::kPublicKeyMode), qkg::WriteResult::kOk);
    EXPECT_TRUE(S_ISREG(Lstat(link).st_mode));
    EXPECT_EQ(test::ReadFile(link), "new");
    if (c.dangling) {
      EXPECT_FALSE(test::Exists(target));
    } else {
      EXPECT_EQ(test::ReadFile(target), "the link's target");
      EXPECT_EQ(test::Mode(target), targetMode) << "the link's target was touched";
    }
  }
}

// The new file is the runner's own, whoever owned the old one.
TEST(ReplaceFile, NewFileBelongsToTheRunner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the old file to another user";
  test::TempDir dir;
  const std::string path = dir / "pub.pem";
  test::WriteFile(path, "planted");
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(qkg::ReplaceFile(path.c_str(), "k", 1, qkg::kPrivateKeyMode), qkg::WriteResult::kOk);
  const struct stat st = Lstat(path);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_gid, getegid());
  EXPECT_EQ(st.st_mode & 07777, 0400u);
}

// What cannot be replaced by a file is refused before anything is made, and
// a FIFO is never opened (no reader would leave the writer hanging).
TEST(ReplaceFile, RefusesWhatIsNoFileToReplace) {
  test::TempDir dir;
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const struct {
    const char *name;
    std::string path;
    int error;
  } kCases[] = {
      {"missing folder", dir / "missing/out", ENOENT}, {"a folder", dir / "folder", EISDIR},
      {"a trailing slash", dir / "folder/", EISDIR},   {"a FIFO", dir / "fifo", EINVAL},
      {"a file as folder", dir / "fifo/out", ENOTDIR},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(qkg::ReplaceFile(c.path.c_str(), "x", 1, qkg::kPublicKeyMode), qkg::WriteResult::kOpenFailed);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"folder", "fifo"}));
    EXPECT_TRUE(Names(dir / "folder").empty());
  }
}

// A failure at any step leaves the target as it was and no new file behind,
// with the step's errno.
TEST(ReplaceFile, FailureAtAnyStepLeavesTheTargetAsItWas) {
  const struct {
    const char *name;
    qkg::WriteStep step;
    qkg::WriteResult result;
  } kSteps[] = {
      {"create", qkg::WriteStep::kCreate, qkg::WriteResult::kOpenFailed},
      {"write", qkg::WriteStep::kWrite, qkg::WriteResult::kWriteFailed},
      {"mode", qkg::WriteStep::kMode, qkg::WriteResult::kWriteFailed},
      {"sync", qkg::WriteStep::kSync, qkg::WriteResult::kWriteFailed},
      {"place", qkg::WriteStep::kPlace, qkg::WriteResult::kWriteFailed},
  };
  for (const auto &s : kSteps) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(s.name) + (existing ? ", existing target" : ", new target"));
      test::TempDir dir;
      const std::string path = dir / "out";
      if (existing) {
        test::WriteFile(path, "complete old file");
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
      }
      FaultScope fault(s.step, EIO);
      errno = 0;
      EXPECT_EQ(qkg::ReplaceFile(path.c_str(), "new", 3, qkg::kPrivateKeyMode), s.result);
      EXPECT_EQ(errno, EIO);
      if (existing) {
        EXPECT_EQ(test::ReadFile(path), "complete old file");
        EXPECT_EQ(test::Mode(path), 0444);
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"out"});
      } else {
        EXPECT_TRUE(Names(dir.path()).empty());
      }
    }
  }
}

// A real full file system: the old file stays whole with its mode, whatever
// the writer's final mode, and the half-written new file is gone.
TEST(ReplaceFile, FullFileSystemLeavesTheOldFile) {
  for (bool unnamed : {true, false}) {
    for (const NamedMode &m : kAllModes) {
      SCOPED_TRACE(std::string(m.name) + (unnamed ? "" : ", no unnamed files"));
      FaultScope noUnnamedFiles(qkg::WriteStep::kCreate, unnamed ? 0 : EOPNOTSUPP);
      test::TempDir dir;
      TinyFileSystem fs(dir.path());
      if (!fs.mounted()) GTEST_SKIP() << fs.refusal();
      const std::string path = dir / "out";
      test::WriteFile(path, "old");
      ASSERT_EQ(chmod(path.c_str(), 0640), 0);
      ASSERT_TRUE(fs.Fill());
      const std::string data(3 * 4096, 'd');
      errno = 0;
      EXPECT_EQ(qkg::ReplaceFile(path.c_str(), data.data(), data.size(), m.mode),
                qkg::WriteResult::kWriteFailed);
      EXPECT_EQ(errno, ENOSPC);
      EXPECT_EQ(test::ReadFile(path), "old");
      EXPECT_EQ(test::Mode(path), 0640);
      EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"filler", "out"}));
    }
  }
}

// What a run killed while swapping a file left under the hidden name is
// removed by the next replacement of that file; a file of another user there
// is left alone, and the replacement then fails without touching the target.
TEST(ReplaceFile, HiddenNameOfAKilledRun) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed files" : "no unnamed files");
    FaultScope noUnnamedFiles(qkg::WriteStep::kCreate, unnamed ? 0 : EOPNOTSUPP);
    test::TempDir dir;
    const std::string path = dir / "k.pem", hidden = dir / ".k.pem.qkg-new";
    test::WriteFile(path, "old");
    test::WriteFile(hidden, "left by a killed run");
    ASSERT_EQ(chmod(hidden.c_str(), 0400), 0);
    ASSERT_EQ(qkg::ReplaceFile(path.c_str(), "new", 3, qkg::kPrivateKeyMode), qkg::WriteResult::kOk);
    EXPECT_EQ(test::ReadFile(path), "new");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"k.pem"});

    if (geteuid() != 0) continue;
    test::WriteFile(hidden, "another user's");
    ASSERT_EQ(chown(hidden.c_str(), 65534, 65534), 0);
    errno = 0;
    EXPECT_NE(qkg::ReplaceFile(path.c_str(), "newer", 5, qkg::kPrivateKeyMode), qkg::WriteResult::kOk);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(test::ReadFile(path), "new");
    EXPECT_EQ(test::ReadFile(hidden), "another user's");
  }
}

// The writer holds signals back only around the swap and gives them back.
TEST(ReplaceFile, SignalMaskIsRestored) {
  test::TempDir dir;
  const std::string path = dir / "out";
  test::WriteFile(path, "old");
  sigset_t before, after;
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &before), 0);
  ASSERT_EQ(qkg::ReplaceFile(path.c_str(), "new", 3, qkg::kKeyHashMode), qkg::WriteResult::kOk);
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &after), 0);
  for (int sig = 1; sig < NSIG; ++sig)
    EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << "signal " << sig;
}

}  // namespace
