// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reading one file of a packet set without trusting what is at its path: a
// symbolic link is not followed and anything but a regular file (a FIFO, a
// device, a folder) is never opened for reading.
#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

#include <QString>

#include "file_kind.h"  // ModeText, for the modes a finding names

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
  mode_t mode = 0;  ///< permission bits (07777) when known
  off_t size = 0;   ///< size in bytes when known
  bool ownerKnown = false;
  uid_t uid = 0;        ///< the owner, when known
  std::string problem;  ///< what is wrong, for a finding ("is a symbolic link ...")
  /// Its ACL, when it was read (kRead, kTooLarge): who besides its owner may
  /// read it and who may write it, by entries beyond the mode ("user bob",
  /// "group staff", "others"), the mask applied.
  bool aclExtended = false;
  std::vector<std::string> aclReaders, aclWriters;
  std::string aclError;  ///< the ACL could not be read: why
};

/// Reads the regular file at path (a name as PathFromBytes gives it) in full.
SetFile ReadSetFile(const QString &path);

/// Whether anything is at path; a symbolic link counts and is not followed.
bool EntryExists(const QString &path);

/// What is at path, not followed.
struct EntryFacts {
  bool exists = false;
  mode_t type = 0;  ///< the S_IFMT bits, when it exists
  uid_t uid = 0;    ///< its owner, when it exists
};
EntryFacts ExamineEntry(const QString &path);

/// What the permission bits reveal: a secret (private-key) file readable by
/// group or others, any file writable by group or others. Empty when sound.
std::string ModeProblem(mode_t mode, bool secret);

/// The same owner-only rule over the file's mode and its ACL: with an ACL
/// beyond the mode, the users and groups it lets read (a secret file) or
/// write are named. Empty when sound.
std::string AccessProblem(const SetFile &file, bool secret);

/// Opens path for reading without waiting: a FIFO with no writer is not
/// waited for at open, and reads as empty; one with a writer is read as it
/// writes. The descriptor blocks on reads as a file's does. -1 and errno on
/// failure.
int OpenForReading(const char *path);

}  // namespace qkg::keycheck
