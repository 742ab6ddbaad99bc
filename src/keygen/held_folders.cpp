// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "held_folders.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_kind.h"
#include "path_bytes.h"
#include "secure_file.h"

namespace {

// Folders the program makes are never group- or world-writable, whatever the
// umask: each level is made with 0755, which the umask can only narrow.
constexpr mode_t kFolderMode = 0755;

// Held until the process ends; the lock of the run is on these descriptors.
struct Registry {
  std::vector<HeldFolderRecord> folders;
  std::map<std::string, size_t> byName;  // normalised name -> folders index
};

Registry &Held() {
  static Registry held;
  return held;
}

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

// Holds fd, a descriptor of the folder reached by name, and returns the one
// descriptor the run keeps for that folder: fd, or that of the same folder
// had before under another name (fd is closed then). -1 (errno) when fd
// cannot be looked at.
int Hold(const std::string &name, int fd, bool noFollow) {
  Registry &held = Held();
  const std::string key = Key(name);
  const auto named = held.byName.find(key);
  if (named != held.byName.end()) {
    // Never two descriptors for one name: the first stays.
    const int kept = held.folders[named->second].fd;
    if (fd != kept) close(fd);
    return kept;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  for (size_t i = 0; i < held.folders.size(); ++i) {
    HeldFolderRecord &folder = held.folders[i];
    if (folder.device != st.st_dev || folder.inode != st.st_ino) continue;
    // A second name of a folder held already: one descriptor, so that one
    // lock covers both and every check of either sees the same folder.
    if (fd != folder.fd) close(fd);
    folder.names.push_back({name, noFollow});
    held.byName.emplace(key, i);
    return folder.fd;
  }
  HeldFolderRecord folder;
  folder.fd = fd;
  folder.device = st.st_dev;
  folder.inode = st.st_ino;
  folder.names.push_back({name, noFollow});
  held.folders.push_back(folder);
  held.byName.emplace(key, held.folders.size() - 1);
  return fd;
}

QString OwnerOf(uid_t uid) {
  const struct passwd *pw = getpwuid(uid);
  const QString number = QString::number(uid);
  return pw != nullptr ? QString::fromLocal8Bit(pw->pw_name) + " (" + number + ")" : number;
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
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const QString what = QString(FileKindWord(st.st_mode)) + " of " + OwnerOf(st.st_uid) + ", mode " + mode;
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
      const QString to = PathFromBytes(QByteArray(target, static_cast<int>(n)));
      return "Error: the folder " + path + " can not be made: its name is a symbolic link to " + to +
             ", which leads to no folder.\n";
    }
  }
  return "Error: the folder " + path + " can not be made: its name is taken by " + what + ".\n";
}

}  // namespace

EntrySeen SeeEntry(const QString &path) {
  EntrySeen seen;
  const std::string text = WithoutTrailingSlashes(PathBytes(path).toStdString());
  seen.there = !text.empty() && lstat(text.c_str(), &seen.st) == 0;
  return seen;
}

int HeldFolder(const std::string &folder) {
  const Registry &held = Held();
  const auto it = held.byName.find(Key(folder));
  return it != held.byName.end() ? held.folders[it->second].fd : -1;
}

int HoldExistingFolder(const std::string &folder) {
  const int had = HeldFolder(folder);
  if (had >= 0) return had;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  return Hold(folder, fd, false);
}

const std::vector<HeldFolderRecord> &HeldFolders() { return Held().folders; }

std::string MovedName(int fd) {
  for (const HeldFolderRecord &folder : Held().folders) {
    if (folder.fd != fd) continue;
    for (const HeldFolderRecord::Name &name : folder.names) {
      const int again = open(name.spelling.c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC | (name.noFollow ? O_NOFOLLOW : 0));
      struct stat st;
      const bool same = again >= 0 && fstat(again, &st) == 0 && st.st_dev == folder.device &&
                        st.st_ino == folder.inode;
      if (again >= 0) close(again);
      if (!same) return name.spelling;
    }
  }
  return std::string();
}

FolderMade MakeHeldFolder(const QString &path, const EntrySeen &before) {
  FolderMade result;
  const std::string text = WithoutTrailingSlashes(PathBytes(path).toStdString());
  const size_t slash = text.rfind('/');
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty()) return result;
  if (HeldFolder(text) >= 0) {
    // Held since the run first looked at it: had, never made again, so that
    // a folder moved away meanwhile is found out before anything is placed.
    result.kind = FolderMade::kMade;
    return result;
  }
  const std::string parent = qkg::FolderOf(text.c_str());
  int parentFd = HeldFolder(parent);
  int openedParent = -1;
  if (parentFd < 0) {
    // A folder that was there before the run.
    openedParent = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (openedParent < 0) return result;
    parentFd = openedParent;
  }
  if (name == "." || name == "..") {
    // Nothing to make: the folder itself or the one above it, reached from
    // the parent just had.
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (openedParent >= 0) close(openedParent);
    if (fd < 0 || Hold(text, fd, false) < 0) return result;
    result.kind = FolderMade::kMade;
    return result;
  }
  const bool made = mkdirat(parentFd, name.c_str(), kFolderMode) == 0;
  const int madeError = errno;
  struct stat st;
  int fd = -1;
  if (made || madeError == EEXIST) {
    fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool seen = fd >= 0 ? fstat(fd, &st) == 0
                              : fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (seen &&
        !(fd >= 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
          (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)) {
      // Made by someone else while the run waited, swapped since it was
      // made, or there all along as something that is no folder: not the
      // run's folder.
      result.kind = FolderMade::kForeign;
      result.refusal = Refusal(path, parentFd, name, st, made ? EntrySeen() : before);
      if (fd >= 0) close(fd);
      fd = -1;
    } else if (!seen && fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
  if (openedParent >= 0) close(openedParent);
  if (fd < 0 || Hold(text, fd, true) < 0) return result;
  result.kind = FolderMade::kMade;
  return result;
}
