// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Command mode: the words of the command line into the run state.
#include <cstdint>

#include <QString>

namespace qkg {

/// At most this many words, and this many parameters after one word, are read.
constexpr int kMaxCommands = 20;
constexpr int kMaxParameters = 25;

}  // namespace qkg

/// One command word and the parameters that follow it.
struct Commands {
  QString commandName;
  int32_t numberParameters = 0;
  QString parameters[qkg::kMaxParameters];
};

namespace qkg {

/// What a command word asks for; each option has a short and a long form.
enum class CommandOption {
  kPrivateKey,
  kPublicKey,
  kHash,
  kFolder,
  kPasswords,
  kCipher,
  kCurve,
  kHelp,
  kVersion,
  kNumberOfKeys,
  kRandom,
};

/// One recognised command word: its option and how its parameters apply to
/// the run state (null for help and version, which end the run instead).
struct CommandWord {
  const char *word;
  CommandOption option;
  void (*apply)(const Commands &);
};

/// The recognised words (short and long form of each option), the one table
/// of them; tab_command_name is made from it, in the same order.
extern const CommandWord kCommandWords[];
/// The number of entries of kCommandWords.
extern const int kCommandWordCount;

/// The entry of word, compared without regard to letter case; null when word
/// is not recognised.
const CommandWord *FindCommandWord(const QString &word);

/// Collects argv into commands (an array of kMaxCommands records), checks
/// every word, answers help and version, applies the words to the run state
/// and reports bad -pe / -ecc values. Ends the process on help, version and
/// every error (an argument that is not valid UTF-8 is one); returns when the
/// run state is filled. The parameters of -pwd are overwritten with NUL bytes
/// in argv itself once taken, so argv must be the process's own arguments.
void ParseCommandLine(int argc, char **argv, Commands *commands);

}  // namespace qkg
