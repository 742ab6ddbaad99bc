// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "run_outputs.h"

#include <algorithm>

#include "held_folders.h"
#include "message_out.h"
#include "path_bytes.h"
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

std::string FolderOfEntry(const PlannedFile &entry) {
  return qkg::FolderOf(PathBytes(entry.path).constData());
}

}  // namespace

void CheckRunOutputs() {
  runOutputPlan = PlanOutputFiles(RunOutputSettings());
  // The first look at each existing output folder is the one the run keeps:
  // every later check and write goes through the descriptor opened now.
  std::vector<int> folders;
  for (const PlannedFile &entry : runOutputPlan) folders.push_back(heldFolders.HoldExisting(FolderOfEntry(entry)));
  Refuse(CheckOutputPlan(runOutputPlan, folders));
}

void LockRunOutputFolders(qkg::WriteSession &writes) {
  LockOutcome outcome = LockHeldOutputFolders(
      runOutputPlan, [](const std::string &folder) { return heldFolders.HoldExisting(folder); });
  if (!outcome.ok) {
    MessageOut(LockFailureMessage(outcome), MSG_ERROR);
    exitKeyGen(1);
  }
  // Another run may have left something at a hidden name, and folders made
  // since the first look may have met, before this one held them all.
  Refuse(CheckOutputPlan(runOutputPlan, outcome.folders));
  heldFolders.entryFolders = outcome.folders;
  for (size_t i = 0; i < runOutputPlan.size(); ++i) {
    const int fd = outcome.folders[i];
    if (fd >= 0) writes.BindTarget(runOutputPlan[i].path.toUtf8().toStdString(), fd);
  }
}

std::vector<RunOutputFolder> RunOutputFolders() {
  std::vector<RunOutputFolder> distinct;
  const std::vector<int> &folders = heldFolders.entryFolders;
  for (size_t i = 0; i < runOutputPlan.size() && i < folders.size(); ++i) {
    const int fd = folders[i];
    if (fd < 0) continue;
    const std::string name = FolderOfEntry(runOutputPlan[i]);
    auto folder = std::find_if(distinct.begin(), distinct.end(),
                               [fd](const RunOutputFolder &f) { return f.fd == fd; });
    if (folder == distinct.end()) {
      distinct.push_back({fd, {}});
      folder = distinct.end() - 1;
    }
    if (std::find(folder->names.begin(), folder->names.end(), name) == folder->names.end())
      folder->names.push_back(name);
  }
  return distinct;
}

QString MovedOutputFolder(size_t first, size_t count) {
  const std::vector<int> &folders = heldFolders.entryFolders;
  std::vector<int> confirmed;
  for (size_t i = first; i < first + count && i < folders.size(); ++i) {
    const int fd = folders[i];
    if (fd < 0 || std::find(confirmed.begin(), confirmed.end(), fd) != confirmed.end()) continue;
    const std::string moved = heldFolders.MovedName(fd);
    if (!moved.empty()) return PathFromBytes(QByteArray::fromStdString(moved));
    confirmed.push_back(fd);
  }
  return QString();
}

QString MovedFolderMessage(const QString &folder, const char *notDone) {
  return "Error: the output folder " + folder + " was moved during the run; " + notDone + ".\n";
}
