// treekit draw: one tree as an outline, node 1 at the top and every node's
// children below it in list order, drawn the way tree(1) draws folders.
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "options.h"

namespace treekit {

namespace {

struct Pens {
  const char* branch;
  const char* last;
  const char* through;
  const char* blank;
};

constexpr Pens kBoxPens = {"\u251c\u2500\u2500 ", "\u2514\u2500\u2500 ", "\u2502   ", "    "};
constexpr Pens kAsciiPens = {"|-- ", "`-- ", "|   ", "    "};

// Without recursion: a path of 32767 nodes is as deep as a tree gets.
void Draw(const TreeFile& file, const Pens& pens, Output* out) {
  const int n = file.size();
  std::vector<std::vector<int>> children(n + 1);
  for (int v = 1; v <= n; ++v) {
    bool parent = v > 1;
    for (const int u : file.NodeEntries(v)) {
      if (!parent) children[v].push_back(u);
      parent = false;
    }
  }
  *out << "1\n";
  // Each open node and its next child; the indent grows by one pen per level.
  std::vector<std::pair<int, std::size_t>> open = {{1, 0}};
  std::string indent;
  std::vector<std::size_t> indent_at;
  while (!open.empty()) {
    auto& [v, next] = open.back();
    if (next == children[v].size()) {
      open.pop_back();
      if (!indent_at.empty()) {
        indent.resize(indent_at.back());
        indent_at.pop_back();
      }
      continue;
    }
    const int child = children[v][next++];
    const bool last = next == children[v].size();
    *out << indent << (last ? pens.last : pens.branch) << child << "\n";
    indent_at.push_back(indent.size());
    indent += last ? pens.blank : pens.through;
    open.emplace_back(child, 0);
  }
}

}  // namespace

int RunDraw(int argc, char** argv) {
  const char* tree = nullptr;
  bool ascii = false;
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv, {{"--tree", &tree, nullptr}, {"--ascii", nullptr, &ascii}},
                    &operands)) {
    return kTrouble;
  }
  if (operands.size() != 1) return UsageError(argv[0], "give one FILE");
  int k = 1;
  if (tree != nullptr && !ParseTreeNumber(argv[0], tree, &k)) return kTrouble;
  TreeFile file;
  int status = kTrouble;
  if (!OpenTreeFile(operands[0], &file) || !SeekTree(operands[0], k, &file, &status)) {
    return status;
  }
  Output out;
  Draw(file, ascii ? kAsciiPens : kBoxPens, &out);
  return out.Finish();
}

}  // namespace treekit
