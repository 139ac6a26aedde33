// treekit stats: the measures of each tree, kept up to date as the series
// grows. Every tree adds its nodes in increasing order, each a leaf of the
// tree so far under a smaller parent, so depths, leaves and degrees change at
// one place per node, and the diameter is the old one or a path from the new
// leaf to an end of the old one. A distance takes one lowest common ancestor
// by binary lifting, so the whole series costs O(nodes log nodes) beyond reading.
#include <algorithm>
#include <vector>

#include "commands.h"
#include "format_input.h"
#include "options.h"

namespace treekit {

namespace {

// The levels of ancestors it takes for jumps of 1, 2, 4, ... to add up to depth.
constexpr int LevelsFor(int depth) {
  int levels = 0;
  while ((1 << levels) <= depth) ++levels;
  return levels;
}

// Both searches of a distance climb up to the deepest node's depth, that of
// the last node of a path, kLargestSize - 1 below the root: 15 levels. With
// one less, a fork under a node other than the root, one branch more than
// 16383 deeper than the other, gets a diameter longer than the tree.
constexpr int kLevels = LevelsFor(kLargestSize - 1);
static_assert((1 << kLevels) - 1 >= kLargestSize - 1, "the jumps reach the deepest node");

class Measures {
 public:
  Measures()
      : depth_(kLargestSize + 1),
        children_(kLargestSize + 1),
        degree_(kLargestSize + 1),
        up_(static_cast<std::size_t>(kLevels) * (kLargestSize + 1)) {
    for (int j = 0; j < kLevels; ++j) Up(j, 1) = 1;
  }

  // Adds node v, a leaf under parent.
  void Add(int v, int parent) {
    depth_[v] = depth_[parent] + 1;
    Up(0, v) = parent;
    for (int j = 1; j < kLevels; ++j) Up(j, v) = Up(j - 1, Up(j - 1, v));
    if (children_[parent]++ == 0) --leaves_;
    ++leaves_;
    degree_[v] = 1;
    max_degree_ = std::max(max_degree_, ++degree_[parent]);
    height_ = std::max(height_, depth_[v]);
    const int to_a = Distance(v, a_);
    const int to_b = Distance(v, b_);
    if (to_a >= to_b && to_a > diameter_) {
      diameter_ = to_a;
      b_ = v;
    } else if (to_b > diameter_) {
      diameter_ = to_b;
      a_ = v;
    }
  }

  void WriteRow(int tree, int nodes, Output* out) const {
    *out << tree << "," << nodes << "," << leaves_ << "," << height_ << "," << diameter_ << ","
         << max_degree_ << "\n";
  }

 private:
  int& Up(int level, int v) {
    return up_[static_cast<std::size_t>(level) * (kLargestSize + 1) + v];
  }

  int Distance(int u, int v) {
    int lca_u = u;
    int lca_v = v;
    if (depth_[lca_u] < depth_[lca_v]) std::swap(lca_u, lca_v);
    for (int j = kLevels - 1; j >= 0; --j) {
      if (depth_[lca_u] - (1 << j) >= depth_[lca_v]) lca_u = Up(j, lca_u);
    }
    for (int j = kLevels - 1; j >= 0 && lca_u != lca_v; --j) {
      if (Up(j, lca_u) != Up(j, lca_v)) {
        lca_u = Up(j, lca_u);
        lca_v = Up(j, lca_v);
      }
    }
    const int lca = lca_u == lca_v ? lca_u : Up(0, lca_u);
    return depth_[u] + depth_[v] - 2 * depth_[lca];
  }

  std::vector<int> depth_;
  std::vector<int> children_;
  std::vector<int> degree_;
  std::vector<int> up_;
  // A one-node tree: its root is a leaf.
  int leaves_ = 1;
  int height_ = 0;
  int diameter_ = 0;
  int max_degree_ = 0;
  int a_ = 1;
  int b_ = 1;
};

}  // namespace

int RunStats(int argc, char** argv) {
  if (AsksOption(argc, argv, "--input")) return StatsInput(argc, argv);
  const char* tree = nullptr;
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv, {{"--tree", &tree, nullptr}}, &operands)) return kTrouble;
  if (operands.size() != 1) return UsageError(argv[0], "give one FILE");
  int only = 0;
  if (tree != nullptr && !ParseTreeNumber(argv[0], tree, &only)) return kTrouble;
  const char* path = operands[0];
  TreeFile file;
  if (!OpenTreeFile(path, &file)) return kTrouble;
  Output out;
  out << "tree,nodes,leaves,height,diameter,max_degree\n";
  Measures measures;
  while (true) {
    const Read read = file.Next();
    if (read == Read::kFault) {
      out.Finish();
      return Report(path, file.fault());
    }
    if (only > file.count()) return NoSuchTree(path, only, file.count());
    if (read == Read::kEnd) break;
    for (int v = std::max(2, file.previous_size() + 1); v <= file.size(); ++v) {
      measures.Add(v, file.Parent(v));
    }
    if (only == 0 || only == file.number()) measures.WriteRow(file.number(), file.size(), &out);
    if (only == file.number()) break;
  }
  return out.Finish();
}

}  // namespace treekit
