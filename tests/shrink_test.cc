// The shrinker of treekit stress on bare trees, in process: predicates on trees stand in
// for the programs, so every candidate it hands out can be looked at.
#include "shrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input_format.h"
#include "problem_input.h"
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

// The tree without leaf, the nodes after it numbered one lower: written apart from the
// shrinker's own moves. Without node 1 its one child, node 2, is the root.
Parents WithoutLeaf(const Parents& tree, int leaf) {
  Parents smaller(1, 0);
  for (int v = 1; v <= Size(tree); ++v) {
    if (v == leaf) continue;
    const int p = tree[v] == leaf ? 0 : tree[v];
    smaller.push_back(p > leaf ? p - 1 : p);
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

// A judge that applies a predicate and keeps every candidate it was given.
struct Recorder {
  Predicate fails;
  std::vector<Parents> candidates;
  Outcome operator()(const Parents& tree) {
    candidates.push_back(tree);
    return fails(tree) ? Outcome::kFails : Outcome::kPasses;
  }
};

void Untaken(int /*slot*/, const ProblemInput& /*input*/, const std::string& /*bytes*/,
             Outcome /*outcome*/) {}

// What a shrink of a tree file gives: its result and the smallest failing tree.
struct TreeShrink : ShrinkResult {
  Parents tree;
};

TreeShrink ShrinkTree(const Parents& failing, const std::function<Outcome(const Parents&)>& judge,
                      ShrinkLimits limits = {}) {
  InputFormat format;
  BuiltInFormat("tree", &format);
  ProblemInput input;
  Random unused = SeededRandom(0);
  DrawError error;
  EXPECT_TRUE(DrawInput(format, failing, &unused, false, &input, &error));
  ProblemInput best;
  std::string bytes;
  TreeShrink shrink;
  static_cast<ShrinkResult&>(shrink) = Shrink(
      format, false, input,
      [&](const ProblemInput& candidate, const std::string& written, int) {
        EXPECT_EQ(written, TreeFileOf(candidate.tree));
        return judge(candidate.tree);
      },
      Untaken, limits, &best, &bytes);
  shrink.tree = best.tree;
  EXPECT_EQ(bytes, TreeFileOf(best.tree));
  return shrink;
}

// As stress shrinks a bare tree: by its shape.
TreeShrink ShrinkWith(Recorder* recorder, const Parents& failing, ShrinkLimits limits = {}) {
  limits.by_shape = true;
  return ShrinkTree(
      failing, [recorder](const Parents& tree) { return (*recorder)(tree); }, limits);
}

// Every candidate a tree, smaller than the input, and none judged twice.
void ExpectCandidatesSound(const Recorder& recorder, const Parents& failing,
                           const ShrinkResult& result) {
  EXPECT_EQ(static_cast<int>(recorder.candidates.size()), result.runs);
  std::set<Parents> seen;
  for (const Parents& candidate : recorder.candidates) {
    ASSERT_TRUE(IsValid(candidate));
    EXPECT_LT(Size(candidate), Size(failing));
    EXPECT_TRUE(seen.insert(candidate).second) << "judged twice: a tree of " << Size(candidate);
  }
}

void ExpectOneMinimal(const Predicate& fails, const Parents& tree) {
  for (int leaf = 1; leaf <= Size(tree); ++leaf) {
    if (Degrees(tree)[leaf] == 1) {
      EXPECT_FALSE(fails(WithoutLeaf(tree, leaf))) << "leaf " << leaf << " can go";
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
    const TreeShrink result = ShrinkWith(&recorder, c.failing);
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
  const TreeShrink result = ShrinkWith(&recorder, Path(3000));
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
  const TreeShrink result = ShrinkWith(&recorder, RandomRecursive(3000, 10), {2000, true});
  EXPECT_EQ(result.smallest_failing_prefix, 150);
  EXPECT_EQ(result.largest_passing_prefix, 149);
  EXPECT_EQ(Size(result.tree), 150);
  EXPECT_NE(std::find(result.prefix_sizes.begin(), result.prefix_sizes.end(), 149),
            result.prefix_sizes.end());
}

TEST(Shrink, SizesOnlyJudgesPrefixesOnly) {
  const Parents failing = RandomRecursive(12000, 11);
  Recorder recorder{[](const Parents& t) { return Size(t) >= 7000; }, {}};
  const TreeShrink result = ShrinkWith(&recorder, failing, {2000, true});
  ASSERT_EQ(recorder.candidates.size(), result.prefix_sizes.size());
  for (std::size_t i = 0; i < recorder.candidates.size(); ++i) {
    const Parents& candidate = recorder.candidates[i];
    ASSERT_EQ(Size(candidate), result.prefix_sizes[i]);
    const Parents prefix(failing.begin(), failing.begin() + Size(candidate) + 1);
    EXPECT_EQ(candidate, prefix);
  }
  EXPECT_EQ(Size(result.tree), 7000);
  EXPECT_LE(result.runs, 14);
  EXPECT_FALSE(result.minimal);
  ExpectCandidatesSound(recorder, failing, result);
}

TEST(Shrink, SizesOnlyOnAPathIsProvenByTheSearch) {
  // The only tree one leaf smaller than a path is the next shorter path: a prefix it judged.
  Recorder recorder{[](const Parents& t) { return Size(t) >= 700; }, {}};
  const TreeShrink result = ShrinkWith(&recorder, Path(12000), {2000, true});
  EXPECT_EQ(result.tree, Path(700));
  EXPECT_TRUE(result.minimal);
}

TEST(Shrink, LeavesTheInputWhenNothingSmallerFails) {
  const Parents failing = RandomRecursive(300, 12);
  Recorder recorder{[](const Parents& t) { return Size(t) >= 300; }, {}};
  const TreeShrink result = ShrinkWith(&recorder, failing);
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
    const TreeShrink result = ShrinkWith(&recorder, failing, {max_runs, false});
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
  const TreeShrink result = ShrinkWith(&recorder, Path(3000), {5, false});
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
    const TreeShrink result = ShrinkTree(failing, judge);
    EXPECT_EQ(calls, troubled);
    EXPECT_EQ(result.runs, troubled);
    EXPECT_TRUE(result.trouble);
    EXPECT_FALSE(result.minimal);
    EXPECT_FALSE(result.cut_short);
    EXPECT_EQ(result.tree, last_failing.empty() ? failing : last_failing);
  }
}

TEST(Shrink, RemovingNodeOneRootsTheTreeAtItsNeighbour) {
  // 1-2, 2-3, 2-4, 4-5: node 1 is a leaf; without it the tree is rooted at node 2, and the
  // nodes after node 1 are numbered one lower.
  Recorder recorder{[](const Parents& t) { return Size(t) >= 5; }, {}};
  const TreeShrink result = ShrinkWith(&recorder, {0, 0, 1, 2, 2, 4});
  EXPECT_TRUE(result.minimal);
  std::set<Parents> judged(recorder.candidates.begin(), recorder.candidates.end());
  EXPECT_EQ(judged.count({0, 0, 1, 1, 3}), 1U);
}

}  // namespace
}  // namespace treekit

namespace treekit {
namespace {

// An input drawn from format_text with seed, for a shrink in another format of the same
// structure.
ProblemInput Drawn(const std::string& format_text, const Parents& tree, std::uint32_t seed) {
  InputFormat format;
  FormatError error;
  EXPECT_TRUE(ParseInputFormat(format_text, &format, &error)) << error.what;
  Random random = SeededRandom(seed);
  ProblemInput input;
  EXPECT_TRUE(DrawInput(format, tree, &random, true, &input, &error)) << error.what;
  return input;
}

TEST(ShrinkInput, OneRepetitionOfAThousandIsFoundInFewRuns) {
  const char* const drawn_as =
      "{n} {q=1000..1000}\n{edges}\n{repeat q}{node} {1..1000000}\n{end}\n";
  const ProblemInput failing = Drawn(drawn_as, RandomRecursive(200, 1), 5);
  InputFormat format;
  FormatError error;
  ASSERT_TRUE(ParseInputFormat("{n} {q=1..1000}\n{edges}\n{repeat q}{node} {1..1000000}\n{end}\n",
                               &format, &error));
  const std::string bytes = WriteInput(format, failing, false);
  // The number of the 700th query, which no other query has.
  std::size_t at = 0;
  for (int line = 0; line < 1 + 199 + 700; ++line) at = bytes.find('\n', at) + 1;
  const std::string query = bytes.substr(at, bytes.find('\n', at) - at);
  const std::string number = query.substr(query.find(' '));
  ASSERT_EQ(bytes.find(number + "\n"), bytes.rfind(number + "\n"));
  ProblemInput best;
  std::string best_bytes;
  const ShrinkResult result = Shrink(
      format, false, failing,
      [&](const ProblemInput&, const std::string& candidate, int) {
        return candidate.find(number + "\n") != std::string::npos ? Outcome::kFails
                                                                  : Outcome::kPasses;
      },
      Untaken, {}, &best, &best_bytes);
  EXPECT_TRUE(result.minimal);
  EXPECT_LT(result.runs, 100);
  EXPECT_EQ(best_bytes, "1 1\n1" + number + "\n");
}

TEST(ShrinkInput, AValueGoesWithItsNode) {
  // Fails while some node has the value that node 7 was drawn: the tree shrinks to that
  // node alone, with its value, which no lower value can stand for.
  const char* const text = "{n}\n{values 1..1000000000}\n{edges}\n";
  InputFormat format;
  FormatError error;
  ASSERT_TRUE(ParseInputFormat(text, &format, &error));
  const ProblemInput failing = Drawn(text, RandomRecursive(30, 2), 3);
  std::istringstream drawn(WriteInput(format, failing, false));
  std::string value;
  for (int word = 0; word <= 7; ++word) drawn >> value;
  ProblemInput best;
  std::string best_bytes;
  const ShrinkResult result = Shrink(
      format, false, failing,
      [&](const ProblemInput&, const std::string& bytes, int) {
        const std::size_t start = bytes.find('\n') + 1;
        const std::string values = bytes.substr(start, bytes.find('\n', start) - start);
        return (" " + values + " ").find(" " + value + " ") != std::string::npos ? Outcome::kFails
                                                                                 : Outcome::kPasses;
      },
      Untaken, {}, &best, &best_bytes);
  EXPECT_TRUE(result.minimal);
  EXPECT_EQ(best_bytes, "1\n" + value + "\n");
}

TEST(ShrinkInput, JobsGiveTheResultOfOneAtATime) {
  // A failure of the tree and of the data at once, on a tree with values and queries.
  const char* const text =
      "{n} {q=1..40}\n{values 1..1000}\n{edges}\n{repeat q}{node} {1..9}\n{end}\n";
  InputFormat format;
  FormatError error;
  ASSERT_TRUE(ParseInputFormat(text, &format, &error));
  const auto fails = [](const std::string& bytes) {
    std::istringstream in(bytes);
    int n = 0;
    int q = 0;
    in >> n >> q;
    long long sum = 0;
    for (int v = 0, value = 0; v < n && in >> value; ++v) sum += value;
    return n >= 6 && sum % 2 == 0 && q >= 2;
  };
  int shrunk = 0;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const ProblemInput failing = Drawn(text, RandomRecursive(60, seed), seed);
    if (!fails(WriteInput(format, failing, false))) continue;
    ++shrunk;
    std::vector<std::string> taken_bytes[2];
    std::string results[2];
    ShrinkResult shrinks[2];
    for (const int jobs : {1, 8}) {
      const int i = jobs == 1 ? 0 : 1;
      ProblemInput best;
      ShrinkLimits limits;
      limits.jobs = jobs;
      shrinks[i] = Shrink(
          format, false, failing,
          [&](const ProblemInput&, const std::string& bytes, int slot) {
            EXPECT_LT(slot, jobs);
            return fails(bytes) ? Outcome::kFails : Outcome::kPasses;
          },
          [&](int, const ProblemInput&, const std::string& bytes, Outcome) {
            taken_bytes[i].push_back(bytes);
          },
          limits, &best, &results[i]);
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(taken_bytes[1], taken_bytes[0]);
    EXPECT_EQ(shrinks[1].runs, shrinks[0].runs);
    EXPECT_EQ(shrinks[1].minimal, shrinks[0].minimal);
    EXPECT_TRUE(shrinks[0].minimal);
    EXPECT_GT(shrinks[0].runs, 20);
  }
  EXPECT_GE(shrunk, 3);
}

}  // namespace
}  // namespace treekit
