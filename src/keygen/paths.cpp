// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "paths.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include <QFileInfo>
#include <QStandardPaths>

#include "console_input.h"
#include "held_folders.h"
#include "message_out.h"
#include "path_bytes.h"
#include "run_state.h"

namespace qkg {

namespace {

// The generator's refusal of an absolute folder under -abs, by kind.
const char *AbsoluteFolderError(qkg::PathKind kind) {
  switch (kind) {
    case PathKind::kPublicKey:
      return "Error: Absolute path for public Key is not accepted when command '-abs' is used\t";
    case PathKind::kPrivateKey:
      return "Error: Absolute path for private Key is not accepted when command '-abs' is used\t";
    case PathKind::kHash:
      break;
  }
  return "Error: Absolute path for public Key Hash is not accepted when command '-abs' is used\t";
}

// The longest leading part of folder that exists: "" for none of a relative
// path (the working folder), "/" for none of an absolute one.
qsizetype ExistingPart(const QString &folder) {
  for (qsizetype end = folder.size(); end > 0; end = folder.lastIndexOf('/', end - 1))
    if (QFileInfo::exists(folder.left(end))) return end;
  return folder.startsWith('/') ? 1 : 0;
}

// The levels of path below its part that exists (existing, from
// ExistingPart), each with what is at its name now.
std::vector<std::pair<QString, EntrySeen>> LevelsToMake(const QString &path, qsizetype existing) {
  std::vector<std::pair<QString, EntrySeen>> levels;
  qsizetype end = existing;
  while (end < path.size()) {
    while (end < path.size() && path[end] == '/') ++end;
    if (end >= path.size()) break;
    qsizetype next = path.indexOf('/', end);
    if (next < 0) next = path.size();
    levels.emplace_back(path.left(next), SeeEntry(path.left(next)));
    end = next;
  }
  return levels;
}

// Makes the levels, in order, each held from its creation; true when all
// are had. What is at one of those names is not the run's: unless it is the
// runner's own closed folder, its refusal is printed and the creation fails.
bool MakeFolderPath(const std::vector<std::pair<QString, EntrySeen>> &levels) {
  for (const auto &level : levels) {
    const FolderMade made = heldFolders.Make(level.first, level.second);
    if (made.kind == FolderMade::kForeign) MessageOut(made.refusal, MSG_ERROR);
    if (made.kind != FolderMade::kMade) return false;
  }
  return true;
}

// The run holds the folder since it first looked at it: it exists for the
// run, wherever it may have been moved since (the placing finds that out).
bool Held(const QString &folder) {
  return !folder.isEmpty() && heldFolders.Find(qkg::PathBytes(folder).toStdString()) >= 0;
}

}  // namespace

}  // namespace qkg

bool CreateDirectoryPath(QString path) {
  if (QFileInfo::exists(path)) return true;
  // The folder to check: cut the last component, with the "/" after it when
  // the path ends with one, else with the "/" before it.
  const bool trailing = path.endsWith('/');
  const qsizetype end = trailing ? path.size() - 1 : path.size();
  if (end <= 0) return true;
  const qsizetype slash = path.lastIndexOf('/', end - 1);
  if (trailing)
    path = path.left(slash + 1);
  else if (slash >= 0)
    path = path.left(slash);
  if (path.isEmpty() || qkg::Held(path) || QFileInfo::exists(path)) return true;

  // What is at each name to be made is seen before the question waits, so
  // that what was there all along is told from what appeared meanwhile.
  const std::vector<std::pair<QString, qkg::EntrySeen>> levels =
      qkg::LevelsToMake(path, qkg::ExistingPart(path));
  MessageOut(path + "\n", MSG_INFO);
  MessageOut("Warning: File path does not exist. Do you want to create it?\n(y/n)", MSG_WARNING);
  qkg::ConsoleInput &input = qkg::ConsoleInput::Get();
  input.StartQuestion();
  QString answer;
  for (;;) {
    if (!input.ReadWord(&answer)) return false;
    if (answer == "Y" || answer == "y" || answer == "N" || answer == "n") break;
    if (!input.CountWrongAnswer()) return false;
    MessageOut("(y/n)", MSG_WARNING);
  }
  input.SkipRestOfLine();
  if (answer == "N" || answer == "n") return false;
  return qkg::MakeFolderPath(levels);
}

namespace qkg {

QString DefaultOutputFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + "/Quorix_KeyGen/";
}

void ResolveCommandPaths() {
  const ResolvedPaths r = qkg::ResolvePaths({absolutePath, publicKeyPath, privateKeyPath, hashPath});
  NewPath = r.workingFolder;
  InfoPath = QFileInfo(NewPath);
  if (r.absoluteFolderRefused) {
    MessageOut(AbsoluteFolderError(r.refusedKind), MSG_ERROR);
    MessageOut(r.refusedFolder + "\n", MSG_INFO);
    exitKeyGen(1);
  }
  absolutePath = r.absolutePath;
  publicKeyPath = r.files.publicKey;
  privateKeyPath = r.files.privateKey;
  hashPath = r.files.hash;
  isKeyGeneration = r.generateKeys;
}

void BuildInteractivePaths() {
  const KeyFiles files = qkg::DefaultKeyFiles(absolutePath.endsWith('/') ? absolutePath : absolutePath + '/');
  publicKeyPath = files.publicKey;
  privateKeyPath = files.privateKey;
  hashPath = files.hash;
}

void PrepareOutputFolders() {
  struct Failure {
    const QString *path;
    const char *failureLine;
    const char *adviceLine;
  };
  const Failure kinds[3] = {
      {&publicKeyPath, "Error: Creating file path has failed\n",
       "Please make sure you have entered the correct path.\n"},
      {&privateKeyPath, "Error: Creating file path has failed\n",
       "Please make sure you have entered the correct path.\n"},
      {&hashPath, "Error: creating file path has failed\n",
       "please make sure you have entered the correct path.\n"},
  };
  const auto fail = [](const Failure &kind) {
    MessageOut(kind.failureLine, MSG_ERROR);
    MessageOut(*kind.path + "\n", MSG_INFO);
    FailRun(kind.adviceLine);
  };
  if (!absolutePath.isEmpty() && !Held(absolutePath) && !QFileInfo::exists(absolutePath)) {
    // One level, no question; a plain failure is caught by the folder checks
    // below, a folder someone else made meanwhile is refused here.
    const FolderMade made = heldFolders.Make(absolutePath, SeeEntry(absolutePath));
    if (made.kind == FolderMade::kForeign) {
      MessageOut(made.refusal, MSG_ERROR);
      fail(kinds[0]);
    }
  }
  for (const Failure &kind : kinds) {
    if (ModifyPath(*kind.path).isEmpty()) continue;
    if (!CreateDirectoryPath(*kind.path)) fail(kind);
  }
}

}  // namespace qkg
