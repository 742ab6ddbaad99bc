// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Only one run at a time may write into an output folder: an exclusive lock
// on each distinct folder of a plan, held until the run ends.
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "output_plan.h"
#include "unique_fd.h"

namespace qkg {

/// Exclusive locks on output folders; released when the object goes (by
/// process end, for the run's own locks).
class FolderLocks {
 public:
  FolderLocks() = default;
  ~FolderLocks();
  FolderLocks(FolderLocks &&other) noexcept = default;
  FolderLocks &operator=(FolderLocks &&other) noexcept = default;
  FolderLocks(const FolderLocks &) = delete;
  FolderLocks &operator=(const FolderLocks &) = delete;
  /// Takes ownership of fd, a folder descriptor that holds a lock.
  void Adopt(int fd) { fds_.emplace_back(fd); }
  size_t count() const { return fds_.size(); }

 private:
  std::vector<qkg::UniqueFd> fds_;
};

/// The result of locking the folders of a plan.
struct LockOutcome {
  bool ok = true;
  bool inUse = false;  ///< !ok: another holder has the lock (else a system call failed)
  QString folder;      ///< !ok: the folder concerned, resolved
  int error = 0;       ///< !ok && !inUse: errno
  FolderLocks locks;   ///< ok: the folders opened here, one lock per distinct folder
  /// ok: per plan entry, the descriptor of its folder (borrowed from the
  /// caller or held in locks), or -1 when the folder is not there.
  std::vector<int> folders;
};

/// A folder the caller holds already: its descriptor for a folder as the
/// writer names it (qkg::FolderOf), or -1. The descriptor stays the caller's.
using HeldFolderLookup = std::function<int(const std::string &folder)>;

/// Takes a non-blocking exclusive flock on the folder itself of every entry
/// whose folder exists: the descriptor held gives it, else the folder is
/// opened read-only by its path (so no file is left in it), once. A folder
/// reached by several entries or spellings is locked once, through the first
/// descriptor found, which all its entries get. Folders are locked in one
/// fixed order, so two runs cannot each hold a part.
LockOutcome LockOutputFolders(const std::vector<PlannedFile> &plan, const HeldFolderLookup &held = nullptr);

/// The same, where had gives every folder: its descriptor, opened by the
/// caller when it must be and kept by the caller, or -1 with errno (ENOENT or
/// ENOTDIR: no folder there, whose entries get -1; else the lock fails).
/// Nothing is opened here.
LockOutcome LockHeldOutputFolders(const std::vector<PlannedFile> &plan, const HeldFolderLookup &had);

/// The error line of a failed LockOutcome, line end included.
QString LockFailureMessage(const LockOutcome &outcome);

}  // namespace qkg
