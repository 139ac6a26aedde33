// treekit draw: one tree as an outline, node 1 at the top and every node's
// children below it in list order, drawn the way tree(1) draws folders, or
// with --svg as a picture.
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "format_input.h"
#include "options.h"
#include "outline.h"
#include "svg.h"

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

// Node v's children in a tree file: its entries after its parent, up to the final 0.
EntryIterator ChildrenOf(const TreeFile& file, int v) {
  EntryIterator entries = file.NodeEntries(v).begin();
  return v == 1 ? entries : ++entries;
}

// Node v's children in child lists, walked as a tree file's entries are.
struct ListCursor {
  const int* at;
  const int* end;
  bool AtFinalZero() const { return at == end; }
  int operator*() const { return *at; }
  ListCursor& operator++() {
    ++at;
    return *this;
  }
};

// Without recursion: a path of a million nodes is as deep as a tree gets.
// Each open node keeps only where its next child stands (children_of(v) gives
// the cursor of v's first), and the indent is one string that grows and
// shrinks by a pen per level, so memory stays linear in the depth and each
// line costs only its own bytes, though a path's outline is quadratic in size
// all the same: n lines of up to n pens. Node v is shown as shown(v).
template <class ChildrenOfNode, class Shown>
void Draw(const ChildrenOfNode& children_of, const Shown& shown, const Pens& pens, Output* out) {
  *out << shown(1) << "\n";
  std::vector<decltype(children_of(1))> open = {children_of(1)};
  std::string indent;
  const std::size_t blank = std::strlen(pens.blank);
  const std::size_t through = std::strlen(pens.through);
  while (true) {
    auto& next = open.back();
    if (next.AtFinalZero()) {
      open.pop_back();
      if (open.empty()) break;
      // The node closed was its parent's last child when the parent has none left.
      indent.resize(indent.size() - (open.back().AtFinalZero() ? blank : through));
      continue;
    }
    const int child = *next;
    const bool last = (++next).AtFinalZero();
    *out << indent << (last ? pens.last : pens.branch) << shown(child) << "\n";
    indent += last ? pens.blank : pens.through;
    open.push_back(children_of(child));
  }
}

}  // namespace

void WriteOutline(const Parents& tree, const std::vector<int>& label, bool ascii, Output* out) {
  const int n = static_cast<int>(tree.size()) - 1;
  // The children of v are child[begin[v] .. begin[v + 1] - 1], in increasing order.
  std::vector<int> begin(static_cast<std::size_t>(n) + 2, 0);
  for (int v = 2; v <= n; ++v) ++begin[tree[v] + 1];
  for (int v = 1; v <= n + 1; ++v) begin[v] += begin[v - 1];
  std::vector<int> child(static_cast<std::size_t>(n > 0 ? n - 1 : 0) + 1);
  std::vector<int> fill(begin.begin(), begin.end() - 1);
  for (int v = 2; v <= n; ++v) child[fill[tree[v]]++] = v;
  const auto children_of = [&](int v) {
    return ListCursor{child.data() + begin[v], child.data() + begin[v + 1]};
  };
  const auto shown = [&](int v) { return label.empty() ? v : label[v]; };
  Draw(children_of, shown, ascii ? kAsciiPens : kBoxPens, out);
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
    const auto children_of = [&file](int v) { return ChildrenOf(file, v); };
    Draw(
        children_of, [](int v) { return v; }, ascii ? kAsciiPens : kBoxPens, &out);
  }
  return out.Finish();
}

}  // namespace treekit
