// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// The random generator behind -rand and randomByte: statistical checks loose
// enough never to fail for a sound generator, tight enough to catch a constant,
// repeating or biased one.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>

#include "crypto.h"
#include "test_support.h"

namespace {

constexpr size_t kDrawSize = size_t{1} << 20;

std::string DrawThroughFile(size_t size) {
  Crypto engine;
  test::TempDir dir;
  const std::string file = dir / "r.bin";
  test::StdoutCapture out;
  EXPECT_EQ(engine.generateRandom(static_cast<int>(size), test::Bytes(file)), 0);
  return test::ReadFile(file);
}

std::string DrawByteByByte(size_t size) {
  std::string s(size, '\0');
  for (char &c : s) c = static_cast<char>(randomByte());
  return s;
}

struct Source {
  const char *name;
  std::function<std::string(size_t)> draw;
};

const Source kSources[] = {
    {"generateRandom", DrawThroughFile},
    {"randomByte", DrawByteByByte},
};

TEST(RandomGenerator, LooksUniformAndDoesNotRepeat) {
  for (const Source &source : kSources) {
    SCOPED_TRACE(source.name);
    const std::string a = source.draw(kDrawSize);
    const std::string b = source.draw(kDrawSize);
    ASSERT_EQ(a.size(), kDrawSize);
    ASSERT_EQ(b.size(), kDrawSize);
    EXPECT_NE(a, b) << "two draws gave the same bytes";

    std::array<size_t, 256> counts{};
    for (unsigned char c : a) ++counts[c];
    for (int v = 0; v < 256; ++v) EXPECT_GT(counts[v], 0u) << "byte value " << v << " never drawn";

    // 255 degrees of freedom: mean 255, sd 22.6. Above 450 has a chance of
    // about 1e-12 for a sound generator; a bias of a few percent is far above.
    const double expected = static_cast<double>(kDrawSize) / 256;
    double chi2 = 0;
    for (size_t n : counts) chi2 += (n - expected) * (n - expected) / expected;
    EXPECT_LT(chi2, 450.0);

    // Any period shorter than half the draw repeats an aligned 16-byte block;
    // two equal blocks of a sound generator have a chance of about 2^-97.
    std::set<std::string> blocks;
    for (size_t i = 0; i < a.size(); i += 16) blocks.insert(a.substr(i, 16));
    EXPECT_EQ(blocks.size(), a.size() / 16) << "an aligned 16-byte block repeats";
  }
}

// The step refuses a negative size before calling the engine; the engine
// refuses it too, without touching the path.
TEST(RandomGenerator, NegativeSizeIsRefusedWithoutTouchingThePath) {
  Crypto engine;
  test::TempDir dir;
  const std::string file = dir / "r.bin";
  test::StdoutCapture out;
  EXPECT_EQ(engine.generateRandom(-1, test::Bytes(file)), -1);
  EXPECT_EQ(out.str(), test::Msg(MSG_ERROR, "Invalid random data size : -1"));
  EXPECT_FALSE(test::Exists(file));
}

}  // namespace
