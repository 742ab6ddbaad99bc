// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reading one file of a packet set without trusting what is at its path: a
// symbolic link is not followed and anything but a regular file (a FIFO, a
// device, a folder) is never opened for reading.
#include <cstddef>
#include <string>

#include <sys/types.h>

#include <QString>

namespace qkg::keycheck {

/// The largest file of a set that is read; key and hash files are far smaller.
constexpr size_t kMaxSetFileSize = 64 * 1024;

struct SetFile {
  enum class State {
    kRead,        ///< bytes holds the whole file
    kMissing,     ///< nothing at the path
    kNotRegular,  ///< a symbolic link, folder, FIFO, socket or device: problem says which
    kUnreadable,  ///< lstat, open or read failed: problem says why
    kTooLarge,    ///< larger than kMaxSetFileSize
  };
  State state = State::kMissing;
  std::string bytes;
  mode_t mode = 0;      ///< permission bits (07777) when known
  off_t size = 0;       ///< size in bytes when known
  bool ownerKnown = false;
  uid_t uid = 0;        ///< the owner, when known
  std::string problem;  ///< what is wrong, for a finding ("is a symbolic link ...")
};

/// Reads the regular file at path (a name as PathFromBytes gives it) in full.
SetFile ReadSetFile(const QString &path);

/// Whether anything is at path; a symbolic link counts and is not followed.
bool EntryExists(const QString &path);

/// What the permission bits reveal: a secret (private-key) file readable by
/// group or others, any file writable by group or others. Empty when sound.
std::string ModeProblem(mode_t mode, bool secret);

/// "0644".
std::string ModeText(mode_t mode);

}  // namespace qkg::keycheck
