// treekit draw: one tree as an outline, node 1 at the top and every node's
// children below it in list order, drawn the way tree(1) draws folders, or
// with --svg as a picture.
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "format_input.h"
#include "options.h"
#include "outline.h"
#include "svg.h"
#include "tidy_layout.h"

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

// Without recursion: a path of 32767 nodes is as deep as a tree gets. The
// indent is one string that grows and shrinks by a pen per level, so memory
// stays linear in the depth and each line costs only its own bytes, though a
// path's outline is quadratic in size all the same.
void Draw(const ChildLists& tree, const std::vector<int>& label, bool ascii, Output* out) {
  const Pens& pens = ascii ? kAsciiPens : kBoxPens;
  const auto shown = [&](int v) { return label.empty() ? v : label[v]; };
  *out << shown(1) << "\n";
  // Each open node and the slot of its next child.
  std::vector<std::pair<int, int>> open = {{1, tree.begin[1]}};
  std::string indent;
  std::vector<std::size_t> indent_at;
  while (!open.empty()) {
    auto& [v, next] = open.back();
    if (next == tree.begin[v + 1]) {
      open.pop_back();
      if (!indent_at.empty()) {
        indent.resize(indent_at.back());
        indent_at.pop_back();
      }
      continue;
    }
    const int child = tree.child[next++];
    const bool last = next == tree.begin[v + 1];
    *out << indent << (last ? pens.last : pens.branch) << shown(child) << "\n";
    indent_at.push_back(indent.size());
    indent += last ? pens.blank : pens.through;
    open.emplace_back(child, tree.begin[child]);
  }
}

}  // namespace

void WriteOutline(const Parents& tree, const std::vector<int>& label, bool ascii, Output* out) {
  const int n = static_cast<int>(tree.size()) - 1;
  ChildLists lists;
  lists.begin.assign(static_cast<std::size_t>(n) + 2, 0);
  for (int v = 2; v <= n; ++v) ++lists.begin[tree[v] + 1];
  for (int v = 1; v <= n + 1; ++v) lists.begin[v] += lists.begin[v - 1];
  lists.child.resize(static_cast<std::size_t>(n) - 1);
  std::vector<int> fill(lists.begin.begin(), lists.begin.end() - 1);
  for (int v = 2; v <= n; ++v) lists.child[fill[tree[v]]++] = v;
  Draw(lists, label, ascii, out);
}

int RunDraw(int argc, char** argv) {
  if (AsksOption(argc, argv, "--input")) return DrawInput(argc, argv);
  const char* tree = nullptr;
  bool ascii = false;
  bool svg = false;
  bool highlight_new = false;
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv,
                    {{"--tree", &tree, nullptr},
                     {"--ascii", nullptr, &ascii},
                     {"--svg", nullptr, &svg},
                     {"--highlight-new", nullptr, &highlight_new}},
                    &operands)) {
    return kTrouble;
  }
  if (svg && ascii)
    return UsageError(argv[0], "--ascii and --svg cannot be combined: --ascii is for the outline");
  if (highlight_new && !svg) return UsageError(argv[0], "--highlight-new needs --svg");
  if (operands.size() != 1) return UsageError(argv[0], "give one FILE");
  int k = 1;
  if (tree != nullptr && !ParseTreeNumber(argv[0], tree, &k)) return kTrouble;
  TreeFile file;
  int status = kTrouble;
  if (!OpenTreeFile(operands[0], &file) || !SeekTree(operands[0], k, &file, &status)) {
    return status;
  }
  Output out;
  if (svg) {
    WriteSvg(file, highlight_new, &out);
  } else {
    Draw(ReadChildLists(file), {}, ascii, &out);
  }
  return out.Finish();
}

}  // namespace treekit
