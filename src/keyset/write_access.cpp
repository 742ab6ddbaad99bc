// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "write_access.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "unique_fd.h"
#include "user_names.h"

namespace qkg {

namespace {

// Finds who besides a given list of users can write to a file or folder, from its owner, mode bits
// and POSIX ACL. OtherWritersAt opens a path and hands the descriptor to OtherWriters, which takes
// the ACL from ReadAcl and asks GroupOnlyOf whether a group has members outside the list. Add
// collects the findings without repeats, and WritersText turns them into a phrase. AclOwner frees
// the ACL on each way out of ReadAcl.
class AclOwner {
 public:
  explicit AclOwner(acl_t acl) : acl_(acl) {}
  ~AclOwner() {
    if (acl_ != nullptr) acl_free(acl_);
  }
  // A copy would free the same ACL a second time.
  AclOwner(const AclOwner &) = delete;
  AclOwner &operator=(const AclOwner &) = delete;
  acl_t get() const { return acl_; }

 private:
  acl_t acl_;
};

bool Trusted(const std::vector<uid_t> &trusted, uid_t uid) {
  return std::find(trusted.begin(), trusted.end(), uid) != trusted.end();
}

// These errors mean that the file system or kernel has no ACLs, so the mode bits say everything;
// ReadAcl treats that as success.
bool NoAclSupport(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

// A descriptor opened with O_PATH takes no xattr calls: its /proc link does.
acl_t AclOf(int fd) {
  acl_t acl = acl_get_fd(fd);
  // OtherWritersAt opens with O_PATH, so its descriptors come this way. The /proc link leads to
  // the very file that is open, whatever its path names by now.
  if (acl == nullptr && errno == EBADF) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    acl = acl_get_file(link.c_str(), ACL_TYPE_ACCESS);
  }
  return acl;
}

std::string Name(bool user, unsigned id) {
  const std::string name = user ? UserName(id) : GroupName(id);
  return name.empty() ? std::to_string(id) : name;
}

// Known has to be checked before the result is used: 0 is returned for an unknown name, and it is
// also root's id.
uid_t UidOfName(const char *name, bool *known) {
  std::vector<char> buffer(16384);
  passwd entry, *found = nullptr;
  *known = getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
  return *known ? found->pw_uid : 0;
}

void Add(std::vector<OtherWriter> *writers, OtherWriter::Kind kind, unsigned id, bool byAcl) {
  // A repeat is the same kind with the same id; the entry added first stays, with its byAcl.
  for (const OtherWriter &w : *writers)
    if (w.kind == kind && w.id == id) return;
  OtherWriter w;
  w.kind = kind;
  w.id = id;
  w.byAcl = byAcl;
  w.text = kind == OtherWriter::Kind::kOthers  ? "others"
           : kind == OtherWriter::Kind::kGroup ? GroupText(id)
                                               : UserText(id);
  writers->push_back(std::move(w));
}

}  // namespace

std::string UserText(uid_t uid) { return "user " + Name(true, uid); }
std::string GroupText(gid_t gid) { return "group " + Name(false, gid); }

AclRead ReadAcl(int fd) {
  AclRead result;
  const AclOwner acl(AclOf(fd));
  if (acl.get() == nullptr) {
    if (NoAclSupport(errno)) {
      result.ok = true;
      return result;
    }
    result.error = std::string("cannot read its ACL: ") + strerror(errno);
    return result;
  }
  // An ACL without a mask entry bounds nothing, so the mask starts out granting both.
  bool haveMask = false, maskRead = true, maskWrite = true;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
    const int got = acl_get_entry(acl.get(), which, &entry);
    if (got < 0) {
      result.error = std::string("cannot read its ACL: ") + strerror(errno);
      return result;
    }
    if (got == 0) break;
    acl_tag_t tag;
    acl_permset_t permissions;
    if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &permissions) != 0) {
      result.error = std::string("cannot read its ACL: ") + strerror(errno);
      return result;
    }
    const bool read = acl_get_perm(permissions, ACL_READ) == 1;
    const bool write = acl_get_perm(permissions, ACL_WRITE) == 1;
    AclGrant grant;
    grant.read = read;
    grant.write = write;
    switch (tag) {
      // The owner is left out of the grants because OtherWriters judges it by st_uid.
      case ACL_USER_OBJ:
        continue;
      case ACL_MASK:
        haveMask = true;
        maskRead = read;
        maskWrite = write;
        continue;
      case ACL_OTHER:
        grant.kind = AclGrant::Kind::kOthers;
        break;
      case ACL_GROUP_OBJ:
        grant.kind = AclGrant::Kind::kOwningGroup;
        break;
      case ACL_USER:
      case ACL_GROUP: {
        // The qualifier is a copy allocated by libacl, so it is freed once the id has been taken
        // out.
        void *qualifier = acl_get_qualifier(entry);
        if (qualifier == nullptr) {
          result.error = std::string("cannot read its ACL: ") + strerror(errno);
          return result;
        }
        grant.id = tag == ACL_USER ? *static_cast<uid_t *>(qualifier) : *static_cast<gid_t *>(qualifier);
        acl_free(qualifier);
        grant.kind = tag == ACL_USER ? AclGrant::Kind::kUser : AclGrant::Kind::kGroup;
        // A named user or group is something the mode bits cannot express.
        result.extended = true;
        break;
      }
      default:
        continue;
    }
    result.grants.push_back(grant);
  }
  result.extended = result.extended || haveMask;
  // The mask bounds every entry but the owner's and the others'.
  for (AclGrant &g : result.grants) {
    if (g.kind == AclGrant::Kind::kOthers) continue;
    g.read = g.read && maskRead;
    g.write = g.write && maskWrite;
  }
  // An ACL without named entries or a mask only repeats the mode bits, so the grants are dropped
  // and the caller uses the mode.
  if (!result.extended) result.grants.clear();
  result.ok = true;
  return result;
}

// Answers true only when membership could be established: an unknown group, or a listed member
// whose name has no user entry, gives false.
bool GroupOnlyOf(gid_t gid, const std::vector<uid_t> &trusted) {
  std::vector<char> buffer(65536);
  group entry, *found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  int members = 0;
  for (char **m = found->gr_mem; m != nullptr && *m != nullptr; ++m) {
    bool known = false;
    const uid_t uid = UidOfName(*m, &known);
    if (!known || !Trusted(trusted, uid)) return false;
    ++members;
  }
  // Primary memberships count as much as listed ones.
  setpwent();
  bool others = false;
  // A group's member list usually omits users who have it as their primary group, so the whole
  // user database is walked. getpwent keeps its position in process-wide state, so no other walk
  // may run at the same time.
  for (passwd *p = getpwent(); p != nullptr; p = getpwent()) {
    if (p->pw_gid != gid) continue;
    if (!Trusted(trusted, p->pw_uid)) others = true;
    ++members;
  }
  endpwent();
  // The count only tells some members from none, so a user both listed and primary may count
  // twice. A group with no members found gives false.
  return !others && members > 0;
}

WriteAccess OtherWriters(int fd, const struct stat &st, const std::vector<uid_t> &trusted) {
  WriteAccess access;
  // Counted whatever the mode bits say, since an owner can change the mode and grant itself write
  // access.
  if (!Trusted(trusted, st.st_uid)) Add(&access.writers, OtherWriter::Kind::kOwner, st.st_uid, false);
  // In a sticky folder only its owner (and root) may rename or remove
  // another user's entries.
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    access.ok = true;
    return access;
  }
  const AclRead acl = ReadAcl(fd);
  if (!acl.ok) {
    access.error = acl.error;
    return access;
  }
  // The mode's group bits can be used only here: with an extended ACL they show the mask, not the
  // owning group's own rights.
  if (!acl.extended) {
    if ((st.st_mode & S_IWGRP) != 0 && !GroupOnlyOf(st.st_gid, trusted))
      Add(&access.writers, OtherWriter::Kind::kGroup, st.st_gid, false);
    if ((st.st_mode & S_IWOTH) != 0) Add(&access.writers, OtherWriter::Kind::kOthers, 0, false);
    access.ok = true;
    return access;
  }
  for (const AclGrant &g : acl.grants) {
    // The mask is already applied, so a write entry that the mask cancels is passed over here.
    if (!g.write) continue;
    switch (g.kind) {
      case AclGrant::Kind::kUser:
        if (!Trusted(trusted, g.id)) Add(&access.writers, OtherWriter::Kind::kUser, g.id, true);
        break;
      case AclGrant::Kind::kOwningGroup:
        if (!GroupOnlyOf(st.st_gid, trusted))
          Add(&access.writers, OtherWriter::Kind::kGroup, st.st_gid, false);
        break;
      case AclGrant::Kind::kGroup:
        if (!GroupOnlyOf(g.id, trusted)) Add(&access.writers, OtherWriter::Kind::kGroup, g.id, true);
        break;
      case AclGrant::Kind::kOthers:
        Add(&access.writers, OtherWriter::Kind::kOthers, 0, false);
        break;
    }
  }
  access.ok = true;
  return access;
}

WriteAccess OtherWritersAt(const char *path, const std::vector<uid_t> &trusted) {
  // O_PATH needs no read permission on the file and does not open a FIFO or device for input or
  // output. A symbolic link is followed, so its target is what gets judged.
  const UniqueFd fd(open(path, O_PATH | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0) {
    WriteAccess failed;
    // A valid descriptor here means that fstat was the call that failed.
    failed.error = std::string(fd.valid() ? "cannot be examined: " : "cannot be opened: ") + strerror(errno);
    return failed;
  }
  return OtherWriters(fd.get(), st, trusted);
}

std::string WritersText(const std::vector<OtherWriter> &writers) {
  std::string text;
  for (size_t i = 0; i < writers.size(); ++i) {
    // The last name is joined with "and", the earlier ones with commas: "user a, group b and
    // others".
    if (i > 0) text += i + 1 == writers.size() ? " and " : ", ";
    text += writers[i].text;
  }
  return text;
}

}  // namespace qkg
