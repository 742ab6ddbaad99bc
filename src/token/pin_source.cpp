// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "pin_source.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hidden_entry.h"

namespace qkg::token {

namespace {

// Reads fd to its end, or to one byte past the bound, into pin (reserved
// first so that no copy of it is left behind by a reallocation).
bool ReadAll(int fd, Secret *pin, int *error) {
  std::string &bytes = pin->bytes();
  bytes.reserve(kMaxPinBytes + 2);
  char c;
  // The bound lets one byte past kMaxPinBytes in, so at most 257 bytes are kept. That holds a PIN
  // of 256 bytes with its newline; a longer PIN fills it with no newline, and Settle refuses it by
  // its length.
  while (bytes.size() <= kMaxPinBytes) {
    // One byte at a time, so that whatever follows the newline stays unread in a pipe.
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    if (n == 0) break;
    bytes.push_back(c);
    if (c == '\n') break;  // the first line is the PIN
  }
  c = 0;
  return true;
}

// The PIN is the first line, without its line end.
bool Settle(Secret *pin, const std::string &where, std::string *error) {
  std::string &bytes = pin->bytes();
  // The line end goes before the length is checked: 256 bytes and a newline are 257 here and still
  // pass. A line of only CR and LF becomes empty and is refused below.
  if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  if (bytes.size() > kMaxPinBytes) {
    pin->Wipe();
    *error = where + ": the PIN is longer than " + std::to_string(kMaxPinBytes) + " bytes";
    return false;
  }
  if (bytes.empty()) {
    pin->Wipe();
    *error = where + ": holds no PIN";
    return false;
  }
  if (bytes.find('\0') != std::string::npos) {
    pin->Wipe();
    *error = where + ": the PIN holds a NUL byte";
    return false;
  }
  return true;
}

// Opens first and examines afterwards: fstat looks at the open descriptor, so the checks hold for
// the very file that is read, even if the path is given to another file meanwhile.
bool FromFile(const std::string &path, Secret *pin, std::string *error) {
  const std::string where = "--pin-file " + path;
  // O_NONBLOCK: a FIFO is not waited for at open; it is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a symbolic link.
  if (fd < 0) {
    *error = where + ": cannot be opened: " + (errno == ELOOP ? "it is a symbolic link" : strerror(errno));
    return false;
  }
  struct stat st = {};
  std::string refusal;
  if (fstat(fd, &st) != 0) {
    refusal = std::string("cannot be examined: ") + strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    refusal = "is not a regular file";
  } else if (st.st_uid != geteuid()) {
    refusal = "belongs to another user; a PIN file must be the runner's own";
  } else if ((st.st_mode & 077) != 0) {
    char mode[8];
    // Four octal digits, with the set-id and sticky bits: a file of mode 0640 is shown as 0640,
    // refused because 0640 & 077 is 040.
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    refusal = std::string("has mode ") + mode +
              ", which lets others read or change it; make it owner-only (chmod 600)";
  }
  if (!refusal.empty()) {
    close(fd);
    *error = where + ": " + refusal;
    return false;
  }
  // O_NONBLOCK served only the open; the reads go back to blocking mode.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int readError = 0;
  const bool read = ReadAll(fd, pin, &readError);
  // Closing here cannot disturb the message below: ReadAll has already saved errno in readError.
  close(fd);
  if (!read) {
    pin->Wipe();
    *error = where + ": cannot be read: " + strerror(readError);
    return false;
  }
  return Settle(pin, where, error);
}

// The descriptor stays the caller's: it is read but not closed here, whatever the result.
bool FromDescriptor(int fd, Secret *pin, std::string *error) {
  const std::string where = "--pin-fd " + std::to_string(fd);
  if (fcntl(fd, F_GETFD) < 0) {
    *error = where + ": is not open";
    return false;
  }
  int readError = 0;
  if (!ReadAll(fd, pin, &readError)) {
    pin->Wipe();
    *error = where + ": cannot be read: " + strerror(readError);
    return false;
  }
  return Settle(pin, where, error);
}

// write may take only part of the text, so it goes on from done. A failure is dropped, as the
// entry can go on without its prompt.
void Say(const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(2, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// One line typed with echo off. After a stop the line starts over, with the
// prompt shown again.
bool FromTerminal(const std::string &prompt, Secret *pin, std::string *error) {
  if (!isatty(0)) {
    *error = "no PIN: standard input is no terminal; give --pin-file FILE or --pin-fd N";
    return false;
  }
  // Echo goes off before the prompt appears, so that a quick answer to it is not shown.
  HideTerminalInput();
  Say(prompt);
  std::string &bytes = pin->bytes();
  bytes.reserve(kMaxPinBytes + 2);
  bool ended = false, eof = false;
  while (!ended && !eof) {
    struct pollfd p = {0, POLLIN, 0};
    const int ready = poll(&p, 1, -1);
    // Looked at before poll's result, because a signal can make poll fail with EINTR and the line
    // must still start over.
    if (TakeStopDuringHiddenEntry()) {
      OPENSSL_cleanse(&bytes[0], bytes.capacity());
      bytes.clear();
      Say(prompt);
      continue;
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    char c;
    const ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof = true;
      break;
    }
    // Past 257 bytes the input is dropped but still read up to the newline, so the rest of an
    // overlong line is not left for the next reader of the terminal.
    if (c == '\n') {
      ended = true;
    } else if (bytes.size() <= kMaxPinBytes) {
      bytes.push_back(c);
    }
    c = 0;
  }
  ShowTerminalInput();
  Say("\n");
  // Unlike a file, which may end without a newline, a typed line counts only once Enter ends it.
  if (!ended) {
    pin->Wipe();
    *error = "end of input while the PIN was awaited";
    return false;
  }
  // Gives Settle the same form as a line from a file. With 257 bytes kept this is the 258th, the
  // last one reserved.
  bytes.push_back('\n');
  return Settle(pin, "the PIN typed", error);
}

}  // namespace

bool ReadPin(const PinSource &source, const std::string &prompt, Secret *pin, std::string *error) {
  // The readers append to pin, so a PIN left from an earlier call would become the start of this
  // one.
  pin->Wipe();
  switch (source.kind) {
    case PinSource::kFile:
      return FromFile(source.file, pin, error);
    case PinSource::kDescriptor:
      return FromDescriptor(source.fd, pin, error);
    case PinSource::kTerminal:
      break;
  }
  return FromTerminal(prompt, pin, error);
}

}  // namespace qkg::token
