// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include <getopt.h>

#include "file_names.h"
#include "path_bytes.h"
#include "version_text.h"

namespace qkg::keycheck {

namespace {

// Long options have values above any character, so that after an error optopt
// tells a long option (>= 256) from a short one (a character) and from an
// unknown long one (0).
enum LongValue {
  // 256 is the first value above an unsigned char, and the rest count up from it. New names can go
  // anywhere in the list, as the option table and the switch refer to them by name.
  kPrivateKey = 256,
  kPublicKey,
  kPublicKeyHash,
  kSingle,
  kNumbered,
  kPasswords,
  kFormat,
  kJson,
  kQuiet,
  kHelp,
  kVersion,
  kOwner,
  kWordOrder,
  kExpect,
  kBurnable,
  kAttest,
  kOperator,
  kVerifyAttestation,
  kReadoutFormat,
  kFuseBank,
  kFuseWord,
  kBankWords,
  kValue,
  kPacket,
  kToken,
  kModule,
  kLabel,
  kPinFile,
  kPinFd,
};

// Serves getopt_long, LongName and the list of candidates in RefusedOption. A null flag field
// makes getopt_long return the last field. Unique abbreviations are accepted too, so a new entry
// can make one ambiguous: "--pas" is --passwords, but "--pa" also fits --packet. The row of nulls
// ends the table for getopt_long and must stay last.
const option kLongOptions[] = {
    {"private-key", required_argument, nullptr, kPrivateKey},
    {"public-key", required_argument, nullptr, kPublicKey},
    {"public-key-hash", required_argument, nullptr, kPublicKeyHash},
    {"single", no_argument, nullptr, kSingle},
    {"numbered", no_argument, nullptr, kNumbered},
    {"passwords", required_argument, nullptr, kPasswords},
    {"format", required_argument, nullptr, kFormat},
    {"json", no_argument, nullptr, kJson},
    {"quiet", no_argument, nullptr, kQuiet},
    {"owner", required_argument, nullptr, kOwner},
    {"word-order", required_argument, nullptr, kWordOrder},
    {"expect", required_argument, nullptr, kExpect},
    {"burnable", no_argument, nullptr, kBurnable},
    {"attest", required_argument, nullptr, kAttest},
    {"operator", required_argument, nullptr, kOperator},
    {"verify-attestation", required_argument, nullptr, kVerifyAttestation},
    {"readout-format", required_argument, nullptr, kReadoutFormat},
    {"fuse-bank", required_argument, nullptr, kFuseBank},
    {"fuse-word", required_argument, nullptr, kFuseWord},
    {"bank-words", required_argument, nullptr, kBankWords},
    {"value", required_argument, nullptr, kValue},
    {"packet", required_argument, nullptr, kPacket},
    {"token", required_argument, nullptr, kToken},
    {"module", required_argument, nullptr, kModule},
    {"label", required_argument, nullptr, kLabel},
    {"pin-file", required_argument, nullptr, kPinFile},
    {"pin-fd", required_argument, nullptr, kPinFd},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// Leading ':' makes a missing argument ':' instead of '?'.
const char kShortOptions[] = ":p:f:jqhV";

// Gives the full name even if the user typed an abbreviation. The null test passes over the
// closing row, whose name must not be turned into a string.
const char *LongName(int value) {
  for (const option &o : kLongOptions)
    if (o.name != nullptr && o.val == value) return o.name;
  return "";
}

// The message for an option given without its argument.
std::string MissingArgument() {
  // optopt is a global that getopt_long sets, so this must run before the next call to it. A last
  // word "--format" gives "option '--format' requires an argument", and a last "-f" gives "option
  // requires an argument -- 'f'".
  if (optopt >= 256) return std::string("option '--") + LongName(optopt) + "' requires an argument";
  return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
}

// The message for an option getopt_long refused, worded as GNU tools word it.
// A long option's error has moved optind past the word that holds it.
std::string RefusedOption(char **argv, int index) {
  // A known long option that got a value it does not take: for "--json=1", optopt is 263, the
  // value of kJson.
  if (optopt >= 256) return std::string("option '--") + LongName(optopt) + "' doesn't allow an argument";
  if (optopt != 0) return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
  // What is left is an unknown or ambiguous long option, for which optopt is 0 and says nothing,
  // so the word itself is fetched from argv. index is optind, already one past it.
  std::string word = index >= 1 && argv[index - 1] != nullptr ? argv[index - 1] : "";
  // Only the name counts for the match and the message, so "--pa=x" is treated as "--pa".
  word = word.substr(0, word.find('='));
  std::string candidates;
  int matches = 0;
  for (const option &o : kLongOptions) {
    // Collects the names that begin with what was typed after the two dashes. For "--fu" these are
    // --fuse-bank and --fuse-word, so the option is called ambiguous; "--xyz" matches none and is
    // called unrecognized.
    if (o.name == nullptr || word.size() <= 2 || std::string(o.name).rfind(word.substr(2), 0) != 0) continue;
    candidates += std::string(" '--") + o.name + "'";
    ++matches;
  }
  if (matches > 1) return "option '" + word + "' is ambiguous; possibilities:" + candidates;
  return "unrecognized option '" + word + "'";
}

// A bank or word number as 'fuse prog' takes it: decimal digits (U-Boot
// reads a leading 0 as octal and 0x as hex, so neither is written here).
bool FuseNumber(const QString &value, unsigned limit, unsigned *number) {
  // Six digits at most means toUInt cannot overflow: the largest input, 999999, still fits and is
  // then refused by the limit.
  if (value.isEmpty() || value.size() > 6) return false;
  for (QChar c : value)
    if (c < '0' || c > '9') return false;
  // "0" alone is fine, but "010" is refused, as it would mean 10 here and 8 to U-Boot.
  if (value.size() > 1 && value[0] == '0') return false;
  *number = value.toUInt();
  // *number is already written when this returns false, so a caller must look at the result before
  // using it.
  return *number <= limit;
}

}  // namespace

// Works in two stages: the loop stores each option and refuses what is wrong by itself, and the
// tests after it refuse combinations, which can only be judged once all options are known, as they
// come in any order. Error returns fill in only parsed.error and leave action at its initial
// value, which therefore has to be kUsageError for RunKeycheck to print the message.
ParsedArguments ParseArguments(int argc, char **argv) {
  ParsedArguments parsed;
  Options &o = parsed.options;
  bool help = false, version = false;
  bool verify = false;
  bool checkOption = false;  // any option but --verify-attestation, --quiet, --help and --version
  optind = 0;                // full re-initialisation (GNU), so a second call starts afresh
  // Keeps getopt_long from printing messages of its own; the wording comes from MissingArgument
  // and RefusedOption and is printed by the caller.
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    // Options without an argument leave optarg null, which becomes an empty string here, so the
    // cases can use value freely.
    const QString value = optarg != nullptr ? PathFromBytes(QByteArray(optarg)) : QString();
    // An option that is to be allowed together with --verify-attestation must be added to this
    // list; all others are refused there. Both the short and the long form need naming, since they
    // return different values.
    if (c != kVerifyAttestation && c != 'q' && c != kQuiet && c != 'h' && c != kHelp && c != 'V' &&
        c != kVersion && c != ':' && c != '?')
      checkOption = true;
    switch (c) {
      case kPrivateKey:
        o.privateKey = value;
        break;
      case kPublicKey:
        o.publicKey = value;
        break;
      case kPublicKeyHash:
        o.publicKeyHash = value;
        break;
      case kSingle:
      case kNumbered: {
        const LayoutChoice choice = c == kSingle ? LayoutChoice::kSingle : LayoutChoice::kNumbered;
        // The same option twice is accepted; only a change from one layout to the other is an
        // error, in whichever order they come.
        if (o.layout != LayoutChoice::kFind && o.layout != choice) {
          parsed.error = "--single and --numbered exclude each other";
          return parsed;
        }
        o.layout = choice;
        break;
      }
      case 'p':
      case kPasswords:
        // Refused and not overwritten, unlike --format, where the last one given counts.
        if (o.passwordsGiven) {
          parsed.error = "--passwords given twice";
          return parsed;
        }
        // Kept apart from the file name, so that an empty name can be told from a missing option
        // and refused after the loop.
        o.passwordsGiven = true;
        o.passwordsFile = value;
        break;
      case 'f':
      case kFormat:
        // The names are matched exactly, so "HEX" is invalid. What 'uboot' needs besides is tested
        // after the loop, since the fuse options may follow it on the command line.
        if (value == "hex") {
          o.format = ValueFormat::kHex;
        } else if (value == "c") {
          o.format = ValueFormat::kC;
        } else if (value == "base64") {
          o.format = ValueFormat::kBase64;
        } else if (value == "words") {
          o.format = ValueFormat::kWords;
        } else if (value == "uboot") {
          o.format = ValueFormat::kUboot;
        } else {
          parsed.error = "invalid argument '" + ShownPath(value) +
                         "' for '--format'; valid arguments are 'hex', 'c', 'base64', 'words' and 'uboot'";
          return parsed;
        }
        break;
      case kValue:
        if (value == "xy") {
          o.valueKind = ValueKind::kXy;
        } else if (value == "spki-sha256") {
          o.valueKind = ValueKind::kSpkiSha256;
        } else if (value == "spki-sha384") {
          o.valueKind = ValueKind::kSpkiSha384;
        } else {
          parsed.error = "invalid argument '" + ShownPath(value) +
                         "' for '--value'; valid arguments are 'xy', 'spki-sha256' and 'spki-sha384'";
          return parsed;
        }
        break;
      case kPacket:
        // The size test comes first, so that the first and last character exist. With at most two
        // characters, testing these two covers the whole value. "5" and "05" both give packet 5,
        // and "08" is 8, as toInt reads decimal.
        if (value.size() < 1 || value.size() > 2 || !value[0].isDigit() ||
            !value[value.size() - 1].isDigit() || value.toInt() >= kMaxPackets) {
          parsed.error = "invalid argument '" + ShownPath(value) +
                         "' for '--packet'; give a packet number, 00 to " +
                         PacketIndexText(kMaxPackets - 1).toStdString();
          return parsed;
        }
        o.packet = value.toInt();
        break;
      case kReadoutFormat:
        if (value == "raw") {
          o.readoutForm = ReadoutFormChoice::kRaw;
        } else if (value == "text") {
          o.readoutForm = ReadoutFormChoice::kText;
        } else {
          parsed.error = "invalid argument '" + ShownPath(value) +
                         "' for '--readout-format'; valid arguments are 'raw' and 'text'";
          return parsed;
        }
        break;
      case kFuseBank:
      case kFuseWord:
      case kBankWords: {
        unsigned number = 0;
        // The bank size has a tighter limit than the two positions, and 0 is refused for it below:
        // a bank without words could hold nothing, and 0 in bankWords also stands for an option
        // not given.
        const unsigned limit = c == kBankWords ? 1024 : 65535;
        if (!FuseNumber(value, limit, &number) || (c == kBankWords && number == 0)) {
          parsed.error = "invalid argument '" + ShownPath(value) + "' for '--" + LongName(c) + "'; give " +
                         (c == kBankWords ? "the number of words a bank holds, 1 to 1024"
                                          : std::string("a ") + (c == kFuseBank ? "bank" : "word") +
                                                " number in decimal, 0 to 65535");
          return parsed;
        }
        if (c == kFuseBank) {
          // Bank 0 and word 0 are valid positions, so each needs a flag of its own to tell it from
          // an option left out.
          o.fuses.bankGiven = true;
          o.fuses.bank = number;
        } else if (c == kFuseWord) {
          o.fuses.wordGiven = true;
          o.fuses.word = number;
        } else {
          o.fuses.bankWords = number;
        }
        break;
      }
      case kWordOrder:
        // Affects how bytes are grouped into 32-bit words, both when a value is printed as words
        // and when a readout is read and compared, so one choice serves both sides.
        if (value == "le") {
          o.wordOrder = WordOrder::kLittle;
        } else if (value == "be") {
          o.wordOrder = WordOrder::kBig;
        } else {
          parsed.error = "invalid argument '" + ShownPath(value) +
                         "' for '--word-order'; valid arguments are 'le' and 'be'";
          return parsed;
        }
        break;
      case kOwner:
        // An empty owner is how RunKeycheck sees that the option was not given, so letting one
        // through would silently drop the option.
        if (value.isEmpty()) {
          parsed.error = "--owner needs a user name or number";
          return parsed;
        }
        o.owner = value;
        break;
      case kExpect:
        if (o.expectGiven) {
          parsed.error = "--expect given twice";
          return parsed;
        }
        // The text itself is not judged here. ReadReadout parses it later, because the length it
        // must have depends on --value, which may come after it.
        o.expectGiven = true;
        o.expect = value;
        break;
      case kBurnable:
        o.burnable = true;
        break;
      case kAttest:
        // There is no separate flag for --attest: a name that is not empty means it was given,
        // which is why an empty one is refused below. "-" is refused too, as the record is put in
        // place as a file and stdout carries the report.
        if (!o.attest.isEmpty()) {
          parsed.error = "--attest given twice";
          return parsed;
        }
        if (value.isEmpty() || value == "-") {
          parsed.error = "--attest needs the name of the file to write the record to";
          return parsed;
        }
        o.attest = value;
        break;
      case kOperator:
        if (value.isEmpty()) {
          parsed.error = "--operator needs a name";
          return parsed;
        }
        // Each use adds a name, and the record gets them in the order of the command line.
        o.operators.push_back(value);
        break;
      case kVerifyAttestation:
        if (verify) {
          parsed.error = "--verify-attestation given twice";
          return parsed;
        }
        if (value.isEmpty()) {
          parsed.error = "--verify-attestation needs the record's file name";
          return parsed;
        }
        // The flag, not the file name, selects the verification after the loop, when it is also
        // known whether any option of a check was given.
        verify = true;
        o.verifyRecord = value;
        break;
      case kToken:
        // The token options take optarg directly, as the bytes given, and not the converted path
        // string. It cannot be null, because the table marks them as requiring an argument.
        o.token = optarg;
        break;
      case kModule:
        o.module = optarg;
        break;
      case kLabel:
        o.label = optarg;
        break;
      case kPinFile:
        // --pin-file and --pin-fd set the same kind field, so when both are given the later one
        // decides where the PIN comes from.
        o.pin.kind = qkg::token::PinSource::kFile;
        o.pin.file = optarg;
        break;
      case kPinFd: {
        const std::string text = optarg;
        // Seven digits at most keeps std::stoi within the range of int, where it would otherwise
        // throw. A sign or a space is refused, so the descriptor cannot be negative.
        if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) {
          parsed.error = "--pin-fd: '" + text + "' is no descriptor number";
          return parsed;
        }
        o.pin.kind = qkg::token::PinSource::kDescriptor;
        o.pin.fd = std::stoi(text);
        break;
      }
      case 'j':
      case kJson:
        o.json = true;
        break;
      case 'q':
      case kQuiet:
        o.quiet = true;
        break;
      case 'h':
      case kHelp:
        help = true;
        break;
      case 'V':
      case kVersion:
        version = true;
        break;
      // Returned for a missing argument only because kShortOptions starts with a colon; otherwise
      // such an option would end up in the default case with the wrong message.
      case ':':
        parsed.error = MissingArgument();
        return parsed;
      default:
        // Here belongs '?', the answer to an unknown, ambiguous or wrongly used option. optind is
        // passed as it is now, since RefusedOption finds the word from it.
        parsed.error = RefusedOption(argv, optind);
        return parsed;
    }
  }
  // Help comes before version and before the tests of operands and combinations, so "--help a b"
  // prints the help. An option error inside the loop has returned already, so "--help --xyz" is
  // still an error.
  if (help) {
    parsed.action = Action::kHelp;
    return parsed;
  }
  if (version) {
    parsed.action = Action::kVersion;
    return parsed;
  }
  // getopt_long has moved the operands behind the options, so they are the words from optind on,
  // wherever they stood on the command line.
  const int operands = argc - optind;
  if (operands > 1) {
    parsed.error = "extra operand '" + ShownPath(PathFromBytes(QByteArray(argv[optind + 1]))) + "'";
    return parsed;
  }
  if (operands == 1) {
    o.folder = PathFromBytes(QByteArray(argv[optind]));
    // An empty folder means further on that none was given, so an explicit empty word, such as an
    // unset shell variable in quotes, is refused here and not taken for the current folder.
    if (o.folder.isEmpty()) {
      parsed.error = "FOLDER is empty";
      return parsed;
    }
  }
  if (verify) {
    // A check option would have no effect on a verification, so it is refused and not ignored.
    // That includes --json and the path options, as the folder alone tells where the set is.
    if (checkOption) {
      parsed.error = "--verify-attestation reads only the record and DIR: it takes no option but --quiet";
      return parsed;
    }
    if (o.folder.isEmpty()) {
      parsed.error = "--verify-attestation needs DIR, the folder of the set";
      return parsed;
    }
    parsed.action = Action::kVerifyRecord;
    return parsed;
  }
  // Any one of the three base paths is enough to do without FOLDER; ResolvePaths works out the
  // rest.
  if (o.folder.isEmpty() && o.privateKey.isEmpty() && o.publicKey.isEmpty() && o.publicKeyHash.isEmpty()) {
    parsed.error = "missing FOLDER";
    return parsed;
  }
  if (o.passwordsGiven && o.passwordsFile.isEmpty()) {
    parsed.error = "--passwords needs a file name ('-' for standard input)";
    return parsed;
  }
  if (o.burnable && !o.expectGiven) {
    parsed.error = "--burnable needs --expect, the device's readout";
    return parsed;
  }
  // bankWords needs no flag, because the loop refuses 0, so any other number shows that the option
  // was given.
  const bool layoutGiven = o.fuses.bankGiven || o.fuses.bankWords != 0 || o.fuses.wordGiven;
  if (o.format != ValueFormat::kUboot && layoutGiven) {
    parsed.error =
        "--fuse-bank, --fuse-word and --bank-words place the words of --format uboot; give that too";
    return parsed;
  }
  // Bank and bank size have no default, because they depend on the chip and fuses cannot be
  // unburned. The first word's place may be left out.
  if (o.format == ValueFormat::kUboot && (!o.fuses.bankGiven || o.fuses.bankWords == 0)) {
    parsed.error =
        "--format uboot needs --fuse-bank and --bank-words, where the first word goes and how many "
        "words a bank holds (i.MX6 and i.MX7: --fuse-bank 3 --bank-words 8; i.MX8M: --fuse-bank 6 "
        "--bank-words 4)";
    return parsed;
  }
  // Words count from 0, so "--bank-words 8 --fuse-word 8" is refused with "words 0 to 7". The test
  // above has made sure that bankWords is not 0, so the subtraction in the message cannot wrap
  // around.
  if (o.format == ValueFormat::kUboot && o.fuses.word >= o.fuses.bankWords) {
    parsed.error = "--fuse-word " + std::to_string(o.fuses.word) + " is not in a bank of " +
                   std::to_string(o.fuses.bankWords) + (o.fuses.bankWords == 1 ? " word" : " words") +
                   " (words 0 to " + std::to_string(o.fuses.bankWords - 1) + ")";
    return parsed;
  }
  // A value written on the command line is text in any case, so a form makes sense only for
  // '@FILE' or '@-'.
  if (o.readoutForm != ReadoutFormChoice::kFind && !(o.expectGiven && o.expect.startsWith('@'))) {
    parsed.error = "--readout-format says how to read a readout file; give it with --expect @FILE";
    return parsed;
  }
  // Standard input can be read only once. RunKeycheck reads the readout first, and the passwords
  // would find the input used up.
  if (o.expectGiven && o.expect == "@-" && o.passwordsGiven && o.passwordsFile == "-") {
    parsed.error = "--expect @- and --passwords - both read standard input; give one of them a file";
    return parsed;
  }
  // Signing needs the private keys opened, which CheckPacketSet can do only with their passwords.
  if (!o.attest.isEmpty() && !o.passwordsGiven) {
    parsed.error =
        "--attest needs --passwords: every key of the set signs the record, opened with its password";
    return parsed;
  }
  if (!o.operators.empty() && o.attest.isEmpty()) {
    parsed.error = "--operator needs --attest: operators are named in the record";
    return parsed;
  }
  // kTerminal is what the kind is when neither PIN option was given, so any other kind shows that
  // one was used.
  if (o.token.empty() &&
      (!o.module.empty() || !o.label.empty() || o.pin.kind != qkg::token::PinSource::kTerminal)) {
    parsed.error = "--module, --label, --pin-file and --pin-fd go with --token";
    return parsed;
  }
  // Reached only when every combination above has passed, so RunKeycheck can rely on them, for
  // instance that --attest comes with passwords.
  parsed.action = Action::kCheck;
  return parsed;
}

// The text repeats names, defaults, limits and exit codes that are set elsewhere in the code, so a
// change to the option table, to the tests in ParseArguments or to the exit codes has to be made
// here too. It is a raw string: line breaks and spaces are printed as they stand, and a closing
// parenthesis directly followed by a double quote would end it.
std::string HelpText() {
  return R"(Usage: quorix-keycheck [OPTION]... FOLDER
  or:  quorix-keycheck [OPTION]... [--private-key=PATH] [--public-key=PATH]
                       [--public-key-hash=PATH] [FOLDER]
  or:  quorix-keycheck [--quiet] --verify-attestation=RECORD DIR
Check a set of key packets written by quorix-keygen before its hash is
programmed into devices, and print the value to program: the table hash of a
numbered set, or the public-key hash of a single packet.

FOLDER and the three path options are read exactly as quorix-keygen reads its
-abs, -prvk, -pubk and -hash options.

      --private-key=PATH      base path of the private-key files
      --public-key=PATH       base path of the public-key files
      --public-key-hash=PATH  base path of the public-key hash files
      --single                check the single packet, also when a numbered set
                                is there too
      --numbered              check the numbered set, also when a single
                                packet is there too
  -p, --passwords=FILE        open private key i with line i of FILE and check
                                it is the pair of its public key; with FILE
                                '-', read standard input
  -f, --format=FORMAT         print the value as 'hex' (the default), 'c' (a C
                                header for firmware code), 'base64', 'words'
                                (eight 32-bit fuse words) or 'uboot' (U-Boot
                                'fuse prog' lines)
      --value=KIND            the value to print: 'xy' (the default: SHA-256 of
                                X||Y, or the table hash of a numbered set),
                                'spki-sha256' (SHA-256 of the key's DER
                                SubjectPublicKeyInfo: TF-A's ROTPK hash and
                                MCUboot's key hash) or 'spki-sha384' (TF-A with
                                SHA-384)
      --packet=NN             the value of packet NN of a numbered set (for
                                'xy': its record hash); the set is still
                                checked whole
      --fuse-bank=BANK        with --format uboot: the bank of the first word
      --fuse-word=WORD        with --format uboot: the first word's place in
                                that bank (default 0)
      --bank-words=COUNT      with --format uboot: how many words a bank holds;
                                the words go on in the next bank
      --word-order=ORDER      how a fuse word is made of its four bytes: 'le'
                                (the default: little-endian, the first byte
                                least significant) or 'be' (big-endian)
      --expect=READOUT        compare the value with a device's readout: 64 hex
                                digits, eight 32-bit words, or U-Boot 'fuse
                                read' output or a console capture; '@FILE'
                                reads it from FILE ('@-': standard input)
      --readout-format=FORM   read the file of --expect as 'raw' bytes or as
                                'text' (by default: found from its contents)
      --burnable              with --expect: succeed when the value can still
                                be burned onto what the device holds
      --owner=USER            trust files and folders owned by USER too
                                (besides you and root)
      --attest=RECORD         after a check without findings, write a ceremony
                                record of the set to RECORD, signed by every
                                key of the set (needs --passwords)
      --operator=NAME         name an operator in the record (repeatable)
      --verify-attestation=RECORD
                              verify RECORD against the set in DIR: every
                                signature, every file, the value
      --token=URI             check each pair in this PKCS#11 token (an RFC
                                7512 URI, pkcs11:token=NAME): its private
                                key, its attributes, a signature
      --module=PATH           the token's PKCS#11 module
      --label=PREFIX          the set's objects are labelled PREFIX-NN (else
                                as its keys in the token are labelled)
      --pin-file=FILE         the token's user PIN, from an owner-only file
      --pin-fd=N              the token's user PIN, from descriptor N
  -j, --json                  print the whole report as one JSON object
  -q, --quiet                 print only the value to program
  -h, --help                  display this help and exit
  -V, --version               output version information and exit

Findings go to standard error, one line each, naming the file. The value is
printed only when every check holds: every file owned by you, root or --owner,
no folder on the way to the set writable by others, every packet consistent.

Exit status:
 0  every check holds
 1  a finding (or the report could not be written)
 2  a usage error, or a record that cannot be read as one

See quorix-keycheck(1).
)";
}

std::string VersionText() { return GnuVersionText(kProgramName); }

// UsageError puts this after its message, so a usage error ends by pointing to the help and does
// not print all of it.
std::string TryHelpLine() { return TryHelpText(kProgramName); }

}  // namespace qkg::keycheck
