#pragma once
// Command mode: the words of the command line into the run state.
#include <cstdint>

#include <QString>

/// One command word and the parameters that follow it.
struct Commands {
  QString commandName;
  int32_t numberParameters = 0;
  QString parameters[25];
};

constexpr int kMaxCommands = 20;
constexpr int kMaxParameters = 25;

/// Collects argv into commands (an array of kMaxCommands records), checks
/// every word, answers help and version, applies the words to the run state
/// and reports bad -pe / -ecc values. Ends the process on help, version and
/// every error (an argument that is not valid UTF-8 is one); returns when the
/// run state is filled. The parameters of -pwd are overwritten with NUL bytes
/// in argv itself once taken, so argv must be the process's own arguments.
void ParseCommandLine(int argc, char **argv, Commands *commands);
