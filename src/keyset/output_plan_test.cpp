// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "output_plan.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "secure_file.h"
#include "test_support.h"

namespace {

// Runs the body of a test in a folder of its own; the working folder is
// restored after.
class InFolder {
 public:
  explicit InFolder(const std::string &dir) : old_(getcwd(nullptr, 0)) {
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InFolder() {
    EXPECT_EQ(chdir(old_), 0);
    free(old_);
  }
  InFolder(const InFolder &) = delete;
  InFolder &operator=(const InFolder &) = delete;

 private:
  char *old_;
};

std::string Real(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  std::string result = real ? real : "";
  free(real);
  return result;
}

TEST(PlanOutputFiles, ListsEveryFileOfTheRunInOrder) {
  OutputSettings single;
  single.keys = true;
  single.publicKey = "o/publicKey.pem";
  single.privateKey = "o/privateKey.pem";
  single.hash = "o/publicKeyhash.bin";
  OutputSettings numbered = single;
  numbered.numbered = true;
  numbered.packets = 8;
  OutputSettings numberedOne = numbered;
  numberedOne.packets = 1;
  numberedOne.random = true;
  numberedOne.randomPath = "r.bin";
  OutputSettings randomOnly;
  randomOnly.random = true;
  randomOnly.randomPath = "r.bin";

  const struct {
    const char *name;
    OutputSettings settings;
    size_t size;
    std::vector<std::pair<size_t, PlannedFile>> entries;  // index and expected entry
  } cases[] = {
      {"single packet", single, 3,
       {{0, {"public key file", "o/publicKey.pem"}},
        {1, {"private key file", "o/privateKey.pem"}},
        {2, {"public key hash file", "o/publicKeyhash.bin"}}}},
      {"eight packets", numbered, 25,
       {{0, {"public key file of packet 0", "o/publicKey00.pem"}},
        {5, {"public key hash file of packet 1", "o/publicKeyHash01.bin"}},
        {22, {"private key file of packet 7", "o/privateKey07.pem"}},
        {24, {"table hash file", "o/publicKeysHashHashes.bin"}}}},
      {"one numbered packet and random data", numberedOne, 5,
       {{2, {"public key hash file of packet 0", "o/publicKeyHash00.bin"}},
        {3, {"table hash file", "o/publicKeysHashHashes.bin"}},
        {4, {"random data file", "r.bin"}}}},
      {"random data only", randomOnly, 1, {{0, {"random data file", "r.bin"}}}},
      {"nothing", OutputSettings(), 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PlannedFile> plan = PlanOutputFiles(c.settings);
    ASSERT_EQ(plan.size(), c.size);
    for (const auto &e : c.entries) {
      EXPECT_EQ(plan[e.first].role, e.second.role) << e.first;
      EXPECT_EQ(plan[e.first].path, e.second.path) << e.first;
    }
  }
}

TEST(CanonicalOutputPath, ResolvesWhatExistsAndNormalisesTheRest) {
  test::TempDir tmp;
  const std::string d = Real(tmp.path());
  ASSERT_EQ(mkdir((d + "/real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real", (d + "/link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere/deeper", (d + "/dangling").c_str()), 0);
  const std::string base = d.substr(d.rfind('/') + 1);
  InFolder in(d);
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"k.pem", d + "/k.pem"},
      {"./k.pem", d + "/k.pem"},
      {d + "/k.pem", d + "/k.pem"},
      {d + "//real///k.pem", d + "/real/k.pem"},
      {"real/../k.pem", d + "/k.pem"},
      {"../" + base + "/k.pem", d + "/k.pem"},
      {"link/k.pem", d + "/real/k.pem"},
      {"link/../k.pem", d + "/k.pem"},            // ".." of a link's target, as the system does
      {"new/deeper/../k.pem", d + "/new/k.pem"},  // folders not there yet
      {"new/./x//k.pem", d + "/new/x/k.pem"},
      {"new/", d + "/new/"},
      {"link/new/", d + "/real/new/"},
      {"dangling/k.pem", d + "/dangling/k.pem"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CanonicalOutputPath(QString::fromStdString(c.path)).toStdString(), c.expected)
        << c.path;
}

TEST(CheckOutputPlan, FindsOneFileTwiceAndWhatIsNoRegularFile) {
  test::TempDir tmp;
  const std::string d = Real(tmp.path());
  InFolder in(d);
  ASSERT_EQ(mkdir("real", 0755), 0);
  ASSERT_EQ(symlink("real", "link"), 0);
  test::WriteFile("real/old.pem", "old");
  ASSERT_EQ(link("real/old.pem", "hard.pem"), 0);
  test::WriteFile("target.pem", "target");
  ASSERT_EQ(symlink("target.pem", "to-file.pem"), 0);
  ASSERT_EQ(symlink("missing.pem", "dangling.pem"), 0);
  ASSERT_EQ(mkfifo("fifo.pem", 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, "sock.pem");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

  using Kind = PlanFinding::Kind;
  const struct {
    const char *name;
    std::vector<QString> paths;
    Kind kind;
    size_t first, second;
    const char *what;
  } cases[] = {
      {"all different", {"a.pem", "b.pem", "real/a.pem", "new/a.pem"}, Kind::kNone, 0, 0, ""},
      {"case differs", {"aHash00.bin", "ahash00.bin"}, Kind::kNone, 0, 0, ""},
      {"one hard-linked file alone", {"hard.pem", "x.pem"}, Kind::kNone, 0, 0, ""},
      {"dot", {"x.pem", "a.pem", "./a.pem"}, Kind::kSameFile, 1, 2, ""},
      {"absolute and relative", {"a.pem", QString::fromStdString(d + "/a.pem")}, Kind::kSameFile, 0, 1, ""},
      {"dot dot", {"real/../a.pem", "a.pem"}, Kind::kSameFile, 0, 1, ""},
      {"doubled slashes, folder not there", {"new//a.pem", "new/a.pem"}, Kind::kSameFile, 0, 1, ""},
      {"link in the folder part", {"link/a.pem", "real/a.pem"}, Kind::kSameFile, 0, 1, ""},
      {"link in the folder part, existing", {"link/old.pem", "real/old.pem"}, Kind::kSameFile, 0, 1, ""},
      {"hard link", {"real/old.pem", "x.pem", "hard.pem"}, Kind::kSameFile, 0, 2, ""},
      {"link to a file", {"a.pem", "to-file.pem"}, Kind::kNotRegular, 1, 0, "a symbolic link"},
      {"dangling link", {"dangling.pem"}, Kind::kNotRegular, 0, 0, "a symbolic link"},
      {"fifo", {"fifo.pem"}, Kind::kNotRegular, 0, 0, "a named pipe (FIFO)"},
      {"socket", {"sock.pem"}, Kind::kNotRegular, 0, 0, "a socket"},
      {"folder", {"real"}, Kind::kNotRegular, 0, 0, "a folder"},
      {"folder through a link", {"link/"}, Kind::kNotRegular, 0, 0, "a folder"},
      {"device", {"/dev/null"}, Kind::kNotRegular, 0, 0, "a character device"},
      {"refusal before a later pair", {"fifo.pem", "a.pem", "a.pem"}, Kind::kNotRegular, 0, 0,
       "a named pipe (FIFO)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlannedFile> plan;
    for (const QString &p : c.paths) plan.push_back({"role " + QString::number(plan.size()), p});
    // The same-file rule alone, as the checker asks it: what is at a path is
    // no refusal there, and a later pair is still found.
    const PlanFinding same = FindSameFile(plan);
    const bool laterPair = std::string(c.name) == "refusal before a later pair";
    EXPECT_EQ(same.kind, c.kind == Kind::kSameFile || laterPair ? Kind::kSameFile : Kind::kNone);
    if (same.kind == Kind::kSameFile) {
      EXPECT_EQ(same.first, laterPair ? 1u : c.first);
      EXPECT_EQ(same.second, laterPair ? 2u : c.second);
      EXPECT_TRUE(SameOutputFile(plan[same.first].path, plan[same.second].path));
    }
    if (c.paths.size() >= 2 && c.kind == Kind::kNone) {
      EXPECT_FALSE(SameOutputFile(c.paths[0], c.paths[1]));
    }
    // By the paths, and in the folders held open (the same answers, nothing
    // looked up by a path where a folder is held).
    std::vector<int> folders;
    for (const PlannedFile &entry : plan)
      folders.push_back(open(qkg::FolderOf(entry.path.toUtf8().constData()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (bool held : {false, true}) {
      SCOPED_TRACE(held ? "in held folders" : "by paths");
      const PlanFinding f = held ? CheckOutputPlan(plan, folders) : CheckOutputPlan(plan);
      EXPECT_EQ(f.kind, c.kind);
      if (f.kind != c.kind || c.kind == Kind::kNone) continue;
      EXPECT_EQ(f.first, c.first);
      if (c.kind == Kind::kSameFile) {
        EXPECT_EQ(f.second, c.second);
      } else {
        EXPECT_EQ(f.what.toStdString(), c.what);
      }
    }
    for (int fd : folders)
      if (fd >= 0) close(fd);
  }
  close(sock);
  EXPECT_EQ(test::ReadFile("target.pem"), "target");
  EXPECT_FALSE(test::Exists("new")) << "a check made a folder";
}

TEST(PlanFindingMessage, NamesTheRolesAndThePaths) {
  const std::vector<PlannedFile> plan = {{"public key file", "./k.pem"}, {"private key file", "k.pem"}};
  PlanFinding same;
  same.kind = PlanFinding::kSameFile;
  same.first = 0;
  same.second = 1;
  EXPECT_EQ(PlanFindingMessage(plan, same).toStdString(),
            "Error: the public key file (./k.pem) and the private key file (k.pem) are one file; "
            "each output needs a file of its own.\n");
  PlanFinding link;
  link.kind = PlanFinding::kNotRegular;
  link.first = 1;
  link.what = "a symbolic link";
  EXPECT_EQ(PlanFindingMessage(plan, link).toStdString(),
            "Error: the private key file (k.pem) is a symbolic link; only a regular file can be "
            "replaced.\n");
}

TEST(LockOutputFolders, OneHolderPerFolderEachFolderLockedOnce) {
  test::TempDir tmp;
  const std::string d = Real(tmp.path());
  ASSERT_EQ(mkdir((d + "/a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((d + "/b").c_str(), 0755), 0);
  ASSERT_EQ(symlink("a", (d + "/via").c_str()), 0);
  const auto entry = [&d](const std::string &path) {
    return PlannedFile{"file", QString::fromStdString(d + "/" + path)};
  };
  const std::vector<PlannedFile> plan = {entry("a/k.pem"), entry("via/p.pem"), entry("a//h.bin"),
                                         entry("b/r.bin"), entry("missing/x.bin")};
  LockOutcome first = LockOutputFolders(plan);
  ASSERT_TRUE(first.ok) << strerror(first.error);
  EXPECT_EQ(first.locks.count(), 2u) << "a (three spellings) and b; the missing folder skipped";

  // Flock locks belong to the open folder, so a second taker in this very
  // process is refused as another run would be.
  const LockOutcome second = LockOutputFolders({entry("b/other.pem")});
  EXPECT_FALSE(second.ok);
  EXPECT_TRUE(second.inUse);
  EXPECT_EQ(second.folder.toStdString(), d + "/b");
  EXPECT_EQ(LockFailureMessage(second).toStdString(),
            "Error: the output folder " + d + "/b is in use by another run; try again when it "
                                              "has ended.\n");

  first = LockOutcome();  // releases
  const LockOutcome again = LockOutputFolders({entry("b/other.pem")});
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(test::Exists(d + "/missing"), false);
}

// A folder the caller holds is locked through its own descriptor, which
// every entry and spelling of that folder gets; others are opened once here.
TEST(LockOutputFolders, AHeldFolderIsLockedThroughItsDescriptor) {
  test::TempDir tmp;
  const std::string d = Real(tmp.path());
  ASSERT_EQ(mkdir((d + "/held").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((d + "/other").c_str(), 0755), 0);
  const int held = open((d + "/held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const auto entry = [&d](const std::string &path) {
    return PlannedFile{"file", QString::fromStdString(d + "/" + path)};
  };
  const std::string heldName = d + "/held";
  LockOutcome outcome = LockOutputFolders(
      {entry("held/k.pem"), entry("other/p.pem"), entry("held//h.bin"), entry("missing/x.bin")},
      [&](const std::string &folder) { return folder == heldName ? held : -1; });
  ASSERT_TRUE(outcome.ok) << strerror(outcome.error);
  ASSERT_EQ(outcome.folders.size(), 4u);
  EXPECT_EQ(outcome.folders[0], held);
  EXPECT_EQ(outcome.folders[2], held) << "another spelling of the held folder";
  EXPECT_GE(outcome.folders[1], 0);
  EXPECT_NE(outcome.folders[1], held);
  EXPECT_EQ(outcome.folders[3], -1);
  EXPECT_EQ(outcome.locks.count(), 1u) << "only the folder opened here is the outcome's";
  // The held descriptor carries the lock: a second taker is refused.
  EXPECT_TRUE(LockOutputFolders({entry("held/again.pem")}).inUse);
  outcome = LockOutcome();
  close(held);
}

}  // namespace
