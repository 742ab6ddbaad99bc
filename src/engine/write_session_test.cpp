// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "write_session.h"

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

// A target bound in the session is written into its folder, whatever its
// path's folders have become since, staged or at once; once the session is
// gone, the path is looked up again.
TEST(WriteSession, ABoundTargetGoesIntoItsFolderAfterTheFolderIsMoved) {
  for (bool staged : {true, false}) {
    SCOPED_TRACE(staged ? "staged" : "at once");
    test::TempDir dir;
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
    const qkg::UniqueFd held(open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    const std::string target = dir / "out/k.bin";
    {
      qkg::WriteSession session;
      ASSERT_TRUE(session.installed());
      session.BindTarget(target, held.get());
      ASSERT_EQ(rename((dir / "out").c_str(), (dir / "moved").c_str()), 0);
      ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
      if (staged) {
        qkg::StagedFiles set({target});
        ASSERT_TRUE(set.active());
        ASSERT_EQ(qkg::ReplaceFile(target.c_str(), "key", 3, qkg::kKeyHashMode), qkg::WriteResult::kOk);
        qkg::StagedFiles::Failure failure;
        std::vector<std::string> bare;
        ASSERT_TRUE(set.PlaceAll(&failure, &bare));
      } else {
        ASSERT_EQ(qkg::ReplaceFile(target.c_str(), "key", 3, qkg::kKeyHashMode), qkg::WriteResult::kOk);
      }
    }
    EXPECT_EQ(test::ReadFile(dir / "moved/k.bin"), "key");
    EXPECT_TRUE(Names(dir / "out").empty());
    ASSERT_EQ(qkg::ReplaceFile(target.c_str(), "again", 5, qkg::kKeyHashMode), qkg::WriteResult::kOk);
    EXPECT_EQ(test::ReadFile(dir / "out/k.bin"), "again");
  }
}

// One session and one staged set at a time: a second of either is refused
// out loud, and a refused set never lets a write through to its target.
TEST(WriteSession, ASecondSessionOrSetIsRefused) {
  test::TempDir dir;
  const std::string a = dir / "a.bin", b = dir / "b.bin";
  {
    qkg::StagedFiles outside({a});
    EXPECT_FALSE(outside.active()) << "a set with no session";
  }
  qkg::WriteSession session;
  {
    qkg::WriteSession second;
    EXPECT_FALSE(second.installed());
    EXPECT_TRUE(session.installed());
  }
  EXPECT_EQ(qkg::WriteSession::Installed(), &session);
  qkg::StagedFiles first({a});
  ASSERT_TRUE(first.active());
  qkg::StagedFiles second({b});
  EXPECT_FALSE(second.active());
  errno = 0;
  EXPECT_EQ(second.Make(b, "x", 1, qkg::kKeyHashMode), qkg::WriteResult::kOpenFailed);
  EXPECT_EQ(errno, EBUSY);
  // ReplaceFile goes to the active set, which knows no b: refused, not written.
  errno = 0;
  EXPECT_EQ(qkg::ReplaceFile(b.c_str(), "x", 1, qkg::kKeyHashMode), qkg::WriteResult::kOpenFailed);
  EXPECT_EQ(errno, EPERM);
  qkg::StagedFiles::Failure failure;
  std::vector<std::string> bare;
  EXPECT_FALSE(second.PlaceAll(&failure, &bare));
  EXPECT_EQ(failure.step, qkg::StagedFiles::Failure::kMake);
  EXPECT_EQ(failure.error, EBUSY);
  EXPECT_TRUE(Names(dir.path()).empty());
}

}  // namespace
