// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "file_names.h"

#include <gtest/gtest.h>

using namespace qkg;

// Pins the numbered file names and the table hash name as literal results, so that a change to the
// naming rules shows as a failing row. The rows cover names shorter than four characters, names of
// exactly four, and folders that contain the text being replaced.
TEST(PacketFileName, PutsTheIndexIntoTheFileNameOnly) {
  const struct {
    const char *base;
    int index;
    bool hash;
    const char *expected;
  } cases[] = {
      {"/data/keys/privateKey.pem", 0, false, "/data/keys/privateKey00.pem"},
      {"/data/keys/publicKey.pem", 7, false, "/data/keys/publicKey07.pem"},
      {"/data/keys/publicKeyhash.bin", 3, true, "/data/keys/publicKeyHash03.bin"},
      {"/data/k/dev.pem", 3, false, "/data/k/dev03.pem"},
      {"/data/h/ids.bin", 3, true, "/data/h/ids03.bin"},
      {"keyfile", 0, false, "key00file"},
      {"/data/k/ab", 1, false, "/data/k/01ab"},  // short name: index in front, not in the folder
      {"a.b", 2, false, "02a.b"},
      {"/hash/publicKeyhash.bin", 5, true, "/hash/publicKeyHash05.bin"},  // folder untouched
      {"abcd", 4, false, "04abcd"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the base path printed with it tells which
  // row failed.
  for (const auto &c : cases)
    EXPECT_EQ(PacketFileName(c.base, c.index, c.hash), QString(c.expected)) << c.base;
}

// The second row holds nothing to replace and must come back as it was; the third has the same
// text in folder and name, and only the name may change.
TEST(TableHashFileName, RenamesOnlyInTheFileName) {
  EXPECT_EQ(TableHashFileName("/data/keys/publicKeyhash.bin"), "/data/keys/publicKeysHashHashes.bin");
  EXPECT_EQ(TableHashFileName("/data/h/ids.bin"), "/data/h/ids.bin");
  EXPECT_EQ(TableHashFileName("publicKeyhash/publicKeyhash.bin"), "publicKeyhash/publicKeysHashHashes.bin");
}
