// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "secure_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

namespace qkg {

namespace {

// New files are owner-only from the start: 0600, less what the umask takes
// away, until they get their final mode.
constexpr mode_t kWhileWritten = 0600;

WriteFaultHook g_faultHook = nullptr;
std::map<std::string, int> g_heldTargets;  // target path -> held folder
StagedFiles *g_activeStage = nullptr;

// The errno a test injects at this step, or 0.
int Fault(const std::string &path, WriteStep step) {
  return g_faultHook != nullptr ? g_faultHook(path.c_str(), step) : 0;
}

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

// Holds back every signal that can be held while it lives, so that Ctrl-C or
// a plain kill cannot land between linking the new file under its hidden name
// and renaming it over the target.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    held_ = sigprocmask(SIG_BLOCK, &all, &old_) == 0;
  }
  ~SignalsHeld() {
    if (held_) sigprocmask(SIG_SETMASK, &old_, nullptr);
  }
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

 private:
  sigset_t old_;
  bool held_ = false;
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
bool CanLinkUnnamedFiles() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

}  // namespace

void SetWriteFaultHook(WriteFaultHook hook) { g_faultHook = hook; }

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
  if (fd_ >= 0) close(fd_);  // an unnamed file goes with its descriptor
  if (!tempName_.empty()) unlinkat(dirFd_, tempName_.c_str(), 0);
  if (ownsDir_ && dirFd_ >= 0) close(dirFd_);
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
  if (fd_ >= 0 || dirFd_ >= 0) {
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
  const auto held = g_heldTargets.find(path_);
  if (held != g_heldTargets.end()) {
    dirFd_ = held->second;
  } else {
    const std::string folder = FolderOf(path);
    dirFd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) return false;
    ownsDir_ = true;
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

  const int injected = Fault(path_, WriteStep::kCreate);
  if (injected != 0 && injected != EOPNOTSUPP) {
    errno = injected;
    return false;
  }
  if (injected == 0 && CanLinkUnnamedFiles()) {
    // Readable too, so that what was made can be read back before it is placed.
    fd_ = openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kWhileWritten);
    if (fd_ >= 0) return true;
    // Only a file system without unnamed files goes on to the hidden name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  // No unnamed files here: the new file is made under the hidden name.
  const std::string hidden = HiddenName(name_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    fd_ = openat(dirFd_, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 kWhileWritten);
    if (fd_ >= 0) {
      tempName_ = hidden;
      return true;
    }
    if (errno != EEXIST || !RemoveLeftover(hidden)) return false;
  }
  return false;
}

bool FileReplacement::Write(const void *data, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (const int injected = Fault(path_, WriteStep::kWrite)) {
    errno = injected;
    return false;
  }
  if (!WriteAll(fd_, data, size)) return false;
  written_ += static_cast<off_t>(size);
  return true;
}

void FileReplacement::StartWriteBack() {
  if (fd_ < 0 || written_ == writeBackStart_) return;
  // Only a head start for Commit's fsync, which reports any error.
  sync_file_range(fd_, writeBackStart_, written_ - writeBackStart_, SYNC_FILE_RANGE_WRITE);
  writeBackStart_ = written_;
}

namespace {

// Whether the file system of fd keeps no permissions: a mode change it took
// was not kept, or one it refused left the file with another mode than the
// one it was made with (0600 less the umask). A refused change on a file that
// still has the mode it was made with is a real failure, never taken for
// such a file system.
bool KeepsNoModes(int fd, mode_t wanted, bool changed) {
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
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const int injected = Fault(path_, WriteStep::kMode);
  if (injected != 0) errno = injected;
  if (injected == 0 && fchmod(fd_, mode) == 0) {
    noPermissions_ = KeepsNoModes(fd_, mode, true);
  } else {
    const int error = errno;
    const bool refused = error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
    if (!refused || !KeepsNoModes(fd_, mode, false)) {
      errno = error;
      return false;
    }
    noPermissions_ = true;
  }
  modeSet_ = true;
  return true;
}

bool FileReplacement::Flush() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (const int injected = Fault(path_, WriteStep::kSync)) {
    errno = injected;
    return false;
  }
  if (fsync(fd_) != 0) return false;
  sealed_ = modeSet_;  // placed only with its final mode
  return true;
}

bool FileReplacement::Commit(mode_t mode) { return Seal(mode) && Place(); }

bool FileReplacement::Place() {
  if (fd_ < 0 || !sealed_) {
    errno = EBADF;
    return false;
  }
  if (const int injected = Fault(path_, WriteStep::kPlace)) {
    errno = injected;
    return false;
  }
  if (!tempName_.empty()) {
    // A named new file: closed (and its close checked) before it takes the
    // target's name in one rename.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) return false;
    if (renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) return false;
    tempName_.clear();
    return true;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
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
  close(fd_);
  fd_ = -1;
  return true;
}

bool FileReplacement::SyncItsFolder() const {
  const std::string folder = FolderOf(path_.c_str());
  if (const int injected = Fault(folder, WriteStep::kSyncFolder)) {
    errno = injected;
    return false;
  }
  if (dirFd_ < 0) {
    errno = EBADF;
    return false;
  }
  // EINVAL: a file system that keeps no folder entries to flush.
  if (!ownsDir_) return fsync(dirFd_) == 0 || errno == EINVAL;  // a held folder
  // One opened here (O_PATH) cannot be flushed: opened again through it.
  const int fd = openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  ErrnoKeeper keep;
  close(fd);
  return synced;
}

WriteResult ReplaceFile(const char *path, const void *data, size_t size, mode_t finalMode) {
  if (path == nullptr || (data == nullptr && size > 0)) {
    errno = EINVAL;
    return WriteResult::kOpenFailed;
  }
  if (StagedFiles *stage = StagedFiles::Active()) {
    // Made now, placed with the rest of the set.
    return stage->Make(path, data, size, finalMode);
  }
  FileReplacement file;
  if (!file.Create(path)) return WriteResult::kOpenFailed;
  if (!file.Write(data, size) || !file.Commit(finalMode)) return WriteResult::kWriteFailed;
  return WriteResult::kOk;
}

void HoldTarget(const std::string &path, int folderFd) { g_heldTargets[path] = folderFd; }

void ReleaseHeldTargets() { g_heldTargets.clear(); }

namespace {

// A run ends through exit() on a failure, which unwinds no stack: the files of
// the set that is making files then go here (named ones would stay).
void DropActiveStage() {
  if (g_activeStage != nullptr) g_activeStage->Discard();
}

}  // namespace

StagedFiles::StagedFiles(std::vector<std::string> targets) {
  for (std::string &target : targets) entries_.push_back({std::move(target), nullptr, 0, {}});
  if (g_activeStage == nullptr) {
    g_activeStage = this;
    static const bool registered = std::atexit(DropActiveStage) == 0;
    (void)registered;
  }
}

StagedFiles::~StagedFiles() { Discard(); }

void StagedFiles::Discard() {
  if (g_activeStage == this) g_activeStage = nullptr;
  for (Entry &entry : entries_) Drop(entry);
}

WriteResult StagedFiles::MakeFile(Entry &entry) {
  entry.kept = false;
  auto file = std::make_unique<FileReplacement>();
  if (!file->Create(entry.target.c_str())) return WriteResult::kOpenFailed;
  if (!file->Write(entry.content.data(), entry.content.size())) return WriteResult::kWriteFailed;
  file->StartWriteBack();
  entry.file = std::move(file);
  return WriteResult::kOk;
}

void StagedFiles::Drop(Entry &entry) {
  entry.file.reset();
  entry.kept = false;
  OPENSSL_cleanse(&entry.content[0], entry.content.size());
  entry.content.clear();
}

const std::string *StagedFiles::Content(const std::string &target) const {
  for (const Entry &entry : entries_)
    if (entry.target == target && (entry.file || entry.kept)) return &entry.content;
  return nullptr;
}

StagedFiles *StagedFiles::Active() { return g_activeStage; }

void StagedFiles::Defer(const std::string &target) {
  for (Entry &entry : entries_)
    if (entry.target == target) entry.defer = true;
}

bool StagedFiles::Made(const std::string &target) const {
  for (const Entry &entry : entries_)
    if (entry.target == target && (entry.file || entry.kept)) return true;
  return false;
}

int StagedFiles::Descriptor(const std::string &target) const {
  for (const Entry &entry : entries_)
    if (entry.target == target && entry.file) return entry.file->descriptor();
  return -1;
}

WriteResult StagedFiles::Make(const std::string &target, const void *data, size_t size,
                              mode_t finalMode) {
  for (Entry &entry : entries_) {
    if (entry.target != target) continue;
    // A file written again keeps only its last content; the earlier new
    // file goes first, so that a named one frees its hidden name.
    Drop(entry);
    entry.content.assign(static_cast<const char *>(data), size);
    entry.mode = finalMode;
    if (entry.defer) {
      entry.defer = false;
      entry.kept = true;
      return WriteResult::kOk;
    }
    return MakeFile(entry);
  }
  errno = EPERM;  // not a file of this set
  return WriteResult::kOpenFailed;
}

bool StagedFiles::PlaceAll(Failure *failure, std::vector<std::string> *foldersWithoutPermissions,
                           const std::function<bool()> &beforePlacing) {
  const auto fail = [failure](Failure::Step step, const std::string &path) {
    failure->step = step;
    failure->path = path;
    failure->error = errno;
    return false;
  };
  std::set<std::string> noPermissions;
  for (Entry &entry : entries_) {
    // Deferred and never made again: made now, with the content it was given.
    if (entry.kept && MakeFile(entry) != WriteResult::kOk) return fail(Failure::kMake, entry.target);
    if (!entry.file) continue;
    if (!entry.file->SetFinalMode(entry.mode)) return fail(Failure::kMode, entry.target);
    if (!entry.file->Flush()) return fail(Failure::kSync, entry.target);
    const std::string folder = FolderOf(entry.target.c_str());
    if (entry.file->KeepsNoPermissions() && noPermissions.insert(folder).second)
      foldersWithoutPermissions->push_back(folder);
  }
  if (beforePlacing && !beforePlacing()) {
    errno = 0;
    return fail(Failure::kStopped, std::string());
  }
  // Only SIGKILL can stop the placing half-way now.
  SignalsHeld held;
  struct Folder {
    dev_t device;
    ino_t inode;
    const FileReplacement *file;
  };
  std::vector<Folder> folders;
  for (Entry &entry : entries_) {
    if (!entry.file) continue;
    if (!entry.file->Place()) return fail(Failure::kPlace, entry.target);
    struct stat st;
    if (fstat(entry.file->folder(), &st) != 0)
      return fail(Failure::kSyncFolder, FolderOf(entry.target.c_str()));
    bool known = false;
    for (const Folder &f : folders) known = known || (f.device == st.st_dev && f.inode == st.st_ino);
    if (!known) folders.push_back({st.st_dev, st.st_ino, entry.file.get()});
  }
  for (const Folder &folder : folders) {
    if (!folder.file->SyncItsFolder()) return fail(Failure::kSyncFolder, FolderOf(folder.file->target().c_str()));
  }
  for (Entry &entry : entries_) Drop(entry);
  return true;
}

bool SyncFolder(const std::string &folder) {
  if (const int injected = Fault(folder, WriteStep::kSyncFolder)) {
    errno = injected;
    return false;
  }
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // EINVAL: a file system that keeps no folder entries to flush.
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  ErrnoKeeper keep;
  close(fd);
  return synced;
}

}  // namespace qkg
