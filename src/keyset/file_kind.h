// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// What kind of file an entry of a set is, in words: one table for the
// generator's refusal of an output path and the checker's finding.
#include <string>

#include <sys/stat.h>

namespace qkg {

/// The generator's words for a mode: "a regular file", "a symbolic link",
/// "a folder", "a named pipe (FIFO)", "a character device", ...
const char *FileKindWord(mode_t mode);

/// The checker's shorter words for the same modes: "a regular file", "a
/// symbolic link (not followed)", "a folder", "a FIFO", "a device", "a socket".
const char *FileKindShortWord(mode_t mode);

/// The permission bits of mode as four octal digits: "0644". The one mode
/// formatter of both programs.
std::string ModeText(mode_t mode);

}  // namespace qkg
