// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Test seam of the writer: the steps at which a write can be made to fail.
#include <string>

namespace qkg {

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

/// The errno the hook injects at step of path, or 0.
int InjectedFault(const std::string &path, WriteStep step);

}  // namespace qkg
