// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_kind.h"
#include "path_bytes.h"
#include "unique_fd.h"
#include "write_access.h"

namespace qkg::keycheck {

namespace {

// Reads small key and hash files into a SetFile and words what is wrong with their permissions.
// ReadSetFile looks at the entry with lstat, opens it, confirms through the descriptor that it is
// the same file, then takes ACL, mode, owner and content from that descriptor. AccessProblem later
// judges the result without touching the disk, falling back to ModeProblem when no ACL goes beyond
// the mode. Failures are carried in state and problem, not thrown.
SetFile Failed(SetFile::State state, std::string problem) {
  SetFile file;
  file.state = state;
  file.problem = std::move(problem);
  return file;
}

}  // namespace

// The order matters: lstat first, so that a FIFO or device is turned away before any open, then
// open and fstat, so that later facts belong to the opened file and not to whatever the path names
// by then.
SetFile ReadSetFile(const QString &path) {
  const QByteArray name = PathBytes(path);
  struct stat link;
  if (lstat(name.constData(), &link) != 0) {
    if (errno == ENOENT) return Failed(SetFile::State::kMissing, "is missing");
    return Failed(SetFile::State::kUnreadable, std::string("cannot be examined: ") + strerror(errno));
  }
  // Such an entry is not opened, so mode and owner come from lstat, and size and the ACL fields
  // keep their defaults.
  if (!S_ISREG(link.st_mode)) {
    SetFile file = Failed(SetFile::State::kNotRegular,
                          std::string("is ") + FileKindShortWord(link.st_mode) + ", not a regular file");
    file.mode = link.st_mode & 07777;
    file.ownerKnown = true;
    file.uid = link.st_uid;
    return file;
  }
  // O_NOFOLLOW and O_NONBLOCK keep a link or a FIFO swapped in since lstat
  // from being followed or from blocking; fstat then says what was opened.
  const UniqueFd fd(open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0)
    return Failed(SetFile::State::kUnreadable, std::string("cannot be opened: ") + strerror(errno));
  struct stat opened;
  if (fstat(fd.get(), &opened) != 0)
    return Failed(SetFile::State::kUnreadable, std::string("cannot be examined: ") + strerror(errno));
  // Another regular file renamed onto the path after lstat passes the type test but has a
  // different inode; device and inode together identify the file.
  if (!S_ISREG(opened.st_mode) || opened.st_dev != link.st_dev || opened.st_ino != link.st_ino)
    return Failed(SetFile::State::kUnreadable, "was replaced while it was being read");
  SetFile file;
  // A failed ACL read does not stop the reading: the reason is kept in aclError, and AccessProblem
  // reports it.
  const AclRead acl = ReadAcl(fd.get());
  file.aclExtended = acl.extended;
  file.aclError = acl.ok ? std::string() : acl.error;
  for (const AclGrant &g : acl.grants) {
    // An ACL entry naming the owner gives nobody else access; the system applies the owner's own
    // entry to that user first.
    if (g.kind == AclGrant::Kind::kUser && g.id == opened.st_uid) continue;
    // The owning group's name is looked up from the file's gid, not from the grant's id.
    const std::string who = g.kind == AclGrant::Kind::kUser ? UserText(g.id)
                            : g.kind == AclGrant::Kind::kOthers
                                ? std::string("others")
                                : GroupText(g.kind == AclGrant::Kind::kOwningGroup ? opened.st_gid : g.id);
    if (g.read) file.aclReaders.push_back(who);
    if (g.write) file.aclWriters.push_back(who);
  }
  file.mode = opened.st_mode & 07777;
  file.size = opened.st_size;
  file.ownerKnown = true;
  file.uid = opened.st_uid;
  // Mode, owner and ACL are already filled in, so a file that is too large can still be judged on
  // access.
  if (opened.st_size > static_cast<off_t>(kMaxSetFileSize)) {
    file.state = SetFile::State::kTooLarge;
    file.problem = "is " + std::to_string(opened.st_size) + " bytes, far too large for a key or hash file";
    return file;
  }
  // One byte more than the limit: a file of exactly 65536 bytes fits, while one that grew past it
  // fills all 65537 and is caught after the loop.
  std::string bytes(kMaxSetFileSize + 1, '\0');
  size_t used = 0;
  // read may return less than asked for, so the loop runs until end of file or a full buffer and
  // does not rely on st_size.
  while (used < bytes.size()) {
    const ssize_t n = read(fd.get(), &bytes[used], bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    // This returns a fresh SetFile: the mode, owner and ACL gathered above are dropped, and
    // ownerKnown is false again.
    if (n < 0) return Failed(SetFile::State::kUnreadable, std::string("cannot be read: ") + strerror(errno));
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > kMaxSetFileSize) {
    file.state = SetFile::State::kTooLarge;
    file.problem = "grew while it was being read, beyond any key or hash file";
    return file;
  }
  bytes.resize(used);
  file.bytes = std::move(bytes);
  // The count of bytes read replaces st_size, so size and bytes agree even if the file changed
  // within the limit.
  file.size = static_cast<off_t>(used);
  file.state = SetFile::State::kRead;
  return file;
}

// True for a dangling link too, since lstat examines the link itself. Any lstat failure gives
// false, not just a missing entry.
bool EntryExists(const QString &path) {
  struct stat st;
  return lstat(PathBytes(path).constData(), &st) == 0;
}

EntryFacts ExamineEntry(const QString &path) {
  EntryFacts facts;
  struct stat st;
  if (lstat(PathBytes(path).constData(), &st) != 0) return facts;
  facts.exists = true;
  facts.type = st.st_mode & S_IFMT;
  facts.uid = st.st_uid;
  return facts;
}

// The owner's bits are not considered, and reading counts only for a secret. Mode 0640 is a
// problem for a secret, as 0640 & 0044 is 0040, but not for a public file, as 0640 & 0022 is 0.
std::string ModeProblem(mode_t mode, bool secret) {
  const bool readable = secret && (mode & (S_IRGRP | S_IROTH)) != 0;
  const bool writable = (mode & (S_IWGRP | S_IWOTH)) != 0;
  if (!readable && !writable) return {};
  std::string what = readable && writable ? "is readable and writable"
                     : readable           ? "is readable"
                                          : "is writable";
  what += " by group or others (mode " + ModeText(mode) + ")";
  if (readable) what += "; a private key must be owner-only";
  return what;
}

namespace {

// Three names become "user bob, group staff and others", two are joined by " and ", and none gives
// an empty text.
std::string Listed(const std::vector<std::string> &names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

}  // namespace

// An unreadable ACL is reported before anything else, since the mode alone cannot then tell who
// has access. With an extended ACL the mode's group bits show the mask, not the group's rights, so
// the names collected by ReadSetFile decide instead.
std::string AccessProblem(const SetFile &file, bool secret) {
  if (!file.aclError.empty()) return file.aclError + "; who may read or write it is not known";
  if (!file.aclExtended) return ModeProblem(file.mode, secret);
  const bool readable = secret && !file.aclReaders.empty();
  const bool writable = !file.aclWriters.empty();
  if (!readable && !writable) return {};
  std::string what = "is ";
  if (readable) what += "readable by " + Listed(file.aclReaders);
  if (readable && writable) what += " and ";
  if (writable) what += "writable by " + Listed(file.aclWriters);
  what += " (its ACL; mode " + ModeText(file.mode) + ")";
  if (readable) what += "; a private key must be owner-only";
  return what;
}

int OpenForReading(const char *path) {
  UniqueFd fd(open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return -1;
  // The flags are read first so that only O_NONBLOCK is cleared and the other status flags stay as
  // they were.
  const int flags = fcntl(fd.get(), F_GETFL);
  // A failure closes it, errno kept.
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  // Ownership passes to the caller, who must close the descriptor.
  return fd.release();
}

}  // namespace qkg::keycheck
