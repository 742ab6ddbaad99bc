// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// A test-only LD_PRELOAD library that makes the calls a run commits its files
// with slow, so that a test can rename a folder or kill the run while it
// waits: fsync, fdatasync, linkat and renameat each sleep for
// QKG_SLOW_IO_MS milliseconds (none when unset) before they run; linkat and
// renameat, which place files, for QKG_SLOW_PLACE_MS instead where it is set.
// flock, with which a run locks its output folders, sleeps for
// QKG_SLOW_LOCK_MS; where QKG_SLOW_MARK names a file, that file is made as
// the sleep starts, so that a test knows the run has got there.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

static void PauseFor(const char *ms) {
  if (ms == NULL) return;
  const long n = strtol(ms, NULL, 10);
  if (n <= 0) return;
  struct timespec t = {n / 1000, (n % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

static void Pause(void) { PauseFor(getenv("QKG_SLOW_IO_MS")); }

static void PausePlacing(void) {
  const char *ms = getenv("QKG_SLOW_PLACE_MS");
  PauseFor(ms != NULL ? ms : getenv("QKG_SLOW_IO_MS"));
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int fsync(int fd) {
  Pause();
  return NEXT(fsync)(fd);
}

int fdatasync(int fd) {
  Pause();
  return NEXT(fdatasync)(fd);
}

int linkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags) {
  PausePlacing();
  return NEXT(linkat)(olddirfd, oldpath, newdirfd, newpath, flags);
}

int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath) {
  PausePlacing();
  return NEXT(renameat)(olddirfd, oldpath, newdirfd, newpath);
}

int flock(int fd, int operation) {
  const char *mark = getenv("QKG_SLOW_MARK");
  if (mark != NULL && getenv("QKG_SLOW_LOCK_MS") != NULL) {
    const int made = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made >= 0) close(made);
  }
  PauseFor(getenv("QKG_SLOW_LOCK_MS"));
  return NEXT(flock)(fd, operation);
}
