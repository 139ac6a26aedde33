// treekit stats: the measures of each tree, kept up to date as the series
// grows. Every tree adds its nodes in increasing order, each a leaf of the
// tree so far under a smaller parent, so depths, leaves and degrees change at
// one place per node, and the diameter is the old one or a path from the new
// leaf to an end of the old one. A distance takes one lowest common ancestor
// through jump pointers, so the whole series costs O(nodes log nodes) beyond
// reading, and three numbers a node.
#include <algorithm>
#include <vector>

#include "commands.h"
#include "format_input.h"
#include "options.h"

namespace treekit {

namespace {

// Each node keeps its depth and one jump to an ancestor, placed as Myers's
// skew-binary jump pointers place them: a climb to any ancestor, and the
// search for the lowest common one, take O(log depth) jumps and steps.
class Measures {
 public:
  explicit Measures(const TreeFile& file) : file_(file), depth_(2), jump_(2, 1), degree_(2) {}

  // Makes room for nodes up to n: exactly for the first tree, at least
  // twice as much as before for a later one, so that a series of many trees
  // copies each table only a few times.
  void MakeRoom(int n) {
    const auto wanted = static_cast<std::size_t>(n) + 1;
    for (std::vector<int>* table : {&depth_, &jump_, &degree_}) {
      if (table->capacity() < wanted) table->reserve(std::max(wanted, 2 * table->capacity()));
      if (table->size() < wanted) table->resize(wanted);
    }
  }

  // Adds node v, a leaf under parent.
  void Add(int v, int parent) {
    depth_[v] = depth_[parent] + 1;
    const int up = jump_[parent];
    jump_[v] = depth_[parent] - depth_[up] == depth_[up] - depth_[jump_[up]] ? jump_[up] : parent;
    // A node is a leaf while it has no children: its parent is its one neighbour.
    if (degree_[parent] == (parent == 1 ? 0 : 1)) --leaves_;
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
  int Up(int v) const { return v == 1 ? 1 : file_.Parent(v); }

  // v's ancestor at the given depth, at most v's own.
  int Ancestor(int v, int depth) const {
    while (depth_[v] > depth) v = depth_[jump_[v]] >= depth ? jump_[v] : Up(v);
    return v;
  }

  // Two nodes of one depth have their jumps at one depth too, so they jump
  // together while the jumps land apart, and step up together otherwise.
  int Distance(int u, int v) const {
    int lca_u = Ancestor(u, std::min(depth_[u], depth_[v]));
    int lca_v = Ancestor(v, std::min(depth_[u], depth_[v]));
    while (lca_u != lca_v) {
      if (jump_[lca_u] != jump_[lca_v]) {
        lca_u = jump_[lca_u];
        lca_v = jump_[lca_v];
      } else {
        lca_u = Up(lca_u);
        lca_v = Up(lca_v);
      }
    }
    return depth_[u] + depth_[v] - 2 * depth_[lca_u];
  }

  const TreeFile& file_;
  std::vector<int> depth_;
  std::vector<int> jump_;
  std::vector<int> degree_;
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
  Measures measures(file);
  while (true) {
    const Read read = file.Next();
    if (read == Read::kFault) {
      out.Finish();
      return Report(path, file.fault());
    }
    if (only > file.count()) return NoSuchTree(path, only, file.count());
    if (read == Read::kEnd) break;
    measures.MakeRoom(file.size());
    for (int v = std::max(2, file.previous_size() + 1); v <= file.size(); ++v) {
      measures.Add(v, file.Parent(v));
    }
    if (only == 0 || only == file.number()) measures.WriteRow(file.number(), file.size(), &out);
    if (only == file.number()) break;
  }
  return out.Finish();
}

}  // namespace treekit
