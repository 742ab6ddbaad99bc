// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the unit and the end-to-end tests share: standard output captured,
// the built programs run, the four curves and the generator's output as the
// tests know them, scratch folders and file systems, key material made and
// read back with OpenSSL's own writers and readers (independent of the engine
// and of the checker), the engine's signing calls, and the key-pair check.
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "message_out.h"  // the MSG_* kinds the tests name
#include "ossl_ptr.h"

class Crypto;

namespace test {

/// The bytes of s as the engine takes paths and passwords (NUL-terminated).
inline const unsigned char *Bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.c_str());
}
/// The same, writable, for the engine's operations that take unsigned char*.
inline unsigned char *MutableBytes(std::string &s) {
  return reinterpret_cast<unsigned char *>(&s[0]);
}

// --- Standard output ----------------------------------------------------------

/// Everything written to standard output (descriptor 1: std::cout, printf and
/// MessageOut alike) from its construction until str() is first called or it
/// is destroyed. Captures nest; the inner one must end first. When a test
/// failure is recorded while it captures, the text is also passed on to the
/// real standard output as it ends, so that GoogleTest's own message, which
/// goes there too, is not lost.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;
  /// Ends the capture on its first call; returns all that was captured.
  std::string str();

 private:
  void Stop();
  std::FILE *file_ = nullptr;
  int saved_ = -1;
  bool failedBefore_ = false;
  std::string text_;
};

// --- The built programs --------------------------------------------------------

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

/// What a child process wrote and how it ended.
struct ChildResult {
  int exitCode = -1;  // -1: ended by a signal
  std::string out;    // its standard output and standard error, in one
};
/// Runs child in a forked process with standard input from /dev/null and
/// standard output and error in one file; kills it (SIGKILL) after killAfterMs
/// when that is not negative. child ends the process (by exec or exit) and
/// does not return.
ChildResult RunInChild(const std::function<void()> &child, double killAfterMs = -1);

/// Reads from fd and appends to *seen until text stands in *seen at or after
/// from, for at most seconds; false when the output ends or the time is up first.
bool ReadUntil(int fd, const std::string &text, size_t from, std::string *seen, int seconds);

/// The program with its output (stdout and stderr in one) on a pipe that the
/// test reads as it comes, and its input on a pipe the test writes; as
/// another user when uid is not ours. An exec failure writes "exec failed:
/// REASON" and exits 127. Killed (SIGKILL) when it goes unless waited for.
class LiveRun {
 public:
  explicit LiveRun(const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &env = {}, uid_t uid = getuid(),
                   const std::string &program = QKG_BINARY);
  ~LiveRun();
  LiveRun(const LiveRun &) = delete;
  LiveRun &operator=(const LiveRun &) = delete;

  pid_t pid() const { return pid_; }
  /// Everything read of its output so far.
  const std::string &out() const { return seen_; }
  /// Reads until text stands in the output, for at most seconds.
  bool WaitFor(const std::string &text, int seconds = 30);
  /// Writes text to its input (a test failure when it cannot).
  void Type(const std::string &text);
  /// Closes its input, reads the rest of its output and returns its exit
  /// code (-1: a signal).
  int Finish();
  /// Waits for it to end; its wait status.
  int Wait();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool waited_ = false;
  std::string seen_;
};

/// The environment that makes a program's commit calls slow (fsync,
/// fdatasync, linkat, renameat: ms milliseconds each; placing ones placeMs
/// when that is not negative), through the tests' LD_PRELOAD shim. The shim
/// is named by file name and found through LD_LIBRARY_PATH, since LD_PRELOAD
/// itself splits its value at blanks (a clone path may hold them).
std::map<std::string, std::string> SlowIo(int ms, int placeMs = -1);
/// The same shim making the lock of the output folders (flock) slow instead:
/// ms milliseconds each, the file mark made as each starts.
std::map<std::string, std::string> SlowLock(int ms, const std::string &mark);

// --- The four curves --------------------------------------------------------------

/// The four curves as the tests know them, in selector order: the names and
/// sizes a key on each is read back with, and the engine's lines about it.
struct KnownCurve {
  char selector;              // the -ecc digit and the first byte of a record
  int nid;                    // OpenSSL's identifier
  const char *name;           // as the program names it ("prime384v1")
  const char *opensslName;    // as OpenSSL names it ("secp384r1")
  const char *selectedLine;   // the engine's line when the curve is set
  const char *generatingLine; // the engine's line before a key pair is made
  size_t rawSize;             // X||Y
  size_t derSize;             // SubjectPublicKeyInfo, named curve, uncompressed point
};
extern const KnownCurve kKnownCurves[4];

// --- The generator's output ----------------------------------------------------

/// The bytes MessageOut writes for one message of the given kind (MSG_ERROR...).
std::string Msg(int kind, const std::string &text);
/// The three banner lines every run starts with.
std::string Banner();
/// The help text, as the program prints it.
std::string HelpText();

/// One packet's three files, as a run names them.
struct PacketFiles {
  std::string pub, prv, hash;
};
/// The default files of a single packet under prefix (a folder with its
/// trailing "/", or "" for the working folder).
PacketFiles DefaultFiles(const std::string &prefix);
/// The default files of packets 0 to count-1 of a numbered run under prefix.
std::vector<PacketFiles> NumberedFiles(const std::string &prefix, int count);

/// The engine's lines for one key packet: the cipher, the curve's generating
/// line and the three files made.
std::string PacketLines(const KnownCurve &curve, bool aes128);
/// The summary rows of one packet's files, as a run prints them after it.
std::string FileLines(const PacketFiles &files);
/// All a run prints for its keys after the curve's line: a single packet, or
/// the numbered packets in order and the table hash file.
std::string SinglePacketOutput(const KnownCurve &curve, bool aes128, const PacketFiles &files);
std::string NumberedPacketsOutput(const KnownCurve &curve, bool aes128, const std::vector<PacketFiles> &packets,
                                  const std::string &tableFile);

// --- Files -------------------------------------------------------------------------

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

// --- Key material made here ---------------------------------------------------------

/// A new EC key on the curve with OpenSSL's name ("prime256v1", "secp384r1", ...); null on failure.
qkg::PkeyPtr EcKey(const char *curve);
/// All a memory BIO holds.
std::string Drain(BIO *bio);
/// The library's own PEM encodings of key: SubjectPublicKeyInfo, the plain
/// PKCS#8 private key, and PKCS#8 EncryptedPrivateKeyInfo under PBES2 with
/// cipher, as the generator writes it.
std::string PublicPem(EVP_PKEY *key);
std::string PrivatePem(EVP_PKEY *key);
std::string EncryptedPem(EVP_PKEY *key, const EVP_CIPHER *cipher, const std::string &password);
/// The library's own DER SubjectPublicKeyInfo of key; empty for none.
std::string PublicDer(EVP_PKEY *key);
/// Any PEM block, with the given header lines.
std::string Pem(const char *label, const std::string &der, const char *header = "");
/// The DER inside the first PEM block of text; empty when there is none.
std::string Der(const std::string &text);

// --- Independent readers -----------------------------------------------------------

/// The key in the PEM file, read with the library's readers; null on failure.
qkg::PkeyPtr LoadEncryptedPrivateKey(const std::string &path, const std::string &pass);
qkg::PkeyPtr LoadPublicKey(const std::string &path);
/// X||Y of an EC key (uncompressed point without its 0x04 byte); empty for none.
std::string RawXY(EVP_PKEY *key);
/// The key's curve short name ("prime256v1", "brainpoolP256t1", "secp384r1", ...).
std::string CurveName(EVP_PKEY *key);
/// The cipher NID inside a PBES2 EncryptedPrivateKeyInfo PEM, or 0.
int Pbes2CipherNid(const std::string &path);
/// The public half of a key alone, through its DER encoding.
qkg::PkeyPtr PublicPart(EVP_PKEY *key);
/// True when priv and pub hold the same public key.
bool SamePublicKey(EVP_PKEY *priv, EVP_PKEY *pub);

// --- The engine's signing calls -------------------------------------------------

/// engine.GenerateSignature over data with the encrypted private key in
/// keyFile opened with password, its output captured.
struct Signing {
  int result = 0;
  std::string out;         // what it printed
  bool handedOut = false;  // whether it handed out a signature
  std::string signature;   // its bytes
};
Signing GenerateSignature(Crypto &engine, const std::string &data, const std::string &keyFile,
                          const std::string &password);

/// Checks that engine.sign refuses digest (digestLength bytes) with key: -1,
/// the output out, no signature handed out and the length left as it was.
void ExpectSignRefused(Crypto &engine, unsigned char *digest, size_t digestLength, EVP_PKEY *key,
                       const std::string &out);

// --- The key-pair check ----------------------------------------------------------

/// Checks one key pair's PEM files as the generator leaves them: the private
/// key opens with password and not with a changed one, holds the public key
/// of the public-key file, both on curve (OpenSSL's name), under the PBES2
/// cipher cipherNid; the private key is 0400, the public key 0444. Returns
/// X||Y of the public-key file, read independently (empty when it is not read).
std::string CheckKeyPair(const std::string &prv, const std::string &pub, const std::string &password,
                         const std::string &curve, int cipherNid);
/// The same for the private and public key of files.
inline std::string CheckKeyPair(const PacketFiles &files, const std::string &password, const std::string &curve,
                                int cipherNid) {
  return CheckKeyPair(files.prv, files.pub, password, curve, cipherNid);
}

}  // namespace test
