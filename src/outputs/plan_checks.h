// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The checks of a plan that only the programs that write a set make before
// they write: what is at each output path and at the writer's hidden name
// beside it, and the error line of a finding.
#include <vector>

#include <QString>

#include "output_plan.h"

namespace qkg {

/// The first entry, in plan order, that exists as anything but a regular file
/// (tested without following a link, so no FIFO or device is ever opened), or
/// that is one file with an earlier entry: the same existing file (device and
/// inode, so hard links count) or, for files not there yet, the same
/// CanonicalOutputPath (ScanOutputPlan). Then the first entry whose pending name (the
/// writer's hidden name beside it, qkg::PendingReplacementPath) holds anything
/// but a regular file of the runner: the writer would have to use or remove
/// it (kPendingName). Reads the file system, changes nothing.
PlanFinding CheckOutputPlan(const std::vector<PlannedFile> &plan);

/// The same, with entry i looked at in the folder open at folders[i] (a
/// descriptor of that entry's folder itself) by its last component, where
/// folders[i] is not -1: nothing of such an entry is looked up by its path
/// (a file not there yet is where the folder the descriptor holds is now).
/// Entries without a descriptor are looked up by their paths.
PlanFinding CheckOutputPlan(const std::vector<PlannedFile> &plan, const std::vector<int> &folders);

/// The pending-name check of CheckOutputPlan again, in the folders the run
/// holds: folders[i] is the descriptor of entry i's folder, or -1 (the entry
/// is looked up by its path).
PlanFinding CheckPendingNames(const std::vector<PlannedFile> &plan, const std::vector<int> &folders);

/// The error line of a finding (kind not kNone), line end included.
QString PlanFindingMessage(const std::vector<PlannedFile> &plan, const PlanFinding &finding);

}  // namespace qkg
