// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "output_plan.h"

#include <fcntl.h>
#include <sys/file.h>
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
#include "secure_file.h"

namespace {

std::string Joined(const std::vector<std::string> &parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path.empty() ? "/" : path;
}

std::string Resolved(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string result(real);
  free(real);
  return result;
}

// What an entry is on disk: an existing regular file by its inode, a file not
// there yet by where its path leads.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  QString canonical;
  bool operator==(const Identity &o) const {
    if (exists != o.exists) return false;
    return exists ? device == o.device && inode == o.inode : canonical == o.canonical;
  }
};

}  // namespace

std::vector<PlannedFile> PlanOutputFiles(const OutputSettings &settings) {
  std::vector<PlannedFile> plan;
  if (settings.keys && !settings.numbered) {
    plan.push_back({"public key file", settings.publicKey});
    plan.push_back({"private key file", settings.privateKey});
    plan.push_back({"public key hash file", settings.hash});
  } else if (settings.keys) {
    for (int i = 0; i < settings.packets; ++i) {
      const QString packet = " of packet " + QString::number(i);
      const KeyFiles files =
          NumberedKeyFiles({settings.privateKey, settings.publicKey, settings.hash}, i);
      plan.push_back({"public key file" + packet, files.publicKey});
      plan.push_back({"private key file" + packet, files.privateKey});
      plan.push_back({"public key hash file" + packet, files.hash});
    }
    plan.push_back({"table hash file", TableHashFileName(settings.hash)});
  }
  if (settings.random) plan.push_back({"random data file", settings.randomPath});
  return plan;
}

QString CanonicalOutputPath(const QString &path) {
  const std::string given = PathBytes(path).toStdString();
  const bool trailingSlash = !given.empty() && given.back() == '/';
  const std::vector<std::string> parts =
      PathComponents(!given.empty() && given[0] == '/' ? given : WorkingFolderBytes() + "/" + given);
  // The longest leading part that exists is resolved by the system, links and
  // ".." included; only what does not exist yet is normalised by its text.
  size_t existing = parts.size();
  std::string resolved;
  for (;; --existing) {
    resolved = Resolved(Joined(parts, existing));
    if (!resolved.empty()) break;
    if (existing == 0) {
      resolved = "/";
      break;
    }
  }
  std::vector<std::string> result = PathComponents(resolved);
  for (size_t i = existing; i < parts.size(); ++i) {
    if (parts[i] == ".") continue;
    if (parts[i] == "..") {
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

// The name of path in its folder: its last component, empty after a
// trailing "/".
std::string NameInFolder(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the folder open at fd is, resolved; empty when the system cannot say.
std::string FolderPath(int fd) {
  char target[PATH_MAX + 1];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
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
  const std::string where = folder >= 0 ? FolderPath(folder) : std::string();
  id.canonical = where.empty() ? CanonicalOutputPath(path)
                               : PathFromBytes(QByteArray::fromStdString(where == "/" ? "/" + name : where + "/" + name));
  return id;
}

}  // namespace

bool SameOutputFile(const QString &a, const QString &b) {
  struct stat st;
  bool there = false;
  const Identity first = IdentityOf(a, -1, &st, &there);
  return first == IdentityOf(b, -1, &st, &there);
}

namespace {

// The first entry that is one file with an earlier one; with judgeKind, also
// the first that exists as anything but a regular file, whichever comes first.
PlanFinding ScanPlan(const std::vector<PlannedFile> &plan, const std::vector<int> &folders, bool judgeKind) {
  std::vector<Identity> seen;
  for (size_t i = 0; i < plan.size(); ++i) {
    struct stat st;
    bool there = false;
    const Identity id = IdentityOf(plan[i].path, i < folders.size() ? folders[i] : -1, &st, &there);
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
        finding.first = j;
        finding.second = i;
        return finding;
      }
    }
    seen.push_back(id);
  }
  return {};
}

}  // namespace

PlanFinding FindSameFile(const std::vector<PlannedFile> &plan) { return ScanPlan(plan, {}, false); }

PlanFinding CheckOutputPlan(const std::vector<PlannedFile> &plan) { return CheckOutputPlan(plan, {}); }

PlanFinding CheckOutputPlan(const std::vector<PlannedFile> &plan, const std::vector<int> &folders) {
  const PlanFinding finding = ScanPlan(plan, folders, true);
  if (finding.kind != PlanFinding::kNone) return finding;
  std::vector<int> all = folders;
  all.resize(plan.size(), -1);
  return CheckPendingNames(plan, all);
}

PlanFinding CheckPendingNames(const std::vector<PlannedFile> &plan, const std::vector<int> &folders) {
  for (size_t i = 0; i < plan.size(); ++i) {
    const std::string path = PathBytes(plan[i].path).toStdString();
    const int folder = i < folders.size() ? folders[i] : -1;
    const std::string hidden = qkg::PendingReplacementPath(folder >= 0 ? NameInFolder(path).c_str() : path.c_str());
    struct stat st;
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
    return "Error: the " + first.role + " (" + first.path + ") can not be written: " + hidden +
           ", the name the writer uses beside it, is " + finding.what +
           "; only a file this user left there can be removed.\n";
  }
  if (finding.kind == PlanFinding::kNotRegular)
    return "Error: the " + first.role + " (" + first.path + ") is " + finding.what +
           "; only a regular file can be replaced.\n";
  const PlannedFile &second = plan[finding.second];
  return "Error: the " + first.role + " (" + first.path + ") and the " + second.role + " (" +
         second.path + ") are one file; each output needs a file of its own.\n";
}

namespace {

// LockOutputFolders and LockHeldOutputFolders: with lookupOnly, held gives
// every folder and nothing is opened here.
LockOutcome LockFolders(const std::vector<PlannedFile> &plan, const HeldFolderLookup &held, bool lookupOnly) {
  struct Folder {
    dev_t device;
    ino_t inode;
    int fd;
    QString name;
  };
  std::vector<Folder> folders;
  LockOutcome outcome;
  // Each folder opened here is owned once opened, so every way out closes it.
  FolderLocks opened;
  auto fail = [&outcome](const QString &name, int error) {
    outcome.ok = false;
    outcome.inUse = error == EWOULDBLOCK;
    outcome.error = error;
    const std::string real = Resolved(PathBytes(name).toStdString());
    outcome.folder = real.empty() ? name : PathFromBytes(QByteArray::fromStdString(real));
    outcome.folders.clear();
  };
  for (const PlannedFile &entry : plan) {
    // The folder the writer will write into, by the writer's own rule.
    const std::string folderName = qkg::FolderOf(PathBytes(entry.path).constData());
    const QString name = PathFromBytes(QByteArray::fromStdString(folderName));
    errno = 0;
    const int given = held ? held(folderName) : -1;
    const int fd =
        given >= 0 || lookupOnly ? given : open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      // Nothing can be written into a folder that is not there; the writer
      // reports that file on its own.
      if (errno == ENOENT || errno == ENOTDIR) {
        outcome.folders.push_back(-1);
        continue;
      }
      fail(name, errno);
      return outcome;
    }
    // A folder opened here is closed unless it is kept as a lock.
    qkg::UniqueFd openedHere(given < 0 ? fd : -1);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      fail(name, errno);
      return outcome;
    }
    const auto known = std::find_if(folders.begin(), folders.end(), [&st](const Folder &f) {
      return f.device == st.st_dev && f.inode == st.st_ino;
    });
    if (known != folders.end()) {
      // A second open of a locked folder would not share its lock.
      outcome.folders.push_back(known->fd);
      continue;
    }
    if (openedHere.valid()) opened.Adopt(openedHere.release());
    folders.push_back({st.st_dev, st.st_ino, fd, name});
    outcome.folders.push_back(fd);
  }
  std::vector<Folder> order = folders;
  std::sort(order.begin(), order.end(), [](const Folder &a, const Folder &b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  });
  for (const Folder &folder : order) {
    int result;
    do {
      result = flock(folder.fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      fail(folder.name, errno);
      return outcome;
    }
  }
  outcome.locks = std::move(opened);
  return outcome;
}

}  // namespace

LockOutcome LockOutputFolders(const std::vector<PlannedFile> &plan, const HeldFolderLookup &held) {
  return LockFolders(plan, held, false);
}

LockOutcome LockHeldOutputFolders(const std::vector<PlannedFile> &plan, const HeldFolderLookup &had) {
  return LockFolders(plan, had, true);
}

QString LockFailureMessage(const LockOutcome &outcome) {
  if (outcome.inUse)
    return "Error: the output folder " + outcome.folder +
           " is in use by another run; try again when it has ended.\n";
  return "Error: the output folder " + outcome.folder +
         " can not be locked for this run: " + QString::fromUtf8(strerror(outcome.error)) + "\n";
}

