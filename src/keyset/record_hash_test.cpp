// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "record_hash.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace qkg;

namespace {

// SHA-256 by the tests' own reader, independent of the unit.
QByteArray Digest(const QByteArray &data) {
  return QByteArray::fromStdString(test::Sha256(data.toStdString()));
}

TEST(RecordHash, RecordOfZeroKeyBytesHasTheKnownDigest) {
  const unsigned char zeros[96] = {};
  const QByteArray record = PacketRecord(1, zeros);
  ASSERT_EQ(record.size(), 68);
  EXPECT_EQ(record.left(4).toHex(), "01000000");
  EXPECT_EQ(RecordHash(1, zeros).toHex(), "1d15d10fbf4f6047936dd78683d9d60f0f35a674739db59f4e4db2df79b07335");
}

TEST(RecordHash, RecordTakesSelectorAndFirst64KeyBytes) {
  unsigned char key[96];
  for (int i = 0; i < 96; ++i) key[i] = static_cast<unsigned char>(i + 1);
  const QByteArray record = PacketRecord(3, key);
  EXPECT_EQ(record[0], 3);
  EXPECT_EQ(record.mid(1, 3), QByteArray(3, '\0'));
  EXPECT_EQ(record.mid(4), QByteArray(reinterpret_cast<const char *>(key), 64));
  EXPECT_EQ(RecordHash(3, key), Digest(record));

  // The last 32 bytes of a 384-bit Y are not part of the record...
  unsigned char changedTail[96];
  std::copy(key, key + 96, changedTail);
  changedTail[95] ^= 0xff;
  EXPECT_EQ(RecordHash(3, changedTail), RecordHash(3, key));
  // ...but the selector is.
  EXPECT_NE(RecordHash(4, key), RecordHash(3, key));
}

}  // namespace
