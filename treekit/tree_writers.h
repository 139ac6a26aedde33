// The writers of treekit convert: one tree as edges, parents, dot or JSON,
// from any view of it, so that a tree file and a problem's input are written
// alike. A view gives Size(); Number(), the tree's number; Parent(v) for
// v = 2..n; Label(v), the number node v is written as; and NodeOfLabel(l),
// the node written as the l-th label in order.
#ifndef TREEKIT_TREE_WRITERS_H_
#define TREEKIT_TREE_WRITERS_H_

#include <string_view>

#include "options.h"

namespace treekit {

/// The formats of convert --to.
enum class TreeFormat { kEdges, kParents, kDot, kJson };

/// Reads a name of --to (edges, parents, dot or json) into format; false for another.
bool ParseTreeFormat(std::string_view name, TreeFormat* format);

/// n, then n - 1 lines "parent child", children in node order.
template <class View>
void WriteEdgeLines(const View& tree, Output* out) {
  *out << tree.Size() << "\n";
  for (int v = 2; v <= tree.Size(); ++v) {
    *out << tree.Label(tree.Parent(v)) << " " << tree.Label(v) << "\n";
  }
}

/// n, then the parents of the nodes but the first label's, in label order, on one line.
template <class View>
void WriteParentLine(const View& tree, Output* out) {
  *out << tree.Size() << "\n";
  for (int l = 2; l <= tree.Size(); ++l) {
    *out << (l > 2 ? " " : "") << tree.Label(tree.Parent(tree.NodeOfLabel(l)));
  }
  *out << "\n";
}

/// A Graphviz graph named treeK.
template <class View>
void WriteDotGraph(const View& tree, Output* out) {
  *out << "graph tree" << tree.Number() << " {\n";
  if (tree.Size() == 1) *out << "  " << tree.Label(1) << ";\n";
  for (int v = 2; v <= tree.Size(); ++v) {
    *out << "  " << tree.Label(tree.Parent(v)) << " -- " << tree.Label(v) << ";\n";
  }
  *out << "}\n";
}

/// Node-link JSON, with no line end after it. The edges go under both keys that
/// networkx.node_link_graph reads by default: "links" up to networkx 3.5, "edges" from 3.6 on.
template <class View>
void WriteJsonObject(const View& tree, Output* out) {
  *out << R"({"directed": false, "multigraph": false, "graph": {"name": "tree)" << tree.Number()
       << R"("}, "nodes": [)";
  for (int l = 1; l <= tree.Size(); ++l) {
    *out << (l > 1 ? ", " : "") << R"({"id": )" << tree.Label(tree.NodeOfLabel(l)) << "}";
  }
  for (const char* key : {R"(], "links": [)", R"(], "edges": [)"}) {
    *out << key;
    for (int v = 2; v <= tree.Size(); ++v) {
      *out << (v > 2 ? ", " : "") << R"({"source": )" << tree.Label(tree.Parent(v))
           << R"(, "target": )" << tree.Label(v) << "}";
    }
  }
  *out << "]}";
}

/// One tree in format: edges and parents without the count of trees before them, JSON
/// without a line end after it.
template <class View>
void WriteTreeAs(TreeFormat format, const View& tree, Output* out) {
  switch (format) {
    case TreeFormat::kEdges:
      WriteEdgeLines(tree, out);
      break;
    case TreeFormat::kParents:
      WriteParentLine(tree, out);
      break;
    case TreeFormat::kDot:
      WriteDotGraph(tree, out);
      break;
    case TreeFormat::kJson:
      WriteJsonObject(tree, out);
      break;
  }
}

}  // namespace treekit

#endif  // TREEKIT_TREE_WRITERS_H_
