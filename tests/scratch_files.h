// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Scratch folders and file systems, files read and written, digests of what a test extracts.
#include <sys/types.h>

#include <set>
#include <string>

namespace test {

/// A fresh folder under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// A tmpfs of a few pages mounted on dir (root only), unmounted when it goes.
class TinyFileSystem {
 public:
  explicit TinyFileSystem(const std::string &dir);
  ~TinyFileSystem();
  TinyFileSystem(const TinyFileSystem &) = delete;
  TinyFileSystem &operator=(const TinyFileSystem &) = delete;
  bool mounted() const { return mounted_; }
  /// Why it is not mounted, as a skip reason; empty when it is.
  const std::string &refusal() const { return refusal_; }
  /// Fills it up so that no data page is left; false when it could not.
  bool Fill() const;

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string refusal_;
};

/// The skip reason for a tmpfs that mount(2) refused with err: mounting
/// needs root (CAP_SYS_ADMIN), and some machines refuse it to root too.
std::string TmpfsRefusal(int err);

/// True when this process may read the memory and system-call arguments of a
/// process that cannot be dumped (CAP_SYS_PTRACE, which root has), as the
/// programs make themselves.
bool MayInspectUndumpable();

/// The process's umask set to mask while it lives; the programs run meanwhile
/// inherit it.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask);
  ~UmaskScope();
  UmaskScope(const UmaskScope &) = delete;
  UmaskScope &operator=(const UmaskScope &) = delete;

 private:
  mode_t old_;
};

/// Runs the body of a test in a folder of its own; the working folder is
/// restored after.
class InFolder {
 public:
  explicit InFolder(const std::string &dir);
  ~InFolder();
  InFolder(const InFolder &) = delete;
  InFolder &operator=(const InFolder &) = delete;

 private:
  char *old_;
};

bool Exists(const std::string &path);
/// Every name in the folder, hidden ones included.
std::set<std::string> Names(const std::string &dir);
std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &data);
/// Permission bits (07777) of the file, or -1.
int Mode(const std::string &path);
std::string Sha256(const std::string &data);
std::string Hex(const std::string &bytes);

/// The SHA-256 of a packet's record in a numbered set: the curve selector,
/// three zero bytes and the first 64 bytes of X||Y.
std::string RecordHash(char selector, const std::string &raw);

}  // namespace test
