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
// next placement of NAME removes it, whether NAME was there before or not. Where the file system cannot make
// unnamed files (no O_TMPFILE), the new file has that hidden name while it is
// written, so a kill then leaves it too.
//
// A run that writes a set of files makes them all first (StagedFiles) and
// places them together, relative to folders it holds open (HoldTarget), so
// that a renamed folder cannot send a file elsewhere.
//
// On a file system that keeps no permissions (FAT) the final mode cannot be
// set: the file is still made, flushed and placed, and KeepsNoPermissions
// says so, for the caller to warn.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

  /// Makes the new, empty file in the folder of path (the held folder where
  /// path is bound by HoldTarget), readable and writable by its owner only.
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
  int descriptor() const { return fd_; }
  /// The folder the file is made in, held or opened by Create.
  int folder() const { return dirFd_; }
  /// The target as Create was given it.
  const std::string &target() const { return path_; }

 private:
  bool RemoveLeftover(const std::string &name) const;

  std::string path_;      // the target as given
  std::string name_;      // its name in the folder
  std::string tempName_;  // set while a named new file exists on disk
  int dirFd_ = -1;        // the folder
  bool ownsDir_ = false;  // opened here (O_PATH), not a held folder
  int fd_ = -1;           // the new file
  bool targetExisted_ = false;
  bool modeSet_ = false;
  bool sealed_ = false;
  bool noPermissions_ = false;
  off_t written_ = 0;
  off_t writeBackStart_ = 0;
};

/// From now on every write of the file at path, by ReplaceFile or
/// FileReplacement, is made in the folder open at folderFd (a descriptor of
/// the folder itself) under path's last component: the folders named in path
/// are not looked up again. folderFd stays the caller's and must stay open
/// while path is written. Binding a path again replaces its folder.
void HoldTarget(const std::string &path, int folderFd);
/// Forgets every binding of HoldTarget.
void ReleaseHeldTargets();

/// A set of files made first and placed together. While one lives,
/// ReplaceFile of one of its targets makes the new file (unnamed where the
/// file system can, owner-only) and keeps it here instead of placing it; a
/// target written again keeps only its last file; ReplaceFile of any other
/// path fails (EPERM), so the set is exactly the list it was given. Files not
/// placed when it goes, or when the process ends through exit() while it
/// lives, are removed: the targets are as they were. One at a time.
class StagedFiles {
 public:
  /// targets in the order they are to be placed.
  explicit StagedFiles(std::vector<std::string> targets);
  ~StagedFiles();
  StagedFiles(const StagedFiles &) = delete;
  StagedFiles &operator=(const StagedFiles &) = delete;

  /// The next ReplaceFile of target only keeps its content (Content, Made)
  /// and makes no file: for a target that is to be made again with its final
  /// content, so that only that is ever written. A target deferred and not
  /// made again is made by PlaceAll.
  void Defer(const std::string &target);
  /// Whether target has been made (or its deferred content kept).
  bool Made(const std::string &target) const;
  /// The made file of target, open for reading; -1 when there is none. Stays
  /// the set's.
  int Descriptor(const std::string &target) const;
  /// The bytes the made file of target was given, as they went into it (some
  /// file systems read back nothing of a file not yet flushed); null when
  /// there is none. Wiped when the set goes.
  const std::string *Content(const std::string &target) const;

  /// Where and why PlaceAll stopped.
  struct Failure {
    /// kMake: a deferred file could not be made; kMode: its final mode was
    /// refused; kSync: it could not be flushed; kStopped: beforePlacing said no.
    enum Step { kNone, kMake, kMode, kSync, kStopped, kPlace, kSyncFolder } step = kNone;
    std::string path;  ///< the file, or for kSyncFolder the folder; empty for kStopped
    int error = 0;
  };
  /// Seals every made file (final mode, fsync); then beforePlacing, where
  /// given, may stop the placing (false: nothing is placed); then, with every
  /// signal that can be held held back, places them in target order and
  /// flushes each folder once. A failure before placing leaves every target
  /// as it was. foldersWithoutPermissions gets each folder (FolderOf of a
  /// target) whose file system keeps no permissions, once. False on failure.
  bool PlaceAll(Failure *failure, std::vector<std::string> *foldersWithoutPermissions,
                const std::function<bool()> &beforePlacing = nullptr);

  /// Removes every file made and not placed; the set is no longer active.
  void Discard();

  /// Called by ReplaceFile: the set that is making files now, or null.
  static StagedFiles *Active();
  /// Makes target's file with data, as ReplaceFile reports it; kOpenFailed
  /// (EPERM) when target is none of the set's.
  WriteResult Make(const std::string &target, const void *data, size_t size, mode_t finalMode);

 private:
  struct Entry {
    std::string target;
    std::unique_ptr<FileReplacement> file;
    mode_t mode = 0;
    std::string content;
    bool defer = false;  // the next Make keeps the content only
    bool kept = false;   // content kept, no file made yet
  };
  WriteResult MakeFile(Entry &entry);
  void Drop(Entry &entry);
  std::vector<Entry> entries_;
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
  kMode,        ///< giving the new file its final mode
  kSync,        ///< flushing the new file
  kPlace,       ///< putting it in place
  kSyncFolder,  ///< flushing a folder (path is the folder)
};
/// Called before each step with the target path; a non-zero result makes the
/// step fail with that errno. Null (the default) injects nothing.
using WriteFaultHook = int (*)(const char *path, WriteStep step);
void SetWriteFaultHook(WriteFaultHook hook);

}  // namespace qkg
