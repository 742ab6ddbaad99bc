// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "run_outputs.h"

#include <utility>

#include "held_folders.h"
#include "message_out.h"
#include "run_state.h"
#include "secure_file.h"

namespace {

OutputSettings RunOutputSettings() {
  OutputSettings settings;
  settings.keys = isKeyGeneration;
  settings.numbered = isKeyNumberCommand;
  settings.packets = numberKeys;
  settings.publicKey = publicKeyPath;
  settings.privateKey = privateKeyPath;
  settings.hash = hashPath;
  settings.random = isRandomCmd;
  settings.randomPath = randPath;
  return settings;
}

void Refuse(const PlanFinding &finding) {
  if (finding.kind == PlanFinding::kNone) return;
  MessageOut(PlanFindingMessage(runOutputPlan, finding), MSG_ERROR);
  exitKeyGen(1);
}

}  // namespace

void CheckRunOutputs() {
  runOutputPlan = PlanOutputFiles(RunOutputSettings());
  Refuse(CheckOutputPlan(runOutputPlan));
}

void LockRunOutputFolders() {
  // Held until the process ends: the run's files are not all in place before.
  static FolderLocks held;
  LockOutcome outcome = LockOutputFolders(runOutputPlan, HeldFolder);
  if (!outcome.ok) {
    MessageOut(LockFailureMessage(outcome), MSG_ERROR);
    exitKeyGen(1);
  }
  held = std::move(outcome.locks);
  // Another run may have left something at a hidden name since the first
  // look, before this one held the folder.
  Refuse(CheckPendingNames(runOutputPlan, outcome.folders));
  for (size_t i = 0; i < runOutputPlan.size(); ++i)
    if (outcome.folders[i] >= 0) qkg::HoldTarget(runOutputPlan[i].path.toUtf8().toStdString(), outcome.folders[i]);
}
