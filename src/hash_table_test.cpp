// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "hash_table.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "run_state.h"
#include "test_support.h"

namespace {

// SHA-256 through the library's one-shot call, independent of the unit.
QByteArray Digest(const QByteArray &data) {
  QByteArray out(32, '\0');
  EVP_Digest(data.constData(), static_cast<size_t>(data.size()),
             reinterpret_cast<unsigned char *>(out.data()), nullptr, EVP_sha256(), nullptr);
  return out;
}

// The record is 4 selector bytes followed by 64 key bytes, 68 in all. Selector 1 shows up as
// 01000000, so its low byte comes first.
TEST(HashTable, RecordOfZeroKeyBytesHasTheKnownDigest) {
  const unsigned char zeros[96] = {};
  const QByteArray record = HashRecord(1, zeros);
  ASSERT_EQ(record.size(), 68);
  EXPECT_EQ(record.left(4).toHex(), "01000000");
  EXPECT_EQ(RecordHash(1, zeros).toHex(),
            "1d15d10fbf4f6047936dd78683d9d60f0f35a674739db59f4e4db2df79b07335");
}

TEST(HashTable, RecordTakesSelectorAndFirst64KeyBytes) {
  unsigned char key[96];
  // Bytes run from 1 to 96, so no two positions hold the same value and a shifted or misplaced
  // copy cannot compare equal.
  for (int i = 0; i < 96; ++i) key[i] = static_cast<unsigned char>(i + 1);
  const QByteArray record = HashRecord(3, key);
  EXPECT_EQ(record[0], 3);
  EXPECT_EQ(record.mid(1, 3), QByteArray(3, '\0'));
  EXPECT_EQ(record.mid(4), QByteArray(reinterpret_cast<const char *>(key), 64));
  EXPECT_EQ(RecordHash(3, key), Digest(record));

  // The last 32 bytes of a 384-bit Y are not part of the record...
  unsigned char changedTail[96];
  std::copy(key, key + 96, changedTail);
  // Byte 95 lies beyond the first 64, so flipping it must leave the hash as it was.
  changedTail[95] ^= 0xff;
  EXPECT_EQ(RecordHash(3, changedTail), RecordHash(3, key));
  // ...but the selector is.
  EXPECT_NE(RecordHash(4, key), RecordHash(3, key));
}

// The run-state operations fill their buffers from the same pure functions.
TEST(HashTable, TableHashCoversTheFirstNumberKeysRecordHashes) {
  unsigned char keys[8][68];
  for (int i = 0; i < 8; ++i) {
    std::fill(keys[i], keys[i] + 68, static_cast<unsigned char>(0x10 + i));
    // The global table borrows pointers into this stack array; they must be cleared before the
    // test returns.
    pubKeysTable[i] = keys[i];
  }
  algoEccType = 2;
  for (int n : {1, 8}) {
    numberKeys = n;
    createHashTable();
    calculateTableHashValue();
    // The expected table is rebuilt here without HashRecord: selector 2, three zero bytes and 64
    // key bytes for each record. The final digest thus covers 32 bytes for one key and 256 for
    // eight.
    QByteArray table;
    for (int i = 0; i < n; ++i) {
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
  // These globals outlive the test, so the slots, count and selector are put back for whichever
  // test runs next.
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
