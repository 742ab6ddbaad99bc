// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "crypto.h"

// Runs programs for the tests, rebuilds the text they should print, and makes and reads back the
// keys and files involved. Children are driven through pipes or an output file, with a deadline or
// a timed kill; what they print is compared byte for byte with strings assembled from Msg().
// Mounts, the umask, the working folder and descriptor 1 are changed by objects that put them back
// when destroyed. Keys are read with OpenSSL alone, and CheckKeyPair joins those readers into one
// check. Much of this state belongs to the whole process, so tests that use it must not run side
// by side in threads.
extern char **environ;

namespace test {

// The failure state is noted first, so that Stop() can tell a failure recorded during the capture
// from an older one.
StdoutCapture::StdoutCapture() : failedBefore_(testing::Test::HasFailure()) {
  // Text still buffered here was printed before the capture; left unflushed, it would end up in
  // the file.
  std::cout.flush();
  std::fflush(stdout);
  file_ = std::tmpfile();
  if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
  saved_ = dup(STDOUT_FILENO);
  if (saved_ < 0 || dup2(fileno(file_), STDOUT_FILENO) < 0) {
    // A constructor that throws gets no destructor call, so whatever was opened so far is closed
    // here.
    if (saved_ >= 0) close(saved_);
    std::fclose(file_);
    throw std::runtime_error("redirecting stdout failed");
  }
}

StdoutCapture::~StdoutCapture() { Stop(); }

std::string StdoutCapture::str() {
  Stop();
  return text_;
}

// Does its work once: file_ is null afterwards, so the destructor may follow str() without
// touching closed descriptors.
void StdoutCapture::Stop() {
  if (file_ == nullptr) return;
  // What the buffers hold now was printed during the capture and must reach the file before
  // descriptor 1 is switched back.
  std::cout.flush();
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  // Descriptor 1 was a duplicate of this file's descriptor and shared its offset, which therefore
  // stands at the end of the captured text.
  std::rewind(file_);
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text_.append(buf, n);
  std::fclose(file_);
  file_ = nullptr;
  if (!failedBefore_ && testing::Test::HasFailure()) {
    // Descriptor 1 is the previous output again, so with nested captures this text goes into the
    // outer one.
    std::fwrite(text_.data(), 1, text_.size(), stdout);
    std::fflush(stdout);
  }
}

RunResult RunKeygen(const std::vector<std::string> &args, const RunOptions &options) {
  return RunBinary(QKG_BINARY, args, options);
}

// Starts the program with pipes on descriptors 0 to 2, then feeds the input and collects both
// outputs in one poll loop until both are closed or the deadline passes. The child is reaped at
// the end in either case.
RunResult RunBinary(const std::string &program, const std::vector<std::string> &args,
                    const RunOptions &options) {
  int in[2], out[2], err[2];
  // With O_CLOEXEC the program keeps only the dup2 copies, which do not inherit the flag.
  // Otherwise it would hold the write end of its own standard input and never see it end.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  std::vector<std::string> envStrings;
  for (char **e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    // Inherited variables that options.env sets are left out, so that each of them appears once in
    // the new environment.
    if (!options.env.count(name)) envStrings.push_back(entry);
  }
  for (const auto &kv : options.env) envStrings.push_back(kv.first + "=" + kv.second);

  std::vector<char *> argv, envp;
  // argv and envp hold pointers into these strings and vectors, which must therefore stay
  // unchanged until execve. All of it is built before the fork, leaving little for the child to
  // do.
  std::string binary = program;
  argv.push_back(binary.data());
  std::vector<std::string> argsCopy = args;
  for (auto &a : argsCopy) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A folder that cannot be entered and a program that cannot be started both show up as exit
    // code 127.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends: while it held a write end, read would
  // never report the end of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child may exit without reading its input. With the signal ignored, the write fails with -1
  // and the loop closes the pipe, instead of the test process being killed. The setting stays for
  // the rest of the process.
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  size_t written = 0;
  int inFd = in[1];
  if (options.input.empty()) {
    // Closed at once, so that a program reading standard input sees its end and does not wait.
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  // One deadline for the whole run; each poll gets only the time that is left, so steady output
  // cannot extend it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    // Both outputs are polled together, so a child that fills one pipe is not left blocked while
    // the test waits on the other.
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // A negative result, such as an interrupted call, is tried again. A timeout gives 0 with no
    // revents set, and the check above then ends the loop.
    if (poll(fds, n, static_cast<int>(left)) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Closed once everything is written, which is the end of input for the child, or when the
        // child no longer reads.
        if (w < 0 || written == options.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      // A closed pipe is reported by poll as well, and the read then returns 0; only this marks an
      // output as finished.
      if (r <= 0) {
        if (fds[i].fd == out[0]) outOpen = false; else errOpen = false;
      } else {
        (fds[i].fd == out[0] ? result.out : result.err).append(buf, static_cast<size_t>(r));
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that timed out or was ended by a signal has no exit code, so exitCode keeps its
  // initial value.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// Runs the function in a forked copy of the test process, with its output in a file, and reaps it.
// A killAfterMs of 0 or more sends SIGKILL after that delay; a negative one lets the child finish.
ChildResult RunInChild(const std::function<void()> &child, double killAfterMs) {
  TempDir outDir;
  const std::string outFile = outDir / "out";
  std::cout.flush();
  // Buffered text would be copied into the child by the fork and could be printed a second time
  // from there.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int null = open("/dev/null", O_RDONLY);
    if (out < 0 || null < 0) _exit(127);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    child();
    // Reached when the function returns instead of calling exec or _exit. _exit skips the
    // destructors, so the child does not remove outDir, which the parent still reads.
    _exit(126);
  }
  if (killAfterMs >= 0) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(killAfterMs));
    // The child may have ended already, but it has not been waited for yet, so its pid cannot
    // belong to another process.
    kill(pid, SIGKILL);
  }
  int status = 0;
  ChildResult result;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadFile(outFile);
  return result;
}

// Appends what arrives on fd to *seen until the text is found at or after from. Returns false at
// the deadline, at the end of the stream or on a read error; *seen keeps what had arrived by then.
bool ReadUntil(int fd, const std::string &text, size_t from, std::string *seen, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Searches the collected text and not just the last read, so a text split over two reads is
  // found too. Text that is there already returns true without reading.
  while (seen->find(text, from) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen->append(buf, static_cast<size_t>(n));
  }
  return true;
}

LiveRun::LiveRun(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                 uid_t uid, const std::string &program) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<std::string> copy = args;
  std::string path = program;
  std::vector<char *> argv = {path.data()};
  for (std::string &a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // Both outputs share one pipe, so seen_ holds them in the order they were written.
    dup2(out[1], 2);
    for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. The group id is set to the same number as uid.
    if (uid != getuid() && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
      _exit(126);
    execv(argv[0], argv.data());
    const std::string failed = std::string("exec failed: ") + strerror(errno);
    // Goes into the output pipe, so the reason is found in the text that WaitFor and Finish
    // collect.
    [[maybe_unused]] const ssize_t told = write(1, failed.data(), failed.size());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

// Kills and reaps a program that is still owed a wait, so that a test which returns early leaves
// no process behind.
LiveRun::~LiveRun() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Searches from the start of all output so far, so a text that an earlier call has already read
// counts as well.
bool LiveRun::WaitFor(const std::string &text, int seconds) {
  return ReadUntil(out_, text, 0, &seen_, seconds);
}

void LiveRun::Type(const std::string &text) {
  ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Ends the program's input, reads the rest of its output and returns its exit code, or -1 if a
// signal ended it.
int LiveRun::Finish() {
  if (in_ >= 0) close(in_);
  in_ = -1;
  // A zero byte serves as a text that is not expected to come, so reading goes on until the pipe
  // closes or 60 seconds pass. Waiting without reading could hang on a program blocked by a full
  // pipe.
  ReadUntil(out_, std::string(1, '\0'), 0, &seen_, 60);  // to the end of the output
  const int status = Wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the raw wait status, to be taken apart with WIFEXITED and its kin. Setting waited_ keeps
// the destructor from signalling a pid that may have been reused.
int LiveRun::Wait() {
  int status = 0;
  waitpid(pid_, &status, 0);
  waited_ = true;
  return status;
}

// Environment for RunBinary or LiveRun that loads the shim into the program. The path is split at
// its last slash: /a/b/x.so gives LD_PRELOAD=x.so and /a/b at the head of LD_LIBRARY_PATH, where
// the loader looks up the bare name.
std::map<std::string, std::string> SlowIo(int ms, int placeMs) {
  const std::string shim = QKG_SLOW_IO_SHIM;
  const size_t slash = shim.rfind('/');
  const char *libraryPath = getenv("LD_LIBRARY_PATH");
  const char *asan = getenv("ASAN_OPTIONS");
  std::map<std::string, std::string> env = {
      {"LD_PRELOAD", shim.substr(slash + 1)},
      {"LD_LIBRARY_PATH",
       shim.substr(0, slash) + (libraryPath != nullptr ? std::string(":") + libraryPath : "")},
      {"QKG_SLOW_IO_MS", std::to_string(ms)},
      // A sanitizer build would refuse a library loaded before its own.
      {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
  // A negative placeMs leaves the variable unset, which is not the same as setting it to 0.
  if (placeMs >= 0) env["QKG_SLOW_PLACE_MS"] = std::to_string(placeMs);
  return env;
}

std::map<std::string, std::string> SlowLock(int ms, const std::string &mark) {
  std::map<std::string, std::string> env = SlowIo(0);
  env["QKG_SLOW_LOCK_MS"] = std::to_string(ms);
  env["QKG_SLOW_MARK"] = mark;
  return env;
}

// The kind is used directly as the index into the prefixes, so it must be 0 to 5 and the order of
// the array must match the MSG_ values.
std::string Msg(int kind, const std::string &text) {
  static const char *const prefixes[] = {"\x1b[00;32m ", "\x1b[49m ", "\x1b[0m\x1b[39;49m",
                                         "\x1b[00;35m",  "\x1b[00;31m ", "\x1b[36m "};
  return std::string(prefixes[kind]) + text + "\x1b[0m\x1b[39;49m";
}

std::string Banner() {
  // The newline is part of the rule, so it comes before the colour reset that Msg appends. The
  // last line adds a second one and so leaves a blank line.
  const std::string rule = "    \x1b[01m  " + std::string(67, '-') + "\n";
  return Msg(MSG_TITLE, rule) +
         Msg(MSG_TITLE, std::string(22, ' ') + "Quorix Key Generator v2.21.0" + std::string(30, ' ') + "\n") +
         Msg(MSG_TITLE, rule + "\n");
}

// Each Msg call adds its own prefix and reset, so the split into calls is part of the expected
// bytes: joining or dividing them changes the result even where the visible text stays the same.
std::string HelpText() {
  const std::string c(30, ' ');
  std::string s = Msg(MSG_SUCCESS, "Available commands:\n\n");
  const char *lines[] = {
      "--help        -h   -?       : Show help\n",
      "--version          -v       : Display this program version\n",
      "--password         -pwd     : Password of the private keys <Mandatory>\n",
  };
  for (const char *l : lines) s += Msg(MSG_PROMPT, l);
  s += Msg(MSG_PROMPT, c + "Note: you must include 8 passwords when you would like to generate 8 keypairs\n");
  s += Msg(MSG_PROMPT, c + "Syntax 1: -pwd <Password>\n");
  s += Msg(MSG_PROMPT, c + "Syntax 2: -pwd <Password1> <Password2> <Password3> <Password4>\n");
  s += Msg(MSG_PROMPT, std::string(45, ' ') + "<Password5> <Password6> <Password7> <Password8>\n");
  s += Msg(MSG_PROMPT, "--private-key      -prvk    : Private key file path\n" + c +
                  "Syntax: -prvk <privateKey_file_path.pem>\n");
  s += Msg(MSG_PROMPT, "--public-key       -pubk    : Public key file path\n" + c +
                  "Syntax: -pubk <publicKey_file_path.pem>\n");
  s += Msg(MSG_PROMPT, "--public-key-hash  -hash    : Hash image file path\n" + c +
                  "Syntax: -hash <hash_file_path.bin>\n");
  s += Msg(MSG_PROMPT, "--absolute-path    -abs     : Absolute path for output files\n" + c +
                  "Syntax: -abs <folder_path>\n");
  s += Msg(MSG_PROMPT, "--prvkey-enc       -pe      : Encrypting private key algorithm\n" + c +
                  "Syntax: -pe aes128\n" + c + "Syntax: -pe aes256 <Default>\n");
  s += Msg(MSG_PROMPT, "--ecc-algo         -ecc     : ECC algorithm for keys generation:\n" + c +
                  "1. prime256v1   2. brainpoolP256t1  3. prime384v1   4. brainpoolP384t1\n" + c +
                  "Syntax: -ecc 1 <Default>\n" + c + "Syntax: -ecc 2\n\n");
  s += Msg(MSG_PROMPT, "--number-key       -n       : Generate number of key pairs {1 or 8}\n" + c +
                  "with Hash of table of Hash of (algo + publicKey) file\n" + c +
                  "Syntax: -n <number>\n");
  s += Msg(MSG_PROMPT, "--random           -rand    : Generate random data and save the result in a binary file\n" +
                  c + "Syntax: -rand <size_bytes> <output_path.bin>\n");
  return s;
}

// In the third row the names differ: the printed lines say prime384v1, while secp384r1 is
// OpenSSL's name for the curve, the one CurveName returns.
const KnownCurve kKnownCurves[4] = {
    {1, NID_X9_62_prime256v1, "prime256v1", "prime256v1", "Prime256v1 curve is selected. \n",
     "Generating Prime256v1 keys... \n", 64, 91},
    {2, NID_brainpoolP256t1, "brainpoolP256t1", "brainpoolP256t1", "brainpoolP256t1 curve is selected.\n",
     "Generating brainpoolP256t1 keys... \n", 64, 92},
    {3, NID_secp384r1, "prime384v1", "secp384r1", "prime384v1 curve is selected.\n",
     "Generating Prime384v1 keys... \n", 96, 120},
    {4, NID_brainpoolP384t1, "brainpoolP384t1", "brainpoolP384t1", "brainpoolP384t1 curve is selected.\n",
     "Generating brainpoolP384t1 keys... \n", 96, 124},
};

std::string PacketLines(const KnownCurve &curve, bool aes128) {
  return Msg(MSG_INFO, aes128 ? "AES_128_cbc algorithm is selected for private key encryption\n"
                       : "AES_256_cbc algorithm is selected for private key encryption\n") +
         Msg(MSG_INFO, curve.generatingLine) + Msg(MSG_INFO, "Private key PEM file created \n") +
         Msg(MSG_INFO, "Public key PEM file created \n") + Msg(MSG_INFO, "public key hash file created \n");
}

// The hash file is spelled publicKeyhash.bin here but publicKeyHash00.bin in a numbered set; on a
// case-sensitive file system the difference counts.
PacketFiles DefaultFiles(const std::string &prefix) {
  return {prefix + "publicKey.pem", prefix + "privateKey.pem", prefix + "publicKeyhash.bin"};
}

std::vector<PacketFiles> NumberedFiles(const std::string &prefix, int count) {
  std::vector<PacketFiles> files;
  for (int i = 0; i < count; ++i) {
    // Pads to two digits: 0 gives 00, 7 gives 07 and 12 stays 12.
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    files.push_back({prefix + "publicKey" + n + ".pem", prefix + "privateKey" + n + ".pem",
                     prefix + "publicKeyHash" + n + ".bin"});
  }
  return files;
}

std::string FileLines(const PacketFiles &files) {
  return Msg(MSG_INFO, "+ public key:      ") + Msg(MSG_INFO, files.pub + "\n") + Msg(MSG_INFO, "+ private key:     ") +
         Msg(MSG_INFO, files.prv + "\n") + Msg(MSG_INFO, "+ public hash key: ") + Msg(MSG_INFO, files.hash + "\n");
}

std::string SinglePacketOutput(const KnownCurve &curve, bool aes128, const PacketFiles &files) {
  return PacketLines(curve, aes128) + Msg(MSG_SUCCESS, "Keys generated successfully.\n") + FileLines(files);
}

std::string NumberedPacketsOutput(const KnownCurve &curve, bool aes128, const std::vector<PacketFiles> &packets,
                                  const std::string &tableFile) {
  std::string out;
  for (size_t i = 0; i < packets.size(); ++i)
    out += PacketLines(curve, aes128) + Msg(MSG_SUCCESS, "Keys packet " + std::to_string(i) + " generated successfully.\n") +
           FileLines(packets[i]) + Msg(MSG_INFO, std::string(60, '-') + "\n");
  return out + Msg(MSG_SUCCESS, "Hash of table of Hash of {algorithm + public Key} file generated successfully.\n") +
         Msg(MSG_INFO, "+ Hash Hash: ") + Msg(MSG_INFO, tableFile + "\n");
}

TempDir::TempDir() {
  // A writable array, since mkdtemp replaces the six X characters in place.
  char tmpl[] = "/tmp/qkg-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code does not throw on a failed removal, which would end the
  // process if it happened in a destructor.
  std::filesystem::remove_all(path_, ec);
}

TinyFileSystem::TinyFileSystem(const std::string &dir) : dir_(dir) {
  mounted_ = mount("none", dir.c_str(), "tmpfs", 0, "size=16k") == 0;
  // errno is handed over as an argument, before another call can change it; refusal_ is set only
  // when the mount failed.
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
      // The value is a hexadecimal mask with one bit per capability: bit 19 is set in
      // 0000000000080000, for example. substr(7) skips "CapEff:" and stoull the tab after it.
      return (std::stoull(line.substr(7), nullptr, 16) >> kSysPtrace & 1) != 0;
    }
  }
  return false;
}

TinyFileSystem::~TinyFileSystem() {
  // A lazy unmount also succeeds while a file on it is still open.
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

// Writes 4096-byte pages until one fails; at size=16k no more than four fit. True only if the
// space ran out, not for another write error.
bool TinyFileSystem::Fill() const {
  const int fd = open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::vector<char> page(4096, 'f');
  while (write(fd, page.data(), page.size()) > 0) {
  }
  // Read before close, which may set errno itself.
  const bool full = errno == ENOSPC;
  close(fd);
  return full;
}

// umask returns the previous mask as it sets the new one; the destructor hands that back.
UmaskScope::UmaskScope(mode_t mask) : old_(umask(mask)) {}

UmaskScope::~UmaskScope() { umask(old_); }

bool Exists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // missing.
  return lstat(path.c_str(), &st) == 0;
}

// With a null buffer, getcwd allocates the string itself, hence the free in the destructor.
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

// A file that cannot be opened reads as an empty string, the same as an empty file.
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
  if (stat(path.c_str(), &st) != 0) return -1;
  // Keeps the set-id and sticky bits along with the nine permission bits; -1 stands for a path
  // that cannot be read.
  return static_cast<int>(st.st_mode & 07777);
}

// Returns the 32 raw bytes; Hex() makes them readable.
std::string Sha256(const std::string &data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char *>(md), len);
}

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  // The unsigned type matters: a negative char would index before the digits. 0xa7 gives 10 and 7,
  // so "a7".
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string RecordHash(char selector, const std::string &raw) {
  // Hashes the selector byte, three zero bytes and at most 64 bytes of raw. On a 256-bit curve
  // that is all of X||Y; on a 384-bit one it is X (48 bytes) and the first 16 of Y.
  return Sha256(std::string(1, selector) + std::string(3, '\0') + raw.substr(0, 64));
}

qkg::PkeyPtr EcKey(const char *curve) { return qkg::PkeyPtr(EVP_EC_gen(curve)); }

// The data pointer leads into the BIO's own memory, so the bytes are copied while the BIO still
// exists.
std::string Drain(BIO *bio) {
  char *data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string PublicPem(EVP_PKEY *key) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PUBKEY(bio.get(), key);
  return Drain(bio.get());
}

std::string PrivatePem(EVP_PKEY *key) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return Drain(bio.get());
}

std::string EncryptedPem(EVP_PKEY *key, const EVP_CIPHER *cipher, const std::string &password) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  // The password goes in with its length, whereas LoadEncryptedPrivateKey passes a C string that
  // ends at the first zero byte.
  PEM_write_bio_PKCS8PrivateKey(bio.get(), key, cipher, password.data(), static_cast<int>(password.size()),
                                nullptr, nullptr);
  return Drain(bio.get());
}

// i2d_PUBKEY allocates the buffer because der starts as null, and the caller frees it. A null key
// or a failed encoding gives an empty string.
std::string PublicDer(EVP_PKEY *key) {
  unsigned char *der = nullptr;
  const int length = key != nullptr ? i2d_PUBKEY(key, &der) : 0;
  const std::string out(reinterpret_cast<char *>(der), static_cast<size_t>(length > 0 ? length : 0));
  OPENSSL_free(der);
  return out;
}

std::string Pem(const char *label, const std::string &der, const char *header) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio(bio.get(), label, header, reinterpret_cast<const unsigned char *>(der.data()),
                static_cast<long>(der.size()));
  return Drain(bio.get());
}

// Takes the bytes of the first PEM block whatever its label; text without a readable block gives
// an empty string.
std::string Der(const std::string &text) {
  const qkg::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  char *name = nullptr, *header = nullptr;
  unsigned char *data = nullptr;
  long length = 0;
  std::string der;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1)
    der.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return der;
}

qkg::PkeyPtr LoadEncryptedPrivateKey(const std::string &path, const std::string &pass) {
  const std::string pem = ReadFile(path);
  const qkg::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return qkg::PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char *>(pass.c_str())));
}

qkg::PkeyPtr LoadPublicKey(const std::string &path) {
  const std::string pem = ReadFile(path);
  const qkg::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return qkg::PkeyPtr(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// Drops the leading 04 of an uncompressed point, so 65 bytes become the 64 of X||Y and 97 become
// 96. A point in another form gives an empty string.
std::string RawXY(EVP_PKEY *key) {
  unsigned char buf[256];
  size_t len = 0;
  if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, buf, sizeof buf,
                                       &len) || len < 1 || buf[0] != 0x04)
    return {};
  return std::string(reinterpret_cast<char *>(buf) + 1, len - 1);
}

std::string CurveName(EVP_PKEY *key) {
  char name[80] = {0};
  size_t len = 0;
  if (!EVP_PKEY_get_group_name(key, name, sizeof name, &len)) return {};
  return name;
}

// Reads which cipher encrypts the key. That stands in the unencrypted header of the PKCS#8
// structure, so no password is needed; 0 means no encrypted PKCS#8 block or no PBES2.
int Pbes2CipherNid(const std::string &path) {
  std::string pem = ReadFile(path);
  BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509_SIG *p8 = PEM_read_bio_PKCS8(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!p8) return 0;
  const X509_ALGOR *alg = nullptr;
  // alg, and the oid and pval taken from it below, point into p8, which must therefore be freed
  // last.
  X509_SIG_get0(p8, &alg, nullptr);
  int nid = 0;
  const ASN1_OBJECT *oid = nullptr;
  int ptype = 0;
  const void *pval = nullptr;
  X509_ALGOR_get0(&oid, &ptype, &pval, alg);
  if (OBJ_obj2nid(oid) == NID_pbes2 && ptype == V_ASN1_SEQUENCE) {
    PBE2PARAM *params = static_cast<PBE2PARAM *>(
        ASN1_item_unpack(static_cast<const ASN1_STRING *>(pval), ASN1_ITEM_rptr(PBE2PARAM)));
    if (params) {
      nid = OBJ_obj2nid(params->encryption->algorithm);
      PBE2PARAM_free(params);
    }
  }
  X509_SIG_free(p8);
  return nid;
}

qkg::PkeyPtr PublicPart(EVP_PKEY *key) {
  const std::string der = PublicDer(key);
  // d2i_PUBKEY moves the pointer it is given, so it gets one of its own.
  const unsigned char *cursor = reinterpret_cast<const unsigned char *>(der.data());
  return der.empty() ? nullptr : qkg::PkeyPtr(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
}

bool SamePublicKey(EVP_PKEY *priv, EVP_PKEY *pub) {
  // EVP_PKEY_eq also returns negative values, for keys of different types for example, so only 1
  // counts as equal.
  return priv && pub && EVP_PKEY_eq(priv, pub) == 1;
}

Signing GenerateSignature(Crypto &engine, const std::string &data, const std::string &keyFile,
                          const std::string &password) {
  unsigned char *signature = nullptr;
  size_t length = 0;
  Signing signing;
  StdoutCapture capture;
  signing.result = engine.GenerateSignature(Bytes(data), data.size(), Bytes(keyFile), Bytes(password), &signature,
                                            &length);
  signing.out = capture.str();
  // Takes over the buffer from the engine and frees it on return, after the bytes have been copied
  // below.
  const qkg::OsslBytesPtr owned(signature);
  signing.handedOut = signature != nullptr;
  if (signature != nullptr) signing.signature.assign(reinterpret_cast<const char *>(signature), length);
  return signing;
}

void ExpectSignRefused(Crypto &engine, unsigned char *digest, size_t digestLength, EVP_PKEY *key,
                       const std::string &out) {
  unsigned char *signature = nullptr;
  // An arbitrary value that a refused call must leave as it is; the last check looks for it.
  size_t signatureLength = 7;
  StdoutCapture capture;
  const int result = engine.sign(digest, digestLength, &signature, &signatureLength, key);
  // The capture ends before the checks, so their messages go to the real output.
  const std::string printed = capture.str();
  const qkg::OsslBytesPtr owned(signature);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(printed, out);
  EXPECT_EQ(signature, nullptr);
  EXPECT_EQ(signatureLength, 7u);
}

std::string CheckKeyPair(const std::string &prv, const std::string &pub, const std::string &password,
                         const std::string &curve, int cipherNid) {
  const qkg::PkeyPtr priv = LoadEncryptedPrivateKey(prv, password);
  const qkg::PkeyPtr pubKey = LoadPublicKey(pub);
  EXPECT_TRUE(priv) << prv << " does not open with its password";
  EXPECT_TRUE(pubKey) << pub << " holds no public key";
  std::string changed = password;
  // Flips the lowest bit of the last character, so the second wrong password has the right length:
  // "a" becomes "`".
  if (!changed.empty()) changed.back() = static_cast<char>(changed.back() ^ 0x01);
  for (const std::string &wrong : {password + "x", changed})
    EXPECT_FALSE(LoadEncryptedPrivateKey(prv, wrong)) << prv << " opens with the wrong password " << wrong;
  std::string raw;
  if (priv && pubKey) {
    EXPECT_TRUE(SamePublicKey(priv.get(), pubKey.get())) << prv << " and " << pub << " are no pair";
    EXPECT_EQ(CurveName(priv.get()), curve) << prv;
    EXPECT_EQ(CurveName(pubKey.get()), curve) << pub;
    raw = RawXY(pubKey.get());
    // Both coordinates at their full size, leading zero bytes kept.
    EXPECT_EQ(raw.size(), 2 * static_cast<size_t>((EVP_PKEY_get_bits(pubKey.get()) + 7) / 8)) << pub;
  }
  EXPECT_EQ(Pbes2CipherNid(prv), cipherNid) << prv;
  EXPECT_EQ(Mode(prv), 0400) << prv;
  EXPECT_EQ(Mode(pub), 0444) << pub;
  // Empty if either key could not be loaded, which has been recorded as a failure by then.
  return raw;
}

}  // namespace test
