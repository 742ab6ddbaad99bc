// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "plan_checks.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "path_bytes.h"
#include "secure_file.h"
#include "test_support.h"

using namespace qkg;

namespace {

using test::InFolder;

// Runs the plan checks on real files in a temporary folder, and the error lines on findings built
// by hand. One set of links, a FIFO, a socket and plain files serves a table of cases. Each case
// turns its paths into a plan and asks three times: the same-file rule alone, the whole check by
// paths, and the whole check through open folder descriptors, where the last two must give the
// same answer.
std::string Real(const std::string &path) { return ResolvedPath(path); }

TEST(CheckOutputPlan, FindsOneFileTwiceAndWhatIsNoRegularFile) {
  test::TempDir tmp;
  const std::string d = Real(tmp.path());
  InFolder in(d);
  ASSERT_EQ(mkdir("real", 0755), 0);
  ASSERT_EQ(symlink("real", "link"), 0);
  test::WriteFile("real/old.pem", "old");
  // A second name for the same inode: the two path texts have nothing in common, so only device
  // and inode can show that they are one file.
  ASSERT_EQ(link("real/old.pem", "hard.pem"), 0);
  test::WriteFile("target.pem", "target");
  ASSERT_EQ(symlink("target.pem", "to-file.pem"), 0);
  // Following this link would find nothing and make the name look free; the check must report the
  // link itself.
  ASSERT_EQ(symlink("missing.pem", "dangling.pem"), 0);
  ASSERT_EQ(mkfifo("fifo.pem", 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The relative name fits sun_path however long the temporary folder's own path is.
  strcpy(address.sun_path, "sock.pem");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

  using Kind = PlanFinding::Kind;
  // first and second are indexes into paths: x.pem, a.pem, ./a.pem gives 1 and 2, the earlier
  // entry first. second is compared only for kSameFile and what only for kNotRegular, so the other
  // cases carry fillers there.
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
      {"refusal before a later pair",
       {"fifo.pem", "a.pem", "a.pem"},
       Kind::kNotRegular,
       0,
       0,
       "a named pipe (FIFO)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlannedFile> plan;
    for (const QString &p : c.paths)
      plan.emplace_back(PlannedKind::kRandomData, static_cast<int>(plan.size()), p);
    // The same-file rule alone, as the checker asks it: what is at a path is
    // no refusal there, and a later pair is still found.
    const PlanFinding same = FindSameFile(plan);
    // This case has two right answers: the whole check stops at the FIFO, entry 0, while the
    // same-file rule passes over it and reports entries 1 and 2.
    const bool laterPair = std::string(c.name) == "refusal before a later pair";
    EXPECT_EQ(same.kind, c.kind == Kind::kSameFile || laterPair ? Kind::kSameFile : Kind::kNone);
    if (same.kind == Kind::kSameFile) {
      EXPECT_EQ(same.first, laterPair ? 1u : c.first);
      EXPECT_EQ(same.second, laterPair ? 2u : c.second);
      EXPECT_TRUE(SameOutputFile(plan[same.first].path, plan[same.second].path));
    }
    // Only the first two paths are compared here, even where a case lists more.
    if (c.paths.size() >= 2 && c.kind == Kind::kNone) {
      EXPECT_FALSE(SameOutputFile(c.paths[0], c.paths[1]));
    }
    // By the paths, and in the folders held open (the same answers, nothing
    // looked up by a path where a folder is held).
    std::vector<int> folders;
    // open follows a link in the folder part, so link/a.pem and real/a.pem get descriptors of one
    // folder. A folder that is not there, such as new, gives -1, and its entries are looked up by
    // path in both rounds.
    for (const PlannedFile &entry : plan)
      folders.push_back(
          open(qkg::FolderOf(entry.path.toUtf8().constData()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (bool held : {false, true}) {
      SCOPED_TRACE(held ? "in held folders" : "by paths");
      const PlanFinding f = held ? CheckOutputPlan(plan, folders) : CheckOutputPlan(plan);
      EXPECT_EQ(f.kind, c.kind);
      // After a wrong kind the indexes would only add noise, and kNone has none to compare.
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
  // The link to-file.pem leads to this file, so its content shows that checking the link left the
  // target alone.
  EXPECT_EQ(test::ReadFile("target.pem"), "target");
  EXPECT_FALSE(test::Exists("new")) << "a check made a folder";
}

// No file is needed here: the message is made from the plan and the finding alone, and the paths
// appear as the plan spells them, ./k.pem and not a resolved form.
TEST(PlanFindingMessage, NamesTheRolesAndThePaths) {
  const std::vector<PlannedFile> plan = {{PlannedKind::kPublicKey, -1, "./k.pem"},
                                         {PlannedKind::kPrivateKey, -1, "k.pem"}};
  PlanFinding same;
  same.kind = PlanFinding::kSameFile;
  same.first = 0;
  same.second = 1;
  EXPECT_EQ(PlanFindingMessage(plan, same).toStdString(),
            "Error: the public key file (./k.pem) and the private key file (k.pem) are one file; "
            "each output needs a file of its own.\n");
  // second stays unset because this message names one entry; first is 1 to show that the index,
  // not the plan's first entry, picks the role and path.
  PlanFinding link;
  link.kind = PlanFinding::kNotRegular;
  link.first = 1;
  link.what = "a symbolic link";
  EXPECT_EQ(PlanFindingMessage(plan, link).toStdString(),
            "Error: the private key file (k.pem) is a symbolic link; only a regular file can be "
            "replaced.\n");
}

}  // namespace
