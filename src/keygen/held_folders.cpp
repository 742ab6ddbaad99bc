// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "held_folders.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_kind.h"
#include "path_bytes.h"
#include "secure_file.h"
#include "unique_fd.h"
#include "user_names.h"

namespace qkg {

namespace {

// Folders the program makes are never group- or world-writable, whatever the
// umask: each level is made with 0755, which the umask can only narrow.
constexpr mode_t kFolderMode = 0755;

std::string Key(const std::string &folder) {
  const bool absolute = !folder.empty() && folder[0] == '/';
  std::string key;
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string part = folder.substr(start, end - start);
    if (!part.empty() && part != ".") key += (key.empty() ? "" : "/") + part;
    start = end + 1;
  }
  if (absolute) return "/" + key;
  return key.empty() ? "." : key;
}

QString OwnerOf(uid_t uid) {
  const std::string name = qkg::UserName(uid);
  const QString number = QString::number(uid);
  return name.empty() ? number : QString::fromLocal8Bit(name.c_str()) + " (" + number + ")";
}

std::string WithoutTrailingSlashes(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The refusal of what is at the name of a folder to be made. An entry that
// was there when the run set out to make the folder is said for what it is;
// any other was made meanwhile.
QString Refusal(const QString &path, int parentFd, const std::string &name, const struct stat &st,
                const EntrySeen &before) {
  const QString what = QString(qkg::FileKindWord(st.st_mode)) + " of " + OwnerOf(st.st_uid) + ", mode " +
                       QString::fromStdString(qkg::ModeText(st.st_mode));
  const bool seenBefore = before.there && before.st.st_dev == st.st_dev && before.st.st_ino == st.st_ino &&
                          (before.st.st_mode & S_IFMT) == (st.st_mode & S_IFMT);
  if (!seenBefore)
    return "Error: the folder " + path + " was made meanwhile, and not by this run: " + what + ".\n";
  if (S_ISLNK(st.st_mode)) {
    // QFileInfo follows a link: one that leads to no folder is taken for a
    // missing folder, and only the making finds it.
    char target[4096];
    const ssize_t n = readlinkat(parentFd, name.c_str(), target, sizeof target);
    if (n >= 0) {
      const QString to = qkg::PathFromBytes(QByteArray(target, static_cast<int>(n)));
      return "Error: the folder " + path + " can not be made: its name is a symbolic link to " + to +
             ", which leads to no folder.\n";
    }
  }
  return "Error: the folder " + path + " can not be made: its name is taken by " + what + ".\n";
}

}  // namespace

// Holds fd, a descriptor of the folder reached by name, and returns the one
// descriptor the run keeps for that folder: fd, or that of the same folder
// had before under another name (fd is closed then). -1 (errno) when fd
// cannot be looked at.
int HeldFolders::Hold(const std::string &name, int fd, bool noFollow) {
  qkg::UniqueFd given(fd);
  const std::string key = Key(name);
  const auto named = byName_.find(key);
  if (named != byName_.end()) {
    // Never two descriptors for one name: the first stays.
    const int kept = folders_[named->second].fd;
    if (fd == kept) given.release();
    return kept;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  for (size_t i = 0; i < folders_.size(); ++i) {
    HeldFolderRecord &folder = folders_[i];
    if (folder.device != st.st_dev || folder.inode != st.st_ino) continue;
    // A second name of a folder held already: one descriptor, so that one
    // lock covers both and every check of either sees the same folder.
    if (fd == folder.fd) given.release();
    folder.names.push_back({name, noFollow});
    byName_.emplace(key, i);
    return folder.fd;
  }
  HeldFolderRecord folder;
  folder.fd = given.release();  // held until the process ends
  folder.device = st.st_dev;
  folder.inode = st.st_ino;
  folder.names.push_back({name, noFollow});
  folders_.push_back(folder);
  byName_.emplace(key, folders_.size() - 1);
  return fd;
}

EntrySeen SeeEntry(const QString &path) {
  EntrySeen seen;
  const std::string text = WithoutTrailingSlashes(qkg::PathBytes(path).toStdString());
  seen.there = !text.empty() && lstat(text.c_str(), &seen.st) == 0;
  return seen;
}

int HeldFolders::Find(const std::string &folder) const {
  const auto it = byName_.find(Key(folder));
  return it != byName_.end() ? folders_[it->second].fd : -1;
}

int HeldFolders::HoldExisting(const std::string &folder) {
  const int had = Find(folder);
  if (had >= 0) return had;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  return Hold(folder, fd, false);
}

std::string HeldFolders::MovedName(int fd) const {
  for (const HeldFolderRecord &folder : folders_) {
    if (folder.fd != fd) continue;
    for (const HeldFolderRecord::Name &name : folder.names) {
      const qkg::UniqueFd again(
          open(name.spelling.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (name.noFollow ? O_NOFOLLOW : 0)));
      struct stat st;
      const bool same = again.valid() && fstat(again.get(), &st) == 0 && st.st_dev == folder.device &&
                        st.st_ino == folder.inode;
      if (!same) return name.spelling;
    }
  }
  return std::string();
}

FolderMade HeldFolders::Make(const QString &path, const EntrySeen &before) {
  FolderMade result;
  const std::string text = WithoutTrailingSlashes(qkg::PathBytes(path).toStdString());
  const size_t slash = text.rfind('/');
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty()) return result;
  if (Find(text) >= 0) {
    // Held since the run first looked at it: had, never made again, so that
    // a folder moved away meanwhile is found out before anything is placed.
    result.kind = FolderMade::kMade;
    return result;
  }
  const std::string parent = qkg::FolderOf(text.c_str());
  int parentFd = Find(parent);
  qkg::UniqueFd openedParent;
  if (parentFd < 0) {
    // A folder that was there before the run.
    openedParent = qkg::UniqueFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!openedParent.valid()) return result;
    parentFd = openedParent.get();
  }
  if (name == "." || name == "..") {
    // Nothing to make: the folder itself or the one above it, reached from
    // the parent just had.
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || Hold(text, fd, false) < 0) return result;
    result.kind = FolderMade::kMade;
    return result;
  }
  const bool made = mkdirat(parentFd, name.c_str(), kFolderMode) == 0;
  const int madeError = errno;
  struct stat st;
  qkg::UniqueFd fd;
  if (made || madeError == EEXIST) {
    fd = qkg::UniqueFd(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const bool seen = fd.valid() ? fstat(fd.get(), &st) == 0
                                 : fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (seen && !(fd.valid() && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                  (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)) {
      // Made by someone else while the run waited, swapped since it was
      // made, or there all along as something that is no folder: not the
      // run's folder.
      result.kind = FolderMade::kForeign;
      result.refusal = Refusal(path, parentFd, name, st, made ? EntrySeen() : before);
      fd.Close();
    } else if (!seen) {
      fd.Close();
    }
  }
  openedParent.Close();
  if (!fd.valid() || Hold(text, fd.release(), true) < 0) return result;
  result.kind = FolderMade::kMade;
  return result;
}

}  // namespace qkg
