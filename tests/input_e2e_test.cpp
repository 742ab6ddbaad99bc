// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// What the command line hands the program is taken exactly or refused: words
// the application object would swallow, text that is not UTF-8, sizes that are
// not numbers. And what it holds in memory stays out of other users' reach.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/obj_mac.h>

#include "test_support.h"

using test::Banner;
using test::HelpText;
using test::Msg;
using test::RunKeygen;

namespace {

std::string Invalid(const std::string &word) {
  return Msg(MSG_ERROR, "Error: Invalid command ") + Msg(MSG_INFO, "'" + word + "'\n\n") + HelpText();
}

std::string NotUtf8(int position) {
  return Msg(MSG_ERROR,
             "Error: Argument " + std::to_string(position) + " is not valid UTF-8 text, it is refused.\n");
}

// Nothing but what the test put there.
std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(Input, QtDebuggerWordsAreOrdinaryInvalidCommands) {
  const struct {
    std::vector<std::string> args;
    std::string word;
  } cases[] = {
      {{"-qmljsdebugger=port:1"}, "-qmljsdebugger=port:1"},
      {{"-v", "-qmljsdebugger=1"}, "-qmljsdebugger=1"},
      {{"--qmljsdebugger", "x", "-v"}, "--qmljsdebugger"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    test::TempDir home;
    test::RunOptions options;
    options.cwd = home.path();
    options.env["HOME"] = home.path();
    options.timeoutSeconds = 20;  // not the dialogue waiting for input
    const auto result = RunKeygen(c.args, options);
    EXPECT_EQ(result.out, Banner() + Invalid(c.word));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Entries(home.path()).empty());
  }
}

TEST(Input, ArgumentsThatAreNotUtf8AreRefusedBeforeAnythingIsWritten) {
  const std::vector<std::string> eight = {"p000", "p111", "p222", "\xff\xfe\xfd\xfc",
                                          "p444", "p555", "p666", "p777"};
  std::vector<std::string> eightArgs = {"-abs", "out", "-n", "8", "-pwd"};
  eightArgs.insert(eightArgs.end(), eight.begin(), eight.end());
  const struct {
    const char *name;
    std::vector<std::string> args;
    int position;
  } cases[] = {
      {"one latin-1 password", {"-abs", "out", "-pwd", "caf\xe9"}, 4},
      {"fourth of eight passwords", eightArgs, 9},
      {"output folder", {"-abs", "out\xe9", "-pwd", "abcd"}, 2},
      {"private-key path", {"-prvk", "k\xe9.pem", "-pwd", "abcd"}, 2},
      {"random-data path", {"-rand", "32", "r\xe9.bin"}, 3},
      {"overlong sequence",
       {"-pwd",
        "ab\xc0\xaf"
        "cd",
        "-abs", "out"},
       2},
      {"command word", {"-pwd", "abcd", "-abs\xe9", "out"}, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::RunOptions options;
    options.cwd = dir.path();
    const auto result = RunKeygen(c.args, options);
    EXPECT_EQ(result.out, Banner() + NotUtf8(c.position));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Entries(dir.path()).empty()) << "a refused run wrote something";
  }
}

// The password as typed, byte for byte: a leading U+FEFF, a non-ASCII letter.
TEST(Input, Utf8PasswordsAreKeptExactly) {
  const struct {
    const char *name;
    std::string password;
    std::string near;  // what a changed password would be
  } cases[] = {
      {"leading byte-order mark counts",
       "\xef\xbb\xbf"
       "abc",
       "abc"},
      {"e acute", "caf\xc3\xa9", "caf\xe9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto result = RunKeygen({"-abs", dir.path(), "-pwd", c.password});
    const test::PacketFiles files = test::DefaultFiles(dir.path() + "/");
    EXPECT_EQ(result.out, Banner() + Msg(MSG_INFO, test::kKnownCurves[0].selectedLine) +
                              test::SinglePacketOutput(test::kKnownCurves[0], false, files));
    EXPECT_EQ(result.exitCode, 0);
    test::CheckKeyPair(files, c.password, "prime256v1", NID_aes_256_cbc);
    EXPECT_FALSE(test::LoadEncryptedPrivateKey(files.prv, c.near))
        << "the key opens with the changed password";
  }
}

std::string RandHeader(const std::string &size, const std::string &path) {
  return Msg(MSG_TITLE, "\nRandom Data Generation : \n") +
         Msg(MSG_INFO, "    Size        : " + size + " Bytes\n") +
         Msg(MSG_INFO, "    Output path : " + path + "\n");
}

TEST(Input, RandomSizeMustBeADecimalNumber) {
  const std::string refusal =
      Msg(MSG_ERROR,
          "Wrong parameters with command --random/-rand. Size should be a decimal number from "
          "0 to 2147483647\n") +
      HelpText();
  const char *const refused[] = {"4k", "1e3",        "0x10",         "1.5", "abc", "",
                                 " ",  "2147483648", " -2147483649", " -5", " -1", "\t-2147483648"};
  const std::string old(4096, 'o');
  for (const char *size : refused) {
    SCOPED_TRACE(std::string("size '") + size + "'");
    test::TempDir dir;
    const std::string file = dir / "seed.bin";
    test::WriteFile(file, old);
    // With keys asked for too: neither the keys nor the random data are made.
    const auto result = RunKeygen({"-abs", dir / "out", "-pwd", "abcd", "-rand", size, file});
    EXPECT_EQ(result.out, Banner() + refusal);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(test::ReadFile(file), old) << "the existing file was touched";
    EXPECT_FALSE(test::Exists(dir / "out"));
  }

  const struct {
    const char *size;
    size_t bytes;
  } accepted[] = {{"0", 0}, {"32", 32}, {" 32", 32}, {"2048 ", 2048}};
  for (const auto &c : accepted) {
    SCOPED_TRACE(std::string("size '") + c.size + "'");
    test::TempDir dir;
    const std::string file = dir / "r.bin";
    const auto result = RunKeygen({"-rand", c.size, file});
    EXPECT_EQ(result.out, Banner() + RandHeader(std::to_string(c.bytes), file) +
                              Msg(MSG_SUCCESS, "\nRandom data generated successfully : " + file + "\n"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(test::ReadFile(file).size(), c.bytes);
  }
}

// The program runs with stdin and stdout on pipes (test::LiveRun), as another
// user when the test runs as root, so that "another user" below is not root.

std::string ReadProc(pid_t pid, const char *name) {
  return test::ReadFile("/proc/" + std::to_string(pid) + "/" + name);
}

// errno of opening /proc/PID/name for reading as uid; 0 when it opened.
int OpenProcAs(pid_t pid, const char *name, uid_t uid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const pid_t reader = fork();
  if (reader == 0) {
    if (uid != getuid() && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(255);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) _exit(errno & 0x7f);
    char byte;
    const ssize_t n = read(fd, &byte, 1);  // mem opens but reads nothing unless allowed
    _exit(n < 0 ? (errno & 0x7f) : 0);
  }
  int status = 0;
  waitpid(reader, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A run of program that waits at the (y/n) question about a missing folder
// two levels down, run as uid; false (with the reason in why) when it does
// not get there.
bool StartWaitingRun(std::unique_ptr<test::LiveRun> *run, const test::TempDir &dir, const std::string &secret,
                     uid_t uid, std::string *why, const std::string &program = QKG_BINARY) {
  run->reset(new test::LiveRun({"-prvk", dir / "a/b/k.pem", "-pwd", secret}, {}, uid, program));
  if ((*run)->pid() <= 0) {
    *why = "fork failed";
    return false;
  }
  if ((*run)->WaitFor("(y/n)")) return true;
  *why = "no (y/n) question: " + (*run)->out();
  return false;
}

void AnswerNoAndExpectTheEnd(test::LiveRun &run, const test::TempDir &dir) {
  run.Type("n\n");
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(test::Exists(dir / "a"));
}

TEST(Input, WaitingRunShowsNoPasswordAndMakesNoCore) {
  test::TempDir dir;
  const std::string secret = "S3cret-on-the-command-line";
  std::unique_ptr<test::LiveRun> run;
  std::string why;
  ASSERT_TRUE(StartWaitingRun(&run, dir, secret, getuid(), &why)) << why;

  const std::string cmdline = ReadProc(run->pid(), "cmdline");
  EXPECT_NE(cmdline.find("-pwd"), std::string::npos) << "not the program's command line";
  EXPECT_EQ(cmdline.find(secret), std::string::npos) << "the password is in /proc/PID/cmdline";
  EXPECT_EQ(cmdline.find("S3cret"), std::string::npos);
  const std::string limits = ReadProc(run->pid(), "limits");
  EXPECT_NE(limits.find("Max core file size        0                    0 "), std::string::npos) << limits;
  AnswerNoAndExpectTheEnd(*run, dir);
}

// Checked as another user would see it: when the test runs as root, the
// program runs as nobody, and nobody tries to read it.
TEST(Input, WaitingRunIsClosedToItsOwnUser) {
  const uid_t user = getuid() == 0 ? 65534 : getuid();
  // A copy that user can reach: the build's own may sit in a folder closed
  // to others (a clone in root's home) or be 0700 (built under umask 077).
  test::TempDir bin;
  const std::string program = bin / "quorix-keygen";
  ASSERT_TRUE(std::filesystem::copy_file(QKG_BINARY, program));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
  test::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  std::unique_ptr<test::LiveRun> run;
  std::string why;
  if (!StartWaitingRun(&run, dir, "S3cret-on-the-command-line", user, &why, program)) {
    int status = 0;
    if (waitpid(run->pid(), &status, WNOHANG) == run->pid() && WIFEXITED(status) &&
        WEXITSTATUS(status) == 127)
      GTEST_SKIP() << "a program in " << bin.path() << " cannot be run as uid " << user << ": " << why;
    FAIL() << why;
  }
  ASSERT_NE(ReadProc(run->pid(), "status").find("Uid:\t" + std::to_string(user)), std::string::npos);
  // The files in /proc of a process that cannot be dumped are root's, whoever
  // runs it, and closed to its own user.
  struct stat st;
  ASSERT_EQ(stat(("/proc/" + std::to_string(run->pid()) + "/environ").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "the process is dumpable";
  EXPECT_EQ(OpenProcAs(run->pid(), "environ", user), EACCES);
  EXPECT_EQ(OpenProcAs(run->pid(), "mem", user), EACCES);
  AnswerNoAndExpectTheEnd(*run, dir);
}

// How often text occurs in the process's readable memory other than its
// stack, as UTF-8 and as UTF-16; -1 when the memory cannot be read (no
// CAP_SYS_PTRACE). The stack is left out: the dynamic linker's lazy binder
// saves the vector registers there, with whatever bytes a copy or a search
// last left in them, beyond the program's reach.
int CountInMemory(pid_t pid, const std::string &text) {
  std::string utf16;
  for (char c : text) utf16 += std::string{c, '\0'};
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (mem < 0) return -1;
  std::istringstream maps(ReadProc(pid, "maps"));
  std::string line;
  int found = 0;
  bool readAny = false;
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    if (sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3 || perms[0] != 'r') continue;
    if (end - start > (1ul << 30)) continue;  // a sanitizer's shadow reserve, not data
    if (line.find("[stack]") != std::string::npos) continue;
    // In pieces that overlap by more than a match, so none is missed or counted twice.
    const size_t piece = 1 << 20, overlap = utf16.size();
    std::string bytes(piece + overlap, '\0');
    for (unsigned long at = start; at < end; at += piece) {
      const size_t want = static_cast<size_t>(std::min<unsigned long>(piece + overlap, end - at));
      const ssize_t n = pread(mem, &bytes[0], want, static_cast<off_t>(at));
      if (n <= 0) break;
      readAny = true;
      const std::string view = bytes.substr(0, static_cast<size_t>(n));
      for (const std::string *form : {&text, const_cast<const std::string *>(&utf16)}) {
        for (size_t hit = view.find(*form); hit != std::string::npos; hit = view.find(*form, hit + 1))
          if (hit < piece) ++found;
      }
    }
  }
  close(mem);
  return readAny ? found : -1;
}

TEST(Input, RejectedAndMismatchedPasswordsLeaveNoCopyInMemory) {
  std::string tooLong;
  while (tooLong.size() < 1100) tooLong += "Rejected-entry-Zq7|";
  const std::string first = "Accepted-then-mismatched-77", confirmation = "Confirmation-that-differs-88";
  // The dialogue; its folder is only made once every answer is in.
  test::LiveRun run({});
  ASSERT_GT(run.pid(), 0);
  run.Type("\n1\n" + tooLong + "\n" + first + "\n" + confirmation + "\n");
  // Back at the first prompt, waiting for the next try.
  ASSERT_TRUE(run.WaitFor(Msg(MSG_ERROR, "Error: password doesn't match\n") +
                          Msg(MSG_PROMPT, "Please enter Password\n")))
      << run.out();
  const int rejected = CountInMemory(run.pid(), "Rejected-entry-Zq7");
  if (rejected < 0 && !test::MayInspectUndumpable())
    GTEST_SKIP() << "needs root (CAP_SYS_PTRACE) to read the memory of a process that cannot be dumped";
  if (rejected < 0) GTEST_SKIP() << "the program's memory cannot be read here";
  EXPECT_EQ(rejected, 0) << "the rejected password is still in memory";
  EXPECT_EQ(CountInMemory(run.pid(), first), 0) << "the mismatched password is still in memory";
  EXPECT_EQ(CountInMemory(run.pid(), confirmation), 0) << "the confirmation is still in memory";
}

}  // namespace
