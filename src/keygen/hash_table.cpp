// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "hash_table.h"

#include <cstring>

#include <openssl/crypto.h>

#include "run_state.h"
#include "secure_file.h"

// Turns the run's public keys into hashes in two stages: createHashTable hashes each slot of
// pubKeysTable into newPubKeysHashTable, and calculateTableHashValue hashes those results into
// tableHashValue, so they must be called in that order. SaveHashPubKey_2 stands apart and writes
// one key's record hash to a file.
int SaveHashPubKey_2(const unsigned char *rawKey, const char *path) {
  const QByteArray digest = qkg::RecordHash(algoEccType, rawKey);
  if (digest.isEmpty()) return -1;  // the library refused SHA-256: never an empty file
  return qkg::ReplaceFile(path, digest.constData(), static_cast<size_t>(digest.size()), qkg::kKeyHashMode) ==
                 qkg::WriteResult::kOk
             ? 0
             : -1;
}

void createHashTable() {
  // Covers unused slots as well, so each slot of pubKeysTable must hold a buffer even when
  // numberKeys is smaller.
  for (int i = 0; i < qkg::kMaxPackets; ++i) {
    OPENSSL_free(newPubKeysHashTable[i]);
    newPubKeysHashTable[i] = static_cast<unsigned char *>(OPENSSL_zalloc(qkg::kSha256Size));
    const QByteArray hash = qkg::RecordHash(algoEccType, pubKeysTable[i]);
    memcpy(newPubKeysHashTable[i], hash.constData(), static_cast<size_t>(hash.size()));
  }
}

void calculateTableHashValue() {
  QList<QByteArray> hashes;
  // With numberKeys 3, only slots 0 to 2 enter the table hash.
  for (int i = 0; i < numberKeys; ++i)
    hashes.append(QByteArray(reinterpret_cast<const char *>(newPubKeysHashTable[i]),
                             static_cast<qsizetype>(qkg::kSha256Size)));
  OPENSSL_free(tableHashValue);
  tableHashValue = static_cast<unsigned char *>(OPENSSL_zalloc(qkg::kSha256Size));
  const QByteArray table = qkg::TableHash(hashes);
  memcpy(tableHashValue, table.constData(), static_cast<size_t>(table.size()));
}
