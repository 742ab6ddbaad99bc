// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "keygen.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <QCoreApplication>

#include "command_line.h"
#include "dialogue.h"
#include "ec_crypto.h"
#include "generation.h"
#include "message_out.h"
#include "passwords.h"
#include "paths.h"
#include "random_step.h"
#include "run_outputs.h"
#include "run_state.h"
#include "write_session.h"

namespace qkg {

namespace {

// A core file, or another process of the same user reading /proc/PID/mem,
// would find the passwords: both are shut off before the process holds any.
void KeepMemoryPrivate() {
  const struct rlimit noCore = {0, 0};
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) {
    FailRun(QString("Error: The process memory could not be kept private: ") + strerror(errno) + "\n");
  }
}

void PrintBanner() {
  const QString rule = "    \x1b[01m  -------------------------------------------------------------------\n";
  MessageOut(rule, MSG_TITLE);
  MessageOut(
      "                      Quorix Key Generator " + KeyGenVersion + "                              \n",
      MSG_TITLE);
  MessageOut(rule + "\n", MSG_TITLE);
}

void RunCommandMode(int argc, char **argv) {
  std::unique_ptr<Commands[]> commands(new Commands[kMaxCommands]);
  ParseCommandLine(argc, argv, commands.get());
  ResolveCommandPaths();
  CheckCommandPasswords();
}

}  // namespace

void RunKeyGen(int argc, char **argv) {
  KeepMemoryPrivate();
  // The application object takes words of its own (-qmljsdebugger...) out of
  // the argc and argv it is given: it gets a copy, and the run mode and the
  // command line are read from the originals, where every word counts.
  int appArgc = argc;
  std::vector<char *> appArgv(argv, argv + argc);
  appArgv.push_back(nullptr);
  QCoreApplication app(appArgc, appArgv.data());
  QCoreApplication::setApplicationName("Quorix Key Generator");
  QCoreApplication::setApplicationVersion(KeyGenVersion);
  QCoreApplication::setOrganizationName("Orvantic");
  PrintBanner();

  if (argc <= 1)
    RunDialogue();
  else
    RunCommandMode(argc, argv);

  CheckRunOutputs();  // before anything of the run is written or created
  EC_Crypto engine;
  if (isKeyGeneration) PrepareOutputFolders();
  // The writer's state of the run's files, from their folders' binding to
  // the end of the process.
  qkg::WriteSession writes;
  LockRunOutputFolders(writes);
  WarnOfOtherWriters();
  if (isKeyGeneration) GenerateKeyPackets(engine);
  WipePasswords();
  if (isRandomCmd) RandomDataStep(engine);
  exitKeyGen(0);
}

}  // namespace qkg
