// The layout after Buchheim, Juenger and Leipert, "Improving Walker's
// Algorithm to Run in Linear Time" (2002). A first walk, children before
// their parent, places each subtree against the siblings on its left by
// following their contours, threads carrying a contour past a shallower
// subtree; a shift is not spread over the subtrees in between at once but
// recorded at its two ends and spread when the parent is done. A second walk
// adds up the modifiers from the root down. Both walks keep their own stacks:
// a path of 32767 nodes is deeper than a call stack should go.
#include "tidy_layout.h"

#include <algorithm>
#include <utility>

namespace treekit {

namespace {

// The state of the first walk, indexed by node; 0 stands for no node.
struct Walk {
  explicit Walk(const ChildLists& lists)
      : tree(lists),
        parent(lists.size() + 1),
        slot(lists.size() + 1),
        thread(lists.size() + 1),
        ancestor(lists.size() + 1),
        prelim(lists.size() + 1),
        mod(lists.size() + 1),
        shift(lists.size() + 1),
        change(lists.size() + 1) {}

  const ChildLists& tree;
  // A node's parent, and where it stands in tree.child.
  std::vector<int> parent;
  std::vector<int> slot;
  // The next node of a contour below a leaf, and the node whose subtree a
  // contour node was last seen in, for the shifts of Apportion.
  std::vector<int> thread;
  std::vector<int> ancestor;
  // The x against the parent's children, what the node's subtree moves by
  // beyond it, and the pending shifts that ExecuteShifts spreads.
  std::vector<double> prelim;
  std::vector<double> mod;
  std::vector<double> shift;
  std::vector<double> change;
};

bool IsLeaf(const Walk& w, int v) { return w.tree.begin[v] == w.tree.begin[v + 1]; }

int FirstChild(const Walk& w, int v) { return w.tree.child[w.tree.begin[v]]; }

int LastChild(const Walk& w, int v) { return w.tree.child[w.tree.begin[v + 1] - 1]; }

// The next node down the left and the right contour of a subtree.
int NextLeft(const Walk& w, int v) { return IsLeaf(w, v) ? w.thread[v] : FirstChild(w, v); }

int NextRight(const Walk& w, int v) { return IsLeaf(w, v) ? w.thread[v] : LastChild(w, v); }

int LeftSibling(const Walk& w, int v) {
  const int p = w.parent[v];
  return p == 0 || w.slot[v] == w.tree.begin[p] ? 0 : w.tree.child[w.slot[v] - 1];
}

// A child's place among its siblings, from 0.
int Number(const Walk& w, int v) { return w.slot[v] - w.tree.begin[w.parent[v]]; }

// Moves the subtree of right by amount, and records that the subtrees between
// left and right move by their share of it.
void MoveSubtree(Walk* w, int left, int right, double amount) {
  const double share = amount / (Number(*w, right) - Number(*w, left));
  w->change[right] -= share;
  w->shift[right] += amount;
  w->change[left] += share;
  w->prelim[right] += amount;
  w->mod[right] += amount;
}

// Spreads the shifts recorded among v's children, right to left.
void ExecuteShifts(Walk* w, int v) {
  double amount = 0;
  double change = 0;
  for (int i = w->tree.begin[v + 1] - 1; i >= w->tree.begin[v]; --i) {
    const int c = w->tree.child[i];
    w->prelim[c] += amount;
    w->mod[c] += amount;
    change += w->change[c];
    amount += w->shift[c] + change;
  }
}

// The sibling of v whose subtree holds the contour node in_left, as far as
// the ancestors seen show it, or else default_ancestor.
int AncestorOf(const Walk& w, int in_left, int v, int default_ancestor) {
  const int a = w.ancestor[in_left];
  return w.parent[a] == w.parent[v] ? a : default_ancestor;
}

// Places v's subtree one unit clear of its left siblings' subtrees, level by
// level down both contours, and threads the shallower side on to the deeper
// one. Returns the default ancestor for v's right sibling.
int Apportion(Walk* w, int v, int default_ancestor) {
  const int left = LeftSibling(*w, v);
  if (left == 0) return default_ancestor;
  int in_right = v;
  int out_right = v;
  int in_left = left;
  int out_left = FirstChild(*w, w->parent[v]);
  double sum_in_right = w->mod[in_right];
  double sum_out_right = w->mod[out_right];
  double sum_in_left = w->mod[in_left];
  double sum_out_left = w->mod[out_left];
  while (NextRight(*w, in_left) != 0 && NextLeft(*w, in_right) != 0) {
    in_left = NextRight(*w, in_left);
    in_right = NextLeft(*w, in_right);
    out_left = NextLeft(*w, out_left);
    out_right = NextRight(*w, out_right);
    w->ancestor[out_right] = v;
    const double gap = w->prelim[in_left] + sum_in_left - (w->prelim[in_right] + sum_in_right) + 1;
    if (gap > 0) {
      MoveSubtree(w, AncestorOf(*w, in_left, v, default_ancestor), v, gap);
      sum_in_right += gap;
      sum_out_right += gap;
    }
    sum_in_left += w->mod[in_left];
    sum_in_right += w->mod[in_right];
    sum_out_left += w->mod[out_left];
    sum_out_right += w->mod[out_right];
  }
  if (NextRight(*w, in_left) != 0 && NextRight(*w, out_right) == 0) {
    w->thread[out_right] = NextRight(*w, in_left);
    w->mod[out_right] += sum_in_left - sum_out_right;
  }
  if (NextLeft(*w, in_right) != 0 && NextLeft(*w, out_left) == 0) {
    w->thread[out_left] = NextLeft(*w, in_right);
    w->mod[out_left] += sum_in_right - sum_out_left;
    default_ancestor = v;
  }
  return default_ancestor;
}

// v's preliminary x once its children are placed: one unit right of its left
// sibling, and centred over its children.
void PlaceNode(Walk* w, int v) {
  const int left = LeftSibling(*w, v);
  if (IsLeaf(*w, v)) {
    w->prelim[v] = left == 0 ? 0 : w->prelim[left] + 1;
    return;
  }
  ExecuteShifts(w, v);
  const double middle = (w->prelim[FirstChild(*w, v)] + w->prelim[LastChild(*w, v)]) / 2;
  if (left == 0) {
    w->prelim[v] = middle;
  } else {
    w->prelim[v] = w->prelim[left] + 1;
    w->mod[v] = w->prelim[v] - middle;
  }
}

// The first walk; returns the nodes in the order it met them, each before its children.
std::vector<int> FirstWalk(Walk* w) {
  const ChildLists& tree = w->tree;
  std::vector<int> order = {1};
  order.reserve(tree.size());
  // The default ancestor of each open node's next child.
  std::vector<int> default_ancestor(tree.size() + 1);
  // Each open node and the slot of its next child.
  std::vector<std::pair<int, int>> open = {{1, tree.begin[1]}};
  while (!open.empty()) {
    const auto [v, next] = open.back();
    if (next < tree.begin[v + 1]) {
      ++open.back().second;
      const int c = tree.child[next];
      order.push_back(c);
      if (next == tree.begin[v]) default_ancestor[v] = c;
      open.emplace_back(c, tree.begin[c]);
      continue;
    }
    open.pop_back();
    PlaceNode(w, v);
    if (!open.empty()) {
      const int p = open.back().first;
      default_ancestor[p] = Apportion(w, v, default_ancestor[p]);
    }
  }
  return order;
}

}  // namespace

ChildLists ReadChildLists(const TreeFile& file) {
  const int n = file.size();
  ChildLists tree;
  tree.begin.assign(n + 2, 0);
  tree.child.reserve(n - 1);
  for (int v = 1; v <= n; ++v) {
    tree.begin[v] = static_cast<int>(tree.child.size());
    bool parent = v > 1;
    for (const int u : file.NodeEntries(v)) {
      if (!parent) tree.child.push_back(u);
      parent = false;
    }
  }
  tree.begin[n + 1] = static_cast<int>(tree.child.size());
  return tree;
}

std::vector<Place> TidyLayout(const ChildLists& tree) {
  const int n = tree.size();
  Walk w(tree);
  for (int v = 1; v <= n; ++v) {
    w.ancestor[v] = v;
    for (int i = tree.begin[v]; i < tree.begin[v + 1]; ++i) {
      w.parent[tree.child[i]] = v;
      w.slot[tree.child[i]] = i;
    }
  }
  const std::vector<int> order = FirstWalk(&w);
  // Each node's x is its preliminary x plus the modifiers of its ancestors.
  std::vector<double> above(n + 1);
  std::vector<Place> places(n + 1);
  double least = w.prelim[1];
  for (const int v : order) {
    places[v].x = w.prelim[v] + above[v];
    least = std::min(least, places[v].x);
    for (int i = tree.begin[v]; i < tree.begin[v + 1]; ++i) {
      above[tree.child[i]] = above[v] + w.mod[v];
      places[tree.child[i]].depth = places[v].depth + 1;
    }
  }
  for (int v = 1; v <= n; ++v) places[v].x -= least;
  return places;
}

}  // namespace treekit
