// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "scratch_files.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace test {

// Gives tests scratch state that is undone when it goes out of scope, along with small file and
// digest helpers. TempDir, TinyFileSystem, UmaskScope and InFolder each make a change in the
// constructor and reverse it in the destructor, so they should be nested: a mount has to go before
// the folder it covers. The umask and the working folder belong to the whole process, threads
// included.
TempDir::TempDir() {
  char tmpl[] = "/tmp/qkg-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, which in a destructor would end the
  // process.
  std::filesystem::remove_all(path_, ec);
}

TinyFileSystem::TinyFileSystem(const std::string &dir) : dir_(dir) {
  mounted_ = mount("none", dir.c_str(), "tmpfs", 0, "size=16k") == 0;
  // errno must be read before another call can change it.
  if (!mounted_) refusal_ = TmpfsRefusal(errno);
}

std::string TmpfsRefusal(int err) {
  return std::string(geteuid() == 0 ? "mounting a tmpfs is not permitted here"
                                    : "needs root to mount a tmpfs") +
         ": " + strerror(err);
}

bool MayInspectUndumpable() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      constexpr int kSysPtrace = 19;  // CAP_SYS_PTRACE
      // The value is a hexadecimal mask and capability 19 is bit 19, so 0000000000080000 gives
      // true. stoull skips the tab after the colon.
      return (std::stoull(line.substr(7), nullptr, 16) >> kSysPtrace & 1) != 0;
    }
  }
  return false;
}

TinyFileSystem::~TinyFileSystem() {
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

bool TinyFileSystem::Fill() const {
  const int fd = open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::vector<char> page(4096, 'f');
  // Whole pages are written until no more fit; 16k holds four at most.
  while (write(fd, page.data(), page.size()) > 0) {
  }
  const bool full = errno == ENOSPC;
  close(fd);
  return full;
}

UmaskScope::UmaskScope(mode_t mask) : old_(umask(mask)) {}

UmaskScope::~UmaskScope() { umask(old_); }

bool Exists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

// With a null buffer, getcwd allocates the string itself, and the destructor frees it.
InFolder::InFolder(const std::string &dir) : old_(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir.c_str()), 0); }

InFolder::~InFolder() {
  EXPECT_EQ(chdir(old_), 0);
  free(old_);
}

std::set<std::string> Names(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

std::string ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string &path, const std::string &data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

int Mode(const std::string &path) {
  struct stat st;
  // Follows symbolic links, unlike Exists.
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

std::string Sha256(const std::string &data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  // Returns the 32 raw bytes, not text; Hex makes them printable.
  return std::string(reinterpret_cast<char *>(md), len);
}

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  // Unsigned matters: a negative char would index before the table. 0xaf gives "af".
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string RecordHash(char selector, const std::string &raw) {
  // 1 + 3 + 64 = 68 bytes are hashed when raw has at least 64; a shorter raw goes in whole,
  // without padding.
  return Sha256(std::string(1, selector) + std::string(3, '\0') + raw.substr(0, 64));
}

}  // namespace test
