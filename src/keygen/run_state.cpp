// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "run_state.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "message_out.h"
#include "version.h"

// Gives the settings shared by the phases of a run their storage and start values, and ends the
// process with a status that accounts for lost output. The start values describe an unnumbered run
// that makes one key pair and no random data.
const QString KeyGenVersion = QStringLiteral(QKG_VERSION);

bool isKeyGeneration = true;
int32_t numberKeys = 1;
bool isKeyNumberCommand = false;
uint8_t algoEccType = 1;
bool aes128 = false;

QString password;
QList<QString> passwordTable;
int32_t numberPassword = 1;
bool isPasswordCmd = false;
bool passwordOK = false;

QString absolutePath;
QString publicKeyPath;
QString privateKeyPath;
QString hashPath;
QString NewPath;
QFileInfo InfoPath;

bool isRandomCmd = false;
int32_t randSize = 0;
QString randPath;

bool wrongParameterAES = false;
bool wrongParameterECC = false;
bool true_command = false;

std::vector<qkg::PlannedFile> runOutputPlan;
qkg::HeldFolders heldFolders;

unsigned char *pubKeysTable[qkg::kMaxPackets] = {};
unsigned char *newPubKeysHashTable[qkg::kMaxPackets] = {};
unsigned char *tableHashValue = nullptr;

void exitKeyGen(int status) {
  // Output that never arrived is no success: a run whose messages could not
  // be written (a full disk behind a redirection) ends with 1.
  std::cout.flush();
  // fflush reports what fails now, ferror what failed in an earlier write, and std::cout keeps its
  // own error state.
  if (fflush(stdout) != 0 || ferror(stdout) || !std::cout) {
    // A status of 1 passes through unchanged, without this extra message.
    if (status == 0) {
      fputs("quorix-keygen: error writing standard output\n", stderr);
      status = 1;
    }
  }
  // Static objects are destroyed here, but locals of the calling functions are not.
  std::exit(status);
}

namespace qkg {

void FailRun(const QString &message) {
  MessageOut(message, MSG_ERROR);
  exitKeyGen(1);
}

}  // namespace qkg
