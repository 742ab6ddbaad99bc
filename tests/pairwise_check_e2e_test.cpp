// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// A run whose private key is not the pair of its public key places nothing:
// one key is spoiled as the library renders it (the tests' key-fault shim).
#include <dirent.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include "test_support.h"

using test::Banner;
using test::kKnownCurves;
using test::Msg;
using test::RunKeygen;

namespace {

const std::vector<std::string> kPasswords = {"pass-zero", "pass-one",  "pass-two", "pass-three",
                                             "pass-four", "pass-five", "pass-six", "pass-seven"};

// The options of a run whose call-th private key is spoiled as it is rendered.
test::RunOptions SpoiledKey(const std::string &fault, int call) {
  const std::string shim = QKG_KEY_FAULT_SHIM;
  const size_t slash = shim.rfind('/');
  const char *libraryPath = getenv("LD_LIBRARY_PATH");
  const char *asan = getenv("ASAN_OPTIONS");
  // LD_PRELOAD splits its value at blanks: the shim is found by name.
  test::RunOptions options;
  options.env = {{"LD_PRELOAD", shim.substr(slash + 1)},
                 {"LD_LIBRARY_PATH",
                  shim.substr(0, slash) + (libraryPath != nullptr ? std::string(":") + libraryPath : "")},
                 {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"},
                 {"QKG_KEY_FAULT", fault},
                 {"QKG_KEY_FAULT_CALL", std::to_string(call)}};
  return options;
}

// Every entry of a folder, hidden ones included, with its mode and the hash
// of its bytes.
std::map<std::string, std::string> Entries(const std::string &dir) {
  std::map<std::string, std::string> entries;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return entries;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    entries[name] = std::to_string(test::Mode(dir + "/" + name)) + " " +
                    test::Hex(test::Sha256(test::ReadFile(dir + "/" + name)));
  }
  closedir(d);
  return entries;
}

const char *const kFaults[] = {"other-key", "other-password", "changed-byte"};

TEST(PairwiseCheck, ASpoiledKeyInANumberedRunPlacesNothing) {
  test::TempDir dir;
  std::vector<std::string> args = {"-abs", dir.path(), "-n", "8", "-pwd"};
  args.insert(args.end(), kPasswords.begin(), kPasswords.end());
  ASSERT_EQ(RunKeygen(args).exitCode, 0);
  const std::map<std::string, std::string> before = Entries(dir.path());
  ASSERT_EQ(before.size(), 25u);

  const std::vector<test::PacketFiles> packets = test::NumberedFiles(dir.path() + "/", 8);
  std::string made = Banner() + Msg(MSG_INFO, kKnownCurves[0].selectedLine);
  for (size_t i = 0; i < packets.size(); ++i)
    made += test::PacketLines(kKnownCurves[0], false) +
            Msg(MSG_SUCCESS, "Keys packet " + std::to_string(i) + " generated successfully.\n") +
            test::FileLines(packets[i]) + Msg(MSG_INFO, std::string(60, '-') + "\n");
  for (const char *fault : kFaults) {
    SCOPED_TRACE(fault);
    const test::RunResult run = RunKeygen(args, SpoiledKey(fault, 4));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, made + Msg(MSG_ERROR,
                                  "Error: the key pair of packet 3 fails its check before it is "
                                  "placed; nothing was placed.\n"));
    EXPECT_EQ(Entries(dir.path()), before) << "the earlier set is not whole";
  }
}

TEST(PairwiseCheck, ASpoiledKeyInASingleRunPlacesNothing) {
  for (const char *fault : kFaults) {
    SCOPED_TRACE(fault);
    test::TempDir dir;
    const std::vector<std::string> args = {"-abs", dir.path(), "-pwd", "single-pass", "-ecc", "4"};
    const test::RunResult spoiled = RunKeygen(args, SpoiledKey(fault, 1));
    EXPECT_EQ(spoiled.exitCode, 1);
    EXPECT_EQ(spoiled.out, Banner() + Msg(MSG_INFO, kKnownCurves[3].selectedLine) +
                               test::PacketLines(kKnownCurves[3], false) +
                               Msg(MSG_ERROR,
                                   "Error: the key pair fails its check before it is placed; "
                                   "nothing was placed.\n"));
    EXPECT_TRUE(Entries(dir.path()).empty()) << "a file was placed";

    // The shim spoils only the call it is told: the next run is whole.
    const test::RunResult whole = RunKeygen(args, SpoiledKey(fault, 2));
    EXPECT_EQ(whole.exitCode, 0) << whole.out;
    test::CheckKeyPair(test::DefaultFiles(dir.path() + "/"), "single-pass", kKnownCurves[3].opensslName,
                       NID_aes_256_cbc);
  }
}

}  // namespace
