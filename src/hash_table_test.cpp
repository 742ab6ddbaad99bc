#include "hash_table.h"

#include <gtest/gtest.h>

#include "run_state.h"

namespace {

QByteArray Hex(const QByteArray &bytes) { return bytes.toHex(); }

TEST(HashTable, RecordOfZeroKeyBytesHasTheKnownDigest) {
  algoEccType = 1;
  const unsigned char zeros[96] = {};
  const QByteArray record = BuildHashRecord(zeros);
  ASSERT_EQ(record.size(), 68);
  EXPECT_EQ(Hex(record.left(4)), "01000000");
  EXPECT_EQ(Hex(sha256(reinterpret_cast<const unsigned char *>(record.constData()), 68)),
            "1d15d10fbf4f6047936dd78683d9d60f0f35a674739db59f4e4db2df79b07335");
}

TEST(HashTable, RecordTakesSelectorAndFirst64KeyBytes) {
  unsigned char key[96];
  for (int i = 0; i < 96; ++i) key[i] = static_cast<unsigned char>(i + 1);
  algoEccType = 3;
  const QByteArray record = BuildHashRecord(key);
  EXPECT_EQ(record[0], 3);
  EXPECT_EQ(record.mid(1, 3), QByteArray(3, '\0'));
  EXPECT_EQ(record.mid(4), QByteArray(reinterpret_cast<const char *>(key), 64));

  // The last 32 bytes of a 384-bit Y are not part of the record...
  unsigned char changedTail[96];
  std::copy(key, key + 96, changedTail);
  changedTail[95] ^= 0xff;
  EXPECT_EQ(BuildHashRecord(changedTail), record);
  // ...but the selector is.
  algoEccType = 4;
  EXPECT_NE(BuildHashRecord(key), record);
  algoEccType = 1;
}

TEST(HashTable, TableHashCoversTheFirstNumberKeysRecordHashes) {
  unsigned char keys[8][68];
  for (int i = 0; i < 8; ++i) {
    std::fill(keys[i], keys[i] + 68, static_cast<unsigned char>(0x10 + i));
    pubKeysTable[i] = keys[i];
  }
  algoEccType = 2;
  for (int n : {1, 8}) {
    numberKeys = n;
    createHashTable();
    calculateTableHashValue();
    QByteArray table;
    for (int i = 0; i < n; ++i) {
      const QByteArray record = BuildHashRecord(keys[i]);
      const QByteArray digest = sha256(reinterpret_cast<const unsigned char *>(record.constData()), 68);
      EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(newPubKeysHashTable[i]), 32), digest);
      table += digest;
    }
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(tableHashValue), 32),
              sha256(reinterpret_cast<const unsigned char *>(table.constData()), table.size()))
        << n;
  }
  for (auto &slot : pubKeysTable) slot = nullptr;
  numberKeys = 1;
  algoEccType = 1;
}

TEST(HashTable, SaveHashPubKey2FailsSilentlyInAMissingFolder) {
  const unsigned char key[64] = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(SaveHashPubKey_2(key, "/nonexistent-folder/publicKeyHash00.bin"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
