/*
 * Runs the key generator from start to exit. Without arguments the settings come from a dialogue,
 * otherwise from the command line; both ways lead into the same sequence of steps, where global
 * flags decide whether key packets, random data or both are produced. Outputs are checked first,
 * folders are prepared and locked next, and generation follows.
 */
#include "keygen.h"

#include <memory>

#include <QCoreApplication>

#include "command_line.h"
#include "dialogue.h"
#include "ec_crypto.h"
#include "generation.h"
#include "message_out.h"
#include "output_plan.h"
#include "passwords.h"
#include "paths.h"
#include "random_step.h"
#include "run_state.h"

namespace {

void PrintBanner() {
  const QString rule =
      "    \x1b[01m  -------------------------------------------------------------------\n";
  MessageOut(rule, MSG_TITLE);
  MessageOut("                      Quorix Key Generator " + KeyGenVersion +
                 "                              \n",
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
  QCoreApplication app(argc, argv);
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
  LockRunOutputFolders();
  if (isKeyGeneration) GenerateKeyPackets(engine);
  // Passwords are wiped once the keys are made, before the random data step, which runs without
  // them.
  WipePasswords();
  if (isRandomCmd) RandomDataStep(engine);
  exitKeyGen(0);
}
