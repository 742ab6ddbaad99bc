// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "file_replacement.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "signals_held.h"
#include "write_fault.h"
#include "write_session.h"

namespace qkg {

namespace {

// New files are owner-only from the start: 0600, less what the umask takes
// away, until they get their final mode.
constexpr mode_t kWhileWritten = 0600;

// Keeps errno across clean-up calls that may change it.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper &) = delete;
  ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;

 private:
  int saved_;
};

bool WriteAll(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // no progress and no error: give up rather than spin
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The hidden name the new file has while it is swapped over the target (and,
// without unnamed files, while it is written). The same for every run, so that
// a run finds and removes what a killed one left.
std::string HiddenName(const std::string &name) {
  std::string hidden = "." + name + ".qkg-new";
  if (hidden.size() <= NAME_MAX) return hidden;
  uint64_t h = 1469598103934665603ull;  // FNV-1a: a short stand-in for a long name
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  hidden = ".qkg-new-";
  for (int shift = 60; shift >= 0; shift -= 4) hidden += "0123456789abcdef"[(h >> shift) & 15];
  return hidden;
}

// Whether unnamed files can be linked into place: through /proc/self/fd.
// Asked once per process: the answer cannot change while it runs.
bool CanLinkUnnamedFiles() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

// The folder the installed session binds path to, or -1.
int BoundFolder(const std::string &path) {
  const WriteSession *session = WriteSession::Installed();
  return session != nullptr ? session->BoundFolder(path) : -1;
}

}  // namespace

std::string FolderOf(const char *path) {
  const char *slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  const char *end = slash;
  while (end > path && end[-1] == '/') --end;  // "a//b" is in "a"
  if (end == path) return "/";
  return std::string(path, static_cast<size_t>(end - path));
}

std::string PendingReplacementPath(const char *path) {
  const char *slash = std::strrchr(path, '/');
  const std::string folder = slash != nullptr ? std::string(path, static_cast<size_t>(slash - path + 1)) : "";
  return folder + HiddenName(slash != nullptr ? slash + 1 : path);
}

FileReplacement::~FileReplacement() {
  ErrnoKeeper keep;
  fd_.Close();  // an unnamed file goes with its descriptor
  if (!tempName_.empty()) unlinkat(dirFd_, tempName_.c_str(), 0);
}

bool FileReplacement::RemoveLeftover(const std::string &name) const {
  // Only a regular file of this user under our hidden name: what a killed run
  // of ours left. Anything else there is not ours to remove.
  struct stat st;
  if (fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      st.st_uid == geteuid() && unlinkat(dirFd_, name.c_str(), 0) == 0)
    return true;
  errno = EEXIST;
  return false;
}

bool FileReplacement::Create(const char *path) {
  if (fd_.valid() || dirFd_ >= 0) {
    errno = EINVAL;
    return false;
  }
  path_ = path;
  const char *slash = std::strrchr(path, '/');
  name_ = slash != nullptr ? slash + 1 : path;
  if (name_.empty() || name_ == "." || name_ == "..") {
    errno = EISDIR;
    return false;
  }
  dirFd_ = BoundFolder(path_);
  if (dirFd_ < 0) {
    const std::string folder = FolderOf(path);
    ownDir_ = UniqueFd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!ownDir_.valid()) return false;
    dirFd_ = ownDir_.get();
  }

  struct stat st;
  if (fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    targetExisted_ = true;
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // A device, FIFO or socket is nothing to replace by a key.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      errno = EINVAL;
      return false;
    }
  } else if (errno != ENOENT) {
    return false;
  }

  const int injected = InjectedFault(path_, WriteStep::kCreate);
  if (injected != 0 && injected != EOPNOTSUPP) {
    errno = injected;
    return false;
  }
  if (injected == 0 && CanLinkUnnamedFiles()) {
    // Readable too, so that what was made can be read back before it is placed.
    fd_ = UniqueFd(openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kWhileWritten));
    if (fd_.valid()) return true;
    // Only a file system without unnamed files goes on to the hidden name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  // No unnamed files here: the new file is made under the hidden name.
  const std::string hidden = HiddenName(name_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    fd_ = UniqueFd(
        openat(dirFd_, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kWhileWritten));
    if (fd_.valid()) {
      tempName_ = hidden;
      return true;
    }
    if (errno != EEXIST || !RemoveLeftover(hidden)) return false;
  }
  return false;
}

bool FileReplacement::Write(const void *data, size_t size) {
  if (!fd_.valid()) {
    errno = EBADF;
    return false;
  }
  if (const int injected = InjectedFault(path_, WriteStep::kWrite)) {
    errno = injected;
    return false;
  }
  if (!WriteAll(fd_.get(), data, size)) return false;
  written_ += static_cast<off_t>(size);
  return true;
}

void FileReplacement::StartWriteBack() {
  if (!fd_.valid() || written_ == writeBackStart_) return;
  // Only a head start for Commit's fsync, which reports any error.
  sync_file_range(fd_.get(), writeBackStart_, written_ - writeBackStart_, SYNC_FILE_RANGE_WRITE);
  writeBackStart_ = written_;
}

namespace {

// Whether the file system of fd keeps no permissions: a mode change it took
// was not kept, or one it refused left the file with another mode than the
// one it was made with (0600 less the umask). A refused change on a file that
// still has the mode it was made with is a real failure, never taken for
// such a file system.
bool ModeIgnoredByFileSystem(int fd, mode_t wanted, bool changed) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const mode_t now = st.st_mode & 07777;
  if (now == wanted) return false;
  if (changed) return true;
  const mode_t mask = umask(0);  // the one way to read it; the run has one thread
  umask(mask);
  return now != (kWhileWritten & ~mask);
}

}  // namespace

bool FileReplacement::Seal(mode_t mode) { return SetFinalMode(mode) && Flush(); }

bool FileReplacement::SetFinalMode(mode_t mode) {
  if (!fd_.valid()) {
    errno = EBADF;
    return false;
  }
  const int injected = InjectedFault(path_, WriteStep::kMode);
  if (injected != 0) errno = injected;
  if (injected == 0 && fchmod(fd_.get(), mode) == 0) {
    noPermissions_ = ModeIgnoredByFileSystem(fd_.get(), mode, true);
  } else {
    const int error = errno;
    const bool refused = error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
    if (!refused || !ModeIgnoredByFileSystem(fd_.get(), mode, false)) {
      errno = error;
      return false;
    }
    noPermissions_ = true;
  }
  modeSet_ = true;
  return true;
}

bool FileReplacement::Flush() {
  if (!fd_.valid()) {
    errno = EBADF;
    return false;
  }
  if (const int injected = InjectedFault(path_, WriteStep::kSync)) {
    errno = injected;
    return false;
  }
  if (fsync(fd_.get()) != 0) return false;
  sealed_ = modeSet_;  // placed only with its final mode
  return true;
}

bool FileReplacement::Commit(mode_t mode) { return Seal(mode) && Place(); }

bool FileReplacement::Place() {
  if (!fd_.valid() || !sealed_) {
    errno = EBADF;
    return false;
  }
  if (const int injected = InjectedFault(path_, WriteStep::kPlace)) {
    errno = injected;
    return false;
  }
  if (!tempName_.empty()) {
    // A named new file: closed (and its close checked) before it takes the
    // target's name in one rename.
    if (!fd_.CloseChecked()) return false;
    if (renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) return false;
    tempName_.clear();
    return true;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  const std::string hidden = HiddenName(name_);
  bool placed = false;
  if (!targetExisted_) {
    // A new name: linked in one step, and never over a file that appeared
    // meanwhile.
    placed = linkat(AT_FDCWD, self.c_str(), dirFd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!placed && errno != EEXIST) return false;
    // A killed run's leftover beside a name that was free goes now.
    if (placed) RemoveLeftover(hidden);
  }
  if (!placed) {
    // An existing name can only be taken over by a rename: link the file
    // under the hidden name, then rename that over the target.
    SignalsHeld held;
    bool linked = linkat(AT_FDCWD, self.c_str(), dirFd_, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linked && errno == EEXIST && RemoveLeftover(hidden))
      linked = linkat(AT_FDCWD, self.c_str(), dirFd_, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linked) return false;
    if (renameat(dirFd_, hidden.c_str(), dirFd_, name_.c_str()) != 0) {
      ErrnoKeeper keep;
      unlinkat(dirFd_, hidden.c_str(), 0);
      return false;
    }
  }
  // The data is on the disk already (fsync), so closing cannot lose any.
  fd_.Close();
  return true;
}

bool FileReplacement::SyncItsFolder() const {
  const std::string folder = FolderOf(path_.c_str());
  if (const int injected = InjectedFault(folder, WriteStep::kSyncFolder)) {
    errno = injected;
    return false;
  }
  if (dirFd_ < 0) {
    errno = EBADF;
    return false;
  }
  // EINVAL: a file system that keeps no folder entries to flush.
  if (!ownDir_.valid()) return fsync(dirFd_) == 0 || errno == EINVAL;  // a bound folder
  // One opened here (O_PATH) cannot be flushed: opened again through it.
  UniqueFd fd(openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  return fsync(fd.get()) == 0 || errno == EINVAL;
}

bool SyncFolder(const std::string &folder) {
  if (const int injected = InjectedFault(folder, WriteStep::kSyncFolder)) {
    errno = injected;
    return false;
  }
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // EINVAL: a file system that keeps no folder entries to flush.
  return fsync(fd.get()) == 0 || errno == EINVAL;
}

}  // namespace qkg
