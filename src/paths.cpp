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

const char kPublicKeyName[] = "publicKey.pem";
const char kPrivateKeyName[] = "privateKey.pem";
const char kHashName[] = "publicKeyhash.bin";

struct KindInfo {
  PathKind kind;
  QString KeyFiles::*path;
  const char *defaultName;
  const char *absoluteError;
};

// The order must follow PathKind, because ResolveCommandPaths indexes this table with refusedKind.
// It also settles which absolute folder is reported first and which given path leads in
// ResolveWithoutFolder.
const KindInfo kKinds[3] = {
    {PathKind::kPublicKey, &KeyFiles::publicKey, kPublicKeyName,
     "Error: Absolute path for public Key is not accepted when command '-abs' is used\t"},
    {PathKind::kPrivateKey, &KeyFiles::privateKey, kPrivateKeyName,
     "Error: Absolute path for private Key is not accepted when command '-abs' is used\t"},
    {PathKind::kHash, &KeyFiles::hash, kHashName,
     "Error: Absolute path for public Key Hash is not accepted when command '-abs' is used\t"},
};

// Places each file below the -abs folder. With -abs out and -pubk k/, the public key becomes
// out/k/publicKey.pem, and a hash path not given becomes out/publicKeyhash.bin. On a refusal the
// kinds before it already have their prefix, so callers must test absoluteFolderRefused before
// using files.
void ResolveWithFolder(ResolvedPaths &r) {
  if (!r.absolutePath.endsWith('/')) r.absolutePath += '/';
  r.generateKeys = true;
  for (const KindInfo &kind : kKinds) {
    QString &p = r.files.*kind.path;
    // The folder is taken before the prefix goes on; afterwards an absolute -abs would make every
    // path look absolute.
    r.workingFolder = ModifyPath(p);
    if (!r.workingFolder.isEmpty() && r.workingFolder.startsWith('/')) {
      r.absoluteFolderRefused = true;
      r.refusedKind = kind.kind;
      r.refusedFolder = r.workingFolder;
      return;
    }
    p = r.absolutePath + p;
    if (p.endsWith('/')) p += kind.defaultName;
  }
}

// Fills in missing paths next to the first one given, in table order. With just -prvk k/, that
// path becomes k/privateKey.pem and the others k/publicKey.pem and k/publicKeyhash.bin.
void ResolveWithoutFolder(ResolvedPaths &r) {
  const KindInfo *lead = nullptr;
  int given = 0;
  for (const KindInfo &kind : kKinds) {
    if ((r.files.*kind.path).isEmpty()) continue;
    ++given;
    if (!lead) lead = &kind;
  }
  if (given == 0) return;
  r.generateKeys = true;
  if (given == 3) return;
  QString &leadPath = r.files.*lead->path;
  if (leadPath.endsWith('/')) leadPath += lead->defaultName;
  r.workingFolder = ModifyPath(leadPath);
  for (const KindInfo &kind : kKinds) {
    if ((r.files.*kind.path).isEmpty()) r.files.*kind.path = r.workingFolder + kind.defaultName;
  }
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
  // The search starts at 1 to step over a leading slash: /a/b/c makes /a, then /a/b, and the last
  // call makes the whole path. Results are ignored because mkdir also fails on a folder that
  // exists; isDir decides at the end.
  for (qsizetype end = path.indexOf('/', 1); end >= 0; end = path.indexOf('/', end + 1))
    MakeFolder(path.left(end));
  MakeFolder(path);
  return QFileInfo(path).isDir();
}

}  // namespace

QString ModifyPath(const QString &path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash < 0 ? QString() : path.left(slash + 1);
}

bool CreateDirectoryPath(QString path) {
  if (QFileInfo::exists(path)) return true;
  // The folder to check: cut the last component, with the "/" after it when
  // the path ends with one, else with the "/" before it.
  const bool trailing = path.endsWith('/');
  const qsizetype end = trailing ? path.size() - 1 : path.size();
  if (end <= 0) return true;
  // For a/b.pem this finds index 1 and leaves a; for a/b/ the search starts before the final slash
  // and leaves a/. A bare name has no slash and stays whole, so it is itself the folder asked
  // about.
  const qsizetype slash = path.lastIndexOf('/', end - 1);
  if (trailing)
    path = path.left(slash + 1);
  else if (slash >= 0)
    path = path.left(slash);
  if (path.isEmpty() || QFileInfo::exists(path)) return true;

  MessageOut(path + "\n", MSG_INFO);
  MessageOut("Warning: File path does not exist. Do you want to create it?\n(y/n)", MSG_WARNING);
  ConsoleInput &input = ConsoleInput::Get();
  QString answer;
  for (;;) {
    if (!input.ReadWord(&answer)) return false;
    if (answer == "Y" || answer == "y" || answer == "N" || answer == "n") break;
    MessageOut("(y/n)", MSG_WARNING);
  }
  // Drops what follows the answer on its line, so it is not read as the answer to the next
  // question.
  input.SkipRestOfLine();
  if (answer == "N" || answer == "n") return false;
  return MakeFolderPath(path);
}

QString DefaultOutputFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + "/Quorix_KeyGen/";
}

ResolvedPaths ResolvePaths(const PathOptions &options) {
  ResolvedPaths r;
  r.absolutePath = options.absolutePath;
  r.files = {options.privateKey, options.publicKey, options.hash};
  if (!r.absolutePath.isEmpty())
    ResolveWithFolder(r);
  else
    ResolveWithoutFolder(r);
  return r;
}

void ResolveCommandPaths() {
  // The fields are filled by position and are all QString, so a swapped pair would compile and mix
  // up the files.
  const ResolvedPaths r =
      ResolvePaths({absolutePath, publicKeyPath, privateKeyPath, hashPath});
  NewPath = r.workingFolder;
  InfoPath = QFileInfo(NewPath);
  if (r.absoluteFolderRefused) {
    MessageOut(kKinds[static_cast<int>(r.refusedKind)].absoluteError, MSG_ERROR);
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
  const QString folder = absolutePath.endsWith('/') ? absolutePath : absolutePath + '/';
  publicKeyPath = folder + kPublicKeyName;
  privateKeyPath = folder + kPrivateKeyName;
  hashPath = folder + kHashName;
}

void PrepareOutputFolders() {
  // Makes one level without asking. If a parent is missing this fails quietly and the loop below
  // asks about the folder.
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
    // A bare file name goes in the working directory. Without this skip, CreateDirectoryPath would
    // take the name itself for a missing folder and offer to create it.
    if (ModifyPath(*kind.path).isEmpty()) continue;
    if (!CreateDirectoryPath(*kind.path)) {
      MessageOut(kind.first, MSG_ERROR);
      MessageOut(*kind.path + "\n", MSG_INFO);
      MessageOut(kind.third, MSG_ERROR);
      exitKeyGen(1);
    }
  }
}
