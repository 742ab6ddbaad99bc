// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The run's output folders, each opened once and held until the process
// ends: a folder the run creates from its creation on, so that renaming or
// swapping it, or any folder above it, cannot send a file elsewhere.
#include <string>

#include <QString>

/// The outcome of creating one folder level.
struct FolderMade {
  enum Kind { kMade, kFailed, kForeign } kind = kFailed;
  /// kForeign: the error line about what appeared at the name, line end included.
  QString refusal;
};

/// Creates the folder path (mode 0755 less the umask) inside its parent,
/// which is the held folder of that name or else opened by its path, and
/// holds the new folder. An entry that appeared at that name meanwhile is
/// held instead only when it is a real folder (no symbolic link) of the
/// runner that neither group nor others may write: else kForeign. Prints
/// nothing.
FolderMade MakeHeldFolder(const QString &path);

/// The held descriptor of folder (as the writer names it: qkg::FolderOf), or
/// -1 when the run holds none of that name. Spellings that differ only in
/// doubled or trailing "/" and "." components are one name.
int HeldFolder(const std::string &folder);

/// Holds fd, an open descriptor of the folder of that name, until the
/// process ends.
void HoldFolder(const std::string &folder, int fd);
