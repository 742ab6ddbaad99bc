// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "program_runs.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_files.h"

// Starts programs in forked children and collects what they print and how they end. RunBinary
// serves up to three pipes under one deadline, RunInChild sends a callback's output to a scratch
// file, RunOnTerminal gives the program a pseudo-terminal, and LiveRun keeps a child running
// between calls. The last two read through ReadUntil, which appends to a string its caller keeps.
// SlowIo and SlowLock start nothing: they build maps to hand to the runners that take an env.
extern char **environ;

namespace test {

RunResult RunKeygen(const std::vector<std::string> &args, const RunOptions &options) {
  return RunBinary(QKG_BINARY, args, options);
}

RunResult RunBinary(const std::string &program, const std::vector<std::string> &args,
                    const RunOptions &options) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the original six descriptors out of the program. If it inherited in[1], it
  // would hold a write end of its own stdin and never see end of input.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  std::vector<std::string> envStrings;
  for (char **e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    // Inherited entries that options.env names are left out, so no name appears twice: with
    // TERM=xterm in options.env, an inherited TERM=dumb is skipped here and TERM=xterm added
    // below.
    if (!options.env.count(name)) envStrings.push_back(entry);
  }
  for (const auto &kv : options.env) envStrings.push_back(kv.first + "=" + kv.second);

  std::vector<char *> argv, envp;
  std::string binary = program;
  argv.push_back(binary.data());
  std::vector<std::string> argsCopy = args;
  for (auto &a : argsCopy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Pointers are taken only once envStrings is complete, because growing the vector could move the
  // strings they point into.
  for (auto &e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Done in the child, so the test's own working folder stays put. A relative program path is
    // therefore looked up from options.cwd.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent has to drop its copies of the child's ends: while it held out[1] or err[1], the
  // reads below would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Without this, writing to a program that exits before reading its input would kill the test
  // process. Ignored, the write fails with -1 instead and the loop closes the pipe. The setting is
  // process-wide.
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  size_t written = 0;
  int inFd = in[1];
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    // Slots shift as pipes close, so the loop below tells them apart by descriptor, not by index.
    // Both outputs are polled together, so a program filling one is not left blocked while the
    // other is waited on.
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    // The child is still reaped after the loop, and exitCode keeps its -1.
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, n, static_cast<int>(left)) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == options.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      // Zero means that no process holds the write end any more; a read error is taken as the end
      // too.
      if (r <= 0) {
        if (fds[i].fd == out[0])
          outOpen = false;
        else
          errOpen = false;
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
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

ChildResult RunInChild(const std::function<void()> &child, double killAfterMs) {
  TempDir outDir;
  const std::string outFile = outDir / "out";
  // Text still buffered here would be copied into the child and could come out a second time, in
  // the output file, if the child flushes.
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int null = open("/dev/null", O_RDONLY);
    if (out < 0 || null < 0) _exit(127);
    dup2(null, 0);
    dup2(out, 1);
    // Both descriptors share one open file and so one offset: the two streams follow each other
    // instead of overwriting.
    dup2(out, 2);
    child();
    // 126 means that child returned, 127 above that its set-up failed.
    _exit(126);
  }
  if (killAfterMs >= 0) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(killAfterMs));
    // A child that has already ended stays a zombie until waitpid, so its pid cannot have passed
    // to another process.
    kill(pid, SIGKILL);
  }
  int status = 0;
  ChildResult result;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadFile(outFile);
  return result;
}

bool ReadUntil(int fd, const std::string &text, size_t from, std::string *seen, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The whole string is searched again after each read, so a match split over two reads ("rea",
  // then "dy") is found. Text already there returns true without reading.
  while (seen->find(text, from) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return false;
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    // A pseudo-terminal master reports EIO rather than 0 on Linux once the other side is closed,
    // so errors count as the end too.
    if (n <= 0) return false;
    seen->append(buf, static_cast<size_t>(n));
  }
  return true;
}

std::string RunOnTerminal(const std::string &program, const std::vector<std::string> &args, bool noColor,
                          const std::map<std::string, std::string> &env, const std::string &prompt,
                          const std::string &input, int *status) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (noColor)
      setenv("NO_COLOR", "1", 1);
    else
      unsetenv("NO_COLOR");
    setenv("TERM", "xterm", 1);
    // Applied last, so an entry for TERM or NO_COLOR wins over the settings above.
    for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
    std::vector<char *> argv = {const_cast<char *>(program.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string seen;
  if (pid < 0) return seen;
  if (!input.empty() && ReadUntil(master, prompt, 0, &seen, 20)) {
    // Typed once the prompt shows: a program that hides input turns the echo off before it.
    if (write(master, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      seen += "[write failed]";
  }
  ReadUntil(master, std::string(1, '\0'), 0, &seen, 20);  // to the end of the output
  // Closing the master hangs up the terminal, so a program still running after the 20 seconds gets
  // SIGHUP before the wait, which has no limit of its own.
  close(master);
  int waited = 0;
  waitpid(pid, &waited, 0);
  if (status != nullptr) *status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  return seen;
}

LiveRun::LiveRun(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                 uid_t uid, const std::string &program) {
  int in[2], out[2];
  // On a failed pipe the members keep their -1, which tells the destructor that there is nothing
  // to close or kill.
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
    dup2(out[1], 2);
    for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
    // The user goes last, since setgroups and setgid need the privileges that setuid gives up. The
    // uid serves as the group id too.
    if (uid != getuid() && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
    execv(argv[0], argv.data());
    const std::string failed = std::string("exec failed: ") + strerror(errno);
    [[maybe_unused]] const ssize_t told = write(1, failed.data(), failed.size());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

LiveRun::~LiveRun() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  // Once waited for, the pid may belong to another process, so it must not be signalled.
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool LiveRun::WaitFor(const std::string &text, int seconds) {
  return ReadUntil(out_, text, 0, &seen_, seconds);
}

void LiveRun::Type(const std::string &text) {
  // A fatal assertion returns from this function only; the calling test goes on.
  ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

int LiveRun::Finish() {
  if (in_ >= 0) close(in_);
  in_ = -1;
  ReadUntil(out_, std::string(1, '\0'), 0, &seen_, 60);  // to the end of the output
  const int status = Wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int LiveRun::Wait() {
  int status = 0;
  // Reads nothing from out_, so a program with more output than the pipe holds would block here;
  // Finish drains it first.
  waitpid(pid_, &status, 0);
  waited_ = true;
  return status;
}

std::map<std::string, std::string> SlowIo(int ms, int placeMs) {
  const std::string shim = QKG_SLOW_IO_SHIM;
  // "/b/t/shim.so" gives LD_PRELOAD "shim.so" and LD_LIBRARY_PATH "/b/t", followed by ":" and the
  // inherited value if there is one.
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
  // Left out when negative, so the shim falls back to QKG_SLOW_IO_MS; 0 is set and means no pause
  // for placing calls.
  if (placeMs >= 0) env["QKG_SLOW_PLACE_MS"] = std::to_string(placeMs);
  return env;
}

std::map<std::string, std::string> SlowLock(int ms, const std::string &mark) {
  // Zero loads the shim without slowing the commit calls, so flock alone waits.
  std::map<std::string, std::string> env = SlowIo(0);
  env["QKG_SLOW_LOCK_MS"] = std::to_string(ms);
  env["QKG_SLOW_MARK"] = mark;
  return env;
}

}  // namespace test
