// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "file_replacement.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "secure_file.h"
#include "test_support.h"

namespace {

using test::Names;

// A replacement that is dropped before Commit leaves nothing, the target as
// it was; one written in several pieces with write-back started holds them all.
TEST(FileReplacement, StreamedOrDropped) {
  test::TempDir dir;
  const std::string path = dir / "r.bin";
  test::WriteFile(path, "old");
  {
    qkg::FileReplacement dropped;
    ASSERT_TRUE(dropped.Create(path.c_str()));
    ASSERT_TRUE(dropped.Write("abc", 3));
  }
  EXPECT_EQ(test::ReadFile(path), "old");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"r.bin"});

  qkg::FileReplacement streamed;
  ASSERT_TRUE(streamed.Create(path.c_str()));
  std::string expected;
  for (int i = 0; i < 5; ++i) {
    const std::string piece(70000, static_cast<char>('a' + i));
    ASSERT_TRUE(streamed.Write(piece.data(), piece.size()));
    streamed.StartWriteBack();
    expected += piece;
  }
  EXPECT_EQ(test::ReadFile(path), "old") << "in place before Commit";
  ASSERT_TRUE(streamed.Commit(0640));
  EXPECT_EQ(test::ReadFile(path), expected);
  EXPECT_EQ(test::Mode(path), 0640);
}

TEST(FolderOf, TheFolderPart) {
  const struct {
    const char *path;
    const char *folder;
  } kCases[] = {
      {"k.pem", "."},    {"a/k.pem", "a"}, {"/k.pem", "/"},  {"/a/b/k.pem", "/a/b"},
      {"a//k.pem", "a"}, {"//k.pem", "/"}, {"./k.pem", "."}, {"a/", "a"},
  };
  for (const auto &c : kCases) EXPECT_EQ(qkg::FolderOf(c.path), c.folder) << c.path;
}

TEST(SyncFolder, FlushesAFolderAndReportsAMissingOne) {
  test::TempDir dir;
  EXPECT_TRUE(qkg::SyncFolder(dir.path()));
  errno = 0;
  EXPECT_FALSE(qkg::SyncFolder(dir / "missing"));
  EXPECT_EQ(errno, ENOENT);
}

// The runner's own leftover under the hidden name goes when its target is
// placed, also where the target did not exist before.
TEST(FileReplacement, OwnLeftoverGoesWithANewTarget) {
  test::TempDir dir;
  const std::string path = dir / "k.bin";
  test::WriteFile(qkg::PendingReplacementPath(path.c_str()), "left by a killed run");
  ASSERT_EQ(qkg::ReplaceFile(path.c_str(), "new", 3, qkg::kKeyHashMode), qkg::WriteResult::kOk);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"k.bin"});
}

}  // namespace
