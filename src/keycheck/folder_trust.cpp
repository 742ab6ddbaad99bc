// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "folder_trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>

#include "file.h"
#include "path_bytes.h"

namespace qkg::keycheck {

namespace {

// Symbolic links followed on one path before it is given up as a loop, as
// the kernel's own limit.
constexpr int kMaxLinks = 40;

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "/" gives itself, so ".." at the
// root stays at the root.
std::string Parent(const std::string &folder) {
  const size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// Avoids "//name" below the root. The folders are kept in a set of strings, so one folder must
// have one spelling or it would be reported twice.
std::string Child(const std::string &folder, const std::string &name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Adds folder and each folder above it.
void AddWithParents(const std::string &folder, std::set<std::string> *folders) {
  std::string f = folder;
  for (;;) {
    folders->insert(f);
    if (f == "/") return;
    f = Parent(f);
  }
}

std::string Mode(mode_t mode) { return ModeText(mode & 07777); }

}  // namespace

bool TrustedOwners::Trusts(uid_t uid) const {
  return std::find(uids.begin(), uids.end(), uid) != uids.end();
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  // The name points into buffer, which dies with this call; the return type makes a copy of it
  // first.
  return found->pw_name;
}

std::string OwnerText(uid_t uid) {
  const std::string name = UserName(uid);
  const std::string number = "uid " + std::to_string(uid);
  return name.empty() ? number : name + " (" + number + ")";
}

// A name is tried before a number, so a user whose name is all digits wins over the uid of that
// value. On failure *uid is left untouched.
bool LookUpOwner(const QString &user, uid_t *uid) {
  const QByteArray name = PathBytes(user);
  std::vector<char> buffer(16384);
  passwd entry, *found = nullptr;
  if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    *uid = found->pw_uid;
    return true;
  }
  bool ok = false;
  const qulonglong number = user.toULongLong(&ok, 10);
  // The highest value of uid_t is kept out, since system calls use it to mean "no user"; with a
  // 32-bit uid_t the largest number accepted is 4294967294.
  if (!ok || number > static_cast<qulonglong>(static_cast<uid_t>(-1) - 1)) return false;
  *uid = static_cast<uid_t>(number);
  return true;
}

// A failed lookup gives false, so the caller reports the folder instead of passing it. For alice
// (uid 1000) with primary group 1000 and no listed members, the passwd scan counts one member and
// the answer is true; a group that nobody is in counts none and gives false.
bool IsPrivateGroupOf(gid_t gid, uid_t owner) {
  std::vector<char> buffer(65536);
  group entry, *found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  const std::string ownerName = UserName(owner);
  if (ownerName.empty()) return false;
  int members = 0;
  for (char **m = found->gr_mem; m != nullptr && *m != nullptr; ++m) {
    if (ownerName != *m) return false;
    ++members;
  }
  // Primary memberships: nobody but the owner may have the group as theirs.
  setpwent();
  // Users are compared by uid, so a second account name sharing the owner's uid does not count as
  // another user. The scan uses the process-wide passwd position, so no other thread may walk the
  // database meanwhile.
  bool others = false;
  for (passwd *p = getpwent(); p != nullptr; p = getpwent()) {
    if (p->pw_gid != gid) continue;
    if (p->pw_uid != owner) others = true;
    ++members;
  }
  endpwent();
  return !others && members > 0;
}

std::vector<FolderProblem> FolderChainProblems(const QString &path, const TrustedOwners &trusted) {
  const std::string given = PathBytes(path).toStdString();
  const std::vector<std::string> givenParts = PathComponents(given);
  std::deque<std::string> rest(givenParts.begin(), givenParts.end());
  // A relative path starts at the working folder, whose own parents are checked as well.
  std::string current = !given.empty() && given[0] == '/' ? "/" : WorkingFolderBytes();
  std::vector<FolderProblem> problems;
  if (current.empty()) {
    problems.push_back({PathFromBytes("."), "cannot be resolved: " + std::string(strerror(errno))});
    return problems;
  }
  // The walk resolves every part but the last: the file itself is the
  // file check's (it is never followed there).
  std::set<std::string> folders;
  AddWithParents(current, &folders);
  int links = 0;
  while (rest.size() > 1) {
    const std::string part = rest.front();
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // Dropping the last name is right only because the parts walked so far are already resolved;
      // done on the raw text, "link/.." would name the wrong folder.
      current = Parent(current);
      continue;
    }
    const std::string next = Child(current, part);
    struct stat st;
    // The walk stops at a part that cannot be examined, but the folders gathered up to there are
    // still checked below.
    if (lstat(next.c_str(), &st) != 0) break;
    if (S_ISLNK(st.st_mode)) {
      // Whoever may write the link's folder decides where the link points.
      AddWithParents(current, &folders);
      if (++links > kMaxLinks) {
        problems.push_back({PathFromBytes(QByteArray::fromStdString(next)),
                            "leads through more than " + std::to_string(kMaxLinks) + " symbolic links"});
        return problems;
      }
      std::string target(4096, '\0');
      const ssize_t n = readlink(next.c_str(), &target[0], target.size());
      // readlink adds no terminator and cuts a long target without an error, so a result that
      // fills the buffer cannot be taken as whole.
      if (n < 0 || static_cast<size_t>(n) >= target.size()) break;
      target.resize(static_cast<size_t>(n));
      const std::vector<std::string> parts = PathComponents(target);
      // The target's parts go in front of what is left. In /d/links, a link to "../set" followed
      // by k.pem leaves "..", "set", "k.pem", which leads to /d/set; a relative target thus starts
      // from the link's own folder.
      rest.insert(rest.begin(), parts.begin(), parts.end());
      if (!target.empty() && target[0] == '/') current = "/";
      continue;
    }
    current = next;
    AddWithParents(current, &folders);
  }
  // The set holds each folder once, however often the walk passed it, and gives the problems in
  // sorted order.
  for (const std::string &folder : folders) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const QString name = PathFromBytes(QByteArray::fromStdString(folder));
    // Ownership comes before the sticky bit, because the owner of a sticky folder can still
    // replace the files in it.
    if (!trusted.Trusts(st.st_uid)) {
      problems.push_back({name, "is a folder owned by " + OwnerText(st.st_uid) +
                                    ", who can replace the set's files in it; give --owner to trust that user"});
      continue;
    }
    // In a sticky folder, users other than its owner and root can remove or rename only their own
    // files, so its write bits are no problem.
    if ((st.st_mode & S_ISVTX) != 0) continue;
    if ((st.st_mode & S_IWOTH) != 0)
      problems.push_back({name, "is a folder writable by others (mode " + Mode(st.st_mode) +
                                    "): any user can replace the set's files in it"});
    else if ((st.st_mode & S_IWGRP) != 0 && !IsPrivateGroupOf(st.st_gid, st.st_uid))
      problems.push_back({name, "is a folder writable by its group (mode " + Mode(st.st_mode) +
                                    "), which holds other users than its owner: they can replace the "
                                    "set's files in it"});
  }
  return problems;
}

}  // namespace qkg::keycheck
