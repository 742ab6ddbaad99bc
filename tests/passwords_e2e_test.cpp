// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// Passwords as long as the key writer takes them whole, end to end.
#include <gtest/gtest.h>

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

// The size in bytes is the size of the piece times the count, so a three-byte character repeated
// 400 times gives 1200 bytes.
std::string Repeated(const std::string &piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The tests compare this text with the run's output byte for byte, so it must stay letter for
// letter what the program prints. It also has to be defined above the table that copies it.
const std::string kTooManyCharacters = Msg(MSG_ERROR, "Error: password must be less than 1024 caracters\n");
const std::string kTooManyBytes = Msg(MSG_ERROR, "Error: password must be less than 1024 bytes in UTF-8\n");

struct LengthCase {
  const char *name;
  std::string password;
  std::string refusal;  // empty: accepted
};

// The cases sit on both sides of the limit: 511 two-byte characters make 1022 bytes and pass, 512
// make 1024 and are refused. The last three refusals hold fewer than 1024 characters, so a rule
// that counted characters alone would let them through. 1024 ASCII letters break both limits, and
// the character message is the one expected.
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
  // A key written with only the password's last byte lost would open here. The password must not
  // be empty: size() - 1 would wrap around and substr would return the whole of it.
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
    // The run has to create this folder itself, so after a refusal its mere existence shows that
    // something was written.
    const std::string folder = dir / "out/";
    const test::RunResult r = RunKeygen({"-abs", folder, "-pwd", c.password});
    if (c.refusal.empty()) {
      EXPECT_EQ(r.out, Banner() + Msg(MSG_INFO, kKnownCurves[0].selectedLine) +
                           test::SinglePacketOutput(kKnownCurves[0], false, test::DefaultFiles(folder)));
      EXPECT_EQ(r.exitCode, 0);
      ExpectOpensWithTheWholePassword(folder, c.password);
    } else {
      // No curve line is expected between the banner and the refusal: the password is judged
      // before the run reports its curve.
      EXPECT_EQ(r.out, Banner() + c.refusal + HelpText());
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_FALSE(test::Exists(dir / "out")) << "a refused run wrote something";
    }
  }
}

TEST(PasswordLength, EveryPasswordOfAnEightPacketRunIsJudged) {
  test::TempDir dir;
  std::vector<std::string> args = {"-abs", dir / "out", "-n", "8", "-pwd"};
  // The long password is the seventh of eight, so a check of only the first or the last would miss
  // it.
  for (int i = 0; i < 8; ++i)
    args.push_back(i == 6 ? Repeated("\xe2\x82\xac", 400) : "pass-" + std::to_string(i));
  const test::RunResult r = RunKeygen(args);
  EXPECT_EQ(r.out, Banner() + kTooManyBytes + HelpText());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(test::Exists(dir / "out"));
}

const std::string kGreeting =
    Msg(MSG_INFO,
        "Quorix Key Generator [Version v2.21.0] <'-? for help>\n"
        "Answer each question and press Enter; passwords stay hidden while you type.\n") +
    Msg(MSG_SUCCESS, "Interactive mode...\n");

// The transcript for an empty answer to the path question, which takes the folder under home shown
// in brackets, and then "1" for a single packet.
std::string UpToFirstPassword(const std::string &home) {
  return Banner() + kGreeting + Msg(MSG_PROMPT, "Please enter Path for output files :\n ") +
         Msg(MSG_INFO, "<") + Msg(MSG_INFO, home + "/Quorix_KeyGen/") + Msg(MSG_INFO, ">\n") +
         Msg(MSG_PROMPT, "Please select number of packets: \n") +
         Msg(MSG_INFO, "1. 1 keypair packet   2. 8 keypair packets ") + Msg(MSG_PROMPT, "(1/2)?\n") +
         Msg(MSG_SUCCESS, "Generate 1 key packet !\n") + Msg(MSG_PROMPT, "Please enter Password\n");
}

const std::string kCurveAndCipher =
    Msg(MSG_PROMPT, "Please select algorithm: ") +
    Msg(MSG_INFO, "1. prime256v1   2. brainpoolP256t1 3. prime384v1  4. brainpoolP384t1 ") +
    Msg(MSG_PROMPT, "(1/2/3/4)?\n") + Msg(MSG_PROMPT, "Please select encrypting algorithm: ") +
    Msg(MSG_INFO, "1. aes256   2. aes128 ") + Msg(MSG_PROMPT, "(1/2)?\n");

// In the dialogue a password the key writer would cut is asked again, like
// any password the rule refuses; the one accepted after it opens the key.
TEST(PasswordLength, TheDialogueAsksAgainForAPasswordThatIsTooLong) {
  for (const LengthCase &c : kLengthCases) {
    // An accepted password would not be asked for again, and the answers scripted below would fall
    // out of step with the questions.
    if (c.refusal.empty()) continue;
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const std::string accepted = Repeated("\xc3\xa9", 511);
    test::RunOptions options;
    // The suggested output folder lies under HOME, so a temporary one makes the printed path known
    // and keeps the files out of the user's own home.
    options.env["HOME"] = home.path();
    options.cwd = home.path();
    // One line for each question: default folder, one packet, the refused password, the accepted
    // one twice, prime256v1, aes256. The refused password is given once because it is turned down
    // before the re-entry question.
    options.input = "\n1\n" + c.password + "\n" + accepted + "\n" + accepted + "\n1\n1\n";
    const test::RunResult r = RunKeygen({}, options);
    const std::string folder = home.path() + "/Quorix_KeyGen/";
    EXPECT_EQ(r.out, UpToFirstPassword(home.path()) + c.refusal +
                         Msg(MSG_PROMPT, "Please enter your Password\n") +
                         Msg(MSG_PROMPT, "Please re-enter your Password\n") + kCurveAndCipher +
                         Msg(MSG_INFO, kKnownCurves[0].selectedLine) +
                         test::SinglePacketOutput(kKnownCurves[0], false, test::DefaultFiles(folder)));
    EXPECT_EQ(r.exitCode, 0);
    ExpectOpensWithTheWholePassword(folder, accepted);
  }
}

}  // namespace
