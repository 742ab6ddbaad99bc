// Random data: the bytes come from OpenSSL's DRBG (RAND_bytes) and are all
// drawn before the target file is touched: staged in an unnamed file beside it
// where the file system allows, else held in memory.
#include "crypto.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <QString>

#include "secure_file.h"

namespace {

/// Anonymous memory for the drawn bytes, unmapped on destruction. The pages
/// are faulted in by the kernel in one go (MAP_POPULATE) rather than one fault
/// per page during the draw; for a gigabyte that is most of the run time.
/// Huge pages were measured slower here: they come from high-order free
/// memory, which on a virtual machine is often not yet backed by the host.
class DrawBuffer {
 public:
  explicit DrawBuffer(size_t size) : size_(size) {
    if (size == 0) return;
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (map == MAP_FAILED) return;
    data_ = static_cast<unsigned char *>(map);
    madvise(data_, size_, MADV_DONTDUMP);  // the bytes may become seeds or keys
  }
  ~DrawBuffer() {
    if (data_) munmap(data_, size_);
  }
  DrawBuffer(const DrawBuffer &) = delete;
  DrawBuffer &operator=(const DrawBuffer &) = delete;

  bool ok() const { return size_ == 0 || data_ != nullptr; }
  unsigned char *data() const { return data_; }

 private:
  size_t size_;
  unsigned char *data_ = nullptr;
};

// Pieces of the write. One write() of a gigabyte makes the page cache take
// large folios, again from high-order memory, and was measured several times
// slower than writing in pieces of this size.
constexpr size_t kWritePiece = size_t{128} << 10;

bool WriteWhole(int fd, const unsigned char *data, size_t size) {
  for (size_t done = 0; done < size; done += kWritePiece) {
    const size_t piece = size - done < kWritePiece ? size - done : kWritePiece;
    if (!qkg::WriteAll(fd, data + done, piece)) return false;
  }
  return true;
}

// A new file is never group- or world-writable, whatever the umask says.
constexpr mode_t kNewFileMode = 0644;

// The folder that holds path ("." for a bare name).
std::string FolderOf(const char *path) {
  const char *slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

enum class Staged { kDone, kFailed, kNotUsed };

// Writes the size bytes of the unnamed file drawn into the file at path,
// created or truncated in place.
Staged CopyInto(const char *path, int drawn, size_t size, const QString &shownPath) {
  const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
  if (out < 0) {
    MessageOut("Failed to create output file : " + shownPath, MSG_ERROR);
    return Staged::kFailed;
  }
  off_t offset = 0;
  bool written = true;
  while (written && static_cast<size_t>(offset) < size) {
    const ssize_t n = sendfile(out, drawn, &offset, size - static_cast<size_t>(offset));
    written = n > 0 || (n < 0 && errno == EINTR);
  }
  const bool closed = close(out) == 0;
  if (!written || !closed) {
    MessageOut("Error while writing in file : " + shownPath, MSG_ERROR);
    return Staged::kFailed;
  }
  return Staged::kDone;
}

// Draws the bytes into an unnamed file beside the target, then puts it in the
// target's place. The data then needs memory once (the page cache), not twice
// (a buffer of its own plus the page cache); for a gigabyte that halves the
// run time. The target is touched only after every byte is drawn and written,
// so a failure leaves it as it was. Only for a missing target or a plain
// writable file with one name: anything else (links, devices, read-only files,
// file systems without unnamed files) goes the in-memory way, whose outcome is
// the reference.
Staged StageAndReplace(const char *file, size_t size, const QString &shownPath) {
  struct stat old;
  const bool exists = lstat(file, &old) == 0;
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink != 1 || access(file, W_OK) != 0))
    return Staged::kNotUsed;
  const std::string folder = FolderOf(file);
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return Staged::kNotUsed;

  constexpr size_t kChunk = size_t{1} << 20;
  std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunk]);
  bool drawn = true, written = true;
  for (size_t done = 0; done < size && drawn && written;) {
    const size_t n = size - done < kChunk ? size - done : kChunk;
    drawn = RAND_bytes(chunk.get(), static_cast<int>(n)) == 1;
    written = drawn && qkg::WriteAll(fd, chunk.get(), n);
    done += n;
  }
  OPENSSL_cleanse(chunk.get(), kChunk);
  if (!drawn || !written) {
    close(fd);  // the unnamed file goes with its descriptor
    if (!drawn) {
      MessageOut("The random generator failed", MSG_ERROR);
      ERR_print_errors_fp(stderr);
    } else {
      MessageOut("Error while writing in file : " + shownPath, MSG_ERROR);
    }
    return Staged::kFailed;
  }

  if (exists) {
    MessageOut("The file " + shownPath + " already exists, it will be overwritten", MSG_WARNING);
    // The replaced file keeps its permission bits (and its owner where we may).
    fchmod(fd, old.st_mode & 07777);
    if (geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Owner unchanged is not worth failing the run for.
    }
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  bool placed = false;
  if (!exists) {
    placed = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, file, AT_SYMLINK_FOLLOW) == 0;
  } else {
    unsigned char tag[8];
    RAND_bytes(tag, sizeof tag);
    std::string temp = folder + "/.quorix-random-";
    for (unsigned char c : tag) temp += "0123456789abcdef"[c & 15];
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      placed = rename(temp.c_str(), file) == 0;
      if (!placed) unlink(temp.c_str());
    }
  }
  if (!placed) {
    // The folder refuses the swap (a sticky folder, no /proc): write into the
    // target itself, as it is, from the drawn bytes.
    const Staged copied = CopyInto(file, fd, size, shownPath);
    close(fd);
    return copied;
  }
  if (close(fd) != 0) {
    MessageOut("Error while writing in file : " + shownPath, MSG_ERROR);
    return Staged::kFailed;
  }
  return Staged::kDone;
}

}  // namespace

int Crypto::generateRandom(int size, const unsigned char *path) {
  const char *file = reinterpret_cast<const char *>(path);
  const QString shownPath = QString::fromUtf8(file);
  if (size < 0) {
    MessageOut("Invalid random data size : " + QString::number(size), MSG_ERROR);
    return -1;
  }

  switch (StageAndReplace(file, static_cast<size_t>(size), shownPath)) {
    case Staged::kDone:
      return 0;
    case Staged::kFailed:
      return -1;
    case Staged::kNotUsed:
      break;
  }

  DrawBuffer buffer(static_cast<size_t>(size));
  if (!buffer.ok()) {
    MessageOut("Not enough memory for " + QString::number(size) + " bytes of random data",
               MSG_ERROR);
    return -1;
  }
  if (size > 0 && RAND_bytes(buffer.data(), size) != 1) {
    MessageOut("The random generator failed", MSG_ERROR);
    ERR_print_errors_fp(stderr);
    return -1;
  }

  struct stat st;
  if (stat(file, &st) == 0)
    MessageOut("The file " + shownPath + " already exists, it will be overwritten", MSG_WARNING);

  const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
  if (fd < 0) {
    MessageOut("Failed to create output file : " + shownPath, MSG_ERROR);
    return -1;
  }
  const bool written = WriteWhole(fd, buffer.data(), static_cast<size_t>(size));
  // close() also reports delayed write errors (NFS, quotas), so it counts too.
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    MessageOut("Error while writing in file : " + shownPath, MSG_ERROR);
    return -1;
  }
  return 0;
}

unsigned char randomByte() {
  unsigned char byte = 0;
  // No way to report a failure through one byte; a predictable byte is worse
  // than stopping.
  if (RAND_bytes(&byte, 1) != 1) std::abort();
  return byte;
}
