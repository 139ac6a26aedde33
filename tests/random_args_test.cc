// The binary over argument vectors built at random from awkward pieces, with
// a fixed seed so that a failure can be run again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "launch.h"
#include "series_check.h"

namespace treegen {
namespace {

// Numbers in and out of range, and words that atoi reads in part or not at all.
const char* const kAwkward[] = {"0",     "-3",          " 12", "+7", "12abc", "65536",
                                "32768", "99999999999", "",    " ",  "\t4",   "abc",
                                "0x10",  "3.5",         "-0",  "+",  "0012"};
// Plain sizes, so that many runs get past the argument checks.
const char* const kPlain[] = {"1", "2", "5", "9", "40", "300"};
// TREEGEN_SEED values for half the runs; the others have none.
const char* const kSeeds[] = {"0", "77", "65535", "65536", "-1", " 5", "", "9x"};
const char kOlderFile[] = "an older series\r\n";

// The size a word stands for, read with strtol as atoi does; 0 when out of range.
long SizeOf(const std::string& word) {
  const long value = std::strtol(word.c_str(), nullptr, 10);
  return value >= 1 && value <= 32767 ? value : 0;
}

bool SeedIsValid(const char* seed) {
  if (seed == nullptr) return true;
  const std::string text = seed;
  if (text.empty() || text.size() > 5) return false;
  if (text.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stol(text) <= 65535;
}

// What a run of words must print and end with; accepted runs print nothing.
struct Expected {
  std::string out;
  int status = 1;
  bool accepted = false;
};

Expected Expect(const std::vector<std::string>& words, const char* seed) {
  if (words.size() != 4) return {"Few Arguments!!", 0, false};
  const long min = SizeOf(words[1]);
  const long max = SizeOf(words[2]);
  const long step = SizeOf(words[3]);
  if (!SeedIsValid(seed) || min == 0 || max == 0 || step == 0 || min > max) {
    return {"Wrong Arguments!!", 0, false};
  }
  if (words[0].empty()) return {"Wrong Path!!", 1, false};
  return {"", 1, true};
}

std::string Describe(const std::vector<std::string>& words, const char* seed) {
  std::string text = seed == nullptr ? "no seed:" : "seed \"" + std::string(seed) + "\":";
  for (const std::string& word : words) text += " \"" + word + "\"";
  return text;
}

// Under wine a run now and then ends at once with status 1, having printed
// and done nothing, as if wine had not started it: of the 500 runs below, two
// at most under load. Such a run, where a message was due, is tried once
// more; a fault of treegen's own would show again.
Outcome RunTreegenUnderWineAgain(const TempDir& dir, const std::vector<std::string>& words,
                                 const char* seed, const Expected& expected) {
  Outcome outcome = RunTreegen(dir, words, seed);
  const bool not_started = outcome.status == 1 && outcome.out.empty() && !expected.out.empty();
  if (std::string(PlatformUnderTest()) == "windows" && not_started) {
    return RunTreegen(dir, words, seed);
  }
  return outcome;
}

TEST(RandomArguments, OnlyKnownEndingsAndWholeFiles) {
  std::mt19937 engine(20240611U);
  const auto pick = [&engine](std::size_t n) { return static_cast<std::size_t>(engine() % n); };
  for (int run = 0; run < 500; ++run) {
    TempDir dir;
    const std::string path = dir.path() + "/out.txt";
    // Mostly four words, so that many runs get as far as the sizes.
    const std::size_t n = pick(4) != 0 ? 4 : pick(7);
    std::vector<std::string> words;
    for (std::size_t i = 0; i < n; ++i) {
      words.push_back(pick(2) != 0 ? kAwkward[pick(std::size(kAwkward))]
                                   : kPlain[pick(std::size(kPlain))]);
    }
    if (n > 0 && pick(4) != 0) words[0] = path;
    const char* seed = pick(2) != 0 ? nullptr : kSeeds[pick(std::size(kSeeds))];
    const bool existing = pick(2) == 0;
    if (existing) std::ofstream(path, std::ios::binary) << kOlderFile;
    SCOPED_TRACE("run " + std::to_string(run) + ", " + Describe(words, seed));

    const Expected expected = Expect(words, seed);
    const Outcome outcome = RunTreegenUnderWineAgain(dir, words, seed, expected);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.out, expected.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, expected.status);
    const bool wrote_out = expected.accepted && words[0] == path;
    if (!wrote_out) {
      EXPECT_EQ(ReadFile(path), existing ? kOlderFile : "<absent>");
    }
    if (expected.accepted) {
      const std::string written = words[0] == path ? path : dir.path() + "/" + words[0];
      EXPECT_EQ(CheckSeries(ReadFile(written), static_cast<int>(SizeOf(words[1])),
                            static_cast<int>(SizeOf(words[2])), static_cast<int>(SizeOf(words[3]))),
                "");
    } else if (n > 0 && words[0] != path && !words[0].empty()) {
      EXPECT_EQ(ReadFile(dir.path() + "/" + words[0]), "<absent>");
    }
  }
}

}  // namespace
}  // namespace treegen
