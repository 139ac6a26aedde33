// treekit's generator and range reduction, whose numbers fix every series of
// treekit gen and every shuffle of treekit stress on every platform.
#include "random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace treekit {
namespace {

std::vector<std::uint32_t> Bits(std::uint32_t seed, int count) {
  Random random = SeededRandom(seed);
  std::vector<std::uint32_t> bits;
  bits.reserve(count);
  for (int i = 0; i < count; ++i) bits.push_back(NextBits(&random));
  return bits;
}

TEST(Random, IsPcg32OnItsFixedStream) {
  // Worked out with Python's integers from the PCG32 definition, which gives
  // 0xa15c02b7 0x7b47f409 0xba1d3330 for seed 42 on the reference's stream 54.
  EXPECT_EQ(Bits(0, 4),
            (std::vector<std::uint32_t>{3894649422U, 2055130073U, 2315086854U, 2925816488U}));
  EXPECT_EQ(Bits(1, 4),
            (std::vector<std::uint32_t>{1412771199U, 1791099446U, 124312908U, 1968572995U}));
  EXPECT_EQ(Bits(4294967295U, 4),
            (std::vector<std::uint32_t>{1690806306U, 1175666736U, 601713809U, 1455133790U}));
}

TEST(Random, BelowReducesByMultiplyAndReject) {
  Random small = SeededRandom(7);
  std::vector<std::uint32_t> digits;
  digits.reserve(10);
  for (int i = 0; i < 10; ++i) digits.push_back(Below(&small, 10));
  EXPECT_EQ(digits, (std::vector<std::uint32_t>{2, 9, 4, 8, 1, 5, 2, 4, 9, 9}));
  // A bound over 2^31 rejects about a third of the words: the reduction must too.
  Random large = SeededRandom(7);
  std::vector<std::uint32_t> values;
  values.reserve(5);
  for (int i = 0; i < 5; ++i) values.push_back(Below(&large, 3000000000U));
  EXPECT_EQ(values, (std::vector<std::uint32_t>{889505059U, 2662090150U, 1643835086U, 848855140U,
                                                2919876272U}));
}

TEST(Random, BelowOneIsZeroAndStaysInRange) {
  Random random = SeededRandom(3);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(Below(&random, 1), 0U);
    EXPECT_LT(Below(&random, 5), 5U);
  }
}

}  // namespace
}  // namespace treekit
