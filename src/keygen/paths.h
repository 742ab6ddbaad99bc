// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The run's three paths in the run state, and making their folders exist.
#include <QString>

#include "key_paths.h"

/// Makes sure the folder that will hold path exists, asking the operator
/// (y/n) before creating it and every missing folder above it (mode 0755 less
/// the umask, never group- or world-writable), each held from its creation
/// (held_folders.h). True when the folder (or path itself) exists afterwards;
/// false on "n", on end of input, on a refused answer (the reader's bound of
/// wrong answers in a row is one) or when creation failed. Prints the
/// question, the reader's refusals, and the refusal of an entry someone else
/// made at one of those names while it waited.
bool CreateDirectoryPath(QString path);

namespace qkg {

/// The dialogue's proposed output folder: the home folder + "/Quorix_KeyGen/".
QString DefaultOutputFolder();

/// Command mode: combines -abs, -pubk, -prvk and -hash into the three paths
/// and settles isKeyGeneration. Ends the process on an -abs path error.
void ResolveCommandPaths();

/// Dialogue: the three paths in absolutePath with their default names.
void BuildInteractivePaths();

/// Before generation: creates absolutePath (one level, mode 0755 less the
/// umask, held) and, after the question, the folders of the three files.
/// Ends the process when one cannot be had.
void PrepareOutputFolders();

}  // namespace qkg
