// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "held_folders.h"

#include <cerrno>
#include <map>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_kind.h"
#include "secure_file.h"

namespace {

// Folders the program makes are never group- or world-writable, whatever the
// umask: each level is made with 0755, which the umask can only narrow.
constexpr mode_t kFolderMode = 0755;

// Held until the process ends; the lock of the run is on these descriptors.
std::map<std::string, int> &Held() {
  static std::map<std::string, int> held;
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

QString OwnerOf(uid_t uid) {
  const struct passwd *pw = getpwuid(uid);
  const QString number = QString::number(uid);
  return pw != nullptr ? QString::fromLocal8Bit(pw->pw_name) + " (" + number + ")" : number;
}

}  // namespace

int HeldFolder(const std::string &folder) {
  const auto it = Held().find(Key(folder));
  return it != Held().end() ? it->second : -1;
}

void HoldFolder(const std::string &folder, int fd) {
  const auto inserted = Held().emplace(Key(folder), fd);
  if (inserted.second || inserted.first->second == fd) return;
  close(inserted.first->second);  // a folder made again at that name replaces the old one
  inserted.first->second = fd;
}

FolderMade MakeHeldFolder(const QString &path) {
  FolderMade result;
  std::string text = path.toUtf8().toStdString();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const size_t slash = text.rfind('/');
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty()) return result;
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
    if (fd < 0) return result;
    HoldFolder(text, fd);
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
      // Made by someone else while the run waited, or swapped since it was
      // made: not the run's folder.
      char mode[8];
      snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      result.kind = FolderMade::kForeign;
      result.refusal = "Error: the folder " + path + " was made meanwhile, and not by this run: " +
                       FileKindWord(st.st_mode) + " of " + OwnerOf(st.st_uid) + ", mode " + mode +
                       ".\n";
      if (fd >= 0) close(fd);
      fd = -1;
    } else if (!seen && fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
  if (openedParent >= 0) close(openedParent);
  if (fd < 0) return result;
  HoldFolder(text, fd);
  result.kind = FolderMade::kMade;
  return result;
}
