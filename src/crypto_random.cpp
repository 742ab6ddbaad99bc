// Random data: the bytes come from OpenSSL's DRBG (RAND_bytes), drawn in one
// pass into memory, then written out.
#include "crypto.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/rand.h>

#include <QString>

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
  while (size > 0) {
    const ssize_t n = write(fd, data, size < kWritePiece ? size : kWritePiece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int Crypto::generateRandom(int size, const unsigned char *path) {
  const char *file = reinterpret_cast<const char *>(path);
  const QString shownPath = QString::fromUtf8(file);
  if (size < 0) {
    MessageOut("Invalid random data size : " + QString::number(size), MSG_ERROR);
    return -1;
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

  const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
