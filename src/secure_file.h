#pragma once
// Replacing an output file so that its final mode is applied to the very file
// written, and no output file is ever group- or world-writable.
#include <cstddef>
#include <string>

#include <sys/types.h>

namespace qkg {

/// How an output file is treated while it is replaced.
struct FileModes {
  bool ownerOnlyWhileWriting;  ///< secret: created 0600, an existing file set to 0600 first
  mode_t finalMode;            ///< applied through the open descriptor after the write
  bool finalModeOnWriteFailure;  ///< also apply finalMode when the write failed
};

extern const FileModes kPrivateKeyModes;    // 0600 while written, 0400 at the end
extern const FileModes kPlainPrivateKeyModes;  // 0600 throughout
extern const FileModes kPublicKeyModes;     // 0444, also after a failed write
extern const FileModes kKeyHashModes;       // 0644
extern const FileModes kTableHashModes;     // 0444

enum class WriteResult {
  kOk,
  kOpenFailed,   ///< nothing was created or truncated
  kWriteFailed,  ///< the file was opened (and truncated); write, mode change or close failed
};

/// Replaces the file at path with the bytes given. An existing file first gets
/// owner write added (group and other write removed), so read-only output of
/// an earlier run is replaced silently. errno tells why on failure.
WriteResult ReplaceFile(const char *path, const void *data, size_t size, const FileModes &modes);

/// Writes all size bytes to fd, retrying short writes and EINTR.
bool WriteAll(int fd, const void *data, size_t size);

}  // namespace qkg
