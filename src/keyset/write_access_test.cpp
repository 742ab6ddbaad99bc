// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "write_access.h"

#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// nogroup: a group that holds users this test does not trust (sync, _apt).
constexpr gid_t kNogroup = 65534;

// A user the test does not trust, with a name: nobody, or _apt when the
// test runs as nobody.
uid_t Stranger() { return geteuid() == 65534 ? 42 : 65534; }

// An ACL's text with a stranger's uid for U.
std::string With(const char *text) {
  std::string s = text;
  for (size_t at = s.find('U'); at != std::string::npos; at = s.find('U'))
    s.replace(at, 1, std::to_string(Stranger()));
  return s;
}

// Sets the access ACL of path from its text form (as setfacl takes it), through
// the library's writer.
bool SetAcl(const std::string &path, const std::string &text) {
  acl_t acl = acl_from_text(With(text.c_str()).c_str());
  if (acl == nullptr) return false;
  const bool set = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
  acl_free(acl);
  return set;
}

std::vector<uid_t> Me() { return {geteuid(), 0}; }

std::string Writers(const std::string &path, const std::vector<uid_t> &trusted = Me()) {
  const qkg::WriteAccess access = qkg::OtherWritersAt(path.c_str(), trusted);
  if (!access.ok) return "error: " + access.error;
  std::string text;
  for (const qkg::OtherWriter &w : access.writers) text += w.text + (w.byAcl ? " (acl)" : "") + ";";
  return text;
}

TEST(WriteAccess, WhoMayWriteByModeAndByAcl) {
  test::TempDir dir;
  const std::string nobody = qkg::UserText(Stranger()), nogroup = qkg::GroupText(kNogroup);
  const struct {
    const char *name;
    mode_t mode;
    const char *acl;  // null: none beyond the mode
    std::string writers;
  } cases[] = {
      {"owner-only", 0700, nullptr, ""},
      {"others by mode", 0707, nullptr, "others;"},
      {"sticky, others by mode", 01707, nullptr, ""},
      {"a named user", 0755, "u::rwx,u:U:rwx,g::r-x,m::rwx,o::r-x", nobody + " (acl);"},
      {"a named user who may only read", 0755, "u::rwx,u:U:r-x,g::r-x,m::rwx,o::r-x", ""},
      {"a named group", 0755, "u::rwx,g::r-x,g:65534:rwx,m::rwx,o::r-x", nogroup + " (acl);"},
      {"a grant the mask removes", 0755, "u::rwx,u:U:rwx,g:65534:rwx,g::r-x,m::r-x,o::r-x", ""},
      {"others by the ACL", 0755, "u::rwx,u:U:r--,g::r-x,m::r-x,o::rwx", "others;"},
      {"a named user and others", 0755, "u::rwx,u:U:rwx,g::r-x,m::rwx,o::rwx", nobody + " (acl);others;"},
      {"sticky, a named user", 01755, "u::rwx,u:U:rwx,g::r-x,m::rwx,o::r-x", ""},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / std::to_string(n++);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    if (c.acl != nullptr) {
      ASSERT_TRUE(SetAcl(folder, c.acl)) << strerror(errno);
      // setfacl keeps the sticky bit; acl_set_file may not.
      ASSERT_EQ(chmod(folder.c_str(), (c.mode & 07000) | (test::Mode(folder) & 0777)), 0);
    }
    EXPECT_EQ(Writers(folder), c.writers);
    // A file: the same rule, no sticky exception.
    const std::string file = folder + ".file";
    test::WriteFile(file, "x");
    ASSERT_EQ(chmod(file.c_str(), c.mode & 0777), 0);
    if (c.acl != nullptr) {
      ASSERT_TRUE(SetAcl(file, c.acl));
    }
    const bool sticky = (c.mode & S_ISVTX) != 0;
    if (!sticky) {
      EXPECT_EQ(Writers(file), c.writers);
    }
  }
}

TEST(WriteAccess, AGroupCountsUnlessAllItsMembersAreTrusted) {
  test::TempDir dir;
  const std::string folder = dir / "g";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // Every member of the folder's own group trusted: no other writer.
  std::vector<uid_t> all = Me();
  EXPECT_FALSE(qkg::GroupOnlyOf(static_cast<gid_t>(4242424), all));  // no such group
  if (geteuid() == 0) {
    // root's group holds root alone on a Debian system.
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
    EXPECT_EQ(Writers(folder), "");
    ASSERT_EQ(chown(folder.c_str(), 0, kNogroup), 0);
    EXPECT_EQ(Writers(folder), qkg::GroupText(kNogroup) + ";");
  }
  // The group entry of an ACL follows the same rule.
  ASSERT_TRUE(SetAcl(folder, "u::rwx,g::rwx,u:U:r-x,m::rwx,o::---"));
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(Writers(folder), qkg::GroupOnlyOf(st.st_gid, Me()) ? "" : qkg::GroupText(st.st_gid) + ";");
}

TEST(WriteAccess, AnUntrustedOwnerAndADescriptorWithoutReadAccess) {
  test::TempDir dir;
  const std::string folder = dir / "f";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(Writers(folder, {4242}), qkg::UserText(geteuid()) + ";");
  // An O_PATH descriptor is read through its /proc link.
  ASSERT_TRUE(SetAcl(folder, "u::rwx,u:U:rwx,g::---,m::rwx,o::---"));
  const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  const qkg::WriteAccess access = qkg::OtherWriters(fd, st, Me());
  close(fd);
  ASSERT_TRUE(access.ok) << access.error;
  ASSERT_EQ(access.writers.size(), 1u);
  EXPECT_EQ(access.writers[0].kind, qkg::OtherWriter::Kind::kUser);
  EXPECT_EQ(access.writers[0].id, Stranger());
  EXPECT_EQ(qkg::WritersText(access.writers), qkg::UserText(Stranger()));
  EXPECT_EQ(Writers(dir / "absent"), "error: cannot be opened: No such file or directory");
}

}  // namespace
