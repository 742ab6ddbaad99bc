#include "secure_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qkg {

const FileModes kPrivateKeyModes = {true, 0400, false};
const FileModes kPlainPrivateKeyModes = {true, 0600, false};
const FileModes kPublicKeyModes = {false, 0444, true};
const FileModes kKeyHashModes = {false, 0644, false};
const FileModes kTableHashModes = {false, 0444, false};

namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kShared = 0644;

// Makes an existing regular file writable for its owner only, so that a
// read-only file of an earlier run can be replaced and nobody else can write
// it meanwhile. Other file types (devices, FIFOs) keep their modes.
void PrepareExisting(const char *path, const FileModes &modes) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const mode_t current = st.st_mode & 07777;
  const mode_t wanted =
      modes.ownerOnlyWhileWriting ? kOwnerOnly : ((current | S_IWUSR) & ~(S_IWGRP | S_IWOTH));
  if (wanted != current) chmod(path, wanted);  // open() below reports what matters
}

bool IsRegular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool WriteAll(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // no progress and no error: give up rather than spin
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

WriteResult ReplaceFile(const char *path, const void *data, size_t size, const FileModes &modes) {
  if (path == nullptr || (data == nullptr && size > 0)) {
    errno = EINVAL;
    return WriteResult::kOpenFailed;
  }
  PrepareExisting(path, modes);

  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                      modes.ownerOnlyWhileWriting ? kOwnerOnly : kShared);
  if (fd < 0) return WriteResult::kOpenFailed;

  // Mode changes go to the descriptor, so they reach the very file written;
  // never to something that is not a regular file.
  const bool regular = IsRegular(fd);
  bool ok = true;
  if (modes.ownerOnlyWhileWriting && regular && fchmod(fd, kOwnerOnly) != 0) ok = false;
  if (ok) ok = WriteAll(fd, data, size);
  int savedErrno = errno;
  if ((ok || modes.finalModeOnWriteFailure) && regular && fchmod(fd, modes.finalMode) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  // On Linux the descriptor is released even when close is interrupted.
  if (close(fd) != 0 && errno != EINTR && ok) {
    ok = false;
    savedErrno = errno;
  }
  errno = savedErrno;
  return ok ? WriteResult::kOk : WriteResult::kWriteFailed;
}

}  // namespace qkg
