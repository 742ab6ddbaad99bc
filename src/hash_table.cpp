// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "hash_table.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "run_state.h"
#include "secure_file.h"

// Hashes public keys in two levels with SHA-256: each raw key is packed into a fixed-size record
// and hashed, then the joined record hashes are hashed into one table value. Globals carry the
// results between steps, so createHashTable must run before calculateTableHashValue.
QByteArray sha256(const unsigned char *data, int size) {
  QByteArray digest(32, '\0');
  unsigned int length = 0;
  EVP_Digest(data, static_cast<size_t>(size), reinterpret_cast<unsigned char *>(digest.data()),
             &length, EVP_sha256(), nullptr);
  return digest;
}

QByteArray HashRecord(uint8_t selector, const unsigned char *rawKey) {
  QByteArray record(kHashRecordSize, '\0');
  record[0] = static_cast<char>(selector);
  // Bytes 1 to 3 stay zero from the fill above; rawKey must have kHashRecordSize - 4 readable
  // bytes.
  memcpy(record.data() + 4, rawKey, kHashRecordSize - 4);
  return record;
}

QByteArray RecordHash(uint8_t selector, const unsigned char *rawKey) {
  const QByteArray record = HashRecord(selector, rawKey);
  return sha256(reinterpret_cast<const unsigned char *>(record.constData()), kHashRecordSize);
}

QByteArray TableHash(const QList<QByteArray> &recordHashes) {
  QByteArray table;
  // List order counts: swapping two different hashes changes the result. Eight 32-byte hashes give
  // 256 bytes of input.
  for (const QByteArray &hash : recordHashes) table += hash;
  return sha256(reinterpret_cast<const unsigned char *>(table.constData()), table.size());
}

// Writes 32 raw digest bytes, not hex text. While a StagedFiles set is active, 0 does not yet mean
// the file is in place.
int SaveHashPubKey_2(const unsigned char *rawKey, const char *path) {
  const QByteArray digest = RecordHash(algoEccType, rawKey);
  return qkg::ReplaceFile(path, digest.constData(), static_cast<size_t>(digest.size()),
                          qkg::kKeyHashMode) == qkg::WriteResult::kOk
             ? 0
             : -1;
}

void createHashTable() {
  for (int i = 0; i < 8; ++i) {
    // Frees an earlier run's hash; null is accepted.
    OPENSSL_free(newPubKeysHashTable[i]);
    newPubKeysHashTable[i] = static_cast<unsigned char *>(OPENSSL_zalloc(32));
    memcpy(newPubKeysHashTable[i], RecordHash(algoEccType, pubKeysTable[i]).constData(), 32);
  }
}

void calculateTableHashValue() {
  QList<QByteArray> hashes;
  // Only the first numberKeys slots count, so it must not exceed 8.
  for (int i = 0; i < numberKeys; ++i)
    hashes.append(QByteArray(reinterpret_cast<const char *>(newPubKeysHashTable[i]), 32));
  OPENSSL_free(tableHashValue);
  tableHashValue = static_cast<unsigned char *>(OPENSSL_zalloc(32));
  memcpy(tableHashValue, TableHash(hashes).constData(), 32);
}
