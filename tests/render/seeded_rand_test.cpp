// The per-thread 15-bit generator behind the focus lines.
// The library does not export it, so its source is compiled in here.
#include "render/os/seeded_rand.cpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ostrel::render {
namespace {

// The classic srand(1)/rand() sequence of this generator.
const std::vector<int> kSeedOne = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};

std::vector<int> draw(size_t n) {
  std::vector<int> v;
  for (size_t i = 0; i < n; ++i) v.push_back(nextRand());
  return v;
}

TEST(SeededRand, SeedOneGivesTheClassicSequence) {
  seedRand(1);
  EXPECT_EQ(draw(kSeedOne.size()), kSeedOne);
  seedRand(1);
  EXPECT_EQ(draw(kSeedOne.size()), kSeedOne);
}

TEST(SeededRand, ValuesStayIn15BitsForAnySeed) {
  for (uint32_t seed : {0u, 2u, 12345u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    seedRand(seed);
    for (int v : draw(1000)) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 32767);
    }
  }
  seedRand(2);
  std::vector<int> two = draw(10);
  EXPECT_NE(two, kSeedOne);
}

TEST(SeededRand, StateBelongsToTheCallingThread) {
  seedRand(1);
  std::vector<int> fresh;
  // A new thread starts as if seeded with 1; its seeding leaves ours alone.
  std::thread([&] {
    fresh = draw(kSeedOne.size());
    seedRand(999);
    nextRand();
  }).join();
  EXPECT_EQ(fresh, kSeedOne);
  EXPECT_EQ(draw(kSeedOne.size()), kSeedOne);
}

}  // namespace
}  // namespace ostrel::render
