// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// One file replaced: made beside its target, owner-only, written, given its
// final mode, flushed and put in the target's place in one step (the
// writer's contract: secure_file.h).
#include <cstddef>
#include <string>

#include <sys/types.h>

#include "unique_fd.h"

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

  /// Makes the new, empty file in the folder of path (the folder the
  /// installed WriteSession binds path to, where it binds it), readable and
  /// writable by its owner only.
  /// False (errno) when it cannot be made; nothing is changed.
  bool Create(const char *path);
  /// Appends size bytes. False (errno) on any failure, a short write included.
  bool Write(const void *data, size_t size);
  /// Starts writing what was written so far to the disk, without waiting, so
  /// that Commit has less to wait for.
  void StartWriteBack();
  /// Sets mode on the file and flushes it to the disk (fsync); nothing is
  /// placed yet. Where the file system keeps no permissions the mode is left
  /// as the file system has it (KeepsNoPermissions). False (errno) on failure.
  bool Seal(mode_t mode);
  /// Seal's two steps: the final mode, then the flush.
  bool SetFinalMode(mode_t mode);
  bool Flush();
  /// Puts a sealed file in the target's place; the runner's own leftover at
  /// the hidden name goes with it. False (errno): the target is as it was.
  bool Place();
  /// Seal and Place. The folder is not flushed: call SyncFolder once the
  /// files of a batch are in place. False (errno): the target is as it was.
  bool Commit(mode_t mode);

  /// Flushes the entries of the folder the file was made in to the disk
  /// (fsync), once it is placed. False (errno) on failure.
  bool SyncItsFolder() const;

  /// After Seal: the file system of the target's folder keeps no permissions.
  bool KeepsNoPermissions() const { return noPermissions_; }
  /// The new file, readable, for a caller that reads back what it made; -1
  /// before Create and after Place.
  int descriptor() const { return fd_.get(); }
  /// The folder the file is made in, held or opened by Create.
  int folder() const { return dirFd_; }
  /// The target as Create was given it.
  const std::string &target() const { return path_; }

 private:
  bool RemoveLeftover(const std::string &name) const;

  std::string path_;      // the target as given
  std::string name_;      // its name in the folder
  std::string tempName_;  // set while a named new file exists on disk
  int dirFd_ = -1;        // the folder: a bound one, or ownDir_
  UniqueFd ownDir_;       // opened here (O_PATH), not a bound folder
  UniqueFd fd_;           // the new file
  bool targetExisted_ = false;
  bool modeSet_ = false;
  bool sealed_ = false;
  bool noPermissions_ = false;
  off_t written_ = 0;
  off_t writeBackStart_ = 0;
};

/// The folder that holds path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const char *path);

/// Where a replacement of path killed with SIGKILL while it swapped the new
/// file in leaves that complete new file (secure_file.h). Pure.
std::string PendingReplacementPath(const char *path);

/// Flushes the folder's entries to the disk (fsync), so that the files put in
/// place there survive a power cut. False (errno) on failure.
bool SyncFolder(const std::string &folder);

}  // namespace qkg
