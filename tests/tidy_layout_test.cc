// The tidy layout on many random trees of every shape, against the
// properties that make it tidy rather than against its own numbers: levels by
// depth, neighbours on a level at least a unit apart and in the order of a
// walk from the left, parents centred, equal subtrees drawn equally, and a
// tree's mirror image drawn as the mirror image of its drawing.
#include "tidy_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "random.h"

namespace treekit {
namespace {

constexpr double kSlack = 1e-9;

// The child lists of the tree in which node v (v >= 2) has parent[v],
// each list in the order given by rank (smaller first).
ChildLists FromParents(const std::vector<int>& parent, const std::vector<std::uint32_t>& rank) {
  const int n = static_cast<int>(parent.size()) - 1;
  std::vector<std::vector<int>> lists(n + 1);
  for (int v = 2; v <= n; ++v) lists[parent[v]].push_back(v);
  ChildLists tree;
  tree.begin.assign(n + 2, 0);
  for (int v = 1; v <= n; ++v) {
    std::sort(lists[v].begin(), lists[v].end(), [&](int a, int b) { return rank[a] < rank[b]; });
    tree.begin[v] = static_cast<int>(tree.child.size());
    tree.child.insert(tree.child.end(), lists[v].begin(), lists[v].end());
  }
  tree.begin[n + 1] = static_cast<int>(tree.child.size());
  return tree;
}

// A random tree of n nodes, each node's parent among the reach nodes before
// it (a path for reach 1, a random recursive tree for reach n), its children
// in random order when shuffled.
ChildLists RandomTree(Random* random, int n, int reach, bool shuffled) {
  std::vector<int> parent(n + 1);
  std::vector<std::uint32_t> rank(n + 1);
  for (int v = 2; v <= n; ++v) {
    const int from = std::max(1, v - reach);
    parent[v] = from + static_cast<int>(Below(random, v - from));
    rank[v] = shuffled ? NextBits(random) : v;
  }
  return FromParents(parent, rank);
}

// Children in the order of their numbers.
std::vector<std::uint32_t> ByNumber(std::size_t size) {
  std::vector<std::uint32_t> rank(size);
  for (std::size_t v = 0; v < size; ++v) rank[v] = static_cast<std::uint32_t>(v);
  return rank;
}

ChildLists Mirrored(const ChildLists& tree) {
  ChildLists mirror = tree;
  for (int v = 1; v <= tree.size(); ++v) {
    std::reverse(mirror.child.begin() + tree.begin[v], mirror.child.begin() + tree.begin[v + 1]);
  }
  return mirror;
}

// The nodes from the root down, each node's subtree left to right.
std::vector<int> Preorder(const ChildLists& tree) {
  std::vector<int> order;
  std::vector<int> open = {1};
  while (!open.empty()) {
    const int v = open.back();
    open.pop_back();
    order.push_back(v);
    for (int i = tree.begin[v + 1] - 1; i >= tree.begin[v]; --i) open.push_back(tree.child[i]);
  }
  return order;
}

void ExpectTidy(const ChildLists& tree, const std::vector<Place>& places) {
  const int n = tree.size();
  ASSERT_EQ(places.size(), static_cast<std::size_t>(n + 1));
  double least = places[1].x;
  EXPECT_EQ(places[1].depth, 0);
  for (int v = 1; v <= n; ++v) {
    least = std::min(least, places[v].x);
    if (tree.begin[v] == tree.begin[v + 1]) continue;
    const int first = tree.child[tree.begin[v]];
    const int last = tree.child[tree.begin[v + 1] - 1];
    EXPECT_NEAR(places[v].x, (places[first].x + places[last].x) / 2, kSlack) << "node " << v;
    for (int i = tree.begin[v]; i < tree.begin[v + 1]; ++i) {
      EXPECT_EQ(places[tree.child[i]].depth, places[v].depth + 1);
    }
  }
  EXPECT_NEAR(least, 0, kSlack);
  // On each level, the walk from the left meets the nodes left to right, a unit apart at least.
  std::map<int, int> left_of_level;
  for (const int v : Preorder(tree)) {
    const auto [at, first] = left_of_level.emplace(places[v].depth, v);
    if (!first) {
      EXPECT_GE(places[v].x - places[at->second].x, 1 - kSlack)
          << "nodes " << at->second << " and " << v;
      at->second = v;
    }
  }
}

// Each node's subtree as its shape and the x of its nodes against its root.
struct Drawing {
  std::string shape;
  std::vector<double> offsets;
};

std::vector<Drawing> SubtreeDrawings(const ChildLists& tree, const std::vector<Place>& places) {
  std::vector<Drawing> drawings(tree.size() + 1);
  const std::vector<int> order = Preorder(tree);
  for (auto v = order.rbegin(); v != order.rend(); ++v) {
    Drawing& d = drawings[*v];
    d.shape = "(";
    d.offsets = {0};
    for (int i = tree.begin[*v]; i < tree.begin[*v + 1]; ++i) {
      const Drawing& c = drawings[tree.child[i]];
      d.shape += c.shape;
      const double step = places[tree.child[i]].x - places[*v].x;
      for (const double x : c.offsets) d.offsets.push_back(x + step);
    }
    d.shape += ")";
  }
  return drawings;
}

void ExpectEqualSubtreesDrawnEqually(const ChildLists& tree, const std::vector<Place>& places) {
  std::map<std::string, const Drawing*> first_of_shape;
  const std::vector<Drawing> drawings = SubtreeDrawings(tree, places);
  for (int v = 1; v <= tree.size(); ++v) {
    const auto [at, first] = first_of_shape.emplace(drawings[v].shape, &drawings[v]);
    if (first) continue;
    ASSERT_EQ(at->second->offsets.size(), drawings[v].offsets.size());
    for (std::size_t i = 0; i < drawings[v].offsets.size(); ++i) {
      EXPECT_NEAR(at->second->offsets[i], drawings[v].offsets[i], 1e-6) << "node " << v;
    }
  }
}

void ExpectMirrorDrawnMirrored(const ChildLists& tree, const std::vector<Place>& places) {
  const std::vector<Place> mirror = TidyLayout(Mirrored(tree));
  double widest = 0;
  for (int v = 1; v <= tree.size(); ++v) widest = std::max(widest, places[v].x);
  for (int v = 1; v <= tree.size(); ++v) {
    EXPECT_NEAR(mirror[v].x, widest - places[v].x, 1e-6) << "node " << v;
  }
}

TEST(TidyLayout, RandomTreesOfEveryShapeAreTidy) {
  Random random = SeededRandom(18);
  for (const int reach : {1, 2, 3, 5, 20, 1000}) {
    for (int round = 0; round < 60; ++round) {
      const int n = 1 + static_cast<int>(Below(&random, 120));
      const ChildLists tree = RandomTree(&random, n, reach, round % 2 == 1);
      SCOPED_TRACE("reach " + std::to_string(reach) + ", round " + std::to_string(round));
      const std::vector<Place> places = TidyLayout(tree);
      ExpectTidy(tree, places);
      ExpectEqualSubtreesDrawnEqually(tree, places);
      ExpectMirrorDrawnMirrored(tree, places);
      if (HasFailure()) return;
    }
  }
}

// A path stands in one column; a star's leaves a unit apart, the root over the middle.
TEST(TidyLayout, PathAndStarTakeTheWidthTheyNeed) {
  std::vector<int> path(32768);
  std::vector<int> star(16002, 1);
  for (int v = 2; v <= 32767; ++v) path[v] = v - 1;
  const std::vector<Place> column = TidyLayout(FromParents(path, ByNumber(32768)));
  EXPECT_EQ(column[32767].depth, 32766);
  for (int v = 1; v <= 32767; ++v) ASSERT_EQ(column[v].x, 0);
  const ChildLists wide = FromParents(star, ByNumber(16002));
  const std::vector<Place> row = TidyLayout(wide);
  for (int v = 2; v <= 16001; ++v) ASSERT_NEAR(row[v].x, v - 2, kSlack);
  EXPECT_NEAR(row[1].x, 15999.0 / 2, kSlack);
}

// Two branches that widen below a narrow top, with two leaves between them:
// the gap that the lowest level opens between the branches is shared evenly
// by the leaves, not left beside the one on the right.
TEST(TidyLayout, SpreadsTheSubtreesBetweenTwoWideOnes) {
  // Node 1 has children 2, 3, 4 and 5; 2 has one child, 6, with children 7
  // to 10, and 5 one child, 11, with children 12 to 15.
  const std::vector<int> parent = {0, 0, 1, 1, 1, 1, 2, 6, 6, 6, 6, 5, 11, 11, 11, 11};
  const ChildLists tree = FromParents(parent, ByNumber(parent.size()));
  const std::vector<Place> places = TidyLayout(tree);
  ExpectTidy(tree, places);
  // 7 to 10 stand at 0 to 3, so 2 at 1.5; 12 must stand a unit right of 10,
  // at 4, so 5 at 5.5; 3 and 4 split the 4 units between 2 and 5 in three.
  EXPECT_NEAR(places[2].x, 1.5, kSlack);
  EXPECT_NEAR(places[5].x, 5.5, kSlack);
  EXPECT_NEAR(places[3].x, 1.5 + 4.0 / 3, kSlack);
  EXPECT_NEAR(places[4].x, 1.5 + 8.0 / 3, kSlack);
  EXPECT_NEAR(places[1].x, 3.5, kSlack);
}

}  // namespace
}  // namespace treekit
