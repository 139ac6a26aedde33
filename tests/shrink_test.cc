// The shrinker of treekit stress, in process: predicates on trees stand in for the
// programs, so every candidate it hands out can be looked at.
#include "shrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "random.h"

namespace treekit {
namespace {

using Predicate = std::function<bool(const Parents&)>;

int Size(const Parents& tree) { return static_cast<int>(tree.size()) - 1; }

Parents Path(int n) {
  Parents tree(n + 1, 0);
  for (int v = 2; v <= n; ++v) tree[v] = v - 1;
  return tree;
}

// Each node's parent uniform among the nodes before it.
Parents RandomRecursive(int n, std::uint32_t seed) {
  Random random = SeededRandom(seed);
  Parents tree(n + 1, 0);
  for (int v = 2; v <= n; ++v) tree[v] = 1 + static_cast<int>(Below(&random, v - 1));
  return tree;
}

// Each node's parent uniform among the two nodes before it: about two thirds as deep as long.
Parents Deep(int n, std::uint32_t seed) {
  Random random = SeededRandom(seed);
  Parents tree(n + 1, 0);
  for (int v = 2; v <= n; ++v) tree[v] = v - 1 - static_cast<int>(Below(&random, v > 2 ? 2 : 1));
  return tree;
}

// A path of n nodes with one more node on the one before its end.
Parents PathWithAFork(int n) {
  Parents tree = Path(n);
  tree.push_back(n - 1);
  return tree;
}

std::vector<int> Degrees(const Parents& tree) {
  std::vector<int> degrees(tree.size(), 0);
  for (int v = 2; v <= Size(tree); ++v) {
    ++degrees[v];
    ++degrees[tree[v]];
  }
  return degrees;
}

int MaxDegree(const Parents& tree) {
  const std::vector<int> degrees = Degrees(tree);
  return *std::max_element(degrees.begin(), degrees.end());
}

int Height(const Parents& tree) {
  std::vector<int> depth(tree.size(), 0);
  for (int v = 2; v <= Size(tree); ++v) depth[v] = depth[tree[v]] + 1;
  return *std::max_element(depth.begin(), depth.end());
}

// The tree without leaf (none for 0), renumbered in preorder from node 1, or from its one
// neighbour when leaf is node 1, children in increasing number: written apart from the
// shrinker's own numbering, from an adjacency list.
Parents Renumbered(const Parents& tree, int leaf) {
  const int n = Size(tree);
  std::vector<std::vector<int>> neighbours(tree.size());
  for (int v = 2; v <= n; ++v) {
    neighbours[v].push_back(tree[v]);
    neighbours[tree[v]].push_back(v);
  }
  for (auto& list : neighbours) std::sort(list.begin(), list.end());
  const int root = leaf == 1 ? neighbours[1][0] : 1;
  std::vector<int> number(tree.size(), 0);
  Parents smaller(1, 0);
  std::vector<std::pair<int, int>> stack = {{root, 0}};
  while (!stack.empty()) {
    const auto [v, from] = stack.back();
    stack.pop_back();
    number[v] = Size(smaller) + 1;
    smaller.push_back(from == 0 ? 0 : number[from]);
    for (auto it = neighbours[v].rbegin(); it != neighbours[v].rend(); ++it) {
      if (*it != from && *it != leaf) stack.emplace_back(*it, v);
    }
  }
  return smaller;
}

bool IsValid(const Parents& tree) {
  if (tree.size() < 2 || tree[0] != 0 || tree[1] != 0) return false;
  for (int v = 2; v <= Size(tree); ++v) {
    if (tree[v] < 1 || tree[v] >= v) return false;
  }
  return true;
}

// Preorder: each node's parent is the node before it or one of that node's ancestors.
bool IsPreorder(const Parents& tree) {
  for (int v = 2; v <= Size(tree); ++v) {
    int u = v - 1;
    while (u != 0 && u != tree[v]) u = tree[u];
    if (u == 0) return false;
  }
  return true;
}

// A judge that applies a predicate and keeps every candidate it was given.
struct Recorder {
  Predicate fails;
  std::vector<Parents> candidates;
  Outcome operator()(const Parents& tree) {
    candidates.push_back(tree);
    return fails(tree) ? Outcome::kFails : Outcome::kPasses;
  }
};

ShrinkResult ShrinkWith(Recorder* recorder, const Parents& failing, ShrinkLimits limits = {}) {
  return Shrink(
      failing, [recorder](const Parents& tree) { return (*recorder)(tree); }, limits);
}

// Every candidate a tree in preorder, smaller than the input, and none judged twice.
void ExpectCandidatesSound(const Recorder& recorder, const Parents& failing,
                           const ShrinkResult& result) {
  EXPECT_EQ(static_cast<int>(recorder.candidates.size()), result.runs);
  std::set<Parents> seen;
  for (const Parents& candidate : recorder.candidates) {
    ASSERT_TRUE(IsValid(candidate));
    EXPECT_TRUE(IsPreorder(candidate));
    EXPECT_LT(Size(candidate), Size(failing));
    EXPECT_TRUE(seen.insert(candidate).second) << "judged twice: a tree of " << Size(candidate);
  }
}

void ExpectOneMinimal(const Predicate& fails, const Parents& tree) {
  for (int leaf = 1; leaf <= Size(tree); ++leaf) {
    if (Degrees(tree)[leaf] == 1) {
      EXPECT_FALSE(fails(Renumbered(tree, leaf))) << "leaf " << leaf << " can go";
    }
  }
}

struct Case {
  const char* name;
  Parents failing;
  Predicate fails;
  int size;  // of the result
  Predicate shape;
  int most_runs;
};

std::vector<Case> Cases() {
  const auto size_at_least = [](int m) { return [m](const Parents& t) { return Size(t) >= m; }; };
  const auto any = [](const Parents&) { return true; };
  const auto is_path = [](const Parents& t) { return MaxDegree(t) <= 2; };
  const auto degree3 = [](const Parents& t) { return MaxDegree(t) >= 3; };
  const auto star = [](const Parents& t) { return MaxDegree(t) == 3; };
  const auto deep5 = [](const Parents& t) { return Height(t) >= 5; };
  const auto root_degree3 = [](const Parents& t) { return Degrees(t)[1] >= 3; };
  const auto root_star = [](const Parents& t) { return Degrees(t)[1] == 3; };
  // Two nodes of degree 3 at least, adjacent or not: two stars joined, six nodes.
  const auto two_branches = [](const Parents& t) {
    const std::vector<int> d = Degrees(t);
    return std::count_if(d.begin(), d.end(), [](int x) { return x >= 3; }) >= 2;
  };
  // Not monotone either: a tree of height 3 fails, a higher one passes. Here the
  // rounds of leaves end with the last node in preorder a leaf that can go.
  const auto height3 = [](const Parents& t) { return Height(t) == 3; };
  // Not monotone: an even size from 6 up fails, an odd one passes.
  const auto even = [](const Parents& t) { return Size(t) >= 6 && Size(t) % 2 == 0; };
  return {
      {"threshold on a path", Path(3000), size_at_least(1000), 1000, is_path, 39},
      {"threshold on a random recursive tree", RandomRecursive(3000, 1), size_at_least(1000), 1000,
       any, 2000},
      {"threshold on a deep tree", Deep(3000, 2), size_at_least(1000), 1000, any, 2000},
      {"threshold on a long path", Path(32767), size_at_least(20000), 20000, is_path, 39},
      {"degree 3 in a random tree", RandomRecursive(2000, 3), degree3, 4, star, 100},
      {"degree 3 at the end of a path", PathWithAFork(2000), degree3, 4, star, 100},
      {"degree 3 in a deep tree", Deep(2000, 4), degree3, 4, star, 100},
      {"depth 5 in a random tree", RandomRecursive(3000, 5), deep5, 6, is_path, 200},
      {"depth 5 in a deep tree", Deep(3000, 6), deep5, 6, is_path, 200},
      {"node 1 of degree 3", RandomRecursive(2000, 7), root_degree3, 4, root_star, 100},
      {"two branching nodes", RandomRecursive(2000, 8), two_branches, 6, any, 300},
      {"an even size", RandomRecursive(500, 9), even, 0, any, 2000},
      {"height 3, last a leaf that can go", {0, 0, 1, 1, 2, 4, 4}, height3, 4, is_path, 100},
      {"one node", Path(1), any, 1, any, 0},
      {"two nodes", Path(2), any, 1, any, 1},
  };
}

TEST(Shrink, ReachesAOneMinimalTreeOfTheExpectedSize) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Recorder recorder{c.fails, {}};
    const ShrinkResult result = ShrinkWith(&recorder, c.failing);
    ASSERT_TRUE(IsValid(result.tree));
    EXPECT_TRUE(c.fails(result.tree));
    if (c.size > 0) {
      EXPECT_EQ(Size(result.tree), c.size);
    }
    EXPECT_TRUE(c.shape(result.tree));
    EXPECT_TRUE(result.minimal);
    EXPECT_FALSE(result.cut_short);
    EXPECT_FALSE(result.trouble);
    EXPECT_LE(result.runs, c.most_runs);
    ExpectOneMinimal(c.fails, result.tree);
    ExpectCandidatesSound(recorder, c.failing, result);
  }
}

TEST(Shrink, ReportsThePrefixesItSearched) {
  Recorder recorder{[](const Parents& t) { return Size(t) >= 1000; }, {}};
  const ShrinkResult result = ShrinkWith(&recorder, Path(3000));
  EXPECT_EQ(result.prefix_sizes,
            (std::vector<int>{1500, 750, 1125, 937, 1031, 984, 1007, 995, 1001, 998, 999, 1000}));
  EXPECT_EQ(result.smallest_failing_prefix, 1000);
  EXPECT_EQ(result.largest_passing_prefix, 999);
}

TEST(Shrink, TheSearchBracketsOneEdgeOfAFailureNotMonotoneInTheSize) {
  // Prefixes of 64, 65 and from 150 up fail: the search brackets one edge of them and says
  // which, and both sides of it were judged.
  const auto fails = [](const Parents& t) {
    return Size(t) == 64 || Size(t) == 65 || Size(t) >= 150;
  };
  Recorder recorder{fails, {}};
  const ShrinkResult result = ShrinkWith(&recorder, RandomRecursive(3000, 10), {2000, true});
  EXPECT_EQ(result.smallest_failing_prefix, 150);
  EXPECT_EQ(result.largest_passing_prefix, 149);
  EXPECT_EQ(Size(result.tree), 150);
  EXPECT_NE(std::find(result.prefix_sizes.begin(), result.prefix_sizes.end(), 149),
            result.prefix_sizes.end());
}

TEST(Shrink, SizesOnlyJudgesPrefixesOnly) {
  const Parents failing = RandomRecursive(12000, 11);
  Recorder recorder{[](const Parents& t) { return Size(t) >= 7000; }, {}};
  const ShrinkResult result = ShrinkWith(&recorder, failing, {2000, true});
  ASSERT_EQ(recorder.candidates.size(), result.prefix_sizes.size());
  for (std::size_t i = 0; i < recorder.candidates.size(); ++i) {
    const Parents& candidate = recorder.candidates[i];
    ASSERT_EQ(Size(candidate), result.prefix_sizes[i]);
    const Parents prefix(failing.begin(), failing.begin() + Size(candidate) + 1);
    EXPECT_EQ(candidate, Renumbered(prefix, 0));
  }
  EXPECT_EQ(Size(result.tree), 7000);
  EXPECT_LE(result.runs, 14);
  EXPECT_FALSE(result.minimal);
  ExpectCandidatesSound(recorder, failing, result);
}

TEST(Shrink, SizesOnlyOnAPathIsProvenByTheSearch) {
  // The only tree one leaf smaller than a path is the next shorter path: a prefix it judged.
  Recorder recorder{[](const Parents& t) { return Size(t) >= 700; }, {}};
  const ShrinkResult result = ShrinkWith(&recorder, Path(12000), {2000, true});
  EXPECT_EQ(result.tree, Path(700));
  EXPECT_TRUE(result.minimal);
}

TEST(Shrink, LeavesTheInputWhenNothingSmallerFails) {
  const Parents failing = RandomRecursive(300, 12);
  Recorder recorder{[](const Parents& t) { return Size(t) >= 300; }, {}};
  const ShrinkResult result = ShrinkWith(&recorder, failing);
  EXPECT_EQ(result.tree, failing);
  EXPECT_TRUE(result.minimal);
  EXPECT_EQ(result.smallest_failing_prefix, 300);
  EXPECT_EQ(result.largest_passing_prefix, 299);
}

TEST(Shrink, MaxRunsCutsShortWithTheBestSoFar) {
  for (const int max_runs : {0, 5, 30}) {
    SCOPED_TRACE(max_runs);
    const auto fails = [](const Parents& t) { return MaxDegree(t) >= 3 && Size(t) >= 40; };
    Recorder recorder{fails, {}};
    const Parents failing = RandomRecursive(3000, 13);
    const ShrinkResult result = ShrinkWith(&recorder, failing, {max_runs, false});
    EXPECT_TRUE(result.cut_short);
    EXPECT_FALSE(result.minimal);
    EXPECT_EQ(result.runs, max_runs);
    ExpectCandidatesSound(recorder, failing, result);
    Parents smallest = failing;
    for (const Parents& candidate : recorder.candidates) {
      if (fails(candidate) && Size(candidate) < Size(smallest)) smallest = candidate;
    }
    EXPECT_EQ(result.tree, smallest);
  }
}

TEST(Shrink, ASearchCutShortReportsItsBracketSoFar) {
  Recorder recorder{[](const Parents& t) { return Size(t) >= 1000; }, {}};
  const ShrinkResult result = ShrinkWith(&recorder, Path(3000), {5, false});
  EXPECT_EQ(result.prefix_sizes, (std::vector<int>{1500, 750, 1125, 937, 1031}));
  EXPECT_EQ(result.smallest_failing_prefix, 1031);
  EXPECT_EQ(result.largest_passing_prefix, 937);
  EXPECT_EQ(result.tree, Path(1031));
  EXPECT_TRUE(result.cut_short);
  EXPECT_FALSE(result.minimal);
}

TEST(Shrink, TroubleStopsAtOnce) {
  for (const int troubled : {1, 4, 12}) {
    SCOPED_TRACE(troubled);
    int calls = 0;
    Parents last_failing;
    const auto judge = [&](const Parents& tree) {
      if (++calls == troubled) return Outcome::kTrouble;
      if (MaxDegree(tree) < 3) return Outcome::kPasses;
      last_failing = tree;
      return Outcome::kFails;
    };
    const Parents failing = RandomRecursive(2000, 14);
    const ShrinkResult result = Shrink(failing, judge, {});
    EXPECT_EQ(calls, troubled);
    EXPECT_EQ(result.runs, troubled);
    EXPECT_TRUE(result.trouble);
    EXPECT_FALSE(result.minimal);
    EXPECT_FALSE(result.cut_short);
    EXPECT_EQ(result.tree, last_failing.empty() ? failing : last_failing);
  }
}

TEST(Shrink, RemovingNodeOneRootsTheTreeAtItsNeighbour) {
  // 1-2, 2-3, 2-4, 4-5: node 1 is a leaf; without it the tree is rooted at node 2, whose
  // neighbours come in increasing number.
  Recorder recorder{[](const Parents& t) { return Size(t) >= 5; }, {}};
  const ShrinkResult result = ShrinkWith(&recorder, {0, 0, 1, 2, 2, 4});
  EXPECT_TRUE(result.minimal);
  std::set<Parents> judged(recorder.candidates.begin(), recorder.candidates.end());
  EXPECT_EQ(judged.count({0, 0, 1, 1, 3}), 1U);
}

}  // namespace
}  // namespace treekit
