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
// places them together, relative to folders it holds open (bound in its
// WriteSession), so that a renamed folder cannot send a file elsewhere.
//
// The parts: one file replaced (file_replacement.h), the set made first
// (staged_files.h), the run's writer state (write_session.h), the test seam
// (write_fault.h). This header is their face and ReplaceFile the one call
// the key functions make.
//
// On a file system that keeps no permissions (FAT) the final mode cannot be
// set: the file is still made, flushed and placed, and KeepsNoPermissions
// says so, for the caller to warn.
#include <cstddef>

#include <sys/types.h>

#include "file_replacement.h"
#include "staged_files.h"
#include "write_fault.h"
#include "write_session.h"

namespace qkg {

/// Replaces the file at path by the size bytes at data with the final mode,
/// the way FileReplacement does; while the installed session has a staged
/// set, the file is made into that set instead (StagedFiles). errno tells
/// why on failure.
WriteResult ReplaceFile(const char *path, const void *data, size_t size, mode_t finalMode);

}  // namespace qkg
