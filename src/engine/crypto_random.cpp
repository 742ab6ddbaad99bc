// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// Random data: the bytes come from OpenSSL's DRBG (RAND_bytes) and are drawn
// piece by piece straight into the new file that replaces the target, so
// memory use does not grow with the size.
#include "crypto.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <QString>

#include "secure_file.h"

namespace {

// Bytes drawn and written at a time: small enough to stay in the caches.
constexpr size_t kPiece = size_t{256} << 10;
// How much is written before its write-back to the disk is started, so that
// the disk works while the rest is drawn and the final flush waits for little.
constexpr size_t kWriteBackStep = size_t{8} << 20;

// A new file is never group- or world-writable, whatever the umask says.
constexpr mode_t kNewFileMode = 0644;

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

int Crypto::generateRandom(int size, const unsigned char *path) {
  const char *file = reinterpret_cast<const char *>(path);
  const QString shownPath = QString::fromUtf8(file);
  if (size < 0) {
    MessageOut("Invalid random data size : " + QString::number(size), MSG_ERROR);
    return -1;
  }
  const auto writeFailed = [&shownPath] {
    MessageOut("Error while writing in file : " + shownPath, MSG_ERROR);
    return -1;
  };

  qkg::FileReplacement out;
  if (!out.Create(file)) {
    MessageOut("Failed to create output file : " + shownPath, MSG_ERROR);
    return -1;
  }
  const std::unique_ptr<unsigned char[]> piece(new unsigned char[kPiece]);
  bool drawn = true, written = true;
  size_t sinceWriteBack = 0;
  for (size_t left = static_cast<size_t>(size); left > 0 && drawn && written;) {
    const size_t n = left < kPiece ? left : kPiece;
    drawn = RAND_bytes(piece.get(), static_cast<int>(n)) == 1;
    written = drawn && out.Write(piece.get(), n);
    left -= n;
    sinceWriteBack += n;
    if (sinceWriteBack >= kWriteBackStep) {
      out.StartWriteBack();
      sinceWriteBack = 0;
    }
  }
  OPENSSL_cleanse(piece.get(), kPiece);  // the bytes may become seeds or keys
  if (!drawn) {
    MessageOut("The random generator failed", MSG_ERROR);
    ERR_print_errors_fp(stderr);
    return -1;
  }
  if (!written) return writeFailed();

  // Every byte is drawn: only now is the target looked at.
  // Looked at in the folder the new file is in, not through the path again.
  const char *slash = std::strrchr(file, '/');
  struct stat old;
  const bool exists =
      fstatat(out.folder(), slash != nullptr ? slash + 1 : file, &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists) MessageOut("The file " + shownPath + " already exists, it will be overwritten", MSG_WARNING);
  const mode_t mode = exists && S_ISREG(old.st_mode) ? (old.st_mode & 0777 & ~(S_IWGRP | S_IWOTH))
                                                     : (kNewFileMode & ~CurrentUmask());
  if (!out.Commit(mode) || !out.SyncItsFolder()) return writeFailed();
  return 0;
}

unsigned char randomByte() {
  unsigned char byte = 0;
  // No way to report a failure through one byte; a predictable byte is worse
  // than stopping.
  if (RAND_bytes(&byte, 1) != 1) std::abort();
  return byte;
}
