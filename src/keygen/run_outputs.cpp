// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "run_outputs.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "folder_locks.h"
#include "held_folders.h"
#include "message_out.h"
#include "path_bytes.h"
#include "plan_checks.h"
#include "run_state.h"
#include "secure_file.h"
#include "write_access.h"

namespace qkg {

namespace {

// Turns the run state into one output plan and ties the run to the folders that plan names.
// CheckRunOutputs forms runOutputPlan and looks at the folders first; LockRunOutputFolders follows
// and fills heldFolders.entryFolders, a list that runs parallel to the plan. RunOutputFolders,
// WarnOfOtherWriters and MovedOutputFolder read that list, so they depend on the lock step having
// been done. A refused plan or a failed lock ends the process through FailRun.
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

// FailRun does not return, so a caller goes on only when the finding is kNone. The message is
// built from runOutputPlan, so the finding must come from a scan of that same plan.
void Refuse(const PlanFinding &finding) {
  if (finding.kind == PlanFinding::kNone) return;
  FailRun(qkg::PlanFindingMessage(runOutputPlan, finding));
}

// CheckRunOutputs holds folders by this name and RunOutputFolders reports them by it, so both use
// one split of the path.
std::string FolderOfEntry(const PlannedFile &entry) {
  return qkg::FolderOf(qkg::PathBytes(entry.path).constData());
}

}  // namespace

void CheckRunOutputs() {
  runOutputPlan = qkg::PlanOutputFiles(RunOutputSettings());
  // The first look at each existing output folder is the one the run keeps:
  // every later check and write goes through the descriptor opened now.
  std::vector<int> folders;
  // One descriptor is pushed per entry, repeats included, so that folders[i] belongs to
  // runOutputPlan[i].
  for (const PlannedFile &entry : runOutputPlan)
    folders.push_back(heldFolders.HoldExisting(FolderOfEntry(entry)));
  Refuse(qkg::CheckOutputPlan(runOutputPlan, folders));
}

void LockRunOutputFolders(qkg::WriteSession &writes) {
  qkg::LockOutcome outcome = LockHeldOutputFolders(
      runOutputPlan, [](const std::string &folder) { return heldFolders.HoldExisting(folder); });
  if (!outcome.ok) {
    FailRun(qkg::LockFailureMessage(outcome));
  }
  // Another run may have left something at a hidden name, and folders made
  // since the first look may have met, before this one held them all.
  Refuse(qkg::CheckOutputPlan(runOutputPlan, outcome.folders));
  // Stored only after the second check has passed: a refused plan ends the run before any later
  // step can read these descriptors.
  heldFolders.entryFolders = outcome.folders;
  for (size_t i = 0; i < runOutputPlan.size(); ++i) {
    // Indexing by plan position relies on a successful outcome carrying one folder per entry.
    const int fd = outcome.folders[i];
    if (fd >= 0) writes.BindTarget(runOutputPlan[i].target, fd);
  }
}

std::vector<RunOutputFolder> RunOutputFolders() {
  std::vector<RunOutputFolder> distinct;
  const std::vector<int> &folders = heldFolders.entryFolders;
  for (size_t i = 0; i < runOutputPlan.size() && i < folders.size(); ++i) {
    const int fd = folders[i];
    if (fd < 0) continue;
    const std::string name = FolderOfEntry(runOutputPlan[i]);
    // Folders are told apart by descriptor, not by name: two entries that name descriptor 5
    // differently give one RunOutputFolder with both names.
    auto folder =
        std::find_if(distinct.begin(), distinct.end(), [fd](const RunOutputFolder &f) { return f.fd == fd; });
    if (folder == distinct.end()) {
      distinct.push_back({fd, {}});
      // push_back may have moved the elements, so the iterator is taken afresh.
      folder = distinct.end() - 1;
    }
    if (std::find(folder->names.begin(), folder->names.end(), name) == folder->names.end())
      folder->names.push_back(name);
  }
  return distinct;
}

void WarnOfOtherWriters() {
  // Root is added only when the runner is someone else, which keeps the list free of a repeated 0.
  std::vector<uid_t> trusted = {geteuid()};
  if (geteuid() != 0) trusted.push_back(0);
  for (const RunOutputFolder &folder : RunOutputFolders()) {
    struct stat st;
    if (fstat(folder.fd, &st) != 0) continue;  // the writer reports the folder when it fails
    const qkg::WriteAccess access = qkg::OtherWriters(folder.fd, st, trusted);
    // front() needs at least one name; RunOutputFolders adds one in the same pass that creates the
    // folder.
    const QString name = qkg::PathFromBytes(QByteArray::fromStdString(folder.names.front()));
    if (!access.ok)
      MessageOut("Warning: who may change the output folder " + name + " is not known (" +
                     QString::fromStdString(access.error) +
                     "); quorix-keycheck refuses a set it cannot trust.\n",
                 MSG_WARNING);
    else if (!access.writers.empty())
      MessageOut("Warning: the output folder " + name + " may be changed by " +
                     QString::fromStdString(qkg::WritersText(access.writers)) +
                     "; quorix-keycheck refuses a set there.\n",
                 MSG_WARNING);
  }
}

QString MovedOutputFolder(size_t first, size_t count) {
  const std::vector<int> &folders = heldFolders.entryFolders;
  std::vector<int> confirmed;
  // The range is cut at the end of the list. RandomDataStep, for example, passes the last plan
  // position and a count of 1.
  for (size_t i = first; i < first + count && i < folders.size(); ++i) {
    const int fd = folders[i];
    // Entries often share a folder, so a descriptor already found in place is not looked at again
    // within this call.
    if (fd < 0 || std::find(confirmed.begin(), confirmed.end(), fd) != confirmed.end()) continue;
    const std::string moved = heldFolders.MovedName(fd);
    if (!moved.empty()) return qkg::PathFromBytes(QByteArray::fromStdString(moved));
    confirmed.push_back(fd);
  }
  return QString();
}

QString MovedFolderMessage(const QString &folder, const char *notDone) {
  return "Error: the output folder " + folder + " was moved during the run; " + notDone + ".\n";
}

}  // namespace qkg
