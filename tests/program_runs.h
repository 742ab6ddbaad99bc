// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The built programs run: whole runs, runs in a child, live runs on a pty, slowed calls.
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace test {

struct RunResult {
  std::string out;    // everything written to stdout
  std::string err;    // everything written to stderr
  int exitCode = -1;  // -1 when killed by a signal or timed out
  bool timedOut = false;
};

struct RunOptions {
  std::string cwd;                         // working folder; empty: inherited
  std::string input;                       // fed to stdin, which then closes
  std::map<std::string, std::string> env;  // added to / replacing the environment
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

/// The program on a pseudo-terminal, with TERM=xterm, NO_COLOR set only when
/// noColor, and env added: what it wrote there (standard output and error
/// alike) until it ended, and in *status (when not null) its exit code. When
/// input is not empty it is typed once prompt shows.
std::string RunOnTerminal(const std::string &program, const std::vector<std::string> &args, bool noColor,
                          const std::map<std::string, std::string> &env = {}, const std::string &prompt = "",
                          const std::string &input = "", int *status = nullptr);

/// Reads from fd and appends to *seen until text stands in *seen at or after
/// from, for at most seconds; false when the output ends or the time is up first.
bool ReadUntil(int fd, const std::string &text, size_t from, std::string *seen, int seconds);

/// The program with its output (stdout and stderr in one) on a pipe that the
/// test reads as it comes, and its input on a pipe the test writes; as
/// another user when uid is not ours. An exec failure writes "exec failed:
/// REASON" and exits 127. Killed (SIGKILL) when it goes unless waited for.
class LiveRun {
 public:
  explicit LiveRun(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {},
                   uid_t uid = getuid(), const std::string &program = QKG_BINARY);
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

}  // namespace test
