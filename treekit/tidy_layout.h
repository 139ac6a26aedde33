// A tidy layout of a rooted ordered tree: every node on the level of its
// depth, children left to right in list order, a parent centred over its
// children, neighbours on a level at least one unit apart, and each subtree
// drawn the same wherever it stands. The layout is Reingold and Tilford's as
// Buchheim, Juenger and Leipert made it linear, walked without recursion.
#ifndef TREEKIT_TIDY_LAYOUT_H_
#define TREEKIT_TIDY_LAYOUT_H_

#include <vector>

#include "tree_file.h"

namespace treekit {

/// The children of nodes 1..n in list order: node v's are child[begin[v]]
/// up to child[begin[v + 1]], begin having n + 2 entries. Node 1 is the root.
struct ChildLists {
  std::vector<int> begin;
  std::vector<int> child;
  int size() const { return static_cast<int>(begin.size()) - 2; }
};

/// The children of every node of the current tree of file.
ChildLists ReadChildLists(const TreeFile& file);

/// A node's place: x in units of the least distance between neighbours on a
/// level, the leftmost node at 0; depth in edges from the root.
struct Place {
  double x = 0;
  int depth = 0;
};

/// The tidy layout of tree, indexed by node (entry 0 unused), in time and
/// memory linear in its nodes.
std::vector<Place> TidyLayout(const ChildLists& tree);

}  // namespace treekit

#endif  // TREEKIT_TIDY_LAYOUT_H_
