/*
 * Runs ModifyPath over a table of paths, down to the edge cases of a root file, a bare name and an
 * empty string.
 */
#include "paths.h"

#include <gtest/gtest.h>

TEST(ModifyPath, KeepsTheFolderPartUpToTheLastSlash) {
  const struct {
    const char *path;
    const char *folder;
  } cases[] = {
      {"out/keys/publicKey.pem", "out/keys/"}, {"out/", "out/"}, {"/publicKey.pem", "/"},
      {"publicKey.pem", ""},                   {"", ""},         {"a/hash/x", "a/hash/"},
  };
  for (const auto &c : cases) EXPECT_EQ(ModifyPath(c.path), QString(c.folder)) << c.path;
}
