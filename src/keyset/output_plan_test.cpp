// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "output_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "path_bytes.h"
#include "test_support.h"

using namespace qkg;

namespace {

using test::InFolder;

// Checks how a run's output files are planned and how an output path is brought to canonical form,
// each from a table of cases. The plan test derives its settings from one another, plans each, and
// looks the entries up again by kind and packet in the plan and in its reverse. The path test
// builds a folder and two symbolic links in a temporary folder, then compares relative and
// absolute spellings with results built on that folder's resolved path.
std::string Real(const std::string &path) { return ResolvedPath(path); }

// Every file of a run is found by its kind and packet, with the role the
// messages name; the placement order is the plan's; and an order changed
// changes none of what each kind and packet is.
TEST(PlanOutputFiles, EveryFileByKindAndPacket) {
  OutputSettings single;
  single.keys = true;
  single.publicKey = "o/publicKey.pem";
  single.privateKey = "o/privateKey.pem";
  single.hash = "o/publicKeyhash.bin";
  OutputSettings numbered = single;
  numbered.numbered = true;
  numbered.packets = 8;
  // Still numbered although it has one packet, so its names carry index 00 and a table hash file
  // follows: 3 key files + 1 table hash + 1 random data file = 5 entries.
  OutputSettings numberedOne = numbered;
  numberedOne.packets = 1;
  numberedOne.random = true;
  numberedOne.randomPath = "r.bin";
  OutputSettings randomOnly;
  randomOnly.random = true;
  randomOnly.randomPath = "r.bin";

  using K = PlannedKind;
  struct Expected {
    size_t at;  // placement order
    K kind;
    int packet;
    const char *role;
    const char *path;
  };
  const struct {
    const char *name;
    OutputSettings settings;
    // A numbered run of n packets plans 3n + 1 files, so 8 packets give 25. Packet p starts at
    // index 3p with its public key: the private key of packet 7 is at 3 * 7 + 1 = 22.
    size_t size;
    std::vector<Expected> entries;
  } cases[] = {
      {"single packet",
       single,
       3,
       {{0, K::kPublicKey, -1, "public key file", "o/publicKey.pem"},
        {1, K::kPrivateKey, -1, "private key file", "o/privateKey.pem"},
        {2, K::kKeyHash, -1, "public key hash file", "o/publicKeyhash.bin"}}},
      {"eight packets",
       numbered,
       25,
       {{0, K::kPublicKey, 0, "public key file of packet 0", "o/publicKey00.pem"},
        {5, K::kKeyHash, 1, "public key hash file of packet 1", "o/publicKeyHash01.bin"},
        {22, K::kPrivateKey, 7, "private key file of packet 7", "o/privateKey07.pem"},
        {24, K::kTableHash, -1, "table hash file", "o/publicKeysHashHashes.bin"}}},
      {"one numbered packet and random data",
       numberedOne,
       5,
       {{2, K::kKeyHash, 0, "public key hash file of packet 0", "o/publicKeyHash00.bin"},
        {3, K::kTableHash, -1, "table hash file", "o/publicKeysHashHashes.bin"},
        {4, K::kRandomData, -1, "random data file", "r.bin"}}},
      {"random data only", randomOnly, 1, {{0, K::kRandomData, -1, "random data file", "r.bin"}}},
      {"nothing", OutputSettings(), 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PlannedFile> plan = PlanOutputFiles(c.settings);
    // Has to be fatal: the loop below indexes the plan at e.at, which a shorter plan would not
    // hold.
    ASSERT_EQ(plan.size(), c.size);
    // The same entries back to front; a look-up that counted on positions rather than on kind and
    // packet would find the wrong file here.
    const std::vector<PlannedFile> reordered(plan.rbegin(), plan.rend());
    for (const Expected &e : c.entries) {
      SCOPED_TRACE(e.role);
      EXPECT_EQ(plan[e.at].role().toStdString(), e.role);
      EXPECT_EQ(plan[e.at].path, e.path);
      EXPECT_EQ(plan[e.at].target, e.path);
      for (const std::vector<PlannedFile> *p : {&plan, &reordered}) {
        const PlannedFile *found = FindPlanned(*p, e.kind, e.packet);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->path, e.path);
      }
    }
    // Each entry is the one of its kind and packet.
    for (const PlannedFile &entry : plan)
      EXPECT_EQ(FindPlanned(reordered, entry.kind, entry.packet)->path, entry.path)
          << entry.role().toStdString();
    // Packet indexes start at 0, so 8 is one past the last of the largest run here and null is the
    // answer for every case, the empty plan included.
    EXPECT_EQ(FindPlanned(plan, K::kPublicKey, 8), nullptr);
  }
}

TEST(CanonicalOutputPath, ResolvesWhatExistsAndNormalisesTheRest) {
  test::TempDir tmp;
  // The temporary folder may itself be reached through a link, and the expected paths have to be
  // link-free like the results.
  const std::string d = Real(tmp.path());
  ASSERT_EQ(mkdir((d + "/real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real", (d + "/link").c_str()), 0);
  // Its target does not exist, so the link cannot be resolved; the last case expects its own name
  // to stay in the path.
  ASSERT_EQ(symlink("nowhere/deeper", (d + "/dangling").c_str()), 0);
  // The folder's own last component, so that "../" + base leaves the folder and comes back into
  // it.
  const std::string base = d.substr(d.rfind('/') + 1);
  InFolder in(d);
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"k.pem", d + "/k.pem"},
      {"./k.pem", d + "/k.pem"},
      {d + "/k.pem", d + "/k.pem"},
      {d + "//real///k.pem", d + "/real/k.pem"},
      {"real/../k.pem", d + "/k.pem"},
      {"../" + base + "/k.pem", d + "/k.pem"},
      {"link/k.pem", d + "/real/k.pem"},
      {"link/../k.pem", d + "/k.pem"},            // ".." of a link's target, as the system does
      {"new/deeper/../k.pem", d + "/new/k.pem"},  // folders not there yet
      {"new/./x//k.pem", d + "/new/x/k.pem"},
      {"new/", d + "/new/"},
      {"link/new/", d + "/real/new/"},
      {"dangling/k.pem", d + "/dangling/k.pem"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CanonicalOutputPath(QString::fromStdString(c.path)).toStdString(), c.expected) << c.path;
}

}  // namespace
