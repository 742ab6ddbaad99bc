// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where the three files of a key pair go, from the path options of a run: the
// folder and default-name rules that the generator applies to -abs, -pubk,
// -prvk and -hash and the checker to its own path options. Pure.
#include <QString>

#include "file_names.h"

namespace qkg {

/// The path options of a run as given (empty: not given).
struct PathOptions {
  QString absolutePath;  ///< -abs
  QString publicKey;     ///< -pubk
  QString privateKey;    ///< -prvk
  QString hash;          ///< -hash
};

/// The three base paths the options name. Prints nothing and touches no file.
struct ResolvedPaths {
  bool generateKeys = false;  ///< false when no path option was given
  QString absolutePath;       ///< with its "/" added when -abs was given
  KeyFiles files;             ///< the three base paths
  /// Set when -abs was given and this kind's folder part is absolute; the
  /// other members are then incomplete.
  bool absoluteFolderRefused = false;
  PathKind refusedKind = PathKind::kPublicKey;
  QString refusedFolder;  ///< that folder part
  QString workingFolder;  ///< the last folder part examined; NewPath is set from it, nothing reads it
};
ResolvedPaths ResolvePaths(const PathOptions &options);

}  // namespace qkg
