// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "folder_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "path_bytes.h"
#include "secure_file.h"

namespace qkg {

FolderLocks::~FolderLocks() = default;  // each descriptor closes, and its lock goes with it

namespace {

// LockOutputFolders and LockHeldOutputFolders: with lookupOnly, held gives
// every folder and nothing is opened here.
LockOutcome LockFolders(const std::vector<PlannedFile> &plan, const HeldFolderLookup &held, bool lookupOnly) {
  struct Folder {
    dev_t device;
    ino_t inode;
    int fd;
    QString name;
  };
  std::vector<Folder> folders;
  LockOutcome outcome;
  // Each folder opened here is owned once opened, so every way out closes it.
  FolderLocks opened;
  auto fail = [&outcome](const QString &name, int error) {
    outcome.ok = false;
    outcome.inUse = error == EWOULDBLOCK;
    outcome.error = error;
    const std::string real = ResolvedPath(PathBytes(name).toStdString());
    outcome.folder = real.empty() ? name : PathFromBytes(QByteArray::fromStdString(real));
    outcome.folders.clear();
  };
  for (const PlannedFile &entry : plan) {
    // The folder the writer will write into, by the writer's own rule.
    const std::string folderName = qkg::FolderOf(PathBytes(entry.path).constData());
    const QString name = PathFromBytes(QByteArray::fromStdString(folderName));
    errno = 0;
    const int given = held ? held(folderName) : -1;
    const int fd =
        given >= 0 || lookupOnly ? given : open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      // Nothing can be written into a folder that is not there; the writer
      // reports that file on its own.
      if (errno == ENOENT || errno == ENOTDIR) {
        outcome.folders.push_back(-1);
        continue;
      }
      fail(name, errno);
      return outcome;
    }
    // A folder opened here is closed unless it is kept as a lock.
    qkg::UniqueFd openedHere(given < 0 ? fd : -1);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      fail(name, errno);
      return outcome;
    }
    const auto known = std::find_if(folders.begin(), folders.end(), [&st](const Folder &f) {
      return f.device == st.st_dev && f.inode == st.st_ino;
    });
    if (known != folders.end()) {
      // A second open of a locked folder would not share its lock.
      outcome.folders.push_back(known->fd);
      continue;
    }
    if (openedHere.valid()) opened.Adopt(openedHere.release());
    folders.push_back({st.st_dev, st.st_ino, fd, name});
    outcome.folders.push_back(fd);
  }
  std::vector<Folder> order = folders;
  std::sort(order.begin(), order.end(), [](const Folder &a, const Folder &b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  });
  for (const Folder &folder : order) {
    int result;
    do {
      result = flock(folder.fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      fail(folder.name, errno);
      return outcome;
    }
  }
  outcome.locks = std::move(opened);
  return outcome;
}

}  // namespace

LockOutcome LockOutputFolders(const std::vector<PlannedFile> &plan, const HeldFolderLookup &held) {
  return LockFolders(plan, held, false);
}

LockOutcome LockHeldOutputFolders(const std::vector<PlannedFile> &plan, const HeldFolderLookup &had) {
  return LockFolders(plan, had, true);
}

QString LockFailureMessage(const LockOutcome &outcome) {
  if (outcome.inUse)
    return "Error: the output folder " + outcome.folder +
           " is in use by another run; try again when it has ended.\n";
  return "Error: the output folder " + outcome.folder +
         " can not be locked for this run: " + QString::fromUtf8(strerror(outcome.error)) + "\n";
}

}  // namespace qkg
