// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace qkg::keycheck;

// Feeds invented command lines to ParseArguments and compares the action, the options and the
// exact error text it returns; the last test checks the version and try-help texts. Parse turns a
// list of strings into the argc and argv of a real program start, with a program name in front
// because getopt_long begins its scan at index 1. All the tests run many parses in one process,
// and getopt_long's state is global, so they also depend on each ParseArguments call starting its
// scan afresh.
ParsedArguments Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quorix-keycheck");
  std::vector<char *> argv;
  // The pointers lead into the strings of args, so they are taken only after the insert above,
  // which may move those strings. They hold until Parse returns.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // argc leaves out the closing null: for {"out"} it is 2, while argv has three entries.
  return ParseArguments(static_cast<int>(args.size()), argv.data());
}

TEST(KeycheckOptions, ReadsLongAndShortOptionsInAnyOrder) {
  // The folder stands between options, so the parser must go on past an operand. "-qp" is a
  // cluster: q takes no value, and p takes the next argument, "-", which is therefore the
  // passwords file and not a second operand.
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

  // With the folder alone, each setting checked below must come out at its default from Options.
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
  // The value of --expect is kept with its "@", as the check below shows, so parsing alone needs
  // no read.txt to exist. --burnable is accepted here because --expect comes with it.
  const ParsedArguments fuse = Parse({"--format=words", "--word-order", "be", "--expect", "@read.txt",
                                      "--burnable", "--owner", "builder", "a"});
  EXPECT_EQ(fuse.action, Action::kCheck) << fuse.error;
  EXPECT_EQ(fuse.options.format, ValueFormat::kWords);
  EXPECT_EQ(fuse.options.wordOrder, WordOrder::kBig);
  EXPECT_TRUE(fuse.options.expectGiven);
  EXPECT_EQ(fuse.options.expect, "@read.txt");
  EXPECT_TRUE(fuse.options.burnable);
  EXPECT_EQ(fuse.options.owner, "builder");
  // Compares with the earlier parse without --word-order, so the kBig above is seen to come from
  // "be" and not from the default.
  EXPECT_EQ(defaults.options.wordOrder, WordOrder::kLittle);

  // Path options alone name the set, as the generator's do without -abs.
  EXPECT_EQ(Parse({"--public-key", "a/p.pem"}).action, Action::kCheck);
}

// Help and version need no folder, and "-h a b" gives help although two operands would otherwise
// be an error. The last case puts the unknown option after --help, so the parser can't return as
// soon as it meets --help; it has to read the remaining options first.
TEST(KeycheckOptions, HelpAndVersionWinOverEverythingButAnUnknownOption) {
  EXPECT_EQ(Parse({"--help"}).action, Action::kHelp);
  EXPECT_EQ(Parse({"-h", "a", "b"}).action, Action::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, Action::kVersion);
  EXPECT_EQ(Parse({"-V"}).action, Action::kVersion);
  EXPECT_EQ(Parse({"--help", "--bogus"}).action, Action::kUsageError);
}

TEST(KeycheckOptions, UsageErrorsSayWhatIsWrong) {
  // Each row is one command line and its complete message, so a change of wording in the parser
  // needs the same change here. Some rows differ only slightly on purpose: no arguments at all is
  // a missing folder, while one empty argument is an empty folder. "--form" is a unique
  // abbreviation and is reported as "--format", but "--pub" fits two options and is refused. A
  // fuse word counts from 0, so word 4 is already outside a bank of 4.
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
      {{"--form", "xml", "a"},
       "invalid argument 'xml' for '--format'; valid arguments are 'hex', 'c', 'base64', 'words' and "
       "'uboot'"},
      {{"--word-order=middle", "a"},
       "invalid argument 'middle' for '--word-order'; valid arguments are 'le' and 'be'"},
      {{"--burnable", "a"}, "--burnable needs --expect, the device's readout"},
      {{"--expect", "@-", "-p", "-", "a"},
       "--expect @- and --passwords - both read standard input; give one of them a file"},
      {{"--expect=00", "--expect=11", "a"}, "--expect given twice"},
      {{"--owner=", "a"}, "--owner needs a user name or number"},
      {{"--pub", "x", "a"}, "option '--pub' is ambiguous; possibilities: '--public-key' '--public-key-hash'"},
      {{"--single", "--numbered", "a"}, "--single and --numbered exclude each other"},
      {{"-p", "x", "--passwords", "y", "a"}, "--passwords given twice"},
      {{"--passwords=", "a"}, "--passwords needs a file name ('-' for standard input)"},
      {{"-f", "uboot", "a"},
       "--format uboot needs --fuse-bank and --bank-words, where the first word goes and how many words a "
       "bank "
       "holds (i.MX6 and i.MX7: --fuse-bank 3 --bank-words 8; i.MX8M: --fuse-bank 6 --bank-words 4)"},
      {{"-f", "uboot", "--fuse-bank=3", "a"},
       "--format uboot needs --fuse-bank and --bank-words, where the first word goes and how many words a "
       "bank "
       "holds (i.MX6 and i.MX7: --fuse-bank 3 --bank-words 8; i.MX8M: --fuse-bank 6 --bank-words 4)"},
      {{"--fuse-bank=3", "--bank-words=8", "a"},
       "--fuse-bank, --fuse-word and --bank-words place the words of --format uboot; give that too"},
      {{"--fuse-word=0", "a"},
       "--fuse-bank, --fuse-word and --bank-words place the words of --format uboot; give that too"},
      {{"-f", "uboot", "--fuse-bank=3", "--bank-words=4", "--fuse-word=4", "a"},
       "--fuse-word 4 is not in a bank of 4 words (words 0 to 3)"},
      {{"-f", "uboot", "--fuse-bank=0x3", "--bank-words=8", "a"},
       "invalid argument '0x3' for '--fuse-bank'; give a bank number in decimal, 0 to 65535"},
      {{"-f", "uboot", "--fuse-bank=3", "--fuse-word=07", "--bank-words=8", "a"},
       "invalid argument '07' for '--fuse-word'; give a word number in decimal, 0 to 65535"},
      {{"-f", "uboot", "--fuse-bank=3", "--bank-words=0", "a"},
       "invalid argument '0' for '--bank-words'; give the number of words a bank holds, 1 to 1024"},
      {{"--readout-format=hex", "--expect", "@f", "a"},
       "invalid argument 'hex' for '--readout-format'; valid arguments are 'raw' and 'text'"},
      {{"--readout-format=raw", "--expect", "00", "a"},
       "--readout-format says how to read a readout file; give it with --expect @FILE"},
  };
  for (const auto &c : cases) {
    // Brackets around each argument tell the failing row apart: {"-z", "a"} becomes "[-z][a]", and
    // an empty argument still shows as "[]", unlike an empty list.
    std::string label;
    for (const std::string &a : c.args) label += "[" + a + "]";
    const ParsedArguments p = Parse(c.args);
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all the
    // rows that fail.
    EXPECT_EQ(p.action, Action::kUsageError) << label;
    EXPECT_EQ(p.error, c.error) << label;
  }
}

// The accepted counterpart of the fuse and readout rows above: bank and bank size are both given,
// and --readout-format comes with an "@" readout.
TEST(KeycheckOptions, AFuseLayoutForUbootLines) {
  const ParsedArguments p = Parse(
      {"--format=uboot", "--fuse-bank", "6", "--bank-words=4", "--readout-format=text", "--expect=@r", "a"});
  ASSERT_EQ(p.action, Action::kCheck) << p.error;
  EXPECT_EQ(p.options.format, ValueFormat::kUboot);
  EXPECT_TRUE(p.options.fuses.bankGiven);
  EXPECT_EQ(p.options.fuses.bank, 6u);
  // --fuse-word was left out, so the first word falls back to 0; only the bank and the bank size
  // are required.
  EXPECT_EQ(p.options.fuses.word, 0u);
  EXPECT_EQ(p.options.fuses.bankWords, 4u);
  EXPECT_EQ(p.options.readoutForm, ReadoutFormChoice::kText);
}

// The version number is spelled out in the expected text, so this test has to change with each new
// version.
TEST(KeycheckOptions, VersionLineCarriesTheProjectVersion) {
  // The version line, then the copyright and licence lines GNU tools print.
  EXPECT_EQ(VersionText(),
            "quorix-keycheck (Quorix Key Generator) 2.21.0\n"
            "Copyright 2026 Orvantic\n"
            "License Apache-2.0: Apache License, Version 2.0 <https://www.apache.org/licenses/LICENSE-2.0>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_EQ(TryHelpLine(), "Try 'quorix-keycheck --help' for more information.\n");
}

}  // namespace
