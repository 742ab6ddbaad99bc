// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "tokengen_options.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>

#include <getopt.h>

#include "path_bytes.h"
#include "version_text.h"

namespace qkg::tokengen {

namespace {

// Turns a command line into an Options value and an Action, and supplies the texts for help,
// version and usage errors. ParseArguments lets getopt_long walk argv, checks values as they are
// met and stops at the first wrong one; help, version, stray operands and missing options are
// judged only after the walk. Long options have values from 256 up, outside the range of a
// character, so one switch takes both kinds and optopt >= 256 marks a long option in the messages.
enum LongValue {
  kToken = 256,
  kModule,
  kCurve,
  kPackets,
  kFolder,
  kLabel,
  kPinFile,
  kPinFd,
  kDryRun,
  kHelp,
  kVersion,
};

const option kLongOptions[] = {
    {"token", required_argument, nullptr, kToken},      {"module", required_argument, nullptr, kModule},
    {"curve", required_argument, nullptr, kCurve},      {"packets", required_argument, nullptr, kPackets},
    {"folder", required_argument, nullptr, kFolder},    {"label", required_argument, nullptr, kLabel},
    {"pin-file", required_argument, nullptr, kPinFile}, {"pin-fd", required_argument, nullptr, kPinFd},
    {"dry-run", no_argument, nullptr, kDryRun},         {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},        {nullptr, 0, nullptr, 0},
};
// The leading ':' makes getopt_long return ':' for a missing argument; without it that case would
// come back as '?', like the other refusals.
const char kShortOptions[] = ":hV";

const char *LongName(int value) {
  for (const option &o : kLongOptions)
    if (o.name != nullptr && o.val == value) return o.name;
  return "";
}

// Tells three refusals apart by what getopt_long left in optopt: a long option's value when it got
// an unwanted argument (--dry-run=yes), the character of an unknown short option, or 0 for a long
// word it can't match. Only the last needs argv, with index one past the refused word. --pin,
// which could begin --pin-file or --pin-fd, is ambiguous and also ends here as unrecognized.
std::string RefusedOption(char **argv, int index) {
  if (optopt >= 256) return std::string("option '--") + LongName(optopt) + "' doesn't allow an argument";
  if (optopt != 0) return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
  std::string word = index >= 1 && argv[index - 1] != nullptr ? argv[index - 1] : "";
  return "unrecognized option '" + word + "'";
}

// Depends on now alone, not on the clock or the local time zone: 1799005237 gives
// quorix-tokengen-20270103T194037Z.
std::string DefaultLabel(std::time_t now) {
  struct tm utc = {};
  gmtime_r(&now, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return std::string(kProgramName) + "-" + text;
}

std::string CurveNames() {
  std::string names;
  for (const Curve &c : kCurves) names += std::string(names.empty() ? "" : ", ") + c.name;
  return names;
}

}  // namespace

// Returns the tail of a sentence that the caller begins with the prefix. The ranges are spelled
// out, so the locale has no say and the bytes of a UTF-8 letter are refused.
std::string LabelPrefixProblem(const std::string &prefix) {
  if (prefix.empty()) return "is empty";
  if (prefix.size() > kMaxLabelPrefix)
    return "is longer than " + std::to_string(kMaxLabelPrefix) + " characters";
  for (char c : prefix) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!fits) return "may hold only letters, digits, '.', '_' and '-'";
  }
  return "";
}

ParsedArguments ParseArguments(int argc, char **argv, std::time_t now) {
  ParsedArguments parsed;
  Options &o = parsed.options;
  bool help = false, version = false, pinFile = false, pinFd = false;
  // glibc takes optind 0 as an order to start afresh, which lets one process parse several command
  // lines; opterr 0 keeps getopt_long from printing messages of its own.
  optind = 0;
  opterr = 0;
  auto fail = [&](std::string message) {
    parsed.action = Action::kUsageError;
    parsed.error = std::move(message);
    return parsed;
  };
  for (;;) {
    const int index = optind;
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    const std::string arg = optarg != nullptr ? optarg : "";
    switch (c) {
      case kToken:
        o.token = arg;
        break;
      case kModule:
        o.module = arg;
        break;
      case kCurve:
        // Cleared first, so that a wrong name after a right one is refused instead of leaving the
        // earlier curve in place.
        o.curve = nullptr;
        for (const Curve &curve : kCurves)
          if (strcasecmp(curve.name, arg.c_str()) == 0) o.curve = &curve;
        if (o.curve == nullptr) return fail("--curve: '" + arg + "' is none of " + CurveNames());
        break;
      case kPackets:
        if (arg != "1" && arg != "8") return fail("--packets: '" + arg + "' is neither 1 nor 8");
        o.packets = arg == "1" ? 1 : 8;
        break;
      case kFolder:
        if (arg.empty()) return fail("--folder: give a folder");
        o.folder = PathFromBytes(QByteArray::fromStdString(arg));
        break;
      case kLabel: {
        const std::string problem = LabelPrefixProblem(arg);
        if (!problem.empty()) return fail("--label: '" + arg + "' " + problem);
        o.label = arg;
        break;
      }
      case kPinFile:
        if (arg.empty()) return fail("--pin-file: give a file");
        // pin.kind remembers only the last source given, so the two flags are what lets the check
        // after the loop see that both were used.
        pinFile = true;
        o.pin.kind = token::PinSource::kFile;
        o.pin.file = arg;
        break;
      case kPinFd: {
        char *end = nullptr;
        // strtol leaves errno alone on success, so an old value would be taken for an overflow.
        errno = 0;
        const long fd = std::strtol(arg.c_str(), &end, 10);
        // '3x' stops at the x, '-0' would pass as 0 without the sign test, and the limit of
        // 1048576 keeps the cast to int exact.
        if (arg.empty() || *end != '\0' || errno != 0 || fd < 0 || fd > 1 << 20 || arg[0] == '-' ||
            arg[0] == '+')
          return fail("--pin-fd: '" + arg + "' is no descriptor number");
        pinFd = true;
        o.pin.kind = token::PinSource::kDescriptor;
        o.pin.fd = static_cast<int>(fd);
        break;
      }
      case kDryRun:
        o.dryRun = true;
        break;
      case 'h':
      case kHelp:
        help = true;
        break;
      case 'V':
      case kVersion:
        version = true;
        break;
      case ':':
        if (optopt >= 256)
          return fail(std::string("option '--") + LongName(optopt) + "' requires an argument");
        return fail(std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'");
      default:
        return fail(RefusedOption(argv, optind > index ? optind : index + 1));
    }
  }
  // Reached only when the whole line parsed, so a wrong option anywhere wins over --help, while
  // --help itself needs neither --token nor --curve.
  if (help) {
    parsed.action = Action::kHelp;
    return parsed;
  }
  if (version) {
    parsed.action = Action::kVersion;
    return parsed;
  }
  if (optind < argc) return fail(std::string("unexpected argument '") + argv[optind] + "'");
  if (pinFile && pinFd) return fail("--pin-file and --pin-fd: give one source of the PIN");
  if (o.token.empty()) return fail("--token URI is required (for example --token 'pkcs11:token=ceremony')");
  if (o.curve == nullptr) return fail("--curve NAME is required: one of " + CurveNames());
  // Empty here means that --label was not given, since the switch refuses an empty prefix.
  if (o.label.empty()) o.label = DefaultLabel(now);
  parsed.action = Action::kRun;
  return parsed;
}

// The options and curve names are written out by hand, unlike the error messages, which take the
// curves from kCurves: a new curve or option needs its line here too.
std::string HelpText() {
  return std::string("Usage: ") + kProgramName +
         " --token URI --curve NAME [OPTION]...\n"
         "Makes EC key pairs inside a PKCS#11 token and writes their public set: the\n"
         "public keys, their hash files and the table hash, as quorix-keygen names them.\n"
         "The private keys never leave the token.\n"
         "\n"
         "  --token URI       the token, as an RFC 7512 PKCS#11 URI (pkcs11:token=NAME);\n"
         "                    module-path and module-name in it are honoured\n"
         "  --module PATH     the PKCS#11 module to load (else the URI's, else p11-kit's)\n"
         "  --curve NAME      prime256v1, brainpoolP256t1, prime384v1 or brainpoolP384t1\n"
         "  --packets 1|8     number of key pairs (default 8)\n"
         "  --folder DIR      where the public set is written (default: the working folder)\n"
         "  --label PREFIX    the objects are labelled PREFIX-00, PREFIX-01, ...\n"
         "                    (default: quorix-tokengen-YYYYMMDDTHHMMSSZ, in UTC)\n"
         "  --pin-file FILE   the user PIN, the first line of an owner-only file\n"
         "  --pin-fd N        the user PIN, read from descriptor N\n"
         "                    (without either, the PIN is typed, hidden, on the terminal)\n"
         "  --dry-run         show the token, its curve support and what would be made;\n"
         "                    make nothing\n"
         "  -h, --help        show this help and exit\n"
         "  -V, --version     show the version and exit\n"
         "\n"
         "Exit status: 0 the set was made (or, with --dry-run, could be); 1 nothing was\n"
         "made; 2 the command line is wrong.\n";
}

std::string VersionText() { return GnuVersionText(kProgramName); }

std::string TryHelpLine() { return TryHelpText(kProgramName); }

}  // namespace qkg::tokengen
