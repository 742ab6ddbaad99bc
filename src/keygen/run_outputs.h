// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The run state's side of the output plan: the run's files listed once,
// checked, and their folders held and locked, or the process ended with the
// finding's message.
#include <cstddef>
#include <string>
#include <vector>

#include <QString>

namespace qkg {

class WriteSession;

/// Forms the run's plan (runOutputPlan) from the run state, once; holds each
/// existing folder of it from this first look on (heldFolders) and
/// checks the plan in those folders; ends the process with exit code 1,
/// after the finding's message, when it is refused.
void CheckRunOutputs();

/// Holds the output folders of the plan (the ones the run created since
/// their creation, the others since CheckRunOutputs looked at them, or now
/// where one has appeared since) and locks them until the process ends;
/// checks the plan again in them; and binds every planned file to its
/// folder in writes, so that the writer writes it there. Ends the process
/// with exit code 1, after its message, when a folder cannot be locked or
/// the plan is refused.
void LockRunOutputFolders(qkg::WriteSession &writes);

/// Warns once per distinct output folder that someone besides the runner
/// and root may change (by its mode or its ACL, the checker's own rule): the
/// checker refuses a set there. After LockRunOutputFolders, before anything
/// is written; the run goes on.
void WarnOfOtherWriters();

/// One distinct folder the run writes into, after LockRunOutputFolders.
struct RunOutputFolder {
  int fd = -1;                     ///< held until the process ends (heldFolders)
  std::vector<std::string> names;  ///< the folder as the plan's entries name it (qkg::FolderOf), first first
};
/// Every distinct output folder of the run, in plan order of first use.
std::vector<RunOutputFolder> RunOutputFolders();

/// The first folder of the plan entries [first, first + count) that its
/// names no longer lead to (a name as the plan gives it, or another name the
/// run reached that folder by): it was moved or swapped during the run.
/// Empty when each is still where the run found it.
QString MovedOutputFolder(size_t first, size_t count);

/// The error line for a folder MovedOutputFolder names, with what was not
/// done ("nothing was placed"); line end included.
QString MovedFolderMessage(const QString &folder, const char *notDone);

}  // namespace qkg
