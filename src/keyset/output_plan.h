// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The run's output files as one list, settled before anything is written: no
// two entries may be one file, no entry may be anything but a regular file or
// absent, and only one run at a time may write into an output folder.
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "unique_fd.h"

/// One file the run will write.
struct PlannedFile {
  QString role;  ///< what it holds, for messages ("private key file of packet 3")
  QString path;  ///< exactly as the writer is given it
};

/// What a run writes, as the run state says it.
struct OutputSettings {
  bool keys = false;      ///< key packets are made
  bool numbered = false;  ///< the names carry a packet index; a table hash file follows
  int packets = 1;        ///< number of packets of a numbered run
  QString publicKey, privateKey, hash;  ///< the three base paths
  bool random = false;    ///< random data is written
  QString randomPath;
};

/// Every file of the run: per packet the public key, private key and hash
/// file (numbered names where the run is numbered), then the table hash file
/// of a numbered run, then the random-data file. Pure.
std::vector<PlannedFile> PlanOutputFiles(const OutputSettings &settings);

/// Where path (bytes as PathBytes gives them) leads, relative to the working folder: an absolute path with
/// every symbolic link of its longest existing part resolved, and ".", ".."
/// and doubled "/" taken out of the rest; a trailing "/" stays. Reads the file
/// system, changes nothing.
QString CanonicalOutputPath(const QString &path);

/// What is wrong with a plan, if anything.
struct PlanFinding {
  enum Kind { kNone, kSameFile, kNotRegular, kPendingName };
  Kind kind = kNone;
  size_t first = 0;   ///< index of the entry concerned (the earlier one of two)
  size_t second = 0;  ///< kSameFile: the later entry that is the same file
  QString what;       ///< kNotRegular, kPendingName: what is there ("a symbolic link", ...)
};

/// The first entry, in plan order, that exists as anything but a regular file
/// (tested without following a link, so no FIFO or device is ever opened), or
/// that is one file with an earlier entry: the same existing file (device and
/// inode, so hard links count) or, for files not there yet, the same
/// CanonicalOutputPath. Then the first entry whose pending name (the
/// writer's hidden name beside it, qkg::PendingReplacementPath) holds anything
/// but a regular file of the runner: the writer would have to use or remove
/// it (kPendingName). Reads the file system, changes nothing.
PlanFinding CheckOutputPlan(const std::vector<PlannedFile> &plan);

/// The same, with entry i looked at in the folder open at folders[i] (a
/// descriptor of that entry's folder itself) by its last component, where
/// folders[i] is not -1: nothing of such an entry is looked up by its path
/// (a file not there yet is where the folder the descriptor holds is now).
/// Entries without a descriptor are looked up by their paths.
PlanFinding CheckOutputPlan(const std::vector<PlannedFile> &plan, const std::vector<int> &folders);

/// The first entry, in plan order, that is one file with an earlier entry,
/// by the rule of CheckOutputPlan; only kNone or kSameFile. What is at the
/// paths is not judged otherwise. Reads the file system, changes nothing.
PlanFinding FindSameFile(const std::vector<PlannedFile> &plan);

/// Whether a and b are one file by that rule.
bool SameOutputFile(const QString &a, const QString &b);

/// The pending-name check of CheckOutputPlan again, in the folders the run
/// holds: folders[i] is the descriptor of entry i's folder, or -1 (the entry
/// is looked up by its path).
PlanFinding CheckPendingNames(const std::vector<PlannedFile> &plan, const std::vector<int> &folders);

/// The error line of a finding (kind not kNone), line end included.
QString PlanFindingMessage(const std::vector<PlannedFile> &plan, const PlanFinding &finding);

/// Exclusive locks on output folders; released when the object goes (by
/// process end, for the run's own locks).
class FolderLocks {
 public:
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
LockOutcome LockOutputFolders(const std::vector<PlannedFile> &plan,
                              const HeldFolderLookup &held = nullptr);

/// The same, where had gives every folder: its descriptor, opened by the
/// caller when it must be and kept by the caller, or -1 with errno (ENOENT or
/// ENOTDIR: no folder there, whose entries get -1; else the lock fails).
/// Nothing is opened here.
LockOutcome LockHeldOutputFolders(const std::vector<PlannedFile> &plan, const HeldFolderLookup &had);

/// The error line of a failed LockOutcome, line end included.
QString LockFailureMessage(const LockOutcome &outcome);
