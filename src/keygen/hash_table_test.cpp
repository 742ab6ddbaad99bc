// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "hash_table.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "run_state.h"
#include "test_support.h"

namespace {

// SHA-256 by the tests' own reader, independent of the unit.
QByteArray Digest(const QByteArray &data) {
  return QByteArray::fromStdString(test::Sha256(data.toStdString()));
}

// The run-state operations fill their buffers from the same pure functions.
TEST(HashTable, TableHashCoversTheFirstNumberKeysRecordHashes) {
  unsigned char keys[8][68];
  for (int i = 0; i < 8; ++i) {
    // Each key gets its own fill byte, 0x10 for slot 0 up to 0x17 for slot 7, so swapped or
    // repeated slots would change the hashes.
    std::fill(keys[i], keys[i] + 68, static_cast<unsigned char>(0x10 + i));
    pubKeysTable[i] = keys[i];
  }
  algoEccType = 2;
  for (int n : {1, 8}) {
    // Only the table hash depends on this count; createHashTable fills eight slots both times.
    numberKeys = n;
    createHashTable();
    calculateTableHashValue();
    QByteArray table;
    for (int i = 0; i < n; ++i) {
      // The expected record is built by hand: the selector 2 in byte 0, three zero bytes, then 64
      // key bytes from offset 4, which makes 68.
      QByteArray record(68, '\0');
      record[0] = 2;
      std::copy(keys[i], keys[i] + 64, record.begin() + 4);
      const QByteArray digest = Digest(record);
      EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(newPubKeysHashTable[i]), 32), digest)
          << n << " " << i;
      table += digest;
    }
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(tableHashValue), 32), Digest(table)) << n;
  }
  // The slots point into the local array, which ends with this test, and must never reach
  // OPENSSL_free.
  for (auto &slot : pubKeysTable) slot = nullptr;
  numberKeys = 1;
  algoEccType = 1;
}

TEST(HashTable, SaveHashPubKey2FailsSilentlyInAMissingFolder) {
  const unsigned char key[64] = {};
  test::StdoutCapture out;
  EXPECT_EQ(SaveHashPubKey_2(key, "/nonexistent-folder/publicKeyHash00.bin"), -1);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
