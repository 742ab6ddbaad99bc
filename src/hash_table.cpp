#include "hash_table.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "run_state.h"
#include "secure_file.h"

QByteArray sha256(const unsigned char *data, int size) {
  QByteArray digest(32, '\0');
  unsigned int length = 0;
  EVP_Digest(data, static_cast<size_t>(size), reinterpret_cast<unsigned char *>(digest.data()),
             &length, EVP_sha256(), nullptr);
  return digest;
}

QByteArray BuildHashRecord(const unsigned char *rawKey) {
  QByteArray record(kHashRecordSize, '\0');
  record[0] = static_cast<char>(algoEccType);
  memcpy(record.data() + 4, rawKey, kHashRecordSize - 4);
  return record;
}

int SaveHashPubKey_2(const unsigned char *rawKey, const char *path) {
  const QByteArray record = BuildHashRecord(rawKey);
  const QByteArray digest =
      sha256(reinterpret_cast<const unsigned char *>(record.constData()), kHashRecordSize);
  return qkg::ReplaceFile(path, digest.constData(), static_cast<size_t>(digest.size()),
                          qkg::kKeyHashMode) == qkg::WriteResult::kOk
             ? 0
             : -1;
}

void createHashTable() {
  for (int i = 0; i < 8; ++i) {
    OPENSSL_free(newPubKeysHashTable[i]);
    newPubKeysHashTable[i] = static_cast<unsigned char *>(OPENSSL_zalloc(32));
    const QByteArray record = BuildHashRecord(pubKeysTable[i]);
    const QByteArray digest =
        sha256(reinterpret_cast<const unsigned char *>(record.constData()), kHashRecordSize);
    memcpy(newPubKeysHashTable[i], digest.constData(), 32);
  }
}

void calculateTableHashValue() {
  const int n = numberKeys;
  QByteArray table(32 * n, '\0');
  for (int i = 0; i < n; ++i) memcpy(table.data() + 32 * i, newPubKeysHashTable[i], 32);
  OPENSSL_free(tableHashValue);
  tableHashValue = static_cast<unsigned char *>(OPENSSL_zalloc(32));
  const QByteArray digest =
      sha256(reinterpret_cast<const unsigned char *>(table.constData()), table.size());
  memcpy(tableHashValue, digest.constData(), 32);
}
