#pragma once
// The generation phase: the run state into key packets on disk.
#include <QString>

class EC_Crypto;

/// File name of packet index (0-7) from a base path: the two-digit index goes
/// before the last four characters of the file name (at its start when the
/// name is shorter); for a hash file, "hash" in the file name becomes "Hash".
/// The folder part is never changed.
QString PacketFileName(const QString &basePath, int index, bool isHashFile);

/// The table hash file of a numbered run: "publicKeyhash" in the file name of
/// hashPath becomes "publicKeysHashHashes".
QString TableHashFileName(const QString &hashPath);

/// Selects the curve, writes the single packet or the numbered packets with
/// their record hashes and the table hash, and prints the summaries. The
/// folders of a packet are flushed to the disk once its files are in place,
/// and the table hash's once it is.
/// Ends the process with exit code 1 at the first failure.
void GenerateKeyPackets(EC_Crypto &engine);
