// The random choice of treekit's own series and shuffles. It is defined here,
// generator and range reduction both, and never by the standard library's
// distributions, whose results differ between standard libraries: one seed
// gives the same numbers on every platform.
#ifndef TREEKIT_RANDOM_H_
#define TREEKIT_RANDOM_H_

#include <cstdint>

namespace treekit {

/// A PCG32 generator (XSH RR output of a 64-bit linear congruence), on one fixed stream.
struct Random {
  std::uint64_t state = 0;
};

/// A generator started from seed; every seed from 0 to 4294967295 gives its own sequence.
Random SeededRandom(std::uint32_t seed);

/// The next 32 random bits.
std::uint32_t NextBits(Random* random);

/// A number uniform in 0..n-1 for n >= 1, by Lemire's multiply and reject (unbiased).
std::uint32_t Below(Random* random, std::uint32_t n);

/// A number uniform in 0..n-1, or any 64 bits for n = 0 (2^64): Below for n < 2^32,
/// else two outputs as one 64-bit number, rejected above the last whole multiple of n.
std::uint64_t Below64(Random* random, std::uint64_t n);

}  // namespace treekit

#endif  // TREEKIT_RANDOM_H_
