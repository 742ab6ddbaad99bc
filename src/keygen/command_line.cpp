// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "command_line.h"

#include <cstring>
#include <iterator>

#include <openssl/crypto.h>

#include "console_input.h"
#include "curves.h"
#include "help.h"
#include "message_out.h"
#include "run_state.h"

namespace {

// Turns argv into the global run state in separate passes, driven by ParseCommandLine. Collect
// groups the arguments into records of a word and its parameters, CheckWords rejects unknown
// words, AnswerHelpOrVersion may end the run, and ApplyWords calls the function that kCommandWords
// gives for each word. That table is also the source of tab_command_name, so a word added there is
// recognised everywhere. Because the passes follow one another, no option touches the run state
// until every word is known to be valid.
QList<QString> CommandNames() {
  QList<QString> names;
  for (int i = 0; i < qkg::kCommandWordCount; ++i)
    names.append(QString::fromLatin1(qkg::kCommandWords[i].word));
  return names;
}

}  // namespace

// Of the run state (run_state.h), made here from the table it lists.
const QList<QString> tab_command_name = CommandNames();

namespace qkg {

namespace {

bool Is(const QString &word, const char *text) {
  return word.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
}

// False for an unknown word too: Collect asks this before CheckWords has run, so the lookup can
// come back null.
bool IsOption(const QString &word, CommandOption option) {
  const CommandWord *entry = FindCommandWord(word);
  return entry != nullptr && entry->option == option;
}

// The argument at pos as text; a byte that is not UTF-8 is never replaced,
// since the text would then not be the one typed (a password that opens
// nothing, a file under another name): the run ends instead.
QString Decoded(char **argv, int pos) {
  QString text;
  if (!DecodeUtf8(argv[pos], strlen(argv[pos]), &text)) {
    FailRun("Error: Argument " + QString::number(pos) + " is not valid UTF-8 text, it is refused.\n");
  }
  return text;
}

// Steps 1: words and their parameters. Returns the number of records. The
// parameters of -pwd are overwritten in argv as soon as they are taken, so
// the process list and /proc/PID/cmdline no longer show them.
int Collect(int argc, char **argv, Commands *commands) {
  // For example, "-pwd a b -n 8" gives two records, the first with two parameters and the second
  // with one. Only a leading '-' starts a new word, so a parameter cannot begin with one, while an
  // empty argument counts as a parameter.
  int count = 0;
  int pos = 1;
  while (pos < argc) {
    // Reached by a stray first argument, and by the one that follows a word's kMaxParameters
    // parameters, since the inner loop stops there.
    if (argv[pos][0] != '-') {
      FailRun("Error: Argument error.Use -? for help.\n");
    }
    // Must come before the record is taken: commands holds kMaxCommands entries, and one more
    // would be written past its end.
    if (count == kMaxCommands) {
      FailRun(
          QString("Error: Too many commands, at most %1 are accepted.Use -? for help.\n").arg(kMaxCommands));
    }
    Commands &record = commands[count++];
    record.commandName = Decoded(argv, pos++);
    record.numberParameters = 0;
    const bool secret = IsOption(record.commandName, CommandOption::kPasswords);
    while (pos < argc && argv[pos][0] != '-' && record.numberParameters < kMaxParameters) {
      record.parameters[record.numberParameters++] = Decoded(argv, pos);
      // Wiped only after Decoded has copied the text out of the same bytes. The length has to be
      // taken first as well, since strlen gives 0 once they are NUL.
      if (secret) OPENSSL_cleanse(argv[pos], strlen(argv[pos]));
      ++pos;
    }
  }
  return count;
}

void CheckWords(const Commands *commands, int count) {
  for (int i = 0; i < count; ++i) {
    // true_command belongs to the run state, so it is reset for each word; otherwise one valid
    // word would let all later ones through.
    true_command = false;
    for (const QString &name : tab_command_name) {
      if (commands[i].commandName.compare(name, Qt::CaseInsensitive) == 0) true_command = true;
    }
    if (!true_command) {
      MessageOut("Error: Invalid command ", MSG_ERROR);
      MessageOut("'" + commands[i].commandName + "'" + "\n\n", MSG_INFO);
      ShowHelp();
      exitKeyGen(1);
    }
  }
}

// The first such word on the line wins: "-v -h" shows the version. Parameters have not been
// applied yet, so "-n 5 -h" still shows the help and exits with 0.
void AnswerHelpOrVersion(const Commands *commands, int count) {
  for (int i = 0; i < count; ++i) {
    const QString &word = commands[i].commandName;
    if (IsOption(word, CommandOption::kHelp)) {
      ShowHelp();
      exitKeyGen(0);
    }
    if (IsOption(word, CommandOption::kVersion)) {
      ShowVersion();
      exitKeyGen(0);
    }
  }
}

void ApplyPasswords(const Commands &c) {
  password = c.parameters[0];
  // The table is filled for one password or for one per packet. Any other count adds nothing to it
  // and is only recorded in numberPassword.
  if (c.numberParameters == qkg::kMaxPackets) {
    for (int i = 0; i < qkg::kMaxPackets; ++i) passwordTable.append(c.parameters[i]);
  } else if (c.numberParameters == 1) {
    passwordTable.append(c.parameters[0]);
  }
  numberPassword = c.numberParameters;
  isPasswordCmd = true;
}

void ApplyCipher(const Commands &c) {
  const QString &value = c.parameters[0];
  if (value.compare(QLatin1String("aes128"), Qt::CaseInsensitive) == 0)
    aes128 = true;
  else if (value.compare(QLatin1String("aes256"), Qt::CaseInsensitive) == 0)
    aes128 = false;
  else
    wrongParameterAES = true;
}

void ApplyCurve(const Commands &c) {
  const QString &value = c.parameters[0];
  for (const qkg::Curve &curve : qkg::kCurves) {
    // Builds the selector as a one-character string, so a curve can be given by name or by number:
    // selector 1 is matched by "1". This holds only for selectors from 0 to 9.
    const char digit[2] = {static_cast<char>('0' + curve.selector), '\0'};
    if (Is(value, curve.name) || Is(value, digit)) {
      algoEccType = curve.selector;
      return;
    }
  }
  wrongParameterECC = true;
}

void ApplyNumberOfKeys(const Commands &c) {
  // toInt gives 0 for text that is not a number and for a missing parameter, so the test below
  // refuses those too.
  numberKeys = c.parameters[0].toInt(nullptr, 10);
  if (numberKeys != 1 && numberKeys != qkg::kMaxPackets)
    FailWithHelp(
        "Wrong parameter with command --number-key/-n, permitted number value must be "
        "respected {1 or 8}.\n");
  isKeyNumberCommand = true;
}

void ApplyRandom(const Commands &c) {
  if (c.numberParameters != 2) FailWithHelp("Wrong parameters with command --random/-rand.\n");
  // Only a whole decimal number is a size: "4k" or "1e3" must not become 0
  // and empty a file. A negative one (" -5", blanks before the sign, as one
  // argument) is refused here too, before any key is written.
  bool isNumber = false;
  // A value beyond the int range, such as 2147483648, also leaves isNumber false; 0 is accepted.
  randSize = c.parameters[0].toInt(&isNumber, 10);
  if (!isNumber || randSize < 0)
    FailWithHelp(
        "Wrong parameters with command --random/-rand. Size should be a decimal number from 0 to "
        "2147483647\n");
  randPath = c.parameters[1];
  if (!randPath.endsWith(QLatin1String(".bin"), Qt::CaseSensitive))
    FailWithHelp("Wrong parameters with command --random/-rand. Output file extension should be .bin\n");
  isRandomCmd = true;
}

void ApplyPrivateKey(const Commands &c) { privateKeyPath = c.parameters[0]; }
void ApplyPublicKey(const Commands &c) { publicKeyPath = c.parameters[0]; }
void ApplyHash(const Commands &c) { hashPath = c.parameters[0]; }
void ApplyFolder(const Commands &c) { absolutePath = c.parameters[0]; }

void ApplyWords(const Commands *commands, int count) {
  // Applied in command-line order, so a repeated option overrides the earlier one: "-n 1 -n 8"
  // leaves numberKeys at 8.
  for (int i = 0; i < count; ++i) {
    const CommandWord *entry = FindCommandWord(commands[i].commandName);
    if (entry != nullptr && entry->apply != nullptr) entry->apply(commands[i]);
  }
}

}  // namespace

// Holds only constants, so it is initialised before any code runs. CommandNames depends on that,
// as it reads the table during start-up from a point above this definition.
const CommandWord kCommandWords[] = {
    {"-prvk", CommandOption::kPrivateKey, ApplyPrivateKey},
    {"--private-key", CommandOption::kPrivateKey, ApplyPrivateKey},
    {"-pubk", CommandOption::kPublicKey, ApplyPublicKey},
    {"--public-key", CommandOption::kPublicKey, ApplyPublicKey},
    {"-hash", CommandOption::kHash, ApplyHash},
    {"--public-key-hash", CommandOption::kHash, ApplyHash},
    {"-abs", CommandOption::kFolder, ApplyFolder},
    {"--absolute-path", CommandOption::kFolder, ApplyFolder},
    {"--password", CommandOption::kPasswords, ApplyPasswords},
    {"-pwd", CommandOption::kPasswords, ApplyPasswords},
    {"--prvkey-enc", CommandOption::kCipher, ApplyCipher},
    {"-pe", CommandOption::kCipher, ApplyCipher},
    {"--ecc-algo", CommandOption::kCurve, ApplyCurve},
    {"-ecc", CommandOption::kCurve, ApplyCurve},
    {"--help", CommandOption::kHelp, nullptr},
    {"-h", CommandOption::kHelp, nullptr},
    {"-?", CommandOption::kHelp, nullptr},
    {"--version", CommandOption::kVersion, nullptr},
    {"-v", CommandOption::kVersion, nullptr},
    {"--number-key", CommandOption::kNumberOfKeys, ApplyNumberOfKeys},
    {"-n", CommandOption::kNumberOfKeys, ApplyNumberOfKeys},
    {"-rand", CommandOption::kRandom, ApplyRandom},
    {"--random", CommandOption::kRandom, ApplyRandom},
};

const int kCommandWordCount = static_cast<int>(std::size(kCommandWords));

const CommandWord *FindCommandWord(const QString &word) {
  for (const CommandWord &entry : kCommandWords)
    if (Is(word, entry.word)) return &entry;
  return nullptr;
}

void ParseCommandLine(int argc, char **argv, Commands *commands) {
  const int count = Collect(argc, argv, commands);
  CheckWords(commands, count);
  AnswerHelpOrVersion(commands, count);
  ApplyWords(commands, count);
  if (wrongParameterAES) FailWithHelp("Error: wrong parameter with command -pe.\n");
  if (wrongParameterECC) FailWithHelp("Error: wrong parameter with command -ecc.\n");
}

}  // namespace qkg
