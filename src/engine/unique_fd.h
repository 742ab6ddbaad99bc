// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one owner of a file descriptor, so that every path closes what it
// opened, and hands it on where it must outlive the owner.
#include <cerrno>
#include <utility>

#include <unistd.h>

namespace qkg {

class UniqueFd {
 public:
  UniqueFd() = default;
  /// Takes fd (-1: none).
  explicit UniqueFd(int fd) : fd_(fd) {}
  /// Closes the descriptor, keeping errno as it was.
  ~UniqueFd() { Close(); }
  UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Hands the descriptor on: the caller closes it.
  int release() { return std::exchange(fd_, -1); }
  /// Closes the descriptor (none after), keeping errno.
  void Close() {
    if (fd_ < 0) return;
    const int saved = errno;
    ::close(fd_);
    fd_ = -1;
    errno = saved;
  }
  /// Closes the descriptor and reports the close: false (errno) where it
  /// failed, EINTR excepted (Linux has closed it then).
  bool CloseChecked() {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_ = -1;
};

}  // namespace qkg
