// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The passwords of a set, one a line in packet order, read from a file or
// from standard input and wiped when no longer needed.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "password_limit.h"

namespace qkg::keycheck {

/// The largest passwords file read: eight passwords of the longest kind the
/// generator accepts fit many times over.
constexpr size_t kMaxPasswordsFileSize = 64 * 1024;

/// Passwords held in one fixed buffer that is wiped when the list goes (and
/// each password when Wipe(i) is called); no copy of them is made.
class PasswordList {
 public:
  PasswordList();
  ~PasswordList();
  PasswordList(const PasswordList &) = delete;
  PasswordList &operator=(const PasswordList &) = delete;

  /// Splits text (at most kMaxPasswordsFileSize bytes) into lines. A line
  /// ends at "\n"; a "\r" before it is dropped; text after the last "\n" is
  /// one more line; nothing after a final "\n" adds no line. False when text
  /// is too long (nothing is kept then). The caller wipes its own copy.
  bool Assign(const char *text, size_t size);

  size_t count() const { return lines_.size(); }
  const char *data(size_t i) const { return buffer_.data() + lines_[i].first; }
  size_t length(size_t i) const { return lines_[i].second; }
  /// Overwrites password i.
  void Wipe(size_t i);

 private:
  friend class PasswordReader;
  void Split(size_t used);

  std::vector<char> buffer_;  // never resized after construction
  std::vector<std::pair<size_t, size_t>> lines_;
};

/// False when password i is longer than the generator takes
/// (kMaxPasswordBytes): no key of a set is encrypted under it.
inline bool PasswordFits(const PasswordList &list, size_t i) { return list.length(i) <= kMaxPasswordBytes; }

struct PasswordsRead {
  bool ok = false;
  std::string error;    ///< why the file could not be used (a usage error)
  std::string warning;  ///< a regular file others may read
};

/// Reads the passwords from path, or from standard input when path is "-"
/// (refused when standard input is a terminal: the passwords would show).
/// Symbolic links and pipes are followed here (process substitution gives
/// /dev/fd/N); a regular file readable by group or others gives a warning.
PasswordsRead ReadPasswords(const QString &path, PasswordList *list);

}  // namespace qkg::keycheck
