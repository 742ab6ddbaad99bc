#include "paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "console_input.h"
#include "message_out.h"
#include "run_state.h"

namespace {

const char kPublicKeyName[] = "publicKey.pem";
const char kPrivateKeyName[] = "privateKey.pem";
const char kHashName[] = "publicKeyhash.bin";

struct PathKind {
  QString *path;
  const char *defaultName;
  const char *absoluteError;
};

const PathKind kKinds[3] = {
    {&publicKeyPath, kPublicKeyName,
     "Error: Absolute path for public Key is not accepted when command '-abs' is used\t"},
    {&privateKeyPath, kPrivateKeyName,
     "Error: Absolute path for private Key is not accepted when command '-abs' is used\t"},
    {&hashPath, kHashName,
     "Error: Absolute path for public Key Hash is not accepted when command '-abs' is used\t"},
};

void ResolveWithFolder() {
  if (!absolutePath.endsWith('/')) absolutePath += '/';
  for (const PathKind &kind : kKinds) {
    QString &p = *kind.path;
    NewPath = ModifyPath(p);
    InfoPath = QFileInfo(NewPath);
    if (!NewPath.isEmpty() && NewPath.startsWith('/')) {
      MessageOut(kind.absoluteError, MSG_ERROR);
      MessageOut(NewPath + "\n", MSG_INFO);
      exitKeyGen(1);
    }
    p = absolutePath + p;
    if (p.endsWith('/')) p += kind.defaultName;
  }
}

void ResolveWithoutFolder() {
  const PathKind *lead = nullptr;
  int given = 0;
  for (const PathKind &kind : kKinds) {
    if (kind.path->isEmpty()) continue;
    ++given;
    if (!lead) lead = &kind;
  }
  if (given == 0) {
    isKeyGeneration = false;
    return;
  }
  if (given == 3) return;
  if (lead->path->endsWith('/')) *lead->path += lead->defaultName;
  NewPath = ModifyPath(*lead->path);
  for (const PathKind &kind : kKinds) {
    if (kind.path->isEmpty()) *kind.path = NewPath + kind.defaultName;
  }
  isKeyGeneration = true;
}

// Two outputs on one file would leave only the last one written: a key lost
// while the run reports success.
void RefuseSharedFiles() {
  if (publicKeyPath == privateKeyPath || publicKeyPath == hashPath || privateKeyPath == hashPath) {
    MessageOut("Error: the private key, public key and public key hash files must be three "
               "different files\n",
               MSG_ERROR);
    exitKeyGen(1);
  }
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
  input.SkipRestOfLine();
  if (answer == "N" || answer == "n") return false;
  return QDir().mkpath(path) && QFileInfo(path).isDir();
}

QString DefaultOutputFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + "/Quorix_KeyGen/";
}

void ResolveCommandPaths() {
  if (!absolutePath.isEmpty())
    ResolveWithFolder();
  else
    ResolveWithoutFolder();
  if (isKeyGeneration) RefuseSharedFiles();
}

void BuildInteractivePaths() {
  const QString folder = absolutePath.endsWith('/') ? absolutePath : absolutePath + '/';
  for (const PathKind &kind : kKinds) *kind.path = folder + kind.defaultName;
}

void PrepareOutputFolders() {
  if (!absolutePath.isEmpty() && !QFileInfo::exists(absolutePath)) QDir().mkdir(absolutePath);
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
