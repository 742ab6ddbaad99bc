// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// The command line end to end: the real binary, its whole output and exit code.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "test_support.h"

using test::Banner;
using test::HelpText;
using test::Msg;
using test::RunKeygen;

namespace {

// One table row: args go to the binary as they stand, and expected must equal everything printed
// after the banner. An empty expected therefore means that the banner is the whole output, not
// that the output goes unchecked.
struct Case {
  const char *name;
  std::vector<std::string> args;
  std::string expected;  // output after the banner
  int exitCode;
};

// This text and the ones below are compared byte for byte, including the missing space before
// "Use", so their wording and spelling can change only together with the program's.
const std::string kArgError = Msg(MSG_ERROR, "Error: Argument error.Use -? for help.\n");
const std::string kVersion = Msg(MSG_INFO, "Version: v2.21.0\n");
// The refused word is quoted exactly as it was passed, in a second message of its own kind, and
// the help follows: "-zz" gives '-zz', an empty line and then the help text.
std::string Invalid(const std::string &word) {
  return Msg(MSG_ERROR, "Error: Invalid command ") + Msg(MSG_INFO, "'" + word + "'\n\n") + HelpText();
}
const std::string kNumberError = Msg(MSG_ERROR,
                                     "Wrong parameter with command --number-key/-n, permitted number value "
                                     "must be respected {1 or 8}.\n") +
                                 HelpText();
const std::string kRandCount = Msg(MSG_ERROR, "Wrong parameters with command --random/-rand.\n") + HelpText();
const std::string kRandExt =
    Msg(MSG_ERROR, "Wrong parameters with command --random/-rand. Output file extension should be .bin\n") +
    HelpText();
const std::string kPeError = Msg(MSG_ERROR, "Error: wrong parameter with command -pe.\n") + HelpText();
const std::string kEccError = Msg(MSG_ERROR, "Error: wrong parameter with command -ecc.\n") + HelpText();
// Shared start of the two password-count errors. It must stay above them, since constants in one
// file are initialized in the order they are written.
const std::string kCountPrefix =
    Msg(MSG_ERROR,
        "Wrong parameter with command --password/-pwd, permitted password number must be respected.\n");
const std::string kEightCount =
    kCountPrefix +
    Msg(MSG_ERROR, "You are trying to generate 8 keypairs, you need to mention consecutive 8 passwords.\n") +
    HelpText();
const std::string kOneCount =
    kCountPrefix +
    Msg(MSG_ERROR, "You are trying to generate 1 keypair, you need to mention just 1 password.\n") +
    HelpText();
const std::string kMissing =
    Msg(MSG_ERROR, "Error: missing -pwd (--password) parametre : password is mandatory\n") + HelpText();
const std::string kShort = Msg(MSG_ERROR, "Error: password must be more than 3 caracters\n") + HelpText();

// n must not be negative: the cast to size_t would turn it into a huge length.
std::vector<std::string> Repeat(const std::string &word, int n) {
  return std::vector<std::string>(static_cast<size_t>(n), word);
}

// Takes a by value, so the list is extended in a copy and the caller's own stays unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Many rows hold two faults or two commands to pin down which one wins. For example, "-ecc 5 -n 3"
// must report the -n error although -ecc comes first, and "-v -zz" must refuse -zz rather than
// print the version.
TEST(CommandLine, StopsWithTheRightMessageAndExitCode) {
  // The limit rows sit on both sides of each bound. Repeat("x", 24) plus "aes128" makes 25
  // parameters after -pe, which pass; 25 copies make 26, which fail. Likewise 19 times "-ecc" plus
  // one more makes 20 command words, so the run gets as far as the -ecc error, while 21 words stop
  // at the count.
  const Case cases[] = {
      {"no dash first", {"foo", "-v"}, kArgError, 1},
      {"empty argument", {""}, kArgError, 1},
      {"invalid word found before version", {"-v", "-zz"}, Invalid("-zz"), 1},
      {"unknown long word", {"--hash-image"}, Invalid("--hash-image"), 1},
      {"negative number is a word", {"-rand", "-5", "r.bin"}, Invalid("-5"), 1},
      {"version first", {"-v", "-h"}, kVersion, 0},
      {"help first", {"-h", "-v"}, HelpText(), 0},
      {"help any case", {"--HELP"}, HelpText(), 0},
      {"help question mark", {"-?", "ignored"}, HelpText(), 0},
      {"version long", {"--version"}, kVersion, 0},
      {"n two", {"-n", "2"}, kNumberError, 1},
      {"n decimal", {"-n", "8.0"}, kNumberError, 1},
      {"n word", {"-n", "x"}, kNumberError, 1},
      {"n alone", {"-n"}, kNumberError, 1},
      {"n before ecc", {"-ecc", "5", "-n", "3"}, kNumberError, 1},
      {"pe before ecc", {"-pe", "x", "-ecc", "y"}, kPeError, 1},
      {"ecc stays wrong", {"-ecc", "7", "-ecc", "2"}, kEccError, 1},
      {"ecc digits as text", {"-ecc", "01"}, kEccError, 1},
      {"pe missing value", {"--prvkey-enc"}, kPeError, 1},
      {"rand upper extension", {"-rand", "32", "out.BIN"}, kRandExt, 1},
      {"rand no extension", {"-rand", "32", "out"}, kRandExt, 1},
      {"rand one parameter", {"-rand", "32"}, kRandCount, 1},
      {"rand three parameters", {"-rand", "32", "a.bin", "b.bin"}, kRandCount, 1},
      {"26 parameters", Concat({"-pe", "aes128"}, Repeat("x", 25)), kArgError, 1},
      {"25 parameters", Concat({"-pe", "aes128"}, Repeat("x", 24)), "", 0},
      {"nothing to do", {"-pe", "AES128", "-ecc", "PRIME384V1"}, "", 0},
      {"21 command words", Repeat("-pe", 21),
       Msg(MSG_ERROR, "Error: Too many commands, at most 20 are accepted.Use -? for help.\n"), 1},
      {"20 command words", Concat(Repeat("-ecc", 19), {"-ecc", "2"}), kEccError, 1},
      {"eight keys three passwords", {"-n", "8", "-pwd", "aaaa", "bbbb", "cccc"}, kEightCount, 1},
      {"eight keys no password", {"-n", "8", "-abs", "out"}, kEightCount, 1},
      {"one key two passwords", {"-n", "1", "-pwd", "aaaa", "bbbb"}, kOneCount, 1},
      {"one key empty -pwd", {"-n", "1", "-pwd"}, kOneCount, 1},
      {"no -n, three passwords", {"-pwd", "aaaa", "bbbb", "cccc"}, kOneCount, 1},
      {"short single password", {"-pwd", "ab"}, kShort, 1},
      {"third of eight short",
       {"-n", "8", "-pwd", "p000", "p111", "p2", "p333", "p444", "p555", "p666", "p777"},
       kShort,
       1},
      {"password that encrypts is checked",
       {"-n", "1", "-pwd", "ab", "-pwd", "abcd", "-abs", "out"},
       kShort,
       1},
      {"output path without password", {"-abs", "out"}, kMissing, 1},
      {"password without output path", {"-pwd", "abcd", "-pe", "aes256"}, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so nothing left by one run can affect the check on the next.
    test::TempDir dir;
    test::RunOptions options;
    // The rows use relative names such as "out"; running inside the temporary folder makes them
    // land where the last check looks.
    options.cwd = dir.path();
    const auto result = RunKeygen(c.args, options);
    EXPECT_EQ(result.out, Banner() + c.expected);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_FALSE(test::Exists(dir / "out")) << "a stopped run created its folder";
  }
}

// Each row gives -abs a folder and also one file option an absolute path; the run must stop and
// name that option's folder.
TEST(CommandLine, AbsoluteFolderRefusesAbsoluteFileFolders) {
  struct PathCase {
    const char *option;
    const char *value;
    const char *kind;
    // The value up to and including its last slash: "/h/x/h.bin" gives "/h/x/".
    const char *folder;
  } cases[] = {
      {"-pubk", "/keys/pk.pem", "public Key", "/keys/"},
      {"--private-key", "/tmp/k.pem", "private Key", "/tmp/"},
      {"-hash", "/h/x/h.bin", "public Key Hash", "/h/x/"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option);
    test::TempDir dir;
    const auto result = RunKeygen({"-abs", dir / "out", c.option, c.value, "-pwd", "abcd"});
    EXPECT_EQ(result.out, Banner() +
                              Msg(MSG_ERROR, std::string("Error: Absolute path for ") + c.kind +
                                                 " is not accepted when command '-abs' is used\t") +
                              Msg(MSG_INFO, std::string(c.folder) + "\n"));
    EXPECT_EQ(result.exitCode, 1);
    // The refusal has to come before the -abs folder is created.
    EXPECT_FALSE(test::Exists(dir / "out"));
  }
}

// Output is often buffered, so a full disk may show only when the buffer is flushed; the exit code
// must still report it.
TEST(CommandLine, OutputThatCannotBeWrittenIsNoSuccess) {
  test::TempDir dir;
  // Declared after dir, so it is destroyed before the folder it was given.
  test::TinyFileSystem fs(dir.path());
  // A file system that could not be mounted skips the test with the reason, instead of failing it.
  if (!fs.mounted()) GTEST_SKIP() << fs.refusal();
  ASSERT_TRUE(fs.Fill());
  // The shell's redirection to a file on a full disk.
  const std::string script = std::string("exec \"") + QKG_BINARY + "\" -h 2>/dev/null > " + dir / "out.txt";
  // The exec in the script replaces the shell with the program, so the status is the program's
  // own.
  const int status = system(script.c_str());
  // WEXITSTATUS has a meaning only after a normal exit, so this check must come first and end the
  // test if it fails.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(CommandLine, RefusesTwoOutputsOnOneFile) {
  test::TempDir dir;
  test::RunOptions options;
  options.cwd = dir.path();
  // Both options name the same relative file, and the password is long enough to pass, so the
  // shared file is what stops the run.
  const auto result = RunKeygen({"-pubk", "k.pem", "-prvk", "k.pem", "-pwd", "abcd"}, options);
  EXPECT_EQ(result.out, Banner() + Msg(MSG_ERROR,
                                       "Error: the public key file (k.pem) and the private key "
                                       "file (k.pem) are one file; each output needs a file of "
                                       "its own.\n"));
  EXPECT_EQ(result.exitCode, 1);
  // Neither key may have been written before the clash was found.
  EXPECT_FALSE(test::Exists(dir / "k.pem"));
}

}  // namespace
