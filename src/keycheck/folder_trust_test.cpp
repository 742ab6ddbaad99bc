// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "folder_trust.h"

#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "write_access.h"

namespace {

using namespace qkg::keycheck;

// Builds folder trees with chosen modes, links and an ACL, and compares what FolderChainProblems
// says of paths through them. Real() resolves the temporary folder first, because findings name
// resolved folders and would not match if a link lay on the way. Me() supplies the trusted users,
// and Problems() flattens the findings into one text to compare. The walk reaches up to "/", so
// the folders above the temporary one are judged as well.
std::string Real(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  const std::string result = real != nullptr ? real : "";
  free(real);
  return result;
}

// Root is included because system folders above the temporary one, such as "/", normally belong to
// it; without it they would be reported in each case.
TrustedOwners Me() {
  TrustedOwners trusted;
  trusted.uids = {geteuid(), 0};
  return trusted;
}

// One line per finding, so a single comparison checks their number, order and wording; no findings
// give "".
std::string Problems(const std::vector<FolderProblem> &problems) {
  std::string all;
  for (const FolderProblem &p : problems) all += p.folder.toStdString() + ": " + p.problem + "\n";
  return all;
}

TEST(FolderTrust, FoldersOthersMayWriteOnTheWayToAFile) {
  test::TempDir tmp;
  const std::string d = Real(tmp.path());
  ASSERT_EQ(mkdir((d + "/set").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((d + "/open").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((d + "/open/set").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((d + "/sticky").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((d + "/sticky/set").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((d + "/links").c_str(), 0700), 0);
  // chmod rather than the mode given to mkdir, from which the umask would take the write bits.
  chmod((d + "/open").c_str(), 0777);
  // In a sticky folder only an entry's owner, the folder's owner or root may rename or remove it,
  // so the open write bits do not let others replace the set.
  chmod((d + "/sticky").c_str(), 01777);
  chmod((d + "/links").c_str(), 0757);
  ASSERT_EQ(symlink("../set", (d + "/links/to-set").c_str()), 0);
  // to-link leads to to-set, which leads to ../set. The path ends up outside links, yet links is
  // reported, because whoever may write it can redirect either link.
  ASSERT_EQ(symlink("to-set", (d + "/links/to-link").c_str()), 0);
  // The link names itself, so each step puts the same part back on the walk; the 41st link goes
  // over the limit of 40.
  ASSERT_EQ(symlink("loop", (d + "/loop").c_str()), 0);
  // Another user may write this one by its ACL alone: its group is its owner's.
  ASSERT_EQ(mkdir((d + "/acl").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((d + "/acl/set").c_str(), 0700), 0);
  const uid_t stranger = geteuid() == 65534 ? 42 : 65534;  // nobody, or _apt when run as nobody
  // The owning group gets only r-x, so the write right comes from the named user alone. The mode
  // shows the mask rwx in the group's place, hence 0775 in the expected text although the folder
  // was made 0700.
  acl_t acl = acl_from_text(("u::rwx,u:" + std::to_string(stranger) + ":rwx,g::r-x,m::rwx,o::r-x").c_str());
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl_set_file((d + "/acl").c_str(), ACL_TYPE_ACCESS, acl), 0);
  acl_free(acl);
  const std::string open =
      ": is a folder writable by others (mode 0777): any user can replace the set's files in it\n";
  // In the dot dot rows, set/../open/./set passes through open and is reported, while open/../set
  // leaves open again and is not. For the folder that is not there, the walk stops at the
  // temporary folder, which is sound.
  const struct {
    const char *name;
    std::string path;
    std::string problems;
  } cases[] = {
      {"an owner-only folder", d + "/set/publicKey.pem", ""},
      {"a folder others may write", d + "/open/set/publicKey.pem", d + "/open" + open},
      {"the same, relative and with dot dot", d + "/set/../open/./set/k.pem", d + "/open" + open},
      {"a sticky folder", d + "/sticky/set/publicKey.pem", ""},
      {"a folder others may write, left by dot dot", d + "/open/../set/publicKey.pem", ""},
      {"a folder another user may write by its ACL", d + "/acl/set/publicKey.pem",
       d + "/acl: is a folder that " + qkg::UserText(stranger) +
           " may write (its ACL grants it; mode 0775): they can replace the set's files in it\n"},
      {"a link in a folder others may write", d + "/links/to-link/publicKey.pem",
       d + "/links: is a folder writable by others (mode 0757): any user can replace the set's files in "
           "it\n"},
      {"a folder not there", d + "/none/publicKey.pem", ""},
      {"a loop of links", d + "/loop/k.pem", d + "/loop: leads through more than 40 symbolic links\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Problems(FolderChainProblems(QString::fromStdString(c.path), Me())), c.problems);
  }
}

// Not even root is trusted here, so the folders above are reported too; the test therefore
// searches for one line instead of comparing the whole. k.pem need not exist, as the last part of
// the path is not examined.
TEST(FolderTrust, AFolderOfAnUntrustedUserIsAProblem) {
  test::TempDir tmp;
  const std::string d = Real(tmp.path());
  TrustedOwners nobody;
  nobody.uids = {static_cast<uid_t>(4242)};
  const std::string problems = Problems(FolderChainProblems(QString::fromStdString(d + "/k.pem"), nobody));
  EXPECT_NE(problems.find(d + ": is a folder owned by " + OwnerText(geteuid()) +
                          ", who can replace the set's files in it; give --owner to trust that user\n"),
            std::string::npos)
      << problems;
}

TEST(FolderTrust, OwnersByNameAndNumber) {
  // Starts at 1 so that the 0 expected for root proves the value was written.
  uid_t uid = 1;
  EXPECT_TRUE(LookUpOwner("root", &uid));
  EXPECT_EQ(uid, 0u);
  // A name is looked up first, and only then is the text taken as a number, which no account need
  // have.
  EXPECT_TRUE(LookUpOwner("4242", &uid));
  EXPECT_EQ(uid, 4242u);
  EXPECT_FALSE(LookUpOwner("no-such-user-here", &uid));
  // The number is read as unsigned, so a minus sign makes it no number at all.
  EXPECT_FALSE(LookUpOwner("-1", &uid));
  EXPECT_EQ(OwnerText(0), "root (uid 0)");
}

}  // namespace
