// The generator, the argument readers and the tree builder, tested in process.
#include <gtest/gtest.h>

#include <vector>

#include "run.h"
#include "tr_info.h"

namespace treegen {
namespace {

TEST(Generator, FollowsTheLinearCongruence) {
  // state = state * 22695477 + 1 (mod 2^32), bits 16..30 returned; worked out
  // by hand from seed 1: 22695478 >> 16 = 346, and so on.
  srand(1);
  // The six calls continue one state, so a wrong draw also spoils those after it.
  for (int expected : {346, 130, 10982, 1090, 11656, 7117}) EXPECT_EQ(rand(), expected);
  // Seeding again replaces the state whatever was drawn before: 1000 * 22695477 + 1 leaves
  // 1220640521 modulo 2^32, and its upper half is 18625.
  srand(1000);
  for (int expected : {18625, 14062, 5795, 15161}) EXPECT_EQ(rand(), expected);
}

TEST(Generator, RandomOfZeroAndOneIsZeroButStillDraws) {
  srand(1);
  EXPECT_EQ(random(0), 0);
  EXPECT_EQ(random(1), 0);
  // 10982 is the third draw from seed 1, which shows that the two calls above used up 346 and 130
  // although their results were fixed.
  EXPECT_EQ(rand(), 10982);
  srand(1);
  // Multiplying before dividing keeps the result below the argument: 346 * 32767 / 32768 truncates
  // to 345.
  EXPECT_EQ(random(32767), 346 * 32767 / 32768);
}

// The large values catch a reader that wraps before its range check: 4294967297 would become 1 in
// 32 bits, and 70000 would become 4464 in 16.
TEST(Arguments, SizesAreReadAsAtoiAndRangeChecked) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"1", 1},      {"32767", 32767},   {"+7", 7},         {" 12", 12},  {"\t\n\v\f\r4", 4},
      {"12abc", 12}, {"3.5", 3},         {"007", 7},        {"0", 0},     {"", 0},
      {" ", 0},      {"abc", 0},         {"0x10", 0},       {"-3", 0},    {"-0", 0},
      {"+-3", 0},    {"- 3", 0},         {"32768", 0},      {"40000", 0}, {"65536", 0},
      {"70000", 0},  {"99999999999", 0}, {"4294967297", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSize(c.text), c.value) << '"' << c.text << '"';
}

// Zero is a valid seed, so failure needs its own flag. " 12" and "12x", which ParseSize accepts,
// are refused here.
TEST(Arguments, SeedIsPlainDecimalUpTo65535) {
  const struct {
    const char* text;
    bool valid;
    std::uint16_t seed;
  } cases[] = {
      {"0", true, 0},    {"1000", true, 1000}, {"65535", true, 65535}, {"00012", true, 12},
      {"", false, 0},    {"abc", false, 0},    {"-1", false, 0},       {"65536", false, 0},
      {"12x", false, 0}, {" 12", false, 0},    {"+12", false, 0},      {"99999999999", false, 0},
  };
  for (const auto& c : cases) {
    // No valid case expects 7, so a success that never stores its seed is noticed.
    std::uint16_t seed = 7;
    EXPECT_EQ(ParseSeed(c.text, &seed), c.valid) << '"' << c.text << '"';
    if (c.valid) {
      EXPECT_EQ(seed, c.seed) << '"' << c.text << '"';
    }
  }
}

// The lists of the current tree, node by node.
std::vector<std::vector<int>> Lists() {
  std::vector<std::vector<int>> lists(size);
  // Slots count from 0 but the entries are node numbers from 1, so lists[0] belongs to node 1.
  for (int i = 0; i < size; ++i) lists[i].assign(p[i], p[i] + descC[i]);
  return lists;
}

void StartTree(int seed, int min_size, int max_size, int step) {
  srand(static_cast<std::uint16_t>(seed));
  MinSize = size = static_cast<Node>(min_size);
  MaxSize = static_cast<Node>(max_size);
  Step = static_cast<Node>(step);
  ReleaseTree();
  // The root is already counted when CreateFirst starts.
  count = 1;
  CreateFirst();
}

using Lists_ = std::vector<std::vector<int>>;

TEST(Builder, SmallestTrees) {
  StartTree(5, 1, 1, 1);
  EXPECT_EQ(Lists(), (Lists_{{}}));
  EXPECT_EQ(p[0], nullptr);  // the root with no children holds no list at all
  StartTree(5, 2, 2, 1);
  EXPECT_EQ(Lists(), (Lists_{{2}, {1}}));
  for (int seed = 0; seed < 20; ++seed) {
    StartTree(seed, 3, 3, 1);
    const Lists_ lists = Lists();
    // Node 3 can hang from node 1 or node 2, and the seed decides which.
    EXPECT_TRUE(lists == (Lists_{{2, 3}, {1}, {1}}) || lists == (Lists_{{2}, {1, 3}, {2}}));
  }
}

TEST(Builder, WorkedSeries) {
  StartTree(1000, 5, 9, 2);
  EXPECT_EQ(Lists(), (Lists_{{2, 3}, {1, 4}, {1}, {2, 5}, {4}}));
  CreateNext();
  // CreateNext leaves size alone, so the caller adds Step before Lists can show the new nodes.
  size = 7;
  EXPECT_EQ(Lists(), (Lists_{{2, 3}, {1, 4}, {1}, {2, 5, 6}, {4, 7}, {4}, {5}}));
  CreateNext();
  size = 9;
  EXPECT_EQ(Lists(), (Lists_{{2, 3, 8}, {1, 4}, {1}, {2, 5, 6}, {4, 7}, {4, 9}, {5}, {1}, {6}}));
  EXPECT_EQ(count, 9);
}

TEST(Builder, StepOneAttachesOneLeafToAnEarlierNode) {
  StartTree(77, 10, 60, 1);
  for (; size < MaxSize; ++size) {
    // The copy is taken first because CreateNext lengthens the parent's list.
    const Lists_ before = Lists();
    CreateNext();
    const int leaf = size + 1;
    ASSERT_EQ(count, leaf);
    ASSERT_EQ(descC[leaf - 1], 1);
    const int parent = p[leaf - 1][0];
    ASSERT_LT(parent, leaf);
    ASSERT_EQ(descC[parent - 1], static_cast<int>(before[parent - 1].size()) + 1);
    ASSERT_EQ(p[parent - 1][descC[parent - 1] - 1], leaf);
  }
}

TEST(Builder, LargestTreeHasExactlyItsNodes) {
  StartTree(12345, 32767, 32767, 1);
  EXPECT_EQ(count, 32767);
  long entries = 0;
  for (int i = 0; i < size; ++i) entries += descC[i];
  // Each of the 32766 edges is entered at both ends, giving 65532 entries.
  EXPECT_EQ(entries, 2L * (32767 - 1));
}

}  // namespace
}  // namespace treegen
