// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "secure_file.h"

#include <cerrno>

namespace qkg {

WriteResult ReplaceFile(const char *path, const void *data, size_t size, mode_t finalMode) {
  if (path == nullptr || (data == nullptr && size > 0)) {
    errno = EINVAL;
    return WriteResult::kOpenFailed;
  }
  const WriteSession *session = WriteSession::Installed();
  if (session != nullptr && session->stage() != nullptr) {
    // Made now, placed with the rest of the set.
    return session->stage()->Make(path, data, size, finalMode);
  }
  FileReplacement file;
  if (!file.Create(path)) return WriteResult::kOpenFailed;
  if (!file.Write(data, size) || !file.Commit(finalMode)) return WriteResult::kWriteFailed;
  return WriteResult::kOk;
}

}  // namespace qkg
