// The inputs of treekit stress in the program's own format: a tree file,
// an edge list or a parent array, and the shuffle that renames the nodes and
// reorders the edges, drawn from the seed and the tree's number by treekit's
// own generator, so that one seed gives the same inputs everywhere.
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "random.h"
#include "stress.h"

namespace treekit {

namespace {

// Each tree of the series, and every candidate shrunk from it, is shuffled by
// a generator of its own, so the order in which runs go does not matter.
Random TreeRandom(std::uint32_t seed, int number) {
  return SeededRandom(seed ^ (static_cast<std::uint32_t>(number) * 0x9E3779B9U));
}

// The new label of each node 0..n: its own, or with random a random order of
// the labels first..n (Fisher-Yates from the top).
std::vector<int> Labels(int n, int first, Random* random) {
  std::vector<int> label(static_cast<std::size_t>(n) + 1);
  std::iota(label.begin(), label.end(), 0);
  for (int v = n; random != nullptr && v > first; --v) {
    const int u =
        first + static_cast<int>(Below(random, static_cast<std::uint32_t>(v - first + 1)));
    std::swap(label[static_cast<std::size_t>(v)], label[static_cast<std::size_t>(u)]);
  }
  return label;
}

int Size(const Parents& tree) { return static_cast<int>(tree.size()) - 1; }

void AppendNumber(int value, std::string* out) { *out += std::to_string(value); }

// The edges as "u v" lines: parent first in node order, or shuffled.
std::string Edges(const Parents& tree, int shift, Random* random) {
  const int n = Size(tree);
  std::vector<std::pair<int, int>> edges;
  edges.reserve(static_cast<std::size_t>(n));
  const std::vector<int> label = Labels(n, 1, random);
  for (int v = 2; v <= n; ++v) edges.emplace_back(label[tree[v]], label[v]);
  if (random != nullptr) {
    for (std::size_t i = edges.size(); i > 1; --i) {
      std::swap(edges[i - 1], edges[Below(random, static_cast<std::uint32_t>(i))]);
    }
    for (auto& edge : edges) {
      if (Below(random, 2) == 1) std::swap(edge.first, edge.second);
    }
  }
  std::string out = std::to_string(n) + "\n";
  for (const auto& [u, v] : edges) {
    AppendNumber(u - shift, &out);
    out += ' ';
    AppendNumber(v - shift, &out);
    out += '\n';
  }
  return out;
}

// The parents of nodes 2..n on one line; shuffled, node 1 stays the root and
// the others are renamed, so that a parent is no longer smaller than its child.
std::string ParentArray(const Parents& tree, int shift, Random* random) {
  const int n = Size(tree);
  const std::vector<int> label = Labels(n, 2, random);
  std::vector<int> parent(static_cast<std::size_t>(n) + 1, 0);
  for (int v = 2; v <= n; ++v) parent[label[v]] = label[tree[v]];
  std::string out = std::to_string(n) + "\n";
  for (int w = 2; w <= n; ++w) {
    if (w > 2) out += ' ';
    AppendNumber(parent[w] - shift, &out);
  }
  return out + "\n";
}

}  // namespace

Parents ParentsOf(const TreeFile& file) {
  Parents tree(static_cast<std::size_t>(file.size()) + 1, 0);
  for (int v = 2; v <= file.size(); ++v) tree[v] = file.Parent(v);
  return tree;
}

std::string TreeFileOf(const Parents& tree) {
  const int n = Size(tree);
  std::vector<std::vector<int>> children(static_cast<std::size_t>(n) + 1);
  for (int v = 2; v <= n; ++v) children[tree[v]].push_back(v);
  std::string out = "1\r\ntree1\r\n" + std::to_string(n) + "\r\n";
  for (int v = 1; v <= n; ++v) {
    if (v > 1) out += std::to_string(tree[v]) + " ";
    for (const int child : children[v]) out += std::to_string(child) + " ";
    out += "0\r\n";
  }
  return out + "*\r\n0\r\n\r\n";
}

std::string InputOf(const Parents& tree, int number, const Settings& settings) {
  const int shift = settings.zero_based ? 1 : 0;
  Random random = TreeRandom(settings.seed, number);
  Random* shuffle = settings.shuffle ? &random : nullptr;
  switch (settings.format) {
    case Format::kEdges:
      return Edges(tree, shift, shuffle);
    case Format::kParents:
      return ParentArray(tree, shift, shuffle);
    case Format::kTree:
      break;
  }
  return TreeFileOf(tree);
}

}  // namespace treekit
