// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "folder_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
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

std::string Real(const std::string &path) { return ResolvedPath(path); }

TEST(LockOutputFolders, OneHolderPerFolderEachFolderLockedOnce) {
  test::TempDir tmp;
  const std::string d = Real(tmp.path());
  ASSERT_EQ(mkdir((d + "/a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((d + "/b").c_str(), 0755), 0);
  ASSERT_EQ(symlink("a", (d + "/via").c_str()), 0);
  const auto entry = [&d](const std::string &path) {
    return PlannedFile(PlannedKind::kRandomData, -1, QString::fromStdString(d + "/" + path));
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
  EXPECT_EQ(LockFailureMessage(second).toStdString(), "Error: the output folder " + d +
                                                          "/b is in use by another run; try again when it "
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
    return PlannedFile(PlannedKind::kRandomData, -1, QString::fromStdString(d + "/" + path));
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
