// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "password_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using qkg::keycheck::PasswordList;
using qkg::keycheck::ReadPasswords;

// Each password is rebuilt from its pointer and length, so nothing here relies on a terminating
// NUL, and a wrong count, order or length shows up as an unequal vector.
std::vector<std::string> Lines(const PasswordList &list) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < list.count(); ++i) lines.emplace_back(list.data(i), list.length(i));
  return lines;
}

TEST(KeycheckPasswords, OnePasswordALine) {
  // The cases fix the splitting rules: a final newline ends the last password instead of starting
  // an empty one, an empty line is itself a password, a CR is dropped only right before a newline,
  // and blanks are kept.
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"a\rb\n", {"a\rb"}},
      {"one\n\nthree\n", {"one", "", "three"}},
      {"\n", {""}},
      {"  spaced out  \n", {"  spaced out  "}},
  };
  for (const auto &c : cases) {
    PasswordList list;
    ASSERT_TRUE(list.Assign(c.text.data(), c.text.size()));
    EXPECT_EQ(Lines(list), c.lines) << c.text;
  }
}

TEST(KeycheckPasswords, WipeOverwritesOnePassword) {
  PasswordList list;
  const std::string text = "first\nsecond\n";
  ASSERT_TRUE(list.Assign(text.data(), text.size()));
  list.Wipe(0);
  // Wiping keeps the length: the five bytes of "first" become five NULs, and the second password
  // stays where it was.
  EXPECT_EQ(std::string(list.data(0), list.length(0)), std::string(5, '\0'));
  EXPECT_EQ(std::string(list.data(1), list.length(1)), "second");
}

TEST(KeycheckPasswords, ReadsAFileOrAPipeAndWarnsWhenOthersMayReadIt) {
  test::TempDir dir;
  const std::string path = dir / "pw.txt";
  test::WriteFile(path, "alpha\nbeta\n");
  // The mode is set explicitly because that of a newly created file depends on the umask.
  chmod(path.c_str(), 0600);
  {
    PasswordList list;
    const auto read = ReadPasswords(QString::fromStdString(path), &list);
    EXPECT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.warning, "");
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"alpha", "beta"}));
  }
  // 0640 adds just the group's read bit. The read still succeeds, so loose permissions give a
  // warning and not an error.
  chmod(path.c_str(), 0640);
  {
    PasswordList list;
    const auto read = ReadPasswords(QString::fromStdString(path), &list);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.warning, path + ": the passwords file is readable by group or others (mode 0640)");
  }
  {
    // What process substitution hands over: /dev/fd/N of a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "from a pipe\n", 12), 12);
    // The write end must be closed before the read: while it is open, a reader waiting for the end
    // of the file would block.
    close(fds[1]);
    PasswordList list;
    // The path names the descriptor itself, so fds[0] has to stay open until ReadPasswords has
    // returned.
    const auto read = ReadPasswords("/dev/fd/" + QString::number(fds[0]), &list);
    close(fds[0]);
    EXPECT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.warning, "");
    EXPECT_EQ(Lines(list), std::vector<std::string>{"from a pipe"});
  }
}

TEST(KeycheckPasswords, AMissingOrOversizedFileIsRefused) {
  test::TempDir dir;
  PasswordList list;
  const auto missing = ReadPasswords(QString::fromStdString(dir / "none"), &list);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, dir / "none" + ": cannot be opened: No such file or directory");
  // One byte over the limit is the smallest size that is refused.
  test::WriteFile(dir / "big", std::string(qkg::keycheck::kMaxPasswordsFileSize + 1, 'p'));
  const auto big = ReadPasswords(QString::fromStdString(dir / "big"), &list);
  EXPECT_FALSE(big.ok);
  EXPECT_EQ(big.error, dir / "big" + ": is larger than 65536 bytes");
  EXPECT_EQ(list.count(), 0u);
}

}  // namespace
