// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "plan_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_kind.h"
#include "path_bytes.h"
#include "secure_file.h"

namespace qkg {

// Judges a plan's paths and words the error line for what it finds. The paths go through
// ScanOutputPlan first, and only when that finds nothing does CheckPendingNames look at the hidden
// names, so a pending-name finding means the paths themselves passed. Entries and descriptors are
// matched by index, with -1 sending an entry to its path. A finding holds indexes too, so
// PlanFindingMessage needs the same plan, in the same order.
PlanFinding CheckOutputPlan(const std::vector<PlannedFile> &plan) { return CheckOutputPlan(plan, {}); }

PlanFinding CheckOutputPlan(const std::vector<PlannedFile> &plan, const std::vector<int> &folders) {
  const PlanFinding finding = ScanOutputPlan(plan, folders, true);
  if (finding.kind != PlanFinding::kNone) return finding;
  std::vector<int> all = folders;
  all.resize(plan.size(), -1);
  return CheckPendingNames(plan, all);
}

PlanFinding CheckPendingNames(const std::vector<PlannedFile> &plan, const std::vector<int> &folders) {
  for (size_t i = 0; i < plan.size(); ++i) {
    const std::string path = PathBytes(plan[i].path).toStdString();
    const int folder = i < folders.size() ? folders[i] : -1;
    // With a held folder the hidden name is built from the last component alone, because fstatat
    // then resolves it inside that descriptor's folder.
    const std::string hidden =
        qkg::PendingReplacementPath(folder >= 0 ? NameInFolder(path).c_str() : path.c_str());
    struct stat st;
    // AT_SYMLINK_NOFOLLOW looks at a link itself, so a dangling link at the hidden name is a
    // finding, not a free name.
    if (fstatat(folder >= 0 ? folder : AT_FDCWD, hidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // free (a folder that is not there holds nothing)
    // The runner's own regular file is what a killed run of its left there;
    // the writer removes it when it places the target.
    if (S_ISREG(st.st_mode) && st.st_uid == geteuid()) continue;
    PlanFinding finding;
    finding.kind = PlanFinding::kPendingName;
    finding.first = i;
    finding.what = S_ISREG(st.st_mode) ? QString("a file of another user") : FileKindWord(st.st_mode);
    return finding;
  }
  return {};
}

QString PlanFindingMessage(const std::vector<PlannedFile> &plan, const PlanFinding &finding) {
  const PlannedFile &first = plan[finding.first];
  if (finding.kind == PlanFinding::kPendingName) {
    const QString hidden =
        QString::fromUtf8(qkg::PendingReplacementPath(first.path.toUtf8().constData()).c_str());
    return "Error: the " + first.role() + " (" + first.path + ") can not be written: " + hidden +
           ", the name the writer uses beside it, is " + finding.what +
           "; only a file this user left there can be removed.\n";
  }
  if (finding.kind == PlanFinding::kNotRegular)
    return "Error: the " + first.role() + " (" + first.path + ") is " + finding.what +
           "; only a regular file can be replaced.\n";
  // Any kind not handled above ends here as a same-file pair, the only message that reads
  // finding.second; a new kind needs its own branch before this.
  const PlannedFile &second = plan[finding.second];
  return "Error: the " + first.role() + " (" + first.path + ") and the " + second.role() + " (" +
         second.path + ") are one file; each output needs a file of its own.\n";
}

}  // namespace qkg
