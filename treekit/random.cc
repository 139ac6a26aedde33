#include "random.h"

namespace treekit {

namespace {

// PCG's default multiplier and an odd increment of its reference code: the stream.
constexpr std::uint64_t kMultiplier = 6364136223846793005U;
constexpr std::uint64_t kIncrement = 1442695040888963407U;

}  // namespace

Random SeededRandom(std::uint32_t seed) {
  // As pcg32_srandom: step once from zero, add the seed, step again.
  Random random;
  NextBits(&random);
  random.state += seed;
  NextBits(&random);
  return random;
}

std::uint32_t NextBits(Random* random) {
  const std::uint64_t old = random->state;
  random->state = old * kMultiplier + kIncrement;
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18U) ^ old) >> 27U);
  const auto rotation = static_cast<std::uint32_t>(old >> 59U);
  return (xorshifted >> rotation) | (xorshifted << ((32U - rotation) & 31U));
}

std::uint32_t Below(Random* random, std::uint32_t n) {
  std::uint64_t product = std::uint64_t{NextBits(random)} * n;
  auto low = static_cast<std::uint32_t>(product);
  if (low < n) {
    // 2^32 mod n: the low words under it belong to an incomplete last round.
    const std::uint32_t threshold = (0U - n) % n;
    while (low < threshold) {
      product = std::uint64_t{NextBits(random)} * n;
      low = static_cast<std::uint32_t>(product);
    }
  }
  return static_cast<std::uint32_t>(product >> 32U);
}

std::uint64_t Below64(Random* random, std::uint64_t n) {
  if (n != 0 && n <= UINT32_MAX) return Below(random, static_cast<std::uint32_t>(n));
  const auto next = [random] {
    const std::uint64_t high = NextBits(random);
    return (high << 32U) | NextBits(random);
  };
  if (n == 0) return next();
  // 2^64 mod n: the numbers under it belong to an incomplete last round.
  const std::uint64_t threshold = (0U - n) % n;
  std::uint64_t bits = next();
  while (bits < threshold) bits = next();
  return bits % n;
}

}  // namespace treekit
