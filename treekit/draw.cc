// treekit draw: one tree as an outline, node 1 at the top and every node's
// children below it in list order, drawn the way tree(1) draws folders, or
// with --svg as a picture, or with --html as a page to explore it in a browser.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.h"
#include "format_input.h"
#include "html.h"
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

// Reads W or WxH into options, each from 1 to 10^6 pixels.
bool ParseFit(const char* command, const char* text, SvgOptions* options) {
  const std::string_view box(text);
  const std::size_t by = box.find('x');
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  if (ParseDecimal(box.substr(0, by), 1, 1000000, &width) &&
      (by == std::string_view::npos || ParseDecimal(box.substr(by + 1), 1, 1000000, &height))) {
    options->fit_width = static_cast<int>(width);
    options->fit_height = static_cast<int>(height);
    return true;
  }
  UsageError(command,
             "--fit takes W or WxH, each a number of pixels from 1 to 1000000, not " + Shown(text));
  return false;
}

// The words of a draw command line.
struct Request {
  const char* tree = nullptr;
  const char* fit = nullptr;
  const char* layout = nullptr;
  bool ascii = false;
  bool svg = false;
  bool html = false;
  bool highlight_new = false;
};

// Whether the options go together; a usage error for the first that does not.
bool Combined(const char* command, const Request& r) {
  if (r.svg && r.ascii) {
    UsageError(command, "--ascii and --svg cannot be combined: --ascii is for the outline");
    return false;
  }
  if (r.html && (r.svg || r.ascii)) {
    UsageError(command, std::string("--html and ") + (r.svg ? "--svg" : "--ascii") +
                            " cannot be combined: --html writes a page of its own");
    return false;
  }
  const char* wrong = nullptr;
  if (r.highlight_new && !r.svg) {
    wrong = r.html ? "--highlight-new needs --svg: the page of --html marks what each tree "
                     "added itself"
                   : "--highlight-new needs --svg";
  } else if (r.fit != nullptr && !r.svg) {
    wrong = "--fit needs --svg";
  } else if (r.layout != nullptr && !r.svg && !r.html) {
    wrong = "--layout needs --svg or --html";
  }
  if (wrong != nullptr) UsageError(command, wrong);
  return wrong == nullptr;
}

// The page of tree k, or without --tree of the whole series.
int WritePageOf(const char* path, const Request& r, int k, bool radial, TreeFile* file) {
  PageOptions page;
  page.radial = radial;
  int status = kTrouble;
  if (r.tree == nullptr) {
    if (!ReadSeries(path, file, &page, &status)) return status;
  } else {
    if (!SeekTree(path, k, file, &status)) return status;
    page.sizes = {file->previous_size(), file->size()};
    page.first_number = k;
  }
  Output out;
  WritePage(*file, page, &out);
  return out.Finish();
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
  Request r;
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv,
                    {{"--tree", &r.tree, nullptr},
                     {"--fit", &r.fit, nullptr},
                     {"--layout", &r.layout, nullptr},
                     {"--ascii", nullptr, &r.ascii},
                     {"--svg", nullptr, &r.svg},
                     {"--html", nullptr, &r.html},
                     {"--highlight-new", nullptr, &r.highlight_new}},
                    &operands)) {
    return kTrouble;
  }
  if (!Combined(argv[0], r)) return kTrouble;
  const std::string_view layout = r.layout == nullptr ? "tidy" : r.layout;
  if (layout != "tidy" && layout != "radial") {
    return UsageError(argv[0], "--layout takes tidy or radial, not " + Shown(layout));
  }
  if (operands.size() != 1) return UsageError(argv[0], "give one FILE");
  SvgOptions options;
  options.highlight_new = r.highlight_new;
  options.radial = layout == "radial";
  if (r.fit != nullptr && !ParseFit(argv[0], r.fit, &options)) return kTrouble;
  int k = 1;
  if (r.tree != nullptr && !ParseTreeNumber(argv[0], r.tree, &k)) return kTrouble;
  TreeFile file;
  int status = kTrouble;
  if (!OpenTreeFile(operands[0], &file)) return status;
  if (r.html) return WritePageOf(operands[0], r, k, options.radial, &file);
  if (!SeekTree(operands[0], k, &file, &status)) return status;
  Output out;
  if (r.svg) {
    WriteSvg(file, options, &out);
  } else {
    const auto children_of = [&file](int v) { return ChildrenOf(file, v); };
    Draw(
        children_of, [](int v) { return v; }, r.ascii ? kAsciiPens : kBoxPens, &out);
  }
  return out.Finish();
}

}  // namespace treekit
