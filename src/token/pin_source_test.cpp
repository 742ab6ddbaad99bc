// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "pin_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Runs ReadPin on real files and on a pipe, and checks its result, the PIN and a part of the error
// text. The file test writes each row of a table into a temporary folder, sets the mode and reads
// it back, then tries a file with no permissions, a symbolic link and a folder. The descriptor
// test reads a pipe once and again after closing it.
TEST(PinSource, AFileGivesItsFirstLineOnlyWhenOnlyItsOwnerMayReadIt) {
  test::TempDir dir;
  // The NUL row gives its length, since a plain C string would end at the NUL: its 5 bytes are 12,
  // NUL, 34. The literal is split because \034 would be read as one octal escape.
  const struct {
    const char *name;
    std::string content;
    mode_t mode;
    bool ok;
    std::string pin;    // ok
    std::string error;  // a part of it
  } cases[] = {
      {"owner-only", "1234\n", 0600, true, "1234", ""},
      {"read-only", "1234", 0400, true, "1234", ""},
      {"CRLF", "1234\r\nsecond\n", 0600, true, "1234", ""},
      {"group-readable", "1234\n", 0640, false, "", "has mode 0640"},
      {"others-writable", "1234\n", 0602, false, "", "has mode 0602"},
      {"empty", "", 0600, false, "", "holds no PIN"},
      {"empty first line", "\n1234\n", 0600, false, "", "holds no PIN"},
      {"a NUL",
       std::string("12\0"
                   "34\n",
                   5),
       0600, false, "", "holds a NUL byte"},
      {"256 bytes", std::string(256, '7') + "\n", 0600, true, std::string(256, '7'), ""},
      {"257 bytes", std::string(257, '7') + "\n", 0600, false, "", "longer than 256 bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    test::WriteFile(path, c.content);
    // Set after writing, as the 0400 file could not be opened for writing later, and by chmod,
    // which the umask does not alter.
    chmod(path.c_str(), c.mode);
    qkg::token::PinSource source;
    source.kind = qkg::token::PinSource::kFile;
    source.file = path;
    qkg::token::Secret pin;
    std::string error;
    EXPECT_EQ(qkg::token::ReadPin(source, "", &pin, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(pin.bytes(), c.pin);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      // A refusal must also leave nothing of the rejected PIN behind.
      EXPECT_TRUE(pin.bytes().empty());
    }
  }
  // A file the runner cannot read (root reads any file: its mode is owner-only).
  if (geteuid() != 0) {
    const std::string closed = dir / "closed";
    test::WriteFile(closed, "1234\n");
    chmod(closed.c_str(), 0);
    qkg::token::PinSource source;
    source.kind = qkg::token::PinSource::kFile;
    source.file = closed;
    qkg::token::Secret pin;
    std::string error;
    EXPECT_FALSE(qkg::token::ReadPin(source, "", &pin, &error));
    EXPECT_NE(error.find("cannot be opened: Permission denied"), std::string::npos) << error;
  }
  // A link is not followed, a folder is no file.
  ASSERT_EQ(symlink((dir / "owner-only").c_str(), (dir / "link").c_str()), 0);
  // The link leads to the file of the first row, which was accepted by its own name, so only its
  // being a link can refuse it. The folder can be opened and fails the regular file check instead.
  for (const std::string &path : {dir / "link", dir.path()}) {
    qkg::token::PinSource source;
    source.kind = qkg::token::PinSource::kFile;
    source.file = path;
    qkg::token::Secret pin;
    std::string error;
    EXPECT_FALSE(qkg::token::ReadPin(source, "", &pin, &error)) << path;
  }
}

TEST(PinSource, ADescriptorIsReadAndNoTerminalIsRefused) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "9876\n", 5), 5);
  close(fds[1]);
  qkg::token::PinSource source;
  source.kind = qkg::token::PinSource::kDescriptor;
  source.fd = fds[0];
  qkg::token::Secret pin;
  std::string error;
  EXPECT_TRUE(qkg::token::ReadPin(source, "", &pin, &error)) << error;
  EXPECT_EQ(pin.bytes(), "9876");
  // ReadPin left the descriptor open, so the test closes it. The same number then names nothing,
  // and the second call must say so.
  close(fds[0]);
  EXPECT_FALSE(qkg::token::ReadPin(source, "", &pin, &error));
  EXPECT_NE(error.find("is not open"), std::string::npos) << error;
}

}  // namespace
