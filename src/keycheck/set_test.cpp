// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "set.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

using namespace qkg;

namespace {

using namespace qkg::keycheck;

// A folder that holds exactly the files named.
std::function<bool(const QString &)> Holding(std::set<QString> files) {
  return [files](const QString &path) { return files.count(path) > 0; };
}

const ResolvedPaths kDefault = ResolvePaths({"/d", "", "", ""});

std::set<QString> EightPackets(const QString &folder) {
  std::set<QString> files{folder + "/publicKeysHashHashes.bin"};
  for (int i = 0; i < 8; ++i) {
    const QString n = "0" + QString::number(i);
    files.insert(folder + "/privateKey" + n + ".pem");
    files.insert(folder + "/publicKey" + n + ".pem");
    files.insert(folder + "/publicKeyHash" + n + ".bin");
  }
  return files;
}

// The three files of a packet, in the order private key, public key, hash.
std::vector<QString> Files(const KeyFiles &packet) {
  return {packet.privateKey, packet.publicKey, packet.hash};
}

TEST(KeycheckSet, FindsASinglePacketAnEightPacketSetAndANumberedRunOfOne) {
  const SetSearch single =
      FindPacketSet(kDefault, LayoutChoice::kFind,
                    Holding({"/d/privateKey.pem", "/d/publicKey.pem", "/d/publicKeyhash.bin"}));
  ASSERT_EQ(single.found, SetFound::kSet);
  EXPECT_FALSE(single.set.numbered);
  ASSERT_EQ(single.set.packets.size(), 1u);
  EXPECT_EQ(Files(single.set.packets[0]),
            (std::vector<QString>{"/d/privateKey.pem", "/d/publicKey.pem", "/d/publicKeyhash.bin"}));

  const SetSearch eight = FindPacketSet(kDefault, LayoutChoice::kFind, Holding(EightPackets("/d")));
  ASSERT_EQ(eight.found, SetFound::kSet);
  EXPECT_TRUE(eight.set.numbered);
  ASSERT_EQ(eight.set.packets.size(), 8u);
  EXPECT_EQ(Files(eight.set.packets[7]),
            (std::vector<QString>{"/d/privateKey07.pem", "/d/publicKey07.pem", "/d/publicKeyHash07.bin"}));
  EXPECT_EQ(eight.set.tableFile, "/d/publicKeysHashHashes.bin");

  const SetSearch one = FindPacketSet(kDefault, LayoutChoice::kFind,
                                      Holding({"/d/privateKey00.pem", "/d/publicKeysHashHashes.bin"}));
  ASSERT_EQ(one.found, SetFound::kSet);
  EXPECT_TRUE(one.set.numbered);
  EXPECT_EQ(one.set.packets.size(), 1u);
}

TEST(KeycheckSet, AnyFileOfPackets01To07MakesASetOfEight) {
  // The rest shows as missing files, not as a numbered run of one.
  const SetSearch search = FindPacketSet(kDefault, LayoutChoice::kFind, Holding({"/d/publicKeyHash05.bin"}));
  ASSERT_EQ(search.found, SetFound::kSet);
  EXPECT_EQ(search.set.packets.size(), 8u);
}

TEST(KeycheckSet, BothKindsOrNothingNeedAChoice) {
  std::set<QString> both = EightPackets("/d");
  both.insert("/d/publicKey.pem");
  EXPECT_EQ(FindPacketSet(kDefault, LayoutChoice::kFind, Holding(both)).found, SetFound::kBoth);
  const SetSearch single = FindPacketSet(kDefault, LayoutChoice::kSingle, Holding(both));
  ASSERT_EQ(single.found, SetFound::kSet);
  EXPECT_FALSE(single.set.numbered);
  const SetSearch numbered = FindPacketSet(kDefault, LayoutChoice::kNumbered, Holding(both));
  ASSERT_EQ(numbered.found, SetFound::kSet);
  EXPECT_EQ(numbered.set.packets.size(), 8u);

  EXPECT_EQ(FindPacketSet(kDefault, LayoutChoice::kFind, Holding({})).found, SetFound::kNothing);
  // A choice checks its kind even in an empty folder: every file shows as missing.
  EXPECT_EQ(FindPacketSet(kDefault, LayoutChoice::kNumbered, Holding({})).found, SetFound::kSet);
}

TEST(KeycheckSet, OperatorNamesFollowTheGeneratorsRules) {
  // -abs /d -prvk keys/dev.pem -hash ids.bin: no "publicKeyhash" to rename, so
  // the table file is ids.bin itself and tells nothing about the kind of set.
  const ResolvedPaths named = ResolvePaths({"/d", "", "keys/dev.pem", "ids.bin"});
  const SetSearch single = FindPacketSet(named, LayoutChoice::kFind, Holding({"/d/ids.bin"}));
  EXPECT_EQ(single.found, SetFound::kNothing);
  const SetSearch numbered =
      FindPacketSet(named, LayoutChoice::kFind, Holding({"/d/ids.bin", "/d/keys/dev03.pem"}));
  ASSERT_EQ(numbered.found, SetFound::kSet);
  EXPECT_EQ(Files(numbered.set.packets[3]),
            (std::vector<QString>{"/d/keys/dev03.pem", "/d/publicKey03.pem", "/d/ids03.bin"}));
  EXPECT_EQ(numbered.set.tableFile, "/d/ids.bin");
}

}  // namespace
