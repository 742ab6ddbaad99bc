// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The file names of the packets of a numbered run and of its table hash file,
// derived from the three base paths. Shared by the generator, which writes
// them, and the checker, which finds them. Pure.
#include <QString>

/// The three files of one key packet.
struct KeyFiles {
  QString privateKey;
  QString publicKey;
  QString hash;
};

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
