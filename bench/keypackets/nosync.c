// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
/*
 * LD_PRELOAD shim for the key-packet benchmark: fsync, fdatasync, syncfs and
 * sync_file_range return at once without flushing anything, so that a run can
 * be timed without its flushes to the disk and the price of durability read off
 * the difference. Never for real use: a run under it is not durable.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <unistd.h>

int fsync(int fd) {
  (void)fd;
  return 0;
}
int fdatasync(int fd) {
  (void)fd;
  return 0;
}
int syncfs(int fd) {
  (void)fd;
  return 0;
}
int sync_file_range(int fd, off_t offset, off_t nbytes, unsigned int flags) {
  (void)fd, (void)offset, (void)nbytes, (void)flags;
  return 0;
}
