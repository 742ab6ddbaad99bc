// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "folder_trust.h"

#include <fcntl.h>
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
#include "unique_fd.h"
#include "write_access.h"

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

// What is wrong with one folder on the way, or empty: the key set's rule of
// who may write it, worded for the checker.
std::string FolderProblemText(const std::string &folder, const TrustedOwners &trusted) {
  const UniqueFd fd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return {};  // gone or no folder: the file checks say what is missing
  struct stat st;
  const bool examined = fstat(fd.get(), &st) == 0;
  const WriteAccess access = examined ? OtherWriters(fd.get(), st, trusted.uids) : WriteAccess();
  if (!examined) return {};
  if (!trusted.Trusts(st.st_uid))
    return "is a folder owned by " + OwnerText(st.st_uid) +
           ", who can replace the set's files in it; give --owner to trust that user";
  if (!access.ok) return access.error + "; who may write it is not known";
  if (access.writers.empty()) return {};
  const bool byAcl =
      std::any_of(access.writers.begin(), access.writers.end(), [](const OtherWriter &w) { return w.byAcl; });
  if (byAcl)
    return "is a folder that " + WritersText(access.writers) + " may write (its ACL grants it; mode " +
           Mode(st.st_mode) + "): they can replace the set's files in it";
  for (const OtherWriter &w : access.writers)
    if (w.kind == OtherWriter::Kind::kOthers)
      return "is a folder writable by others (mode " + Mode(st.st_mode) +
             "): any user can replace the set's files in it";
  return "is a folder writable by its group (mode " + Mode(st.st_mode) +
         "), which holds other users than its owner: they can replace the set's files in it";
}

}  // namespace

bool TrustedOwners::Trusts(uid_t uid) const { return std::find(uids.begin(), uids.end(), uid) != uids.end(); }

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

std::vector<FolderProblem> FolderChainProblems(const QString &path, const TrustedOwners &trusted) {
  const std::string given = PathBytes(path).toStdString();
  const std::vector<std::string> givenParts = PathComponents(given);
  std::deque<std::string> rest(givenParts.begin(), givenParts.end());
  std::string current = !given.empty() && given[0] == '/' ? "/" : WorkingFolderBytes();
  std::vector<FolderProblem> problems;
  if (current.empty()) {
    problems.push_back({PathFromBytes("."), "cannot be resolved: " + std::string(strerror(errno))});
    return problems;
  }
  // The walk resolves every part but the last: the file itself is the
  // file check's (it is never followed there).
  // Only the folders the resolved path passes through count, and the folder
  // of each link met: a folder left again by ".." decides nothing, since
  // its ".." is not its writers' to redirect.
  std::set<std::string> folders;
  int links = 0;
  while (rest.size() > 1) {
    const std::string part = rest.front();
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      current = Parent(current);
      continue;
    }
    const std::string next = Child(current, part);
    struct stat st;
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
      if (n < 0 || static_cast<size_t>(n) >= target.size()) break;
      target.resize(static_cast<size_t>(n));
      const std::vector<std::string> parts = PathComponents(target);
      rest.insert(rest.begin(), parts.begin(), parts.end());
      if (!target.empty() && target[0] == '/') current = "/";
      continue;
    }
    current = next;
  }
  AddWithParents(current, &folders);
  for (const std::string &folder : folders) {
    const QString name = PathFromBytes(QByteArray::fromStdString(folder));
    const std::string problem = FolderProblemText(folder, trusted);
    if (!problem.empty()) problems.push_back({name, problem});
  }
  return problems;
}

}  // namespace qkg::keycheck
