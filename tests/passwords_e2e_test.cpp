// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// Passwords as long as the key writer takes them whole, and questions that
// give up after a bound of wrong answers, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <openssl/obj_mac.h>

#include "test_support.h"

using test::Banner;
using test::HelpText;
using test::kKnownCurves;
using test::Msg;
using test::RunKeygen;

namespace {

std::string Repeated(const std::string &piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

const std::string kTooManyCharacters = Msg(MSG_ERROR, "Error: password must be less than 1024 caracters\n");
const std::string kTooManyBytes = Msg(MSG_ERROR, "Error: password must be less than 1024 bytes in UTF-8\n");

struct LengthCase {
  const char *name;
  std::string password;
  std::string refusal;  // empty: accepted
};

const LengthCase kLengthCases[] = {
    {"1023 bytes of ASCII", std::string(1023, 'a'), ""},
    {"1024 bytes of ASCII", std::string(1024, 'a'), kTooManyCharacters},
    {"511 e acute, 1022 bytes", Repeated("\xc3\xa9", 511), ""},
    {"512 e acute, 1024 bytes", Repeated("\xc3\xa9", 512), kTooManyBytes},
    {"255 characters outside the BMP, 1020 bytes", Repeated("\xf0\x9f\x94\x91", 255), ""},
    {"256 characters outside the BMP, 1024 bytes", Repeated("\xf0\x9f\x94\x91", 256), kTooManyBytes},
    {"400 euro signs, 1200 bytes", Repeated("\xe2\x82\xac", 400), kTooManyBytes},
};

// The key opens with the whole password, by OpenSSL's reader and by the
// checker, and not with the password less its last byte.
void ExpectOpensWithTheWholePassword(const std::string &folder, const std::string &password) {
  const test::PacketFiles files = test::DefaultFiles(folder);
  test::CheckKeyPair(files, password, "prime256v1", NID_aes_256_cbc);
  EXPECT_FALSE(test::LoadEncryptedPrivateKey(files.prv, password.substr(0, password.size() - 1)));
  test::RunOptions options;
  options.input = password + "\n";
  const test::RunResult check = test::RunBinary(QKG_KEYCHECK_BINARY, {"-p", "-", "-q", folder}, options);
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.err, "");
}

TEST(PasswordLength, CommandModeTakesWhatTheKeyWriterTakesWholeAndRefusesTheRest) {
  for (const LengthCase &c : kLengthCases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string folder = dir / "out/";
    const test::RunResult r = RunKeygen({"-abs", folder, "-pwd", c.password});
    if (c.refusal.empty()) {
      EXPECT_EQ(r.out, Banner() + Msg(MSG_INFO, kKnownCurves[0].selectedLine) +
                           test::SinglePacketOutput(kKnownCurves[0], false, test::DefaultFiles(folder)));
      EXPECT_EQ(r.exitCode, 0);
      ExpectOpensWithTheWholePassword(folder, c.password);
    } else {
      EXPECT_EQ(r.out, Banner() + c.refusal + HelpText());
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_FALSE(test::Exists(dir / "out")) << "a refused run wrote something";
    }
  }
}

TEST(PasswordLength, EveryPasswordOfAnEightPacketRunIsJudged) {
  test::TempDir dir;
  std::vector<std::string> args = {"-abs", dir / "out", "-n", "8", "-pwd"};
  for (int i = 0; i < 8; ++i) args.push_back(i == 6 ? Repeated("\xe2\x82\xac", 400) : "pass-" + std::to_string(i));
  const test::RunResult r = RunKeygen(args);
  EXPECT_EQ(r.out, Banner() + kTooManyBytes + HelpText());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(test::Exists(dir / "out"));
}

const std::string kGreeting =
    Msg(MSG_INFO, "Quorix Key Generator [Version v2.21.0] <'-? for help>\n"
           "Answer each question and press Enter; passwords stay hidden while you type.\n") +
    Msg(MSG_SUCCESS, "Interactive mode...\n");

std::string UpToFirstPassword(const std::string &home) {
  return Banner() + kGreeting + Msg(MSG_PROMPT, "Please enter Path for output files :\n ") + Msg(MSG_INFO, "<") +
         Msg(MSG_INFO, home + "/Quorix_KeyGen/") + Msg(MSG_INFO, ">\n") + Msg(MSG_PROMPT, "Please select number of packets: \n") +
         Msg(MSG_INFO, "1. 1 keypair packet   2. 8 keypair packets ") + Msg(MSG_PROMPT, "(1/2)?\n") +
         Msg(MSG_SUCCESS, "Generate 1 key packet !\n") + Msg(MSG_PROMPT, "Please enter Password\n");
}

const std::string kCurveAndCipher =
    Msg(MSG_PROMPT, "Please select algorithm: ") +
    Msg(MSG_INFO, "1. prime256v1   2. brainpoolP256t1 3. prime384v1  4. brainpoolP384t1 ") + Msg(MSG_PROMPT, "(1/2/3/4)?\n") +
    Msg(MSG_PROMPT, "Please select encrypting algorithm: ") + Msg(MSG_INFO, "1. aes256   2. aes128 ") + Msg(MSG_PROMPT, "(1/2)?\n");

// In the dialogue a password the key writer would cut is asked again, like
// any password the rule refuses; the one accepted after it opens the key.
TEST(PasswordLength, TheDialogueAsksAgainForAPasswordThatIsTooLong) {
  for (const LengthCase &c : kLengthCases) {
    if (c.refusal.empty()) continue;
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const std::string accepted = Repeated("\xc3\xa9", 511);
    test::RunOptions options;
    options.env["HOME"] = home.path();
    options.cwd = home.path();
    options.input = "\n1\n" + c.password + "\n" + accepted + "\n" + accepted + "\n1\n1\n";
    const test::RunResult r = RunKeygen({}, options);
    const std::string folder = home.path() + "/Quorix_KeyGen/";
    EXPECT_EQ(r.out, UpToFirstPassword(home.path()) + c.refusal + Msg(MSG_PROMPT, "Please enter your Password\n") +
                         Msg(MSG_PROMPT, "Please re-enter your Password\n") + kCurveAndCipher +
                         Msg(MSG_INFO, kKnownCurves[0].selectedLine) +
                         test::SinglePacketOutput(kKnownCurves[0], false, test::DefaultFiles(folder)));
    EXPECT_EQ(r.exitCode, 0);
    ExpectOpensWithTheWholePassword(folder, accepted);
  }
}

// No key of the generator is encrypted under a longer line, so the checker
// says which line it is instead of trying it.
TEST(PasswordLength, TheCheckerNamesAPasswordLineThatIsTooLong) {
  test::TempDir dir;
  const std::string folder = dir / "out/";
  ASSERT_EQ(RunKeygen({"-abs", folder, "-pwd", "abcd"}).exitCode, 0);
  const struct {
    const char *name;
    std::string line;
    int exitCode;
  } cases[] = {
      {"1023 bytes", std::string(1023, 'x'), 1},
      {"1024 bytes", std::string(1024, 'x'), 1},
      {"400 euro signs", Repeated("\xe2\x82\xac", 400), 1},
  };
  const std::string finding = "quorix-keycheck: standard input: line 1 is longer than 1023 bytes: no key of the "
                              "generator is encrypted under it\n"
                              "quorix-keycheck: 1 finding; no value to program\n";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::RunOptions options;
    options.input = c.line + "\n";
    const test::RunResult r = test::RunBinary(QKG_KEYCHECK_BINARY, {"-p", "-", "-q", folder}, options);
    EXPECT_EQ(r.exitCode, c.exitCode);
    if (c.line.size() > 1023)
      EXPECT_EQ(r.err, finding);
    else
      EXPECT_NE(r.err.find("does not open with the password on line 1"), std::string::npos) << r.err;
  }
}

// --- The bound of wrong answers ---------------------------------------------------

const std::string kGivenUp =
    Msg(MSG_ERROR, "\nError: 1000 wrong answers in a row to one question, the run is stopped.\n");
const std::string kPacketsAgain = Msg(MSG_WARNING, "Please select  number of packets: ") +
                                  Msg(MSG_INFO, "1. 1 keypair packet   2. 8 keypair packets ") + Msg(MSG_WARNING, "(1/2)?\n");

std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

test::RunResult RunDialogue(const test::TempDir &home, const std::string &input) {
  test::RunOptions options;
  options.env["HOME"] = home.path();
  options.cwd = home.path();
  options.input = input;
  options.timeoutSeconds = 60;
  return RunKeygen({}, options);
}

std::string UpToPacketPrompt(const std::string &home) {
  const std::string all = UpToFirstPassword(home);
  return all.substr(0, all.find(Msg(MSG_SUCCESS, "Generate 1 key packet !\n")));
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
       tooShort + Msg(MSG_PROMPT, "Please enter your Password\n") + mismatch + Msg(MSG_PROMPT, "Please enter Password\n"), 499,
       tooShort + Msg(MSG_PROMPT, "Please enter your Password\n") + mismatch},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const test::RunResult r = RunDialogue(home, "\n" + c.input);
    const std::string start = c.atPassword ? UpToFirstPassword(home.path()) : UpToPacketPrompt(home.path());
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

std::string FolderQuestion(const std::string &folder) {
  return Msg(MSG_INFO, folder + "\n") + Msg(MSG_WARNING, "Warning: File path does not exist. Do you want to create it?\n(y/n)");
}

// The (y/n) question of command mode: `yes yes | quorix-keygen ...` ends.
// Blanks and empty lines it skips are no answers.
TEST(WrongAnswers, TheFolderQuestionGivesUpToo) {
  const std::string failed = Msg(MSG_ERROR, "Error: Creating file path has failed\n") + Msg(MSG_INFO, "nx/ny/publicKey.pem\n") +
                             Msg(MSG_ERROR, "Please make sure you have entered the correct path.\n");
  const struct {
    const char *name;
    std::string input;
    int repeats;  // "(y/n)" shown again
    bool created;
  } cases[] = {
      {"endless yes", Repeated("yes\n", 100000), 999, false},
      {"999 wrong among blank lines, then y", Repeated("\n \t\nyes\n\n", 999) + "y\n", 999, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::RunOptions options;
    options.cwd = dir.path();
    options.input = c.input;
    const test::RunResult r = RunKeygen({"-prvk", "nx/ny/k.pem", "-pwd", "abcd"}, options);
    const std::string asked = Banner() + FolderQuestion("nx/ny") + Repeated(Msg(MSG_WARNING, "(y/n)"), c.repeats);
    if (c.created) {
      EXPECT_EQ(r.exitCode, 0) << r.out.substr(asked.size());
      EXPECT_EQ(r.out.substr(0, asked.size()), asked);
      test::CheckKeyPair(dir / "nx/ny/k.pem", dir / "nx/ny/publicKey.pem", "abcd", "prime256v1", NID_aes_256_cbc);
    } else {
      EXPECT_EQ(r.out, asked + kGivenUp + failed);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(Entries(dir.path()).empty()) << "the run wrote something";
    }
  }
}

}  // namespace
