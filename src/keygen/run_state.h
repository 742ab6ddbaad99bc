// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The run state: process-wide settings that the command line or the dialogue
// fill and every later phase reads. Declared here once; start values in
// run_state.cpp. A process makes one pass, so nothing is ever reset.
#include <cstdint>
#include <vector>

#include <QFileInfo>
#include <QList>
#include <QString>

#include "file_names.h"  // kMaxPackets
#include "held_folders.h"
#include "output_plan.h"

extern const QString KeyGenVersion;
// The recognised command words, in the order of kCommandWords (command_line.h),
// made from that table in command_line.cpp.
extern const QList<QString> tab_command_name;

extern bool isKeyGeneration;     // key pairs are generated in this run
extern int32_t numberKeys;       // 1 or 8 once the checks are passed
extern bool isKeyNumberCommand;  // numbered run (file names carry a packet index)
extern uint8_t algoEccType;      // 1 prime256v1, 2 brainpoolP256t1, 3 prime384v1, 4 brainpoolP384t1
extern bool aes128;              // AES-128-CBC instead of AES-256-CBC

extern QString password;
extern QList<QString> passwordTable;  // password of packet i at position i
extern int32_t numberPassword;        // parameters of the last -pwd; the password checks count them
extern bool isPasswordCmd;            // -pwd was given; the password checks read it
extern bool passwordOK;               // set at the end of interactive entry; nothing reads it

extern QString absolutePath;
extern QString publicKeyPath;
extern QString privateKeyPath;
extern QString hashPath;
extern QString NewPath;     // the last folder part path resolution examined; nothing reads it
extern QFileInfo InfoPath;  // NewPath as a file info; nothing reads it

extern bool isRandomCmd;
extern int32_t randSize;
extern QString randPath;

extern bool wrongParameterAES;
extern bool wrongParameterECC;
extern bool true_command;  // the word being checked is recognised; only the word check reads it

// Every file the run writes, in placement order: formed once by
// CheckRunOutputs (run_outputs.h) and written exactly so by the generation.
extern std::vector<qkg::PlannedFile> runOutputPlan;
// The run's output folders, held from the first look or their creation until
// exit (the run's locks are on their descriptors), and per plan entry the
// folder it goes into.
extern qkg::HeldFolders heldFolders;

// Buffers of a numbered run; each slot is owned (OPENSSL allocator) until exit.
extern unsigned char *pubKeysTable[qkg::kMaxPackets];
extern unsigned char *newPubKeysHashTable[qkg::kMaxPackets];
extern unsigned char *tableHashValue;

/// Ends the process with status (0 or 1) through exit(): stdout is written out,
/// and a status of 0 becomes 1 when it could not be.
[[noreturn]] void exitKeyGen(int status);
namespace qkg {

/// The one way a run fails: message as an error line (MSG_ERROR), then
/// exitKeyGen(1).
[[noreturn]] void FailRun(const QString &message);

}  // namespace qkg
