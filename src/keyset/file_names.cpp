// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "file_names.h"

namespace qkg {

namespace {

// Replaces every occurrence of from by to in the file name part of path only.
QString ReplaceInFileName(const QString &path, const QString &from, const QString &to) {
  // The split comes first so that a folder whose name contains from stays as it is.
  const qsizetype nameStart = FileNameStart(path);
  QString name = path.mid(nameStart);
  name.replace(from, to, Qt::CaseSensitive);
  return path.left(nameStart) + name;
}

}  // namespace

QString &PathOf(KeyFiles &files, PathKind kind) {
  switch (kind) {
    case PathKind::kPublicKey:
      return files.publicKey;
    case PathKind::kPrivateKey:
      return files.privateKey;
    case PathKind::kHash:
      break;
  }
  // kHash leaves the switch by its break, which gives the function a return on every path.
  return files.hash;
}

const QString &PathOf(const KeyFiles &files, PathKind kind) {
  // The cast only lets the two overloads share one switch: the other one selects a member and
  // writes nothing.
  return PathOf(const_cast<KeyFiles &>(files), kind);
}

QString DefaultFileName(PathKind kind) {
  switch (kind) {
    case PathKind::kPublicKey:
      return QStringLiteral("publicKey.pem");
    case PathKind::kPrivateKey:
      return QStringLiteral("privateKey.pem");
    case PathKind::kHash:
      break;
  }
  return QStringLiteral("publicKeyhash.bin");
}

KeyFiles DefaultKeyFiles(const QString &folder) {
  // The order is that of the KeyFiles members, private key first, unlike PathKind. All three are
  // QString, so a swap would still compile.
  return {folder + DefaultFileName(PathKind::kPrivateKey), folder + DefaultFileName(PathKind::kPublicKey),
          folder + DefaultFileName(PathKind::kHash)};
}

// lastIndexOf gives -1 when there is no "/", and the added 1 turns that into 0.
qsizetype FileNameStart(const QString &path) { return path.lastIndexOf('/') + 1; }

QString PacketIndexText(int index) { return QString::number(index).rightJustified(2, '0'); }

QString PacketFileName(const QString &basePath, int index, bool isHashFile) {
  const qsizetype nameStart = FileNameStart(basePath);
  // Lengths are counted in the file name alone. "publicKey.pem" has 13 characters, so index 7 goes
  // in at 9 and gives "publicKey07.pem"; "ab" has fewer than four, so index 1 gives "01ab".
  const qsizetype at = basePath.size() - nameStart >= 4 ? basePath.size() - 4 : nameStart;
  QString name = basePath;
  name.insert(at, PacketIndexText(index));
  return isHashFile ? ReplaceInFileName(name, "hash", "Hash") : name;
}

KeyFiles NumberedKeyFiles(const KeyFiles &base, int index) {
  return {PacketFileName(base.privateKey, index, false), PacketFileName(base.publicKey, index, false),
          PacketFileName(base.hash, index, true)};
}

QString TableHashFileName(const QString &hashPath) {
  // A name without "publicKeyhash" comes back unchanged: the table file of "ids.bin" is "ids.bin"
  // itself, while the packets' hash files are "ids00.bin" and so on.
  return ReplaceInFileName(hashPath, "publicKeyhash", "publicKeysHashHashes");
}

}  // namespace qkg

QString ModifyPath(const QString &path) { return path.left(qkg::FileNameStart(path)); }
