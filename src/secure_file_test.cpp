#include "secure_file.h"

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using e2e::TinyFileSystem;

struct NamedModes {
  const char *name;
  const qkg::FileModes *modes;
};

const NamedModes kAllModes[] = {
    {"private key", &qkg::kPrivateKeyModes},
    {"plain private key", &qkg::kPlainPrivateKeyModes},
    {"public key", &qkg::kPublicKeyModes},
    {"key hash", &qkg::kKeyHashModes},
    {"table hash", &qkg::kTableHashModes},
};

// A new file and files left by earlier runs (read-only, or writable by
// everybody) all end with the writer's final mode and exactly the new bytes.
TEST(ReplaceFile, EndsWithTheFinalModeWhateverWasThere) {
  const int kBefore[] = {-1, 0400, 0444, 0666, 0000};
  for (const NamedModes &m : kAllModes) {
    for (int before : kBefore) {
      SCOPED_TRACE(std::string(m.name) + ", existing mode " + std::to_string(before));
      e2e::TempDir dir;
      const std::string path = dir / "out";
      if (before >= 0) {
        e2e::WriteFile(path, std::string(5000, 'o'));  // longer than the new content
        ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(before)), 0);
      }
      const std::string data = "new content\n";
      ASSERT_EQ(qkg::ReplaceFile(path.c_str(), data.data(), data.size(), *m.modes),
                qkg::WriteResult::kOk);
      EXPECT_EQ(e2e::ReadFile(path), data);
      EXPECT_EQ(e2e::Mode(path), static_cast<int>(m.modes->finalMode));
    }
  }
}

TEST(ReplaceFile, MissingFolderCreatesNothing) {
  e2e::TempDir dir;
  const std::string path = dir / "missing/out";
  errno = 0;
  EXPECT_EQ(qkg::ReplaceFile(path.c_str(), "x", 1, qkg::kPublicKeyModes),
            qkg::WriteResult::kOpenFailed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(e2e::Exists(dir / "missing"));
}


// A failed write is reported, leaves nothing group- or world-writable, keeps
// a secret owner-only and gives the public key its final mode all the same.
TEST(ReplaceFile, FullFileSystemIsAWriteFailure) {
  struct Case {
    const char *name;
    const qkg::FileModes *modes;
    int before;  // -1: no file yet
    int after;
  };
  const Case kCases[] = {
      {"private key, new", &qkg::kPrivateKeyModes, -1, 0600},
      {"private key over 0644", &qkg::kPrivateKeyModes, 0644, 0600},
      {"plain private key over 0444", &qkg::kPlainPrivateKeyModes, 0444, 0600},
      {"public key, new", &qkg::kPublicKeyModes, -1, 0444},
      {"public key over 0666", &qkg::kPublicKeyModes, 0666, 0444},
      {"key hash over 0444", &qkg::kKeyHashModes, 0444, 0644},
      {"table hash over 0666", &qkg::kTableHashModes, 0666, 0644},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir dir;
    TinyFileSystem fs(dir.path());
    if (!fs.mounted()) {
      GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    }
    const std::string path = dir / "out";
    if (c.before >= 0) {
      e2e::WriteFile(path, "x");
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.before)), 0);
    }
    ASSERT_TRUE(fs.Fill());
    // More than the page the truncation frees: the first part goes through,
    // the rest must not be dropped silently.
    const std::string data(3 * 4096, 'd');
    errno = 0;
    EXPECT_EQ(qkg::ReplaceFile(path.c_str(), data.data(), data.size(), *c.modes),
              qkg::WriteResult::kWriteFailed);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(e2e::Mode(path), c.after);
  }
}

}  // namespace
