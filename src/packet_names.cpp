// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "packet_names.h"

namespace {

// Replaces every occurrence of from by to in the file name part of path only.
QString ReplaceInFileName(const QString &path, const QString &from, const QString &to) {
  // Without a slash lastIndexOf gives -1, so nameStart is 0 and the whole path counts as the file
  // name.
  const qsizetype nameStart = path.lastIndexOf('/') + 1;
  QString name = path.mid(nameStart);
  name.replace(from, to, Qt::CaseSensitive);
  return path.left(nameStart) + name;
}

}  // namespace

QString PacketFileName(const QString &basePath, int index, bool isHashFile) {
  const qsizetype nameStart = basePath.lastIndexOf('/') + 1;
  // With index 3, "publicKey.pem" becomes "publicKey03.pem", while the three-character "k.c"
  // becomes "03k.c"; the number never lands in the folder part.
  const qsizetype at = basePath.size() - nameStart >= 4 ? basePath.size() - 4 : nameStart;
  QString name = basePath;
  name.insert(at, QString::number(index).rightJustified(2, '0'));
  return isHashFile ? ReplaceInFileName(name, "hash", "Hash") : name;
}

KeyFiles NumberedKeyFiles(const KeyFiles &base, int index) {
  return {PacketFileName(base.privateKey, index, false), PacketFileName(base.publicKey, index, false),
          PacketFileName(base.hash, index, true)};
}

QString TableHashFileName(const QString &hashPath) {
  // The match is case-sensitive, and a file name without "publicKeyhash" comes back unchanged,
  // giving the same path as hashPath.
  return ReplaceInFileName(hashPath, "publicKeyhash", "publicKeysHashHashes");
}
