// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "tokengen_options.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using qkg::tokengen::Action;

// Checks ParseArguments by the Action, options and error text it returns, with no token or PIN
// file involved. Parse supplies the program name and a fixed time and ends argv with a null
// pointer, as main would get it. The pointers lead into its own copy of the words, which lives
// until the call returns, and they are taken after the insert, which may move the strings.
qkg::tokengen::ParsedArguments Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quorix-tokengen");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // 2027-01-03 19:40:37 UTC
  return qkg::tokengen::ParseArguments(static_cast<int>(args.size()), argv.data(), 1799005237);
}

// The odd capitals show that curve names match without regard to case, and the selector tells
// which table entry was found.
TEST(TokengenOptions, ARunNeedsATokenAndACurveAndTakesTheGeneratorsCurveNames) {
  const auto run = Parse({"--token", "pkcs11:token=T", "--curve", "BRAINPOOLp384T1", "--packets", "1"});
  ASSERT_EQ(run.action, Action::kRun) << run.error;
  EXPECT_EQ(run.options.curve->selector, 4);
  EXPECT_EQ(run.options.packets, 1);
  EXPECT_EQ(run.options.label, "quorix-tokengen-20270103T194037Z");
  EXPECT_EQ(run.options.folder, ".");
  EXPECT_EQ(run.options.pin.kind, qkg::token::PinSource::kTerminal);
  EXPECT_EQ(Parse({"--token", "pkcs11:token=T", "--curve", "prime384v1"}).options.packets, 8);
}

// The expected text need only occur somewhere in the error, so a case may give just a piece of it.
// Cases that fail inside the option loop need not be complete command lines: --dry-run=yes is
// refused before the missing --token is looked at.
TEST(TokengenOptions, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    const char *error;
  } cases[] = {
      {{"--curve", "prime256v1"}, "--token URI is required"},
      {{"--token", "pkcs11:"},
       "--curve NAME is required: one of prime256v1, brainpoolP256t1, prime384v1, brainpoolP384t1"},
      {{"--token", "pkcs11:", "--curve", "secp256r1"}, "--curve: 'secp256r1' is none of"},
      {{"--token", "pkcs11:", "--curve", "prime256v1", "--packets", "2"},
       "--packets: '2' is neither 1 nor 8"},
      {{"--token", "pkcs11:", "--curve", "prime256v1", "--label", "a b"}, "--label: 'a b' may hold only"},
      {{"--token", "pkcs11:", "--curve", "prime256v1", "--label", "a;object=x"}, "may hold only"},
      {{"--token", "pkcs11:", "--curve", "prime256v1", "--label", std::string(30, 'x')}, "is longer than 29"},
      {{"--token", "pkcs11:", "--curve", "prime256v1", "--pin-fd", "-1"},
       "--pin-fd: '-1' is no descriptor number"},
      {{"--token", "pkcs11:", "--curve", "prime256v1", "--pin-fd", "3", "--pin-file", "p"},
       "give one source of the PIN"},
      {{"--token", "pkcs11:", "--curve", "prime256v1", "extra"}, "unexpected argument 'extra'"},
      {{"--token"}, "option '--token' requires an argument"},
      {{"--pin", "x"}, "unrecognized option '--pin'"},
      {{"--dry-run=yes"}, "option '--dry-run' doesn't allow an argument"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    const auto parsed = Parse(c.args);
    EXPECT_EQ(parsed.action, Action::kUsageError);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
  }
  // A wrong option beats --help, whether it stands before or after it.
  EXPECT_EQ(Parse({"--help", "--bogus-later"}).action, Action::kUsageError);
  EXPECT_EQ(Parse({"--curve", "x", "--help"}).action, Action::kUsageError);
  EXPECT_EQ(Parse({"-h"}).action, Action::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, Action::kVersion);
}

}  // namespace
