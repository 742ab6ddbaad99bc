// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "help.h"

#include "message_out.h"
#include "run_state.h"

// Prints the usage text and the version line, and ends a run whose arguments were refused. The
// text goes out through MessageOut piece by piece, the heading in the success style and the
// options in the prompt style. The usage printer returns to its caller, while the failing path
// puts its error line first, reuses the same text and then leaves through exitKeyGen with code 1.
void ShowHelp() {
  MessageOut("Available commands:\n\n", MSG_SUCCESS);
  MessageOut("--help        -h   -?       : Show help\n", MSG_PROMPT);
  MessageOut("--version          -v       : Display this program version\n", MSG_PROMPT);
  MessageOut("--password         -pwd     : Password of the private keys <Mandatory>\n", MSG_PROMPT);
  // PlanPasswordChecks holds a run to this: with -n 8, seven passwords are refused and eight are
  // taken in packet order.
  MessageOut(
      "                              Note: you must include 8 passwords when you would like to generate 8 "
      "keypairs\n",
      MSG_PROMPT);
  MessageOut("                              Syntax 1: -pwd <Password>\n", MSG_PROMPT);
  MessageOut("                              Syntax 2: -pwd <Password1> <Password2> <Password3> <Password4>\n",
             MSG_PROMPT);
  // Continues Syntax 2 from the call before: one -pwd takes all eight passwords, and the padding
  // sets Password5 under Password1.
  MessageOut("                                             <Password5> <Password6> <Password7> <Password8>\n",
             MSG_PROMPT);
  MessageOut(
      "--private-key      -prvk    : Private key file path\n"
      "                              Syntax: -prvk <privateKey_file_path.pem>\n",
      MSG_PROMPT);
  MessageOut(
      "--public-key       -pubk    : Public key file path\n"
      "                              Syntax: -pubk <publicKey_file_path.pem>\n",
      MSG_PROMPT);
  MessageOut(
      "--public-key-hash  -hash    : Hash image file path\n"
      "                              Syntax: -hash <hash_file_path.bin>\n",
      MSG_PROMPT);
  MessageOut(
      "--absolute-path    -abs     : Absolute path for output files\n"
      "                              Syntax: -abs <folder_path>\n",
      MSG_PROMPT);
  MessageOut(
      "--prvkey-enc       -pe      : Encrypting private key algorithm\n"
      "                              Syntax: -pe aes128\n"
      "                              Syntax: -pe aes256 <Default>\n",
      MSG_PROMPT);
  MessageOut(
      "--ecc-algo         -ecc     : ECC algorithm for keys generation:\n"
      "                              1. prime256v1   2. brainpoolP256t1  3. prime384v1   4. brainpoolP384t1\n"
      "                              Syntax: -ecc 1 <Default>\n"
      "                              Syntax: -ecc 2\n\n",
      MSG_PROMPT);
  MessageOut(
      "--number-key       -n       : Generate number of key pairs {1 or 8}\n"
      "                              with Hash of table of Hash of (algo + publicKey) file\n"
      "                              Syntax: -n <number>\n",
      MSG_PROMPT);
  MessageOut(
      "--random           -rand    : Generate random data and save the result in a binary file\n"
      "                              Syntax: -rand <size_bytes> <output_path.bin>\n",
      MSG_PROMPT);
}

namespace qkg {

void ShowVersion() { MessageOut("Version: " + KeyGenVersion + "\n", MSG_INFO); }

void FailWithHelp(const QString &message) {
  // Callers such as FailCount have already printed their own error lines and pass no message, so
  // an empty one must not add a line.
  if (!message.isEmpty()) MessageOut(message, MSG_ERROR);
  ShowHelp();
  // The declaration is [[noreturn]], so exitKeyGen must not come back: returning from here would
  // be undefined behaviour.
  exitKeyGen(1);
}

}  // namespace qkg
