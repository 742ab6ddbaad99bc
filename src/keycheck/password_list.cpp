// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "password_list.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "file.h"
#include "path_bytes.h"
#include "unique_fd.h"

namespace qkg::keycheck {

// Reads a descriptor straight into the list's buffer.
class PasswordReader {
 public:
  // Fills the list's own buffer and splits it there, so no second copy of the passwords arises. On
  // failure it sets error, wipes what was read and leaves the line table untouched.
  static bool Read(int fd, PasswordList *list, std::string *error) {
    std::vector<char> &buffer = list->buffer_;
    size_t used = 0;
    // A pipe may deliver its data in pieces, so reading goes on until end of input or a full
    // buffer.
    while (used < buffer.size()) {
      const ssize_t n = read(fd, buffer.data() + used, buffer.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = std::string("cannot be read: ") + strerror(errno);
        OPENSSL_cleanse(buffer.data(), used);
        return false;
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    // The buffer has one byte more than the limit, 65537 against 65536, so only input that is too
    // long can get here with used above the limit.
    if (used > kMaxPasswordsFileSize) {
      *error = "is larger than " + std::to_string(kMaxPasswordsFileSize) + " bytes";
      OPENSSL_cleanse(buffer.data(), used);
      return false;
    }
    list->Split(used);
    return true;
  }
};

PasswordList::PasswordList() : buffer_(kMaxPasswordsFileSize + 1, '\0') {}

PasswordList::~PasswordList() { OPENSSL_cleanse(buffer_.data(), buffer_.size()); }

bool PasswordList::Assign(const char *text, size_t size) {
  lines_.clear();
  if (size > kMaxPasswordsFileSize) return false;
  memcpy(buffer_.data(), text, size);
  Split(size);
  return true;
}

// Records offsets and lengths only; the text stays in place. For "ab\r\n\ncd" the lines are (0,2),
// (4,0) and (5,2): an empty line counts as an empty password and keeps later ones in step with
// their packets.
void PasswordList::Split(size_t used) {
  lines_.clear();
  size_t start = 0;
  while (start < used) {
    const void *newline = memchr(buffer_.data() + start, '\n', used - start);
    const size_t end =
        newline != nullptr ? static_cast<size_t>(static_cast<const char *>(newline) - buffer_.data()) : used;
    size_t length = end - start;
    // A "\r" at the end of text without a newline stays part of the password. The length test
    // keeps end - 1 from reaching before the line.
    if (newline != nullptr && length > 0 && buffer_[end - 1] == '\r') --length;
    lines_.emplace_back(start, length);
    start = end + 1;
  }
}

// The line keeps its offset and length, so count() and the other indexes don't shift.
void PasswordList::Wipe(size_t i) {
  if (i < lines_.size()) OPENSSL_cleanse(buffer_.data() + lines_[i].first, lines_[i].second);
}

PasswordsRead ReadPasswords(const QString &path, PasswordList *list) {
  PasswordsRead result;
  const bool standardInput = path == "-";
  const std::string shown = standardInput ? std::string("standard input") : ShownPath(path);
  int fd = 0;
  if (standardInput) {
    if (isatty(0)) {
      result.error =
          "--passwords -: standard input is a terminal, where the passwords would "
          "show; pipe them in or name a file";
      return result;
    }
  } else {
    fd = OpenForReading(PathBytes(path).constData());
    if (fd < 0) {
      result.error = shown + ": cannot be opened: " + strerror(errno);
      return result;
    }
    struct stat st;
    // The mode comes from the opened descriptor, so it belongs to the very file being read. Mode
    // 0640 warns and 0600 doesn't; either way reading goes on.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IRGRP | S_IROTH)) != 0)
      result.warning =
          shown + ": the passwords file is readable by group or others (mode " + ModeText(st.st_mode) + ")";
  }
  const UniqueFd opened(standardInput ? -1 : fd);  // standard input stays open
  std::string error;
  const bool read = PasswordReader::Read(fd, list, &error);
  if (!read) {
    result.error = shown + ": " + error;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace qkg::keycheck
