// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "output_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "file_kind.h"
#include "file_names.h"
#include "path_bytes.h"

namespace qkg {

namespace {

// Lists the files a run will write and finds entries that would be the same file or are not
// regular files. PlanOutputFiles builds the list from the settings; ScanOutputPlan walks it in
// order, has IdentityOf identify each entry and stops at the first finding. An entry already on
// disk is known by device and inode, any other by its resolved path, taken from the held folder's
// descriptor where possible and otherwise from CanonicalOutputPath. Descriptors are matched to
// entries by position, so the plan must keep its order between holding and scanning.
std::string Joined(const std::vector<std::string> &parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path.empty() ? "/" : path;
}

// What an entry is on disk: an existing regular file by its inode, a file not
// there yet by where its path leads.
struct Identity {
  // This flag decides which members count: device and inode when it is true, canonical when it is
  // false.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  QString canonical;
  bool operator==(const Identity &o) const {
    if (exists != o.exists) return false;
    // An inode number is unique only within its device, so both are compared. Two hard links to
    // one file are therefore equal although their paths differ.
    return exists ? device == o.device && inode == o.inode : canonical == o.canonical;
  }
};

}  // namespace

PlannedFile::PlannedFile(PlannedKind kind, int packet, const QString &path)
    : kind(kind), packet(packet), path(path), target(PathBytes(path).toStdString()) {}

QString PlannedFile::role() const {
  const char *what = kind == PlannedKind::kPublicKey    ? "public key file"
                     : kind == PlannedKind::kPrivateKey ? "private key file"
                     : kind == PlannedKind::kKeyHash    ? "public key hash file"
                     : kind == PlannedKind::kTableHash  ? "table hash file"
                                                        : "random data file";
  // A negative packet marks a file that belongs to no numbered packet, so the number is left out
  // of the text.
  return packet < 0 ? QString(what) : QString(what) + " of packet " + QString::number(packet);
}

// The result points into plan and is valid only while that vector is not changed; nullptr means
// that no entry matches.
const PlannedFile *FindPlanned(const std::vector<PlannedFile> &plan, PlannedKind kind, int packet) {
  for (const PlannedFile &entry : plan)
    if (entry.kind == kind && entry.packet == packet) return &entry;
  return nullptr;
}

// The order matters to callers: public key, private key and hash per packet, then the table hash,
// then the random data. RandomDataStep takes its own entry to be the last one. Eight packets with
// random data make 8 * 3 + 1 + 1 = 26 entries.
std::vector<PlannedFile> PlanOutputFiles(const OutputSettings &settings) {
  std::vector<PlannedFile> plan;
  const auto packet = [&plan](int index, const KeyFiles &files) {
    plan.emplace_back(PlannedKind::kPublicKey, index, files.publicKey);
    plan.emplace_back(PlannedKind::kPrivateKey, index, files.privateKey);
    plan.emplace_back(PlannedKind::kKeyHash, index, files.hash);
  };
  if (settings.keys && !settings.numbered) {
    packet(-1, {settings.privateKey, settings.publicKey, settings.hash});
  } else if (settings.keys) {
    for (int i = 0; i < settings.packets; ++i)
      packet(i, NumberedKeyFiles({settings.privateKey, settings.publicKey, settings.hash}, i));
    plan.emplace_back(PlannedKind::kTableHash, -1, TableHashFileName(settings.hash));
  }
  if (settings.random) plan.emplace_back(PlannedKind::kRandomData, -1, settings.randomPath);
  return plan;
}

QString CanonicalOutputPath(const QString &path) {
  const std::string given = PathBytes(path).toStdString();
  // Joined ends no path with "/" except the root, so a final one is noted here and put back at the
  // end; "out/" and "out" stay different texts.
  const bool trailingSlash = !given.empty() && given.back() == '/';
  const std::vector<std::string> parts =
      PathComponents(!given.empty() && given[0] == '/' ? given : WorkingFolderBytes() + "/" + given);
  // The longest leading part that exists is resolved by the system, links and
  // ".." included; only what does not exist yet is normalised by its text.
  size_t existing = parts.size();
  std::string resolved;
  for (;; --existing) {
    resolved = ResolvedPath(Joined(parts, existing));
    if (!resolved.empty()) break;
    // existing is unsigned, so the loop has to stop at 0 before the next decrement would wrap it
    // around.
    if (existing == 0) {
      resolved = "/";
      break;
    }
  }
  std::vector<std::string> result = PathComponents(resolved);
  // If only /data exists and is no link, "/data/new/../x/k.pem" starts from "/data": "new" is
  // added, ".." takes it off again, and the result is "/data/x/k.pem".
  for (size_t i = existing; i < parts.size(); ++i) {
    if (parts[i] == ".") continue;
    if (parts[i] == "..") {
      // A ".." at the root stays at the root.
      if (!result.empty()) result.pop_back();
      continue;
    }
    result.push_back(parts[i]);
  }
  std::string canonical = Joined(result, result.size());
  if (trailingSlash && !result.empty()) canonical += '/';
  return PathFromBytes(QByteArray::fromStdString(canonical));
}

namespace {

// Where the folder open at fd is, resolved; empty when the system cannot say.
std::string FolderPath(int fd) {
  char target[PATH_MAX + 1];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminator, so the returned length n is what bounds the string below.
  const ssize_t n = readlink(self.c_str(), target, PATH_MAX);
  if (n <= 0 || target[0] != '/') return std::string();
  return std::string(target, static_cast<size_t>(n));
}

// What path is, for the same-file rule; *st is set when something is there.
// With folder (a descriptor of the path's folder, or -1), it is looked at in
// that folder, not by its path.
Identity IdentityOf(const QString &path, int folder, struct stat *st, bool *there) {
  Identity id;
  const std::string bytes = PathBytes(path).toStdString();
  const std::string name = NameInFolder(bytes);
  // An empty name means that the path ends in "/", so the held folder itself is looked at. Links
  // are not followed in either branch: a link is seen as a link, and ScanOutputPlan can refuse it
  // instead of judging its target.
  if (folder >= 0) {
    *there = (name.empty() ? fstat(folder, st) : fstatat(folder, name.c_str(), st, AT_SYMLINK_NOFOLLOW)) == 0;
  } else {
    *there = lstat(bytes.c_str(), st) == 0;
  }
  if (*there) {
    id.exists = true;
    id.device = st->st_dev;
    id.inode = st->st_ino;
    return id;
  }
  // Without a held folder, or when the system cannot name it, the path text is resolved instead.
  const std::string where = folder >= 0 ? FolderPath(folder) : std::string();
  id.canonical =
      where.empty()
          ? CanonicalOutputPath(path)
          : PathFromBytes(QByteArray::fromStdString(where == "/" ? "/" + name : where + "/" + name));
  return id;
}

}  // namespace

// No folder is held here, so both names are looked at by path; st and there are filled but not
// used.
bool SameOutputFile(const QString &a, const QString &b) {
  struct stat st;
  bool there = false;
  const Identity first = IdentityOf(a, -1, &st, &there);
  return first == IdentityOf(b, -1, &st, &there);
}

PlanFinding ScanOutputPlan(const std::vector<PlannedFile> &plan, const std::vector<int> &folders,
                           bool judgeKind) {
  std::vector<Identity> seen;
  for (size_t i = 0; i < plan.size(); ++i) {
    struct stat st;
    bool there = false;
    // A list shorter than the plan gives -1 for the rest, which makes IdentityOf go by path;
    // FindSameFile passes an empty list for this reason.
    const Identity id = IdentityOf(plan[i].path, i < folders.size() ? folders[i] : -1, &st, &there);
    // The kind is judged before the comparison, so an entry that is a folder and also repeats an
    // earlier one is reported as kNotRegular. st may be read only when there is true.
    if (judgeKind && there && !S_ISREG(st.st_mode)) {
      PlanFinding finding;
      finding.kind = PlanFinding::kNotRegular;
      finding.first = i;
      finding.what = FileKindWord(st.st_mode);
      return finding;
    }
    for (size_t j = 0; j < seen.size(); ++j) {
      if (seen[j] == id) {
        PlanFinding finding;
        finding.kind = PlanFinding::kSameFile;
        // first is the earlier entry and second the later one: if entries 0 and 2 are the same
        // file, the finding holds 0 and 2.
        finding.first = j;
        finding.second = i;
        return finding;
      }
    }
    seen.push_back(id);
  }
  return {};
}

// With judgeKind false, an existing folder or link is no finding by itself; only two entries with
// the same identity are.
PlanFinding FindSameFile(const std::vector<PlannedFile> &plan) { return ScanOutputPlan(plan, {}, false); }

}  // namespace qkg
