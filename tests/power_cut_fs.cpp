// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
//
// power_cut_fs IMAGE MOUNTPOINT [FUSE OPTIONS]: a disk with a volatile write
// cache, for the power-cut test (tests/power_cut.sh). Mounts a FUSE file
// system with two files:
//   disk.img  IMAGE's bytes, read into memory at start. A write goes into the
//             cache (whole 4 KiB pages, in memory); an fsync of disk.img is the
//             disk's cache flush: only then do the cached pages become durable.
//             A loop device on disk.img turns the block layer's flushes (the
//             journal's commits, every fsync in the file system on top) into
//             such fsyncs.
//   ctl       commands, one a line, written to it; reading it gives the state.
// Commands:
//   cut drop|half SEED    the power goes: the cache is lost (all of it, or a
//                         random half of its pages, chosen with SEED, reaches
//                         the disk first, as a disk that wrote some of its cache
//                         in no given order); from then on writes go nowhere
//                         and fsyncs do nothing, until "revive".
//   arm K PID before|after drop|half SEED
//                         cut at the K-th flush from now: before it (the cache
//                         as above) or after it (nothing left unflushed);
//                         PID gets SIGKILL first, so that nothing it does
//                         after the cut can be taken for done before it.
//   revive                the power is back: the disk holds what was durable.
//   reset                 the flush count starts again from 0.
// The state read from ctl: "flushes N", "cached N" (pages not yet durable),
// "cuts N", "power on|off", "armed yes|no".
// Runs in the background once mounted (FUSE's own -f keeps it in front);
// fusermount3 -u MOUNTPOINT ends it.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kPage = 4096;
const char kDisk[] = "/disk.img";
const char kCtl[] = "/ctl";

struct Disk {
  std::mutex mutex;
  std::vector<char> durable;                    // what survives a cut
  std::map<uint64_t, std::vector<char>> cache;  // page index -> page, not yet durable
  bool powerOn = true;
  uint64_t flushes = 0;
  uint64_t cuts = 0;
  // An armed cut.
  bool armed = false;
  uint64_t armAt = 0;
  pid_t armPid = 0;
  bool armBefore = false;
  bool armHalf = false;
  uint64_t armSeed = 0;
  std::string pendingCommand;  // a command line not yet ended by '\n'
};

Disk &TheDisk() {
  static Disk disk;
  return disk;
}

// Copies the cache's pages (all, or each with a chance of one half) to the
// durable bytes. Called with the mutex held.
void WriteBack(Disk &d, bool half, uint64_t seed) {
  std::mt19937_64 random(seed);
  for (auto &[page, bytes] : d.cache) {
    if (half && (random() & 1) == 0) continue;
    const uint64_t at = page * kPage;
    const size_t n = std::min<size_t>(kPage, d.durable.size() - at);
    memcpy(d.durable.data() + at, bytes.data(), n);
  }
  d.cache.clear();
}

void Cut(Disk &d, bool half, uint64_t seed) {
  if (half) WriteBack(d, true, seed);
  d.cache.clear();
  d.powerOn = false;
  d.armed = false;
  ++d.cuts;
}

// One flush of the disk's cache, with the armed cut if this is its flush.
void Flush(Disk &d) {
  if (!d.powerOn) return;
  ++d.flushes;
  const bool cutHere = d.armed && d.flushes == d.armAt;
  if (cutHere && d.armPid > 0) kill(d.armPid, SIGKILL);
  if (cutHere && d.armBefore) {
    Cut(d, d.armHalf, d.armSeed);
    return;
  }
  WriteBack(d, false, 0);
  if (cutHere) Cut(d, false, 0);
}

std::string StateText(Disk &d) {
  std::ostringstream out;
  out << "flushes " << d.flushes << "\ncached " << d.cache.size() << "\ncuts " << d.cuts << "\npower "
      << (d.powerOn ? "on" : "off") << "\narmed " << (d.armed ? "yes" : "no") << "\n";
  return out.str();
}

bool RunCommand(Disk &d, const std::string &line) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word)) return true;  // an empty line
  if (word == "cut") {
    std::string mode;
    uint64_t seed = 0;
    if (!(in >> mode >> seed) || (mode != "drop" && mode != "half")) return false;
    if (d.powerOn) Cut(d, mode == "half", seed);
    return true;
  }
  if (word == "arm") {
    uint64_t k = 0;
    long pid = 0;
    std::string when, mode;
    uint64_t seed = 0;
    if (!(in >> k >> pid >> when >> mode >> seed) || k == 0 || (when != "before" && when != "after") ||
        (mode != "drop" && mode != "half")) {
      return false;
    }
    d.armed = true;
    d.armAt = d.flushes + k;
    d.armPid = static_cast<pid_t>(pid);
    d.armBefore = when == "before";
    d.armHalf = mode == "half";
    d.armSeed = seed;
    return true;
  }
  if (word == "revive") {
    d.powerOn = true;
    d.armed = false;
    return true;
  }
  if (word == "reset") {
    d.flushes = 0;
    d.armed = false;
    return true;
  }
  return false;
}

int GetAttr(const char *path, struct stat *st, struct fuse_file_info *) {
  Disk &d = TheDisk();
  std::lock_guard<std::mutex> lock(d.mutex);
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0700;
    st->st_nlink = 2;
  } else if (strcmp(path, kDisk) == 0) {
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(d.durable.size());
  } else if (strcmp(path, kCtl) == 0) {
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
  } else {
    return -ENOENT;
  }
  return 0;
}

int ReadDir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info *,
            enum fuse_readdir_flags) {
  if (strcmp(path, "/") != 0) return -ENOENT;
  for (const char *name : {".", "..", kDisk + 1, kCtl + 1}) {
    fill(buf, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int Open(const char *path, struct fuse_file_info *fi) {
  if (strcmp(path, kDisk) != 0 && strcmp(path, kCtl) != 0) return -ENOENT;
  // Every read and write reaches this program: the kernel's page cache of the
  // file must not keep pages that a cut has taken away.
  fi->direct_io = 1;
  return 0;
}

int Truncate(const char *path, off_t size, struct fuse_file_info *) {
  if (strcmp(path, kCtl) == 0) return 0;  // "echo cmd >ctl" truncates first
  if (strcmp(path, kDisk) == 0) {
    return static_cast<size_t>(size) == TheDisk().durable.size() ? 0 : -EPERM;
  }
  return -ENOENT;
}

int Read(const char *path, char *buf, size_t size, off_t off, struct fuse_file_info *) {
  Disk &d = TheDisk();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (strcmp(path, kCtl) == 0) {
    const std::string text = StateText(d);
    if (static_cast<size_t>(off) >= text.size()) return 0;
    const size_t n = std::min(size, text.size() - static_cast<size_t>(off));
    memcpy(buf, text.data() + off, n);
    return static_cast<int>(n);
  }
  if (strcmp(path, kDisk) != 0) return -ENOENT;
  if (off < 0 || static_cast<uint64_t>(off) >= d.durable.size()) return 0;
  size_t n = std::min(size, d.durable.size() - static_cast<size_t>(off));
  size_t done = 0;
  while (done < n) {
    const uint64_t at = static_cast<uint64_t>(off) + done;
    const uint64_t page = at / kPage;
    const size_t in = at % kPage;
    const size_t step = std::min(n - done, kPage - in);
    const auto cached = d.cache.find(page);
    const char *from = cached != d.cache.end() ? cached->second.data() + in : d.durable.data() + at;
    memcpy(buf + done, from, step);
    done += step;
  }
  return static_cast<int>(n);
}

int Write(const char *path, const char *buf, size_t size, off_t off, struct fuse_file_info *) {
  Disk &d = TheDisk();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (strcmp(path, kCtl) == 0) {
    d.pendingCommand.append(buf, size);
    size_t end;
    while ((end = d.pendingCommand.find('\n')) != std::string::npos) {
      const std::string line = d.pendingCommand.substr(0, end);
      d.pendingCommand.erase(0, end + 1);
      if (!RunCommand(d, line)) return -EINVAL;
    }
    return static_cast<int>(size);
  }
  if (strcmp(path, kDisk) != 0) return -ENOENT;
  if (off < 0 || static_cast<uint64_t>(off) + size > d.durable.size()) return -ENOSPC;
  if (!d.powerOn) return static_cast<int>(size);  // written to a disk without power
  size_t done = 0;
  while (done < size) {
    const uint64_t at = static_cast<uint64_t>(off) + done;
    const uint64_t page = at / kPage;
    const size_t in = at % kPage;
    const size_t step = std::min(size - done, kPage - in);
    auto cached = d.cache.find(page);
    if (cached == d.cache.end()) {
      const uint64_t start = page * kPage;
      std::vector<char> bytes(kPage, 0);
      memcpy(bytes.data(), d.durable.data() + start, std::min<size_t>(kPage, d.durable.size() - start));
      cached = d.cache.emplace(page, std::move(bytes)).first;
    }
    memcpy(cached->second.data() + in, buf + done, step);
    done += step;
  }
  return static_cast<int>(size);
}

int Fsync(const char *path, int, struct fuse_file_info *) {
  Disk &d = TheDisk();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (strcmp(path, kDisk) == 0) Flush(d);
  return 0;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s IMAGE MOUNTPOINT [FUSE OPTIONS]\n", argv[0]);
    return 2;
  }
  {
    std::ifstream image(argv[1], std::ios::binary | std::ios::ate);
    const std::streamoff size = image ? static_cast<std::streamoff>(image.tellg()) : -1;
    if (size > 0) {
      TheDisk().durable.resize(static_cast<size_t>(size));
      image.seekg(0);
      image.read(TheDisk().durable.data(), size);
    }
    if (size <= 0 || !image || size % static_cast<std::streamoff>(kPage) != 0) {
      fprintf(stderr, "%s: cannot read %s, or its size is not a multiple of %zu bytes\n", argv[0], argv[1],
              kPage);
      return 1;
    }
  }
  struct fuse_operations ops = {};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.truncate = Truncate;
  ops.read = Read;
  ops.write = Write;
  ops.fsync = Fsync;
  // FUSE's arguments: the program's name, then all but IMAGE.
  std::vector<char *> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
