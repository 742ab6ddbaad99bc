// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Every name of a key set: the default file names, the folder/name split of a
// path, the numbered names of the packets of a numbered run and its table hash
// file. Shared by the generator, which writes them, and the checker, which
// finds them. Pure.
#include <QString>

namespace qkg {

/// The three files of one key packet.
struct KeyFiles {
  QString privateKey;
  QString publicKey;
  QString hash;
};

/// The three kinds of file of a packet.
enum class PathKind { kPublicKey, kPrivateKey, kHash };

/// The member of files that holds kind's path.
QString &PathOf(KeyFiles &files, PathKind kind);
const QString &PathOf(const KeyFiles &files, PathKind kind);

/// The default file name of kind: "publicKey.pem", "privateKey.pem",
/// "publicKeyhash.bin".
QString DefaultFileName(PathKind kind);

/// The three default names in folder (which ends with "/", or is empty).
KeyFiles DefaultKeyFiles(const QString &folder);

/// Where the file name of path starts: just after its last "/" (0 when path
/// holds none). The one folder/name split of every path of a set.
qsizetype FileNameStart(const QString &path);

/// The number of packets of a numbered run that writes all it can.
constexpr int kMaxPackets = 8;

/// The two-digit packet index (0-7) that numbered names carry: "00" ... "07".
QString PacketIndexText(int index);

/// The files of packet index (0-7) of a numbered run, from its base paths.
KeyFiles NumberedKeyFiles(const KeyFiles &base, int index);

/// File name of packet index (0-7) from a base path: the two-digit index goes
/// before the last four characters of the file name (at its start when the
/// name is shorter); for a hash file, "hash" in the file name becomes "Hash".
/// The folder part is never changed.
QString PacketFileName(const QString &basePath, int index, bool isHashFile);

/// The table hash file of a numbered run: "publicKeyhash" in the file name of
/// hashPath becomes "publicKeysHashHashes".
QString TableHashFileName(const QString &hashPath);

}  // namespace qkg

/// The folder part of path: up to and including its last "/"; empty when
/// path holds no "/".
QString ModifyPath(const QString &path);
