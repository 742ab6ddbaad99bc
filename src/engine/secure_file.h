// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one way the program writes a file. The target is never opened: a new
// file is made in the target's folder, owner-only, written, given its final
// mode through its descriptor, flushed to the disk, and only then put in the
// target's place in one step. A failure, or a kill at any moment, leaves the
// target whole: the complete old file, or none if there was none. A target that
// is a symbolic link is replaced, never followed; other names (hard links) of
// the old file keep the old content; the new file belongs to the user who runs
// the program.
//
// The one exception to "nothing left behind": SIGKILL in the two system calls
// that swap the new file over an existing target (a link to the name
// ".NAME.qkg-new", then its rename over NAME) leaves that complete new file
// under the hidden name. Every other signal is held back meanwhile, and the
// next replacement of NAME removes it. Where the file system cannot make
// unnamed files (no O_TMPFILE), the new file has that hidden name while it is
// written, so a kill then leaves it too.
#include <cstddef>
#include <string>

#include <sys/types.h>

namespace qkg {

// Final modes of the program's files.
constexpr mode_t kPrivateKeyMode = 0400;
constexpr mode_t kPlainPrivateKeyMode = 0600;
constexpr mode_t kPublicKeyMode = 0444;
constexpr mode_t kKeyHashMode = 0644;
constexpr mode_t kTableHashMode = 0444;

enum class WriteResult {
  kOk,
  /// The new file could not be made (missing folder, no permission, the target
  /// is a folder or not a regular file); nothing changed.
  kOpenFailed,
  /// It could not be written, flushed or put in place; the target is as it was
  /// and the new file is gone.
  kWriteFailed,
};

/// A new file that is to replace its target. One that was not committed is
/// removed when the object goes.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement &) = delete;
  FileReplacement &operator=(const FileReplacement &) = delete;

  /// Makes the new, empty file in the folder of path, readable and writable by
  /// its owner only. False (errno) when it cannot be made; nothing is changed.
  bool Create(const char *path);
  /// Appends size bytes. False (errno) on any failure, a short write included.
  bool Write(const void *data, size_t size);
  /// Starts writing what was written so far to the disk, without waiting, so
  /// that Commit has less to wait for.
  void StartWriteBack();
  /// Sets mode on the file, flushes it to the disk (fsync) and puts it in the
  /// target's place. The folder is not flushed: call SyncFolder once the files
  /// of a batch are in place. False (errno): the target is as it was.
  bool Commit(mode_t mode);

 private:
  bool Place();
  bool RemoveLeftover(const std::string &name) const;

  std::string path_;      // the target as given
  std::string name_;      // its name in the folder
  std::string tempName_;  // set while a named new file exists on disk
  int dirFd_ = -1;        // the folder (O_PATH)
  int fd_ = -1;           // the new file
  bool targetExisted_ = false;
  off_t written_ = 0;
  off_t writeBackStart_ = 0;
};

/// Replaces the file at path by the size bytes at data with the final mode,
/// the way FileReplacement does. errno tells why on failure.
WriteResult ReplaceFile(const char *path, const void *data, size_t size, mode_t finalMode);

/// The folder that holds path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const char *path);

/// Where a replacement of path killed with SIGKILL while it swapped the new
/// file in leaves that complete new file (see above). Pure.
std::string PendingReplacementPath(const char *path);

/// Flushes the folder's entries to the disk (fsync), so that the files put in
/// place there survive a power cut. False (errno) on failure.
bool SyncFolder(const std::string &folder);

/// Test seam. The steps at which a write can be made to fail.
enum class WriteStep {
  kCreate,      ///< making the new file (EOPNOTSUPP: as on a file system without unnamed files)
  kWrite,       ///< each Write
  kSync,        ///< flushing the new file
  kPlace,       ///< putting it in place
  kSyncFolder,  ///< flushing a folder (path is the folder)
};
/// Called before each step with the target path; a non-zero result makes the
/// step fail with that errno. Null (the default) injects nothing.
using WriteFaultHook = int (*)(const char *path, WriteStep step);
void SetWriteFaultHook(WriteFaultHook hook);

}  // namespace qkg
