// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// A set of files made first and placed together (the writer's contract:
// secure_file.h).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "file_replacement.h"

namespace qkg {

/// The set of the installed WriteSession. While it lives, ReplaceFile of one
/// of its targets makes the new file (unnamed where the file system can,
/// owner-only) in the target's bound folder and keeps it here instead of
/// placing it; a target written again keeps only its last file; ReplaceFile
/// of any other path fails (EPERM), so the set is exactly the list it was
/// given. Files not placed when it goes, or when the process ends through
/// exit() while it lives, are removed: the targets are as they were.
///
/// One at a time, and only in an installed session: a set made where no
/// session is installed, or while the session has a set already, is refused
/// (active() false): it makes nothing (EBUSY) and its PlaceAll fails.
class StagedFiles {
 public:
  /// targets in the order they are to be placed.
  explicit StagedFiles(std::vector<std::string> targets);
  ~StagedFiles();
  StagedFiles(const StagedFiles &) = delete;
  StagedFiles &operator=(const StagedFiles &) = delete;

  /// Whether this is the installed session's set.
  bool active() const { return active_; }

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
    /// kMake: a deferred file could not be made (or the set is not active:
    /// EBUSY); kMode: its final mode was refused; kSync: it could not be
    /// flushed; kStopped: beforePlacing said no.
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

  /// Makes target's file with data, as ReplaceFile reports it; kOpenFailed
  /// (EPERM) when target is none of the set's, (EBUSY) when the set is not
  /// active.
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
  bool active_ = false;
};

}  // namespace qkg
