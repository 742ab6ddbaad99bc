// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "paths.h"

#include <sys/stat.h>

#include <QFileInfo>
#include <QStandardPaths>

#include "console_input.h"
#include "message_out.h"
#include "run_state.h"

namespace {

// The generator's refusal of an absolute folder under -abs, by kind.
const char *AbsoluteFolderError(PathKind kind) {
  switch (kind) {
    case PathKind::kPublicKey:
      return "Error: Absolute path for public Key is not accepted when command '-abs' is used\t";
    case PathKind::kPrivateKey:
      return "Error: Absolute path for private Key is not accepted when command '-abs' is used\t";
    case PathKind::kHash: break;
  }
  return "Error: Absolute path for public Key Hash is not accepted when command '-abs' is used\t";
}

// Folders the program makes are never group- or world-writable, whatever the
// umask: each level is made with 0755, which the umask can only narrow.
constexpr mode_t kFolderMode = 0755;

bool MakeFolder(const QString &path) {
  return mkdir(path.toUtf8().constData(), kFolderMode) == 0;
}

// Makes path and every missing folder above it; true when it is a folder
// afterwards.
bool MakeFolderPath(const QString &path) {
  for (qsizetype end = path.indexOf('/', 1); end >= 0; end = path.indexOf('/', end + 1))
    MakeFolder(path.left(end));
  MakeFolder(path);
  return QFileInfo(path).isDir();
}

}  // namespace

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
  if (path.isEmpty() || QFileInfo::exists(path)) return true;

  MessageOut(path + "\n", MSG_INFO);
  MessageOut("Warning: File path does not exist. Do you want to create it?\n(y/n)", MSG_WARNING);
  ConsoleInput &input = ConsoleInput::Get();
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
  return MakeFolderPath(path);
}

QString DefaultOutputFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + "/Quorix_KeyGen/";
}

void ResolveCommandPaths() {
  const ResolvedPaths r =
      ResolvePaths({absolutePath, publicKeyPath, privateKeyPath, hashPath});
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
  const KeyFiles files =
      DefaultKeyFiles(absolutePath.endsWith('/') ? absolutePath : absolutePath + '/');
  publicKeyPath = files.publicKey;
  privateKeyPath = files.privateKey;
  hashPath = files.hash;
}

void PrepareOutputFolders() {
  if (!absolutePath.isEmpty() && !QFileInfo::exists(absolutePath)) MakeFolder(absolutePath);
  struct Failure {
    const QString *path;
    const char *first;
    const char *third;
  };
  const Failure kinds[3] = {
      {&publicKeyPath, "Error: Creating file path has failed\n",
       "Please make sure you have entered the correct path.\n"},
      {&privateKeyPath, "Error: Creating file path has failed\n",
       "Please make sure you have entered the correct path.\n"},
      {&hashPath, "Error: creating file path has failed\n",
       "please make sure you have entered the correct path.\n"},
  };
  for (const Failure &kind : kinds) {
    if (ModifyPath(*kind.path).isEmpty()) continue;
    if (!CreateDirectoryPath(*kind.path)) {
      MessageOut(kind.first, MSG_ERROR);
      MessageOut(*kind.path + "\n", MSG_INFO);
      MessageOut(kind.third, MSG_ERROR);
      exitKeyGen(1);
    }
  }
}
