// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Who may change a file or a folder besides the users trusted with a set:
// the one rule both programs use, so that a folder the generator warns about
// is the folder the checker refuses. Read from the mode bits and, where the
// file system keeps them, from the POSIX ACL (each entry with the ACL mask
// applied, as the kernel applies it). Reads the file system, changes
// nothing, prints nothing.
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace qkg {

/// One entry of an extended ACL other than the owner's, with the mask
/// applied: what it lets its user or group (or everyone else) do.
struct AclGrant {
  enum class Kind { kUser, kOwningGroup, kGroup, kOthers };
  Kind kind = Kind::kOthers;
  unsigned id = 0;     ///< the uid (kUser) or gid (kGroup); kOwningGroup: 0, the group is st_gid
  bool read = false;   ///< in effect, after the mask
  bool write = false;  ///< in effect, after the mask
};

struct AclRead {
  bool ok = false;
  bool extended = false;         ///< named users or groups, or a mask: more than the mode says
  std::vector<AclGrant> grants;  ///< every entry but the owner's, when extended
  std::string error;             ///< when not ok: "cannot read its ACL: REASON"
};

/// The access ACL of what fd refers to (a descriptor opened for reading or
/// with O_PATH). A file system that keeps no ACLs reads as ok and not
/// extended: the mode is all there is.
AclRead ReadAcl(int fd);

/// Someone other than the trusted users who may write a file or folder.
struct OtherWriter {
  enum class Kind { kOwner, kUser, kGroup, kOthers };
  Kind kind = Kind::kOthers;
  unsigned id = 0;     ///< uid (kOwner, kUser) or gid (kGroup); 0 for kOthers
  bool byAcl = false;  ///< granted by an ACL entry, not by the mode bits
  std::string text;    ///< "user bob", "group staff", "others" ("user 1234" when nameless)
};

struct WriteAccess {
  bool ok = false;
  std::vector<OtherWriter> writers;  ///< empty when only trusted users may write
  std::string error;                 ///< when not ok: why the ACL could not be read
};

/// Who, besides the users in trusted, may write what fd refers to (st: its
/// fstat). The owner, when not trusted (an owner can always change the mode).
/// Others, by the mode's other bits or the ACL's other entry. A group (the
/// owning group, by the mode's group bits or the ACL's group entry; or a group
/// named in the ACL) unless every member of it is trusted: a group that holds
/// only the owner, as Debian's user private groups do, is no other writer. A
/// user named in the ACL who is not trusted. ACL entries count as the mask
/// leaves them: a grant the mask removes is none. A folder with its sticky
/// bit set lets no one but its owner and root rename or remove what is in
/// it, so only its owner counts there. Reads only fd and the user and group
/// databases; never fails on a file system without ACLs.
WriteAccess OtherWriters(int fd, const struct stat &st, const std::vector<uid_t> &trusted);

/// The same for what path names (a symbolic link followed). Not ok when
/// path cannot be opened (O_PATH) or examined; error says why.
WriteAccess OtherWritersAt(const char *path, const std::vector<uid_t> &trusted);

/// "user bob", "user bob and others", "user bob, group staff and others".
std::string WritersText(const std::vector<OtherWriter> &writers);

/// True when group gid has at least one member (listed, or as a primary
/// group) and each of them is in trusted.
bool GroupOnlyOf(gid_t gid, const std::vector<uid_t> &trusted);

/// "user bob" / "group staff", or "user 1234" when the system knows no name.
std::string UserText(uid_t uid);
std::string GroupText(gid_t gid);

}  // namespace qkg
