// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// The dialogue end to end: fed through a pipe, with questions that give up
// after a bound of wrong answers, and typed on a real pseudo-terminal where
// passwords must not be echoed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <openssl/obj_mac.h>

#include "test_support.h"

using test::Banner;
using test::kKnownCurves;
using test::Msg;
using test::RunKeygen;

namespace {

const std::string kGreeting =
    Msg(MSG_INFO,
        "Quorix Key Generator [Version v2.21.0] <'-? for help>\n"
        "Answer each question and press Enter; passwords stay hidden while you type.\n") +
    Msg(MSG_SUCCESS, "Interactive mode...\n");
const std::string kPacketsMenu = "1. 1 keypair packet   2. 8 keypair packets ";
const std::string kPackets = Msg(MSG_PROMPT, "Please select number of packets: \n") +
                             Msg(MSG_INFO, kPacketsMenu) + Msg(MSG_PROMPT, "(1/2)?\n");
const std::string kPacketsAgain = Msg(MSG_WARNING, "Please select  number of packets: ") +
                                  Msg(MSG_INFO, kPacketsMenu) + Msg(MSG_WARNING, "(1/2)?\n");
const std::string kCurve =
    Msg(MSG_PROMPT, "Please select algorithm: ") +
    Msg(MSG_INFO, "1. prime256v1   2. brainpoolP256t1 3. prime384v1  4. brainpoolP384t1 ") +
    Msg(MSG_PROMPT, "(1/2/3/4)?\n");
const std::string kCurveAgain =
    Msg(MSG_WARNING, "Please select algorithm: ") +
    Msg(MSG_INFO, "1. prime256v1   2. brainpoolP256t1 3. prime384v1  4. brainpoolP384t1") +
    Msg(MSG_WARNING, "(1/2/3/4)?\n");
const std::string kCipher = Msg(MSG_PROMPT, "Please select encrypting algorithm: ") +
                            Msg(MSG_INFO, "1. aes256   2. aes128 ") + Msg(MSG_PROMPT, "(1/2)?\n");
const std::string kCipherAgain = Msg(MSG_WARNING, "Please select encrypting algorithm: ") +
                                 Msg(MSG_INFO, "1. aes256   2. aes128 ") + Msg(MSG_WARNING, "(1/2)?\n");
const std::string kInputEnded =
    Msg(MSG_ERROR, "\nError: End of input before the dialogue was complete, no key was generated.\n");
const std::string kPasswordInputEnded =
    Msg(MSG_ERROR, "\nError: End of input while a password was awaited, no key was generated.\n");

std::string FolderPrompt(const std::string &folder) {
  return Msg(MSG_PROMPT, "Please enter Path for output files :\n ") + Msg(MSG_INFO, "<") +
         Msg(MSG_INFO, folder) + Msg(MSG_INFO, ">\n");
}

// The dialogue, with home as its home and working folder, fed input.
test::RunResult RunDialogue(const test::TempDir &home, const std::string &input, int timeoutSeconds = 60) {
  test::RunOptions options;
  options.env["HOME"] = home.path();
  options.cwd = home.path();
  options.input = input;
  options.timeoutSeconds = timeoutSeconds;
  return RunKeygen({}, options);
}

const std::string kKeysQuestion =
    Msg(MSG_INFO, "keys\n") +
    Msg(MSG_WARNING, "Warning: File path does not exist. Do you want to create it?\n(y/n)");
// After the packet question is answered with one packet: the password, its
// confirmation, the curve and the cipher.
const std::string kOnePacketQuestions = Msg(MSG_SUCCESS, "Generate 1 key packet !\n") +
                                        Msg(MSG_PROMPT, "Please enter Password\n") +
                                        Msg(MSG_PROMPT, "Please re-enter your Password\n") + kCurve + kCipher;

// What a dialogue that chose one packet on prime256v1 under AES-256 prints
// from the curve's line on, its files under folder.
std::string OnePacketOutput(const std::string &folder) {
  return Msg(MSG_INFO, kKnownCurves[0].selectedLine) +
         test::SinglePacketOutput(kKnownCurves[0], false, test::DefaultFiles(folder));
}

TEST(Dialogue, OnePacketThroughAPipe) {
  test::TempDir home;
  const auto result = RunDialogue(home, "\n1\nabcd\nabcd\n1\n1\n");
  const std::string folder = home.path() + "/Quorix_KeyGen/";
  EXPECT_EQ(result.out, Banner() + kGreeting + FolderPrompt(folder) + kPackets + kOnePacketQuestions +
                            OnePacketOutput(folder));
  EXPECT_EQ(result.exitCode, 0);
  test::CheckKeyPair(test::DefaultFiles(folder), "abcd", "prime256v1", NID_aes_256_cbc);
}

TEST(Dialogue, EightPacketsWithEveryKindOfRefusedAnswer) {
  test::TempDir home;
  const std::string folder = home.path() + "/run1/";
  std::string input = folder + "\n" + " 1\n1 \n01\none\n2\n";
  std::string passwords =
      Msg(MSG_PROMPT, "Please enter Password [0]\n") +
      Msg(MSG_ERROR, "Error: missing -pwd (--password) parametre : password is mandatory\n") +
      Msg(MSG_PROMPT, "Please enter your Password [0]\n") +
      Msg(MSG_ERROR, "Error: password must be more than 3 caracters\n") +
      Msg(MSG_PROMPT, "Please enter your Password [0]\n");
  input += "\nab\n";
  for (int k = 0; k < 8; ++k) {
    const std::string n = std::to_string(k), pass = "secret-" + n;
    if (k != 0) passwords += Msg(MSG_PROMPT, "Please enter Password [" + n + "]\n");
    if (k == 5) {
      input += pass + "\n" + "Secret-5\n";
      passwords += Msg(MSG_PROMPT, "Please re-enter your Password [5]\n") +
                   Msg(MSG_ERROR, "Error: Password [5] doesn't match\n") +
                   Msg(MSG_PROMPT, "Please enter Password [5]\n");
    }
    input += pass + "\n" + pass + "\n";
    passwords += Msg(MSG_PROMPT, "Please re-enter your Password [" + n + "]\n");
  }
  input += "0\n5\n4\n3\n2\n";

  const auto result = RunDialogue(home, input);

  std::string expected = Banner() + kGreeting + FolderPrompt(home.path() + "/Quorix_KeyGen/") + kPackets +
                         kPacketsAgain + kPacketsAgain + kPacketsAgain + kPacketsAgain +
                         Msg(MSG_SUCCESS, "Generate 8 key packets !\n") + passwords + kCurve + kCurveAgain +
                         kCurveAgain + kCipher + kCipherAgain + Msg(MSG_INFO, kKnownCurves[3].selectedLine);
  const std::vector<test::PacketFiles> packets = test::NumberedFiles(folder, 8);
  expected +=
      test::NumberedPacketsOutput(kKnownCurves[3], true, packets, folder + "publicKeysHashHashes.bin");
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.exitCode, 0);
  for (size_t k = 0; k < 8; ++k)
    test::CheckKeyPair(packets[k].prv, packets[k].pub, "secret-" + std::to_string(k), "brainpoolP384t1",
                       NID_aes_128_cbc);
  EXPECT_EQ(result.out.find("secret-"), std::string::npos) << "a password was printed";
}

TEST(Dialogue, RefusedFolderQuestionEndsBeforeThePacketQuestion) {
  test::TempDir home;
  const auto result = RunDialogue(home, home.path() + "/missing/run\nn\n1\n");
  EXPECT_EQ(result.out,
            Banner() + kGreeting + FolderPrompt(home.path() + "/Quorix_KeyGen/") +
                Msg(MSG_INFO, home.path() + "/missing\n") +
                Msg(MSG_WARNING, "Warning: File path does not exist. Do you want to create it?\n(y/n)") +
                Msg(MSG_ERROR, "Error: Can not create path."));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(test::Exists(home / "missing"));
}

TEST(Dialogue, EndOfInputAtEveryPromptEndsTheRun) {
  const std::string password =
      kPackets + Msg(MSG_SUCCESS, "Generate 1 key packet !\n") + Msg(MSG_PROMPT, "Please enter Password\n");
  const std::string confirmation = password + Msg(MSG_PROMPT, "Please re-enter your Password\n");
  std::string thirdOfEight = kPackets + Msg(MSG_SUCCESS, "Generate 8 key packets !\n");
  for (const std::string n : {"0", "1"})
    thirdOfEight += Msg(MSG_PROMPT, "Please enter Password [" + n + "]\n") +
                    Msg(MSG_PROMPT, "Please re-enter your Password [" + n + "]\n");
  thirdOfEight += Msg(MSG_PROMPT, "Please enter Password [2]\n");
  const struct {
    const char *name;
    std::string input;        // "MISSING" is a folder that is not there
    std::string afterFolder;  // the output after the folder prompt
  } cases[] = {
      {"folder", "", kInputEnded},
      {"packets", "\n", kPackets + kInputEnded},
      {"packets retry", "\n3\n", kPackets + kPacketsAgain + kInputEnded},
      {"password", "\n1\n", password + kPasswordInputEnded},
      {"confirmation", "\n1\nabcd\n", confirmation + kPasswordInputEnded},
      {"third of eight passwords", "\n2\naaaa\naaaa\nbbbb\nbbbb\n", thirdOfEight + kPasswordInputEnded},
      {"curve", "\n1\nabcd\nabcd\n", confirmation + kCurve + kInputEnded},
      {"cipher", "\n1\nabcd\nabcd\n1\n", confirmation + kCurve + kCipher + kInputEnded},
      {"folder question", "MISSING/x\n",
       Msg(MSG_INFO, "MISSING\n") +
           Msg(MSG_WARNING, "Warning: File path does not exist. Do you want to create it?\n(y/n)") +
           Msg(MSG_ERROR, "Error: Can not create path.")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const auto missing = [&](std::string text) {
      const size_t at = text.find("MISSING");
      return at == std::string::npos ? text : text.replace(at, 7, home / "missing");
    };
    const auto result = RunDialogue(home, missing(c.input), 20);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out,
              Banner() + kGreeting + FolderPrompt(home.path() + "/Quorix_KeyGen/") + missing(c.afterFolder));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(test::Exists(home / "Quorix_KeyGen/privateKey.pem"));
    EXPECT_FALSE(test::Exists(home / "Quorix_KeyGen/privateKey00.pem"));
  }
}

const std::string kNotUtf8 = Msg(MSG_ERROR, "\nError: The answer is not valid UTF-8 text, it is refused.\n");
const std::string kHoldsNul = Msg(MSG_ERROR, "\nError: The answer holds a NUL byte, it is refused.\n");
const std::string kTooLong =
    Msg(MSG_ERROR, "\nError: The answer is longer than 65536 bytes, it is refused.\n");

// The output of a run with the default folder up to its password prompt.
std::string UpToPassword(const std::string &home) {
  return Banner() + kGreeting + FolderPrompt(home + "/Quorix_KeyGen/") + kPackets +
         Msg(MSG_SUCCESS, "Generate 1 key packet !\n") + Msg(MSG_PROMPT, "Please enter Password\n");
}

TEST(Dialogue, AnswersThatAreNotUtf8OrHoldNulEndTheRun) {
  const struct {
    const char *name;
    std::string input;
    std::string afterPackets;  // output after the packet question; "" when it was not reached
    std::string refusal;
  } cases[] = {
      {"folder", "out\xe9\n1\n", "", kNotUtf8},
      {"packets", "\n\xff\n1\n", kPackets, kNotUtf8},
      {"password", "\n1\ncaf\xe9\ncaf\xe9\n", "password", kNotUtf8},
      {"confirmation", "\n1\nabcd\nabc\xff\n", "confirmation", kNotUtf8},
      {"password with a NUL byte", std::string("\n1\nab\0cd\nab\0cd\n", 15), "password", kHoldsNul},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const auto result = RunDialogue(home, c.input);
    std::string expected = Banner() + kGreeting + FolderPrompt(home.path() + "/Quorix_KeyGen/");
    if (c.afterPackets == kPackets) expected += kPackets;
    if (c.afterPackets == "password") expected = UpToPassword(home.path());
    if (c.afterPackets == "confirmation")
      expected = UpToPassword(home.path()) + Msg(MSG_PROMPT, "Please re-enter your Password\n");
    EXPECT_EQ(result.out, expected + c.refusal);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(test::Exists(home / "Quorix_KeyGen"));
    EXPECT_FALSE(test::Exists(home / "out\xe9"));
    EXPECT_FALSE(test::Exists(home / "out\xef\xbf\xbd"));
  }
}

// A bare folder name is asked about itself. The (y/n) word is an answer;
// what follows it on its line is dropped unread.
TEST(Dialogue, BareFolderNameIsAskedForAndTheAnswerWordTakenExactly) {
  const std::string created = kPackets + kOnePacketQuestions + OnePacketOutput("keys/");
  const struct {
    const char *name;
    std::string input;
    std::string afterQuestion;  // the output after the folder question
    bool created;
  } cases[] = {
      {"yes", "keys\ny\n1\nabcd\nabcd\n1\n1\n", created, true},
      {"bytes after the answer", "keys\ny \xff\xfe\n1\nabcd\nabcd\n1\n1\n", created, true},
      {"answer that is not UTF-8", "keys\n\xff\ny\n1\n",
       kNotUtf8 + Msg(MSG_ERROR, "Error: Can not create path."), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const auto result = RunDialogue(home, c.input);
    EXPECT_EQ(result.out, Banner() + kGreeting + FolderPrompt(home.path() + "/Quorix_KeyGen/") +
                              kKeysQuestion + c.afterQuestion);
    EXPECT_EQ(result.exitCode, c.created ? 0 : 1);
    if (c.created)
      test::CheckKeyPair(test::DefaultFiles(home / "keys/"), "abcd", "prime256v1", NID_aes_256_cbc);
    else
      EXPECT_FALSE(test::Exists(home / "keys"));
  }
}

TEST(Dialogue, LeadingByteOrderMarkIsPartOfTheAnswer) {
  const std::string bom = "\xef\xbb\xbf";
  test::TempDir home;
  // "<BOM>1" is no menu answer; "<BOM>abc" has four characters.
  const auto result = RunDialogue(home, "\n" + bom + "1\n1\n" + bom + "abc\n" + bom + "abc\n1\n1\n");
  const std::string folder = home.path() + "/Quorix_KeyGen/";
  EXPECT_EQ(result.out, Banner() + kGreeting + FolderPrompt(folder) + kPackets + kPacketsAgain +
                            kOnePacketQuestions + OnePacketOutput(folder));
  EXPECT_EQ(result.exitCode, 0);
  test::CheckKeyPair(test::DefaultFiles(folder), bom + "abc", "prime256v1", NID_aes_256_cbc);
  EXPECT_FALSE(test::LoadEncryptedPrivateKey(folder + "privateKey.pem", "abc"))
      << "the byte-order mark was dropped";
}

TEST(Dialogue, LinesAreBoundedAt64KiB) {
  const struct {
    const char *name;
    std::string input;
    std::string after;  // output after the first packet question
  } cases[] = {
      {"65536 bytes is an answer", "\n" + std::string(65536, '1') + "\n", kPacketsAgain + kInputEnded},
      {"65537 bytes is refused", "\n" + std::string(65537, '1') + "\n1\n", kTooLong},
      {"a mebibyte without a line end", "\n" + std::string(1 << 20, 'x'), kTooLong},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const auto result = RunDialogue(home, c.input, 20);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out,
              Banner() + kGreeting + FolderPrompt(home.path() + "/Quorix_KeyGen/") + kPackets + c.after);
    EXPECT_EQ(result.exitCode, 1);
  }
}

// Standard input from a file such as /dev/zero, which never ends.
test::RunResult RunWithInputFrom(const char *inputPath, const std::string &home, int seconds) {
  test::RunResult result;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(inputPath, O_RDONLY);
    if (in < 0) _exit(127);
    dup2(in, 0);
    dup2(out[1], 1);
    setenv("HOME", home.c_str(), 1);
    execl(QKG_BINARY, QKG_BINARY, static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fd = {out[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

TEST(Dialogue, EndlessInputWithoutALineEndEnds) {
  test::TempDir home;
  const auto result = RunWithInputFrom("/dev/zero", home.path(), 30);
  EXPECT_FALSE(result.timedOut) << "still reading /dev/zero";
  EXPECT_EQ(result.out, Banner() + kGreeting + FolderPrompt(home.path() + "/Quorix_KeyGen/") + kTooLong);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(test::Exists(home / "Quorix_KeyGen"));
}

// --- The bound of wrong answers ---------------------------------------------------

const std::string kGivenUp =
    Msg(MSG_ERROR, "\nError: 1000 wrong answers in a row to one question, the run is stopped.\n");

std::string Repeated(const std::string &piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

// The output of a run with the default folder up to its packet question.
std::string UpToPacketPrompt(const std::string &home) {
  return Banner() + kGreeting + FolderPrompt(home + "/Quorix_KeyGen/") + kPackets;
}

// Far more wrong answers than the bound: the run ends at the bound, with its
// output bounded too, and writes nothing.
TEST(WrongAnswers, AThousandInARowAtOneQuestionEndTheDialogue) {
  const std::string tooShort = Msg(MSG_ERROR, "Error: password must be more than 3 caracters\n");
  const std::string mismatch =
      Msg(MSG_PROMPT, "Please re-enter your Password\n") + Msg(MSG_ERROR, "Error: password doesn't match\n");
  const struct {
    const char *name;
    bool atPassword;    // false: at the packet menu
    std::string input;  // after the folder prompt's empty answer
    std::string again;  // what each wrong answer but the last is followed by
    int times;          // how often
    std::string last;   // what the last wrong answer is followed by before the refusal
  } cases[] = {
      {"packet menu", false, Repeated("7\n", 5000), kPacketsAgain, 999, ""},
      {"empty lines at the packet menu", false, std::string(5000, '\n'), kPacketsAgain, 999, ""},
      {"refused password", true, "1\n" + Repeated("ab\n", 5000),
       tooShort + Msg(MSG_PROMPT, "Please enter your Password\n"), 999, tooShort},
      {"mismatched confirmation", true, "1\n" + Repeated("abcd\nabce\n", 5000),
       mismatch + Msg(MSG_PROMPT, "Please enter Password\n"), 999, mismatch},
      // An accepted password does not answer the question: its confirmation must match.
      {"refused and mismatched in turn", true, "1\n" + Repeated("ab\nabcd\nabce\n", 5000),
       tooShort + Msg(MSG_PROMPT, "Please enter your Password\n") + mismatch +
           Msg(MSG_PROMPT, "Please enter Password\n"),
       499, tooShort + Msg(MSG_PROMPT, "Please enter your Password\n") + mismatch},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const test::RunResult r = RunDialogue(home, "\n" + c.input);
    const std::string start = c.atPassword ? UpToPassword(home.path()) : UpToPacketPrompt(home.path());
    EXPECT_EQ(r.out, start + Repeated(c.again, c.times) + c.last + kGivenUp);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Entries(home.path()).empty()) << "the run wrote something";
  }
}

TEST(WrongAnswers, TheCountIsPerQuestionAndStopsShortOfTheBound) {
  test::TempDir home;
  const std::string input = "\n" + Repeated("7\n", 999) + "1\n" + Repeated("ab\n", 600) +
                            Repeated("abcd\nabce\n", 399) + "good pass\ngood pass\n" + Repeated("9\n", 999) +
                            "2\n" + Repeated("x\n", 999) + "1\n";
  const test::RunResult r = RunDialogue(home, input);
  EXPECT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  EXPECT_EQ(r.out.find("wrong answers in a row"), std::string::npos);
  test::CheckKeyPair(test::DefaultFiles(home / "Quorix_KeyGen/"), "good pass", "brainpoolP256t1",
                     NID_aes_256_cbc);
}

// The program on the slave side of a pseudo-terminal.
// With asJob, a small job-control shell sits between: it runs the program as
// a foreground job in a process group of its own (so that Ctrl-Z stops it),
// and when the job stops it takes the terminal back, prints whether echo was
// on, puts the terminal in a mode of its own (echo on, line editing off),
// reports how many typed bytes wait to be read, and lets the job go on in the
// foreground.
class PtySession {
 public:
  explicit PtySession(const std::string &home, bool asJob = false) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("HOME", home.c_str(), 1);
      if (asJob) RunAsJob();
      execl(QKG_BINARY, QKG_BINARY, static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~PtySession() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool ok() const { return pid_ > 0 && master_ >= 0; }

  // Reads until text has appeared in the output since the last call.
  bool WaitFor(const std::string &text, int seconds = 20) {
    if (!test::ReadUntil(master_, text, mark_, &seen_, seconds)) return false;
    mark_ = seen_.find(text, mark_) + text.size();
    return true;
  }

  // Takes the default folder and the answer packets ("1" or "2"), then waits
  // for the first password prompt.
  bool ReachFirstPassword(const std::string &packets) {
    if (!WaitFor("Please enter Path for output files")) return false;
    Type("\n" + packets + "\n");
    return WaitFor("Please enter Password");
  }

  void Type(const std::string &text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), (ssize_t)text.size());
  }

  // The slave's local modes, read through the master (they share them).
  tcflag_t LocalModes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t.c_lflag;
  }

  int Wait(int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      // Keep draining so the program never blocks on a full terminal.
      pollfd fd = {master_, POLLIN, 0};
      if (master_ < 0) {
        usleep(20000);
      } else if (poll(&fd, 1, 50) > 0) {
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) seen_.append(buf, static_cast<size_t>(n));
      }
    }
    waited_ = true;
    return status;
  }

  void HangUp() {
    close(master_);
    master_ = -1;
  }

  // Sets the local modes as a shell would, through the slave side.
  void SetLocalModes(tcflag_t modes) const {
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(slave, &t);
    t.c_lflag = modes;
    tcsetattr(slave, TCSANOW, &t);
    close(slave);
  }

  // The terminal's control character (VERASE, VKILL, VEOF, VSUSP).
  std::string ControlChar(int index) const {
    termios t{};
    tcgetattr(master_, &t);
    return std::string(1, static_cast<char>(t.c_cc[index]));
  }

  // Waits until the local modes masked by mask are want.
  bool WaitForModes(tcflag_t mask, tcflag_t want, int seconds = 10) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while ((LocalModes() & mask) != want) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      usleep(10000);
    }
    return true;
  }

  // Once the program has ended: what the next program to read the terminal
  // gets when a line end is typed, that is what was left of the typing and
  // the line end. "\n" when nothing was left.
  std::string NextLineRead() {
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return "(the terminal could not be opened)";
    Type("\n");
    std::string line = "(nothing to read)";
    pollfd fd = {slave, POLLIN, 0};
    if (poll(&fd, 1, 10000) > 0) {
      char buf[4096];
      const ssize_t n = read(slave, buf, sizeof buf);
      if (n >= 0) line.assign(buf, static_cast<size_t>(n));
    }
    close(slave);
    return line;
  }

  // The foreground process group of the terminal: the program itself, also
  // when it runs as a job.
  pid_t ForegroundGroup() const { return tcgetpgrp(master_); }

  // How often text stands in the output so far.
  size_t Count(const std::string &text) const {
    size_t n = 0;
    for (size_t at = seen_.find(text); at != std::string::npos; at = seen_.find(text, at + text.size())) ++n;
    return n;
  }

  pid_t pid() const { return pid_; }
  const std::string &seen() const { return seen_; }

 private:
  [[noreturn]] static void RunAsJob() {
    signal(SIGTTOU, SIG_IGN);  // the shell sets the terminal from the background
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      while (tcgetpgrp(0) != getpid()) usleep(1000);
      signal(SIGTTOU, SIG_DFL);
      execl(QKG_BINARY, QKG_BINARY, static_cast<char *>(nullptr));
      _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
      tcsetpgrp(0, getpgrp());
      termios t{};
      tcgetattr(0, &t);
      const char *report = (t.c_lflag & ECHO) ? "[stopped, echo on]\n" : "[stopped, echo off]\n";
      if (write(1, report, strlen(report)) < 0) _exit(125);
      t.c_lflag |= ECHO;
      t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      tcsetattr(0, TCSANOW, &t);
      // Without line editing every byte typed and not read counts, a half
      // line too: what the shell would read now.
      int waiting = -1;
      ioctl(0, FIONREAD, &waiting);
      const std::string left = "[" + std::to_string(waiting) + " bytes waiting]\n";
      if (write(1, left.data(), left.size()) < 0) _exit(125);
      tcsetpgrp(0, job);
      kill(-job, SIGCONT);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string seen_;
  size_t mark_ = 0;
};

TEST(DialogueOnATerminal, PasswordsAreHiddenAndEchoComesBack) {
  test::TempDir home;
  PtySession s(home.path());
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.WaitFor("Please enter Path for output files"));
  s.Type("\n");
  ASSERT_TRUE(s.WaitFor("(1/2)?"));
  s.Type("1\n");
  ASSERT_TRUE(s.WaitFor("Please enter Password"));
  EXPECT_EQ(s.LocalModes() & (ECHO | ICANON), static_cast<tcflag_t>(ICANON))
      << "echo still on, or line editing off";
  s.Type("hidden-secret\n");
  ASSERT_TRUE(s.WaitFor("Please re-enter your Password"));
  s.Type("hidden-secret\n");
  ASSERT_TRUE(s.WaitFor("(1/2/3/4)?"));
  EXPECT_EQ(s.LocalModes() & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
  // Line editing is back: the erase key removes the 9.
  s.Type(
      "9\x7f"
      "4\n");
  ASSERT_TRUE(s.WaitFor("(1/2)?"));
  s.Type("2\n");
  ASSERT_TRUE(s.WaitFor("brainpoolP384t1 curve is selected."));
  const int status = s.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(s.seen().find("hidden-secret"), std::string::npos) << "the password was echoed";
  test::CheckKeyPair(test::DefaultFiles(home / "Quorix_KeyGen/"), "hidden-secret", "brainpoolP384t1",
                     NID_aes_128_cbc);
}

// The terminal is as it was, and the half-typed password does not go to the
// shell: a typed Ctrl-C drops it by itself, a signal sent does not.
TEST(DialogueOnATerminal, ASignalThatEndsEntryRestoresTheTerminalAndDropsTheTyping) {
  const struct {
    const char *name;
    int sig;
    bool typed;  // Ctrl-C on the terminal rather than a signal sent
  } cases[] = {
      {"Ctrl-C", SIGINT, true},  {"SIGINT sent", SIGINT, false}, {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false}, {"SIGQUIT", SIGQUIT, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    PtySession s(home.path());
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.ReachFirstPassword("2"));
    ASSERT_TRUE(s.WaitFor(" [0]"));
    s.Type("half-typed");
    ASSERT_TRUE(s.WaitForModes(ECHO, 0));
    if (c.typed)
      s.Type("\x03");
    else
      kill(s.pid(), c.sig);
    const int status = s.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_EQ(s.LocalModes() & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
    EXPECT_EQ(s.NextLineRead(), "\n") << "typed input was left for the next program";
    EXPECT_FALSE(test::Exists(home / "Quorix_KeyGen/privateKey00.pem"));
  }
}

// Entry that ends normally drops nothing: answers typed ahead are taken.
TEST(DialogueOnATerminal, AnswersTypedAheadOfTheirPromptsAreKept) {
  test::TempDir home;
  PtySession s(home.path());
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.ReachFirstPassword("1"));
  s.Type("typed-ahead\ntyped-ahead\n3\n2\n");
  const int status = s.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << s.seen();
  test::CheckKeyPair(test::DefaultFiles(home / "Quorix_KeyGen/"), "typed-ahead", "secp384r1",
                     NID_aes_128_cbc);
  EXPECT_EQ(s.NextLineRead(), "\n");
}

TEST(DialogueOnATerminal, HangUpDuringEntryEndsTheRun) {
  test::TempDir home;
  PtySession s(home.path());
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.ReachFirstPassword("1"));
  s.HangUp();  // the terminal is gone: input has ended
  const int status = s.Wait();
  ASSERT_NE(status, -1) << "still waiting for a password";
  EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 1) ||
              (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP))
      << status;
  EXPECT_FALSE(test::Exists(home / "Quorix_KeyGen/privateKey.pem"));
}

// Erase and kill edit the hidden line as they edit any line: the key opens
// with the password as corrected, not with the keys pressed.
TEST(DialogueOnATerminal, CorrectedPasswordIsThePasswordAsEdited) {
  const struct {
    const char *name;
    int key;             // VERASE or VKILL
    std::string before;  // typed, then the key (once per character for erase)
    std::string after;   // typed after it, then Enter
    std::string password;
  } cases[] = {
      {"Backspace twice", VERASE, "abcdef", "", "abcd"},
      {"kill key", VKILL, "wrong start", "good-pass", "good-pass"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    PtySession s(home.path());
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.ReachFirstPassword("1"));
    const std::string key = s.ControlChar(c.key);
    std::string typed = c.before;
    typed += c.key == VERASE ? key + key : key;
    s.Type(typed + c.after + "\n");
    ASSERT_TRUE(s.WaitFor("Please re-enter your Password"));
    // The confirmation typed plainly matches the edited entry.
    s.Type(c.password + "\n");
    ASSERT_TRUE(s.WaitFor("(1/2/3/4)?"));
    s.Type("1\n");
    ASSERT_TRUE(s.WaitFor("(1/2)?"));
    s.Type("1\n");
    const int status = s.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << s.seen();
    const test::PacketFiles files = test::DefaultFiles(home / "Quorix_KeyGen/");
    test::CheckKeyPair(files, c.password, "prime256v1", NID_aes_256_cbc);
    EXPECT_FALSE(test::LoadEncryptedPrivateKey(files.prv, typed + c.after))
        << "the key opens with the keys as pressed";
  }
}

TEST(DialogueOnATerminal, EndOfInputKeyAtAnEmptyPasswordPromptEndsTheRun) {
  test::TempDir home;
  PtySession s(home.path());
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.ReachFirstPassword("1"));
  s.Type(s.ControlChar(VEOF));
  ASSERT_TRUE(s.WaitFor("Error: End of input while a password was awaited, no key was generated."));
  const int status = s.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(s.LocalModes() & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON))
      << "the terminal was not restored";
  EXPECT_FALSE(test::Exists(home / "Quorix_KeyGen/privateKey.pem"));
}

enum class Stop {
  kCtrlZ,        // typed: the terminal drops the half line and sends SIGTSTP
  kStopSignal,   // SIGTSTP sent: the program drops the half line itself
  kUncatchable,  // SIGSTOP: nothing can be done before it; the half line stays
};

// A password typed in two halves around a stop. Returns after the run ended.
void TypePasswordAroundAStop(PtySession &s, const std::string &home, Stop stop) {
  ASSERT_TRUE(s.ReachFirstPassword("1"));
  const bool caught = stop != Stop::kUncatchable;  // the half before the stop is dropped
  if (stop == Stop::kCtrlZ) {
    s.Type("dropped-half" + s.ControlChar(VSUSP));
    ASSERT_TRUE(s.WaitFor("[stopped, echo on]")) << "the terminal was not given back hidden-free";
  } else if (stop == Stop::kStopSignal) {
    s.Type("dropped-half");
    ASSERT_TRUE(s.WaitForModes(ECHO, 0));
    kill(-s.ForegroundGroup(), SIGTSTP);
    ASSERT_TRUE(s.WaitFor("[stopped, echo on]")) << "the terminal was not given back hidden-free";
  } else {
    s.Type("first-half-");
    ASSERT_TRUE(s.WaitForModes(ECHO, 0));
    kill(s.pid(), SIGSTOP);
    int status = 0;
    ASSERT_EQ(waitpid(s.pid(), &status, WUNTRACED), s.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    s.SetLocalModes(s.LocalModes() | ECHO | ICANON);  // the shell's reset
    kill(s.pid(), SIGCONT);
  }
  // After a stop the program can catch, the prompt is shown again.
  if (caught) {
    // Dropped before the shell got the terminal, not only once the run went on.
    EXPECT_TRUE(s.WaitFor("[0 bytes waiting]")) << "the half line was left for the shell";
    ASSERT_TRUE(s.WaitFor("Please enter Password")) << "no prompt after the stop";
  }
  ASSERT_TRUE(s.WaitForModes(ECHO | ICANON, ICANON)) << "input is not hidden again";
  s.Type("second-half\n");
  ASSERT_TRUE(s.WaitFor("Please re-enter your Password"));
  const std::string password = caught ? "second-half" : "first-half-second-half";
  s.Type(password + "\n");
  ASSERT_TRUE(s.WaitFor("(1/2/3/4)?"));
  s.Type("1\n");
  ASSERT_TRUE(s.WaitFor("(1/2)?"));
  s.Type("1\n");
  int status = s.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << s.seen();
  EXPECT_EQ(s.seen().find("second-half"), std::string::npos) << "typed after the stop and echoed";
  EXPECT_EQ(s.seen().find("first-half"), std::string::npos);
  EXPECT_EQ(s.seen().find("dropped-half"), std::string::npos);
  EXPECT_EQ(s.Count("Please enter Password"), caught ? 2u : 1u);
  test::CheckKeyPair(test::DefaultFiles(home + "/Quorix_KeyGen/"), password, "prime256v1", NID_aes_256_cbc);
}

TEST(DialogueOnATerminal, StopResetAndContinueHidesInputAgain) {
  test::TempDir home;
  PtySession s(home.path());
  ASSERT_TRUE(s.ok());
  TypePasswordAroundAStop(s, home.path(), Stop::kUncatchable);
}

TEST(DialogueOnATerminal, CtrlZGivesTheTerminalBackAndFgHidesInputAgain) {
  test::TempDir home;
  PtySession s(home.path(), true);
  ASSERT_TRUE(s.ok());
  TypePasswordAroundAStop(s, home.path(), Stop::kCtrlZ);
}

TEST(DialogueOnATerminal, AStopSignalDropsTheHalfTypedLineAndAsksAgain) {
  test::TempDir home;
  PtySession s(home.path(), true);
  ASSERT_TRUE(s.ok());
  TypePasswordAroundAStop(s, home.path(), Stop::kStopSignal);
}

TEST(DialogueOnATerminal, FolderQuestionIsOnTheScreenWhileItWaits) {
  test::TempDir home;
  PtySession s(home.path());
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.WaitFor("Please enter Path for output files"));
  s.Type(home / "missing/run\n");
  ASSERT_TRUE(s.WaitFor("Do you want to create it?"));
  EXPECT_TRUE(s.WaitFor("(y/n)", 10)) << "the question waits off the screen";
  s.Type("maybe\n");
  EXPECT_TRUE(s.WaitFor("(y/n)", 10)) << "the repeated question waits off the screen";
  s.Type("n\n");
  ASSERT_TRUE(s.WaitFor("Error: Can not create path."));
  const int status = s.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(test::Exists(home / "missing"));
}

}  // namespace
