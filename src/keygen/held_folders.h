// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The run's output folders, each opened once and held until the process
// ends: a folder that exists from the first look the run takes at it, a
// folder the run creates from its creation on, so that renaming or swapping
// it, or any folder above it, cannot send a file elsewhere. Before the run
// places its files it confirms that each name still leads to the folder it
// holds.
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include <QString>

namespace qkg {

/// The outcome of creating one folder level.
struct FolderMade {
  enum Kind { kMade, kFailed, kForeign } kind = kFailed;
  /// kForeign: the error line about what is at the name, line end included.
  QString refusal;
};

/// What was at a folder's name before the run set out to make it: lstat's
/// answer, or nothing (there is false).
struct EntrySeen {
  bool there = false;
  struct stat st {};
};

/// What is at path now, not following a link at its last component.
EntrySeen SeeEntry(const QString &path);

/// One distinct folder the run holds.
struct HeldFolderRecord {
  int fd = -1;  ///< held until the process ends
  dev_t device = 0;
  ino_t inode = 0;
  struct Name {
    std::string spelling;   ///< as first given (qkg::FolderOf of a path)
    bool noFollow = false;  ///< reached without following a link at its last component
  };
  std::vector<Name> names;  ///< every name the run reached it by, first first
};

/// The run's held folders: each opened once and held until the process ends
/// (the run's locks are on these descriptors), one descriptor per folder
/// whatever its names, and per plan entry the folder it is written into.
class HeldFolders {
 public:
  /// Creates the folder path (mode 0755 less the umask) inside its parent,
  /// which is the held folder of that name or else opened by its path, and
  /// holds the new folder; a name the run holds already is had, not made
  /// again. An entry that appeared at that name meanwhile is held instead
  /// only when it is a real folder (no symbolic link) of the runner that
  /// neither group nor others may write: else kForeign. before is what was at
  /// the name when the run set out to make it: the refusal of the same entry
  /// says what it is, not that it was made meanwhile. Prints nothing.
  FolderMade Make(const QString &path, const EntrySeen &before = {});

  /// The held descriptor of folder (as the writer names it: qkg::FolderOf),
  /// or -1 when the run holds none of that name. Spellings that differ only
  /// in doubled or trailing "/" and "." components are one name.
  int Find(const std::string &folder) const;

  /// The held descriptor of folder; an existing folder the run does not hold
  /// yet is opened now by its path (following links, as any name of it is
  /// looked up) and held from then on. -1 (errno) when there is no folder
  /// there (ENOENT, ENOTDIR) or it cannot be opened. One descriptor per
  /// folder: a second name of a held folder gets its descriptor.
  int HoldExisting(const std::string &folder);

  /// The first name of the held folder at fd that no longer leads to it,
  /// reached the way the run first reached it (same device and inode); empty
  /// when every name still does, or fd is none of the held folders.
  std::string MovedName(int fd) const;

  /// Per plan entry, the held descriptor of its folder, or -1: set once the
  /// folders are locked (run_outputs.h).
  std::vector<int> entryFolders;

 private:
  int Hold(const std::string &name, int fd, bool noFollow);

  std::vector<HeldFolderRecord> folders_;
  std::map<std::string, size_t> byName_;  // normalised name -> folders_ index
};

}  // namespace qkg
