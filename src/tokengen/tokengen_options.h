// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The token generator's command line: GNU long options read with
// getopt_long, the help text and the version line.
#include <ctime>
#include <string>

#include <QString>

#include "curves.h"
#include "pin_source.h"

namespace qkg::tokengen {

struct Options {
  std::string token;             ///< --token URI
  std::string module;            ///< --module PATH; empty: from the URI or p11-kit
  const Curve *curve = nullptr;  ///< --curve NAME
  int packets = 8;               ///< --packets 1|8
  QString folder = ".";          ///< --folder DIR, as PathFromBytes reads it
  std::string label;             ///< --label PREFIX; the objects are PREFIX-00 ...
  token::PinSource pin;          ///< --pin-file / --pin-fd; else the terminal
  bool dryRun = false;
};

enum class Action { kRun, kHelp, kVersion, kUsageError };

struct ParsedArguments {
  Action action = Action::kUsageError;
  Options options;
  std::string error;  ///< the usage error, without program name or line end
};

/// Reads argv the GNU way ("--" ends the options; no operands are taken).
/// now sets the default label prefix: "quorix-tokengen-YYYYMMDDTHHMMSSZ" in
/// UTC. Prints nothing. Not reentrant: getopt_long's state is global.
ParsedArguments ParseArguments(int argc, char **argv, std::time_t now);

/// The longest label prefix taken: PREFIX-NN fits the 32 bytes that a
/// token's shortest label field shows.
constexpr size_t kMaxLabelPrefix = 29;

/// Empty when prefix can name the objects of a set; else why not. Letters,
/// digits, '.', '_' and '-' only, so that it goes into a PKCS#11 URI
/// (object=PREFIX-00) and a shell word as it is.
std::string LabelPrefixProblem(const std::string &prefix);

/// The --help text.
std::string HelpText();
/// The --version text.
std::string VersionText();
/// The line that follows a usage error.
std::string TryHelpLine();

inline constexpr const char kProgramName[] = "quorix-tokengen";

}  // namespace qkg::tokengen
