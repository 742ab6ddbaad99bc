// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace qkg::keycheck;

ParsedArguments Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quorix-keycheck");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseArguments(static_cast<int>(args.size()), argv.data());
}

TEST(KeycheckOptions, ReadsLongAndShortOptionsInAnyOrder) {
  const ParsedArguments p = Parse({"--json", "out", "--private-key=k/dev.pem", "--public-key", "p.pem",
                                   "--public-key-hash=ids.bin", "-qp", "-", "--format", "c", "--numbered"});
  ASSERT_EQ(p.action, Action::kCheck) << p.error;
  EXPECT_EQ(p.options.folder, "out");
  EXPECT_EQ(p.options.privateKey, "k/dev.pem");
  EXPECT_EQ(p.options.publicKey, "p.pem");
  EXPECT_EQ(p.options.publicKeyHash, "ids.bin");
  EXPECT_TRUE(p.options.passwordsGiven);
  EXPECT_EQ(p.options.passwordsFile, "-");
  EXPECT_EQ(p.options.format, ValueFormat::kC);
  EXPECT_TRUE(p.options.json);
  EXPECT_TRUE(p.options.quiet);
  EXPECT_EQ(p.options.layout, LayoutChoice::kNumbered);

  const ParsedArguments defaults = Parse({"out"});
  ASSERT_EQ(defaults.action, Action::kCheck);
  EXPECT_EQ(defaults.options.format, ValueFormat::kHex);
  EXPECT_FALSE(defaults.options.passwordsGiven || defaults.options.json || defaults.options.quiet);
  EXPECT_EQ(defaults.options.layout, LayoutChoice::kFind);

  // "--" ends the options: a folder may begin with "-".
  const ParsedArguments dashed = Parse({"-f", "base64", "--", "-odd"});
  ASSERT_EQ(dashed.action, Action::kCheck) << dashed.error;
  EXPECT_EQ(dashed.options.folder, "-odd");
  EXPECT_EQ(dashed.options.format, ValueFormat::kBase64);

  // Path options alone name the set, as the generator's do without -abs.
  EXPECT_EQ(Parse({"--public-key", "a/p.pem"}).action, Action::kCheck);
}

TEST(KeycheckOptions, HelpAndVersionWinOverEverythingButAnUnknownOption) {
  EXPECT_EQ(Parse({"--help"}).action, Action::kHelp);
  EXPECT_EQ(Parse({"-h", "a", "b"}).action, Action::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, Action::kVersion);
  EXPECT_EQ(Parse({"-V"}).action, Action::kVersion);
  EXPECT_EQ(Parse({"--help", "--bogus"}).action, Action::kUsageError);
}

TEST(KeycheckOptions, UsageErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char *error;
  } cases[] = {
      {{}, "missing FOLDER"},
      {{""}, "FOLDER is empty"},
      {{"a", "b"}, "extra operand 'b'"},
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--bogus=1", "a"}, "unrecognized option '--bogus'"},
      {{"-z", "a"}, "invalid option -- 'z'"},
      {{"-qz", "a"}, "invalid option -- 'z'"},
      {{"--json=1", "a"}, "option '--json' doesn't allow an argument"},
      {{"a", "--private-key"}, "option '--private-key' requires an argument"},
      {{"a", "-p"}, "option requires an argument -- 'p'"},
      {{"--form", "xml", "a"}, "invalid argument 'xml' for '--format'; valid arguments are 'hex', 'c' and 'base64'"},
      {{"--pub", "x", "a"}, "option '--pub' is ambiguous; possibilities: '--public-key' '--public-key-hash'"},
      {{"--single", "--numbered", "a"}, "--single and --numbered exclude each other"},
      {{"-p", "x", "--passwords", "y", "a"}, "--passwords given twice"},
      {{"--passwords=", "a"}, "--passwords needs a file name ('-' for standard input)"},
  };
  for (const auto &c : cases) {
    std::string label;
    for (const std::string &a : c.args) label += "[" + a + "]";
    const ParsedArguments p = Parse(c.args);
    EXPECT_EQ(p.action, Action::kUsageError) << label;
    EXPECT_EQ(p.error, c.error) << label;
  }
}

TEST(KeycheckOptions, VersionLineCarriesTheProjectVersion) {
  EXPECT_EQ(VersionText(), "quorix-keycheck (Quorix Key Generator) 2.21.0\n");
  EXPECT_EQ(TryHelpLine(), "Try 'quorix-keycheck --help' for more information.\n");
}

}  // namespace
