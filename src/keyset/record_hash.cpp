// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "record_hash.h"

#include <cstring>

namespace qkg {

// Lays out packet records and hashes them with SHA-256 in two levels. RecordHash digests what
// PacketRecord builds, TableHash digests such hashes joined in list order, and both go through
// Sha256Array.
QByteArray Sha256Array(const unsigned char *data, int size) {
  QByteArray digest(static_cast<qsizetype>(qkg::kSha256Size), '\0');
  if (!qkg::Sha256(data, static_cast<size_t>(size), reinterpret_cast<unsigned char *>(digest.data())))
    return QByteArray();
  return digest;
}

QByteArray PacketRecord(uint8_t selector, const unsigned char *rawKey) {
  QByteArray record(kHashRecordSize, '\0');
  record[0] = static_cast<char>(selector);
  // The zero fill above has already set bytes 1 to 3. The key goes in from offset 4 and fills the
  // record: 4 + 64 = 68.
  memcpy(record.data() + 4, rawKey, kHashRecordSize - 4);
  return record;
}

QByteArray RecordHash(uint8_t selector, const unsigned char *rawKey) {
  const QByteArray record = PacketRecord(selector, rawKey);
  return Sha256Array(reinterpret_cast<const unsigned char *>(record.constData()), kHashRecordSize);
}

QByteArray TableHash(const QList<QByteArray> &recordHashes) {
  QByteArray table;
  for (const QByteArray &hash : recordHashes) table += hash;
  return Sha256Array(reinterpret_cast<const unsigned char *>(table.constData()), table.size());
}

}  // namespace qkg
