#pragma once
// Helpers for tests that run the real program and read what it wrote with
// OpenSSL's own readers.
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "ossl_ptr.h"

namespace test {

/// The bytes of s as the engine takes paths and passwords (NUL-terminated).
inline const unsigned char *Bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.c_str());
}
/// The same, writable, for the engine's operations that take unsigned char*.
inline unsigned char *MutableBytes(std::string &s) {
  return reinterpret_cast<unsigned char *>(&s[0]);
}

/// Everything written to std::cout while it lives.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  CoutCapture(const CoutCapture &) = delete;
  CoutCapture &operator=(const CoutCapture &) = delete;
  std::string str() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf *old_;
};

/// A call's result and what it printed to stdout (std::cout and printf alike).
struct Captured {
  int result;
  std::string out;
};

template <typename Call>
Captured CaptureStdout(Call call) {
  testing::internal::CaptureStdout();
  const int result = call();
  return {result, testing::internal::GetCapturedStdout()};
}

struct RunResult {
  std::string out;  // everything written to stdout
  std::string err;  // everything written to stderr
  int exitCode = -1;  // -1 when killed by a signal or timed out
  bool timedOut = false;
};

struct RunOptions {
  std::string cwd;                           // working folder; empty: inherited
  std::string input;                         // fed to stdin, which then closes
  std::map<std::string, std::string> env;    // added to / replacing the environment
  int timeoutSeconds = 60;
};

/// Runs the program at binary with args (program name not included).
RunResult RunBinary(const std::string &binary, const std::vector<std::string> &args,
                    const RunOptions &options = {});
/// Runs the built quorix-keygen with args (program name not included).
RunResult RunKeygen(const std::vector<std::string> &args, const RunOptions &options = {});
/// The same as RunKeygen (the name clashes with testing::Test::Run inside tests).
inline RunResult Run(const std::vector<std::string> &args, const RunOptions &options = {}) {
  return RunKeygen(args, options);
}

/// The bytes MessageOut writes for one message of the given kind.
std::string Msg(int kind, const std::string &text);
/// The three banner lines every run starts with.
std::string Banner();
/// The help text, as the program prints it.
std::string HelpText();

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
  /// Fills it up so that no data page is left; false when it could not.
  bool Fill() const;

 private:
  std::string dir_;
  bool mounted_ = false;
};

bool Exists(const std::string &path);
std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &data);
/// Permission bits (07777) of the file, or -1.
int Mode(const std::string &path);
std::string Sha256(const std::string &data);
std::string Hex(const std::string &bytes);

/// Independent readers; null on failure. The caller frees with EVP_PKEY_free.
EVP_PKEY *LoadEncryptedPrivateKey(const std::string &path, const std::string &pass);
EVP_PKEY *LoadPublicKey(const std::string &path);
/// X||Y of an EC key (uncompressed point without its 0x04 byte).
std::string RawXY(EVP_PKEY *key);
/// The key's curve short name ("prime256v1", "brainpoolP256t1", "secp384r1", ...).
std::string CurveName(EVP_PKEY *key);
/// The cipher NID inside a PBES2 EncryptedPrivateKeyInfo PEM, or 0.
int Pbes2CipherNid(const std::string &path);
/// The public half of a key alone, through its DER encoding.
qkg::PkeyPtr PublicPart(EVP_PKEY *key);
/// True when priv and pub hold the same public key.
bool SamePublicKey(EVP_PKEY *priv, EVP_PKEY *pub);

}  // namespace test
