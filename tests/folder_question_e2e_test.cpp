// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// The (y/n) question of command mode about a folder that does not exist, end
// to end: which answers make the folder, and the bound of wrong answers.
#include <gtest/gtest.h>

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

// The question as first asked. A wrong answer brings back the bare "(y/n)" without folder or
// warning, so callers append that part themselves, once for each repeat.
std::string Question(const std::string &folder) {
  return Msg(MSG_INFO, folder + "\n") +
         Msg(MSG_WARNING, "Warning: File path does not exist. Do you want to create it?\n(y/n)");
}

std::string Repeated(const std::string &piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Lists the top level without descending, in no fixed order. The iterator skips "." and "..", so
// an untouched folder gives an empty vector.
std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

const std::string kGivenUp =
    Msg(MSG_ERROR, "\nError: 1000 wrong answers in a row to one question, the run is stopped.\n");

// Answers are read as words, not lines: in "yes\nYes 1\n\n  Y\n" the words yes, Yes and 1 are
// refused, which makes three repeats, the empty line costs nothing, and Y counts like y. End of
// input acts like n. With 70000 newlines the 65536-byte bound is hit first, so the y behind them
// is not reached.
TEST(FolderQuestion, MissingFolderIsCreatedOnlyAfterYes) {
  struct QuestionCase {
    const char *name;
    std::string input;
    int repeats;  // extra "(y/n)" prompts before the answer counts
    bool created;
    std::string refusal;  // what the reader says before the failure lines
  } cases[] = {
      {"yes", "y\n", 0, true, ""},
      {"not answers first", "yes\nYes 1\n\n  Y\n", 3, true, ""},
      {"no", "n\n", 0, false, ""},
      {"end of input", "", 0, false, ""},
      {"endless empty lines", std::string(70000, '\n') + "y\n", 0, false,
       Msg(MSG_ERROR, "\nError: No answer in 65536 bytes of input, it is refused.\n")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is new for each case, as a new/deeper left by an earlier yes would keep the
    // question from being asked.
    test::TempDir dir;
    test::RunOptions options;
    options.cwd = dir.path();
    options.input = c.input;
    // Two folder levels are missing, yet one question is expected for both. The private key and
    // the hash take default names beside the public key.
    const auto result = RunKeygen({"-pubk", "new/deeper/pk.pem", "-pwd", "abcd"}, options);
    std::string question = Question("new/deeper");
    for (int i = 0; i < c.repeats; ++i) question += Msg(MSG_WARNING, "(y/n)");
    EXPECT_EQ(test::Exists(dir / "new/deeper"), c.created);
    if (c.created) {
      EXPECT_EQ(result.out, Banner() + question + Msg(MSG_INFO, kKnownCurves[0].selectedLine) +
                                test::SinglePacketOutput(kKnownCurves[0], false,
                                                         {"new/deeper/pk.pem", "new/deeper/privateKey.pem",
                                                          "new/deeper/publicKeyhash.bin"}));
      EXPECT_EQ(result.exitCode, 0);
      test::CheckKeyPair(dir / "new/deeper/privateKey.pem", dir / "new/deeper/pk.pem", "abcd",
                         kKnownCurves[0].opensslName, NID_aes_256_cbc);
    } else {
      // The refusal lines name the file, while the question named its folder. No curve line is
      // expected, since the run ends before that point.
      EXPECT_EQ(result.out, Banner() + question + c.refusal +
                                Msg(MSG_ERROR, "Error: Creating file path has failed\n") +
                                Msg(MSG_INFO, "new/deeper/pk.pem\n") +
                                Msg(MSG_ERROR, "Please make sure you have entered the correct path.\n"));
      EXPECT_EQ(result.exitCode, 1);
    }
  }
}

// The (y/n) question of command mode: `yes yes | quorix-keygen ...` ends.
// Blanks and empty lines it skips are no answers.
TEST(FolderQuestion, AThousandWrongAnswersEndTheRun) {
  // The run below passes -prvk alone, but the message names the public key, under its default name
  // in the private key's folder.
  const std::string failed = Msg(MSG_ERROR, "Error: Creating file path has failed\n") +
                             Msg(MSG_INFO, "nx/ny/publicKey.pem\n") +
                             Msg(MSG_ERROR, "Please make sure you have entered the correct path.\n");
  // Wrong answers 1 to 999 each bring the prompt back and the 1000th ends the run, hence 999
  // repeats in both cases. In the second case y arrives as answer 1000 and is still accepted.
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
    const std::string asked = Banner() + Question("nx/ny") + Repeated(Msg(MSG_WARNING, "(y/n)"), c.repeats);
    if (c.created) {
      EXPECT_EQ(r.exitCode, 0) << r.out.substr(asked.size());
      // Compares the output up to the last prompt; the packet lines after it are left to the key
      // check below.
      EXPECT_EQ(r.out.substr(0, asked.size()), asked);
      test::CheckKeyPair(dir / "nx/ny/k.pem", dir / "nx/ny/publicKey.pem", "abcd", "prime256v1",
                         NID_aes_256_cbc);
    } else {
      EXPECT_EQ(r.out, asked + kGivenUp + failed);
      EXPECT_EQ(r.exitCode, 1);
      // The top level is enough here: an nx made without its ny would already show as an entry.
      EXPECT_TRUE(Entries(dir.path()).empty()) << "the run wrote something";
    }
  }
}

}  // namespace
