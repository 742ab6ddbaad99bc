// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using qkg::keycheck::ModeProblem;
using qkg::keycheck::ReadSetFile;
using qkg::keycheck::SetFile;

// Runs ReadSetFile on real entries in a temporary folder and ModeProblem on bare mode values. The
// first two tests cover what is read and what is turned away, comparing state and exact wording;
// the last needs no files, as ModeProblem works on the bits alone.
QString Q(const std::string &s) { return QString::fromStdString(s); }

TEST(KeycheckFile, ReadsARegularFileWhole) {
  test::TempDir dir;
  const std::string path = dir / "publicKey.pem";
  const std::string content(5000, 'k');
  test::WriteFile(path, content);
  // Set after writing, and by chmod, so that the umask has no say in the mode compared below.
  chmod(path.c_str(), 0444);
  const SetFile file = ReadSetFile(Q(path));
  EXPECT_EQ(file.state, SetFile::State::kRead);
  EXPECT_EQ(file.bytes, content);
  EXPECT_EQ(file.mode, 0444u);
  EXPECT_EQ(file.size, 5000);
}

TEST(KeycheckFile, NeverFollowsALinkNorOpensAFifo) {
  test::TempDir dir;
  test::WriteFile(dir / "real.pem", "x");
  // The target exists and is readable, so a followed link would show up as kRead.
  ASSERT_EQ(symlink("real.pem", (dir / "link.pem").c_str()), 0);
  // Nobody writes to this FIFO: a blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo((dir / "fifo.bin").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "folder.pem").c_str(), 0755), 0);
  // The smallest size that is refused, 64 * 1024 + 1 = 65537, which the expected problem spells
  // out.
  test::WriteFile(dir / "big.pem", std::string(qkg::keycheck::kMaxSetFileSize + 1, 'b'));
  const struct {
    const char *name;
    SetFile::State state;
    const char *problem;
  } cases[] = {
      {"link.pem", SetFile::State::kNotRegular, "is a symbolic link (not followed), not a regular file"},
      {"fifo.bin", SetFile::State::kNotRegular, "is a FIFO, not a regular file"},
      {"folder.pem", SetFile::State::kNotRegular, "is a folder, not a regular file"},
      {"absent.pem", SetFile::State::kMissing, "is missing"},
      {"big.pem", SetFile::State::kTooLarge, "is 65537 bytes, far too large for a key or hash file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const SetFile file = ReadSetFile(Q(dir / c.name));
    EXPECT_EQ(file.state, c.state);
    EXPECT_EQ(file.problem, c.problem);
    EXPECT_TRUE(file.bytes.empty());
  }
}

TEST(KeycheckFile, ModeProblemsOfSecretAndPublicFiles) {
  // 0622 shows that a secret that is writable but not readable gets no word about private keys:
  // 0622 & 0044 is 0. 0444 and 0644 are sound for a public file because reading it is no problem.
  const struct {
    mode_t mode;
    bool secret;
    const char *problem;
  } cases[] = {
      {0400, true, ""},
      {0600, true, ""},
      {0440, true, "is readable by group or others (mode 0440); a private key must be owner-only"},
      {0404, true, "is readable by group or others (mode 0404); a private key must be owner-only"},
      {0622, true, "is writable by group or others (mode 0622)"},
      {0666, true,
       "is readable and writable by group or others (mode 0666); a private key must be owner-only"},
      {0444, false, ""},
      {0644, false, ""},
      {0664, false, "is writable by group or others (mode 0664)"},
      {0646, false, "is writable by group or others (mode 0646)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ModeProblem(c.mode, c.secret), c.problem) << std::oct << c.mode << " " << c.secret;
}

}  // namespace
