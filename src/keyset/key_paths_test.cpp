// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "key_paths.h"

#include <gtest/gtest.h>

using namespace qkg;

// Checks how a path is split into folder and name, and how ResolvePaths completes the three paths
// with and without a base folder. Inputs and results are plain text and no file is touched, so
// folders such as /data/out need not exist. The last test covers the two outcomes that give no
// usable set of paths.
TEST(ModifyPath, KeepsTheFolderPartUpToTheLastSlash) {
  const struct {
    const char *path;
    const char *folder;
  } cases[] = {
      {"out/keys/publicKey.pem", "out/keys/"},
      {"out/", "out/"},
      {"/publicKey.pem", "/"},
      {"publicKey.pem", ""},
      {"", ""},
      {"a/hash/x", "a/hash/"},
  };
  for (const auto &c : cases) EXPECT_EQ(ModifyPath(c.path), QString(c.folder)) << c.path;
}

// Options are written in the order of PathOptions: folder, public key, private key, hash. The
// first three rows use a base folder. The others leave it empty, and the last two show that a
// given path that does not lead keeps its final "/".
TEST(ResolvePaths, FolderAndDefaultNameRules) {
  const struct {
    PathOptions options;
    const char *publicKey, *privateKey, *hash;
  } cases[] = {
      {{"/data/out", "", "", ""},
       "/data/out/publicKey.pem",
       "/data/out/privateKey.pem",
       "/data/out/publicKeyhash.bin"},
      {{"/data/out/", "sub/pk.pem", "", "h.bin"},
       "/data/out/sub/pk.pem",
       "/data/out/privateKey.pem",
       "/data/out/h.bin"},
      {{"out", "", "", ""}, "out/publicKey.pem", "out/privateKey.pem", "out/publicKeyhash.bin"},
      {{"", "", "keys/", ""}, "keys/publicKey.pem", "keys/privateKey.pem", "keys/publicKeyhash.bin"},
      {{"", "pk.pem", "", ""}, "pk.pem", "privateKey.pem", "publicKeyhash.bin"},
      {{"", "a/pk.pem", "b/", ""}, "a/pk.pem", "b/", "a/publicKeyhash.bin"},
      {{"", "x/", "y/", "z/"}, "x/", "y/", "z/"},
  };
  for (const auto &c : cases) {
    const ResolvedPaths r = ResolvePaths(c.options);
    // The four options joined by "|" identify the failing row, because several rows differ only in
    // which option is empty.
    const QString label = c.options.absolutePath + "|" + c.options.publicKey + "|" + c.options.privateKey +
                          "|" + c.options.hash;
    EXPECT_TRUE(r.generateKeys) << label.toStdString();
    EXPECT_FALSE(r.absoluteFolderRefused) << label.toStdString();
    EXPECT_EQ(r.files.publicKey, QString(c.publicKey)) << label.toStdString();
    EXPECT_EQ(r.files.privateKey, QString(c.privateKey)) << label.toStdString();
    EXPECT_EQ(r.files.hash, QString(c.hash)) << label.toStdString();
  }
}

TEST(ResolvePaths, NoPathOptionMakesNoKeyAndAnAbsoluteFolderUnderAbsIsRefused) {
  // With all options empty, ResolveWithoutFolder counts none given and returns before generateKeys
  // is set.
  EXPECT_FALSE(ResolvePaths({}).generateKeys);
  // Both the private key and the hash have an absolute folder. The empty public key passes, then
  // the private key is met before the hash, so "/tmp/" is the folder reported.
  const ResolvedPaths r = ResolvePaths({"/data/out", "", "/tmp/k.pem", "/h/x.bin"});
  EXPECT_TRUE(r.absoluteFolderRefused);
  EXPECT_EQ(r.refusedKind, PathKind::kPrivateKey);
  EXPECT_EQ(r.refusedFolder, QString("/tmp/"));
}
