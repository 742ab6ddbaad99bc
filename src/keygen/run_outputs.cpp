// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "run_outputs.h"

#include <utility>

#include "message_out.h"
#include "output_plan.h"
#include "run_state.h"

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

}  // namespace

void CheckRunOutputs() {
  const std::vector<PlannedFile> plan = PlanOutputFiles(RunOutputSettings());
  const PlanFinding finding = CheckOutputPlan(plan);
  if (finding.kind == PlanFinding::kNone) return;
  MessageOut(PlanFindingMessage(plan, finding), MSG_ERROR);
  exitKeyGen(1);
}

void LockRunOutputFolders() {
  // Held until the process ends: the run's files are not all in place before.
  static FolderLocks held;
  LockOutcome outcome = LockOutputFolders(PlanOutputFiles(RunOutputSettings()));
  if (!outcome.ok) {
    MessageOut(LockFailureMessage(outcome), MSG_ERROR);
    exitKeyGen(1);
  }
  held = std::move(outcome.locks);
}
