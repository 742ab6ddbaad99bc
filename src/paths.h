// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where the three files of a key pair go, and making their folders exist.
#include <QString>

#include "packet_names.h"

/// The folder part of path: up to and including its last "/"; empty when
/// path holds no "/".
QString ModifyPath(const QString &path);

/// Makes sure the folder that will hold path exists, asking the operator
/// (y/n) before creating it and every missing folder above it (mode 0755 less
/// the umask, never group- or world-writable). True when the folder (or path
/// itself) exists afterwards; false on "n", on end of input or when creation
/// failed. Prints only the question.
bool CreateDirectoryPath(QString path);

/// The dialogue's proposed output folder: the home folder + "/Quorix_KeyGen/".
QString DefaultOutputFolder();

/// The path options of a command-mode run as given (empty: not given).
struct PathOptions {
  QString absolutePath;  ///< -abs
  QString publicKey;     ///< -pubk
  QString privateKey;    ///< -prvk
  QString hash;          ///< -hash
};

enum class PathKind { kPublicKey, kPrivateKey, kHash };

/// The three base paths the options name, by the program's folder and
/// default-name rules. Pure: prints nothing and touches no file.
struct ResolvedPaths {
  bool generateKeys = false;  ///< false when no path option was given
  QString absolutePath;       ///< with its "/" added when -abs was given
  KeyFiles files;             ///< the three base paths
  /// Set when -abs was given and this kind's folder part is absolute.
  bool absoluteFolderRefused = false;
  PathKind refusedKind = PathKind::kPublicKey;
  QString refusedFolder;  ///< that folder part
  QString workingFolder;  ///< the last folder part examined
};
ResolvedPaths ResolvePaths(const PathOptions &options);

/// Command mode: combines -abs, -pubk, -prvk and -hash into the three paths
/// and settles isKeyGeneration. Ends the process on an -abs path error.
void ResolveCommandPaths();

/// Dialogue: the three paths in absolutePath with their default names.
void BuildInteractivePaths();

/// Before generation: creates absolutePath (one level, mode 0755 less the
/// umask) and, after the question, the folders of the three files. Ends the
/// process when one cannot be had.
void PrepareOutputFolders();
