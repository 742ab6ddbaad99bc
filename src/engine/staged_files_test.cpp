// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "staged_files.h"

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

// While a set lives, the writer's files of its targets are made but not
// placed, a path that is none of them is refused, and a target made again
// keeps its last content; PlaceAll puts every one in place with its final
// mode, a dropped set leaves the targets as they were and nothing beside them.
TEST(StagedFiles, MadeFirstPlacedTogetherOrNotAtAll) {
  for (bool place : {true, false}) {
    SCOPED_TRACE(place ? "placed" : "dropped");
    test::TempDir dir;
    const std::string a = dir / "a.pem", b = dir / "b.bin", other = dir / "other.bin";
    test::WriteFile(a, "old a");
    {
      qkg::WriteSession session;
      qkg::StagedFiles set({a, b});
      set.Defer(b);  // its first content is kept, never made
      ASSERT_EQ(qkg::ReplaceFile(a.c_str(), "new a", 5, qkg::kPublicKeyMode), qkg::WriteResult::kOk);
      ASSERT_EQ(qkg::ReplaceFile(b.c_str(), "first", 5, qkg::kKeyHashMode), qkg::WriteResult::kOk);
      EXPECT_TRUE(set.Made(b));
      EXPECT_LT(set.Descriptor(b), 0) << "a deferred content was made";
      ASSERT_EQ(qkg::ReplaceFile(b.c_str(), "final b", 7, qkg::kKeyHashMode), qkg::WriteResult::kOk);
      errno = 0;
      EXPECT_EQ(qkg::ReplaceFile(other.c_str(), "x", 1, qkg::kKeyHashMode), qkg::WriteResult::kOpenFailed);
      EXPECT_EQ(errno, EPERM);
      EXPECT_EQ(test::ReadFile(a), "old a") << "placed before PlaceAll";
      EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.pem"}));
      ASSERT_TRUE(set.Content(b) != nullptr);
      EXPECT_EQ(*set.Content(b), "final b");
      if (place) {
        qkg::StagedFiles::Failure failure;
        std::vector<std::string> bare;
        ASSERT_TRUE(set.PlaceAll(&failure, &bare)) << failure.path << ": " << strerror(failure.error);
        EXPECT_TRUE(bare.empty());
      }
    }
    // Without a set, the writer places at once again.
    EXPECT_EQ(qkg::ReplaceFile(other.c_str(), "x", 1, qkg::kKeyHashMode), qkg::WriteResult::kOk);
    EXPECT_EQ(test::ReadFile(a), place ? "new a" : "old a");
    if (place) {
      EXPECT_EQ(test::ReadFile(b), "final b");
      EXPECT_EQ(test::Mode(a), static_cast<int>(qkg::kPublicKeyMode));
      EXPECT_EQ(test::Mode(b), static_cast<int>(qkg::kKeyHashMode));
    }
    const std::set<std::string> expected = place ? std::set<std::string>{"a.pem", "b.bin", "other.bin"}
                                                 : std::set<std::string>{"a.pem", "other.bin"};
    EXPECT_EQ(Names(dir.path()), expected);
  }
}

}  // namespace
