// The shrinker works on trees numbered in preorder, children in increasing number, where
// every subtree is a run of consecutive numbers: cutting one off, keeping one, or
// removing a leaf is then a single pass that shifts numbers, and the result is in
// preorder again. Three steps, from coarse to fine:
//  1. A binary search over the sizes of the input's prefixes. It brackets the smallest
//     failing size; it proves nothing when the failure is not monotone in the size, and
//     the caller says so by reporting the sizes it tried.
//  2. Cuts of whole pieces. The last node of the smallest failing prefix is taken as
//     essential, since the prefix one smaller passes: a binary search over its
//     ancestors keeps the smallest subtree around it that still fails, then subtrees
//     away from it are cut off, largest first, each cut that passes halving the cuts
//     tried after it.
//  3. Single leaves, node 1 included, removed one at a time, round and round, until every
//     leaf has been tried on the tree as it stands: the proof of 1-minimality.
#include "shrink.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

namespace treekit {

namespace {

int Size(const Parents& tree) { return static_cast<int>(tree.size()) - 1; }

// The preorder numbering of nodes 1..m of tree (parents smaller than children,
// children taken in increasing number); new_of_old[v] is the new number of v.
Parents PreorderPrefix(const Parents& tree, int m, std::vector<int>* new_of_old) {
  // The children of u, in increasing number, are children[start[u] .. start[u + 1] - 1].
  std::vector<int> start(m + 2, 0);
  for (int v = 2; v <= m; ++v) ++start[tree[v] + 1];
  for (int u = 1; u <= m + 1; ++u) start[u] += start[u - 1];
  std::vector<int> children(start[m + 1]);
  std::vector<int> next_slot = start;
  for (int v = 2; v <= m; ++v) children[next_slot[tree[v]]++] = v;
  new_of_old->assign(m + 1, 0);
  Parents renumbered(m + 1, 0);
  std::vector<int> stack;
  if (m >= 1) stack.push_back(1);
  int next = 0;
  while (!stack.empty()) {
    const int u = stack.back();
    stack.pop_back();
    (*new_of_old)[u] = ++next;
    renumbered[next] = u == 1 ? 0 : (*new_of_old)[tree[u]];
    for (int i = start[u + 1] - 1; i >= start[u]; --i) stack.push_back(children[i]);
  }
  return renumbered;
}

// A preorder tree without nodes first..first+count-1: a whole subtree, or node 1
// when it is a leaf. The one child of a removed node 1 becomes the root.
Parents WithoutRange(const Parents& tree, int first, int count) {
  const int n = Size(tree);
  Parents smaller(n - count + 1, 0);
  for (int v = 1; v <= n; ++v) {
    if (v >= first && v < first + count) continue;
    const int p = tree[v];
    const int new_parent = p < first ? p : (p < first + count ? 0 : p - count);
    smaller[v < first ? v : v - count] = new_parent;
  }
  return smaller;
}

// The subtree of first, which has count nodes, alone, rooted at first.
Parents SubtreeOnly(const Parents& tree, int first, int count) {
  Parents subtree(count + 1, 0);
  for (int v = first + 1; v < first + count; ++v) subtree[v - first + 1] = tree[v] - first + 1;
  return subtree;
}

std::vector<int> SubtreeSizes(const Parents& tree) {
  std::vector<int> sizes(tree.size(), 1);
  for (int v = Size(tree); v >= 2; --v) sizes[tree[v]] += sizes[v];
  return sizes;
}

// The preorder tree in two bits a node or less: before each node after the first, as many
// zeros as the walk climbs from the node before it, then a one. The size comes first.
std::string Key(const Parents& tree) {
  const int n = Size(tree);
  std::string key(sizeof n, '\0');
  for (std::size_t i = 0; i < sizeof n; ++i) key[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  std::vector<int> depth(tree.size(), 0);
  unsigned byte = 0;
  int bits = 0;
  const auto put = [&](unsigned bit) {
    byte |= bit << bits;
    if (++bits == 8) {
      key.push_back(static_cast<char>(byte));
      byte = 0;
      bits = 0;
    }
  };
  for (int v = 2; v <= n; ++v) {
    depth[v] = depth[tree[v]] + 1;
    for (int climb = depth[v - 1] + 1 - depth[v]; climb > 0; --climb) put(0);
    put(1);
  }
  if (bits > 0) key.push_back(static_cast<char>(byte));
  return key;
}

enum class Answer { kPasses, kFails, kStop };

struct Shrinking {
  const std::function<Outcome(const Parents&)>* judge = nullptr;
  ShrinkLimits limits;
  ShrinkResult result;
  // Every candidate judged, by its key: true if it failed.
  std::unordered_map<std::string, bool> decided;
};

// Judges candidate, or recalls what it was judged; a failing one becomes the result.
// kStop when the judge was in trouble, the runs are used up, or the candidate is new and
// judge_new is false.
Answer Try(Shrinking* shrinking, const Parents& candidate, bool judge_new = true) {
  std::string key = Key(candidate);
  const auto known = shrinking->decided.find(key);
  if (known != shrinking->decided.end()) return known->second ? Answer::kFails : Answer::kPasses;
  if (!judge_new) return Answer::kStop;
  if (shrinking->result.runs >= shrinking->limits.max_runs) {
    shrinking->result.cut_short = true;
    return Answer::kStop;
  }
  ++shrinking->result.runs;
  const Outcome outcome = (*shrinking->judge)(candidate);
  if (outcome == Outcome::kTrouble) {
    shrinking->result.trouble = true;
    return Answer::kStop;
  }
  const bool fails = outcome == Outcome::kFails;
  shrinking->decided.emplace(std::move(key), fails);
  if (fails) shrinking->result.tree = candidate;
  return fails ? Answer::kFails : Answer::kPasses;
}

// Step 1. Leaves in *tree the smallest failing prefix found, in preorder, and in *essential
// the number there of its last node; false if the shrink stopped before the search ended.
bool SearchPrefixes(Shrinking* shrinking, const Parents& failing, Parents* tree, int* essential) {
  ShrinkResult& result = shrinking->result;
  int passes = 0;
  int fails = Size(failing);
  bool stopped = false;
  while (fails - passes > 1 && !stopped) {
    const int m = passes + (fails - passes) / 2;
    std::vector<int> unused;
    const Answer answer = Try(shrinking, PreorderPrefix(failing, m, &unused));
    if (answer == Answer::kFails) fails = m;
    if (answer == Answer::kPasses) passes = m;
    stopped = answer == Answer::kStop;
    if (!stopped) result.prefix_sizes.push_back(m);
  }
  result.smallest_failing_prefix = fails;
  result.largest_passing_prefix = passes;
  std::vector<int> new_of_old;
  *tree = PreorderPrefix(failing, fails, &new_of_old);
  *essential = new_of_old[fails];
  return !stopped;
}

// Step 2, on the path from node 1 down to essential. The subtrees of its nodes are nested,
// so a failure monotone in the tree fails on the upper ones and passes on the lower ones:
// a binary search keeps the lowest it finds failing.
bool KeepAroundEssential(Shrinking* shrinking, Parents* tree, int* essential) {
  std::vector<int> chain = {*essential};
  while (chain.back() != 1) chain.push_back((*tree)[chain.back()]);
  std::reverse(chain.begin(), chain.end());
  const std::vector<int> sizes = SubtreeSizes(*tree);
  // chain[fails] is known to fail (the root: the whole tree); chain[passes] is
  // known to pass, or past the end.
  std::size_t fails = 0;
  std::size_t passes = chain.size();
  while (passes - fails > 1) {
    const std::size_t mid = fails + (passes - fails) / 2;
    const Answer answer = Try(shrinking, SubtreeOnly(*tree, chain[mid], sizes[chain[mid]]));
    if (answer == Answer::kStop) return false;
    if (answer == Answer::kFails) fails = mid;
    if (answer == Answer::kPasses) passes = mid;
  }
  const int kept = chain[fails];
  *tree = SubtreeOnly(*tree, kept, sizes[kept]);
  *essential -= kept - 1;
  return true;
}

// Step 2, away from essential: cuts off the largest subtree that does not hold essential,
// again and again. Each cut that passes halves the size of the cuts tried after it, so
// at most as many pass as the size has bits; what is left is for the leaves.
bool CutAwayFromEssential(Shrinking* shrinking, Parents* tree, int* essential) {
  for (int most = Size(*tree); most >= 2;) {
    const std::vector<int> sizes = SubtreeSizes(*tree);
    std::vector<char> holds_essential(tree->size(), 0);
    for (int v = *essential; v != 0; v = (*tree)[v]) holds_essential[v] = 1;
    int cut = 0;
    for (int v = 2; v <= Size(*tree); ++v) {
      if (sizes[v] >= 2 && sizes[v] <= most && holds_essential[v] == 0 &&
          (cut == 0 || sizes[v] > sizes[cut]))
        cut = v;
    }
    if (cut == 0) return true;
    Parents candidate = WithoutRange(*tree, cut, sizes[cut]);
    const Answer answer = Try(shrinking, candidate);
    if (answer == Answer::kStop) return false;
    if (answer == Answer::kPasses) {
      most = sizes[cut] / 2;
      continue;
    }
    *tree = std::move(candidate);
    if (*essential > cut) *essential -= sizes[cut];
  }
  return true;
}

int RootChildren(const Parents& tree) {
  int children = 0;
  for (int v = 2; v <= Size(tree); ++v) children += tree[v] == 1 ? 1 : 0;
  return children;
}

// Whether v is a leaf whose removal is worth a candidate: a leaf right after a leaf sibling
// leaves the same tree behind as that sibling does.
bool IsLeafToTry(const Parents& tree, int v, int root_children) {
  if (v == 1) return root_children == 1;
  const bool leaf = v == Size(tree) || tree[v + 1] != v;
  return leaf && tree[v] != tree[v - 1];
}

// Step 3. Removes single leaves while one can go; true once every leaf of *tree has been
// tried on it and passed: the proof. With judge_new false only candidates already
// decided are consulted, so it only checks whether the proof is at hand.
bool RemoveLeaves(Shrinking* shrinking, Parents* tree, bool judge_new) {
  int root_children = RootChildren(*tree);
  int v = 1;
  // Nodes visited since the tree last changed: all of them is a round without a removal.
  for (int quiet = 0; quiet < Size(*tree);) {
    if (IsLeafToTry(*tree, v, root_children)) {
      Parents candidate = WithoutRange(*tree, v, 1);
      const Answer answer = Try(shrinking, candidate, judge_new);
      if (answer == Answer::kStop) return false;
      if (answer == Answer::kFails) {
        *tree = std::move(candidate);
        root_children = RootChildren(*tree);
        quiet = 0;
        if (v > Size(*tree)) v = 1;
        continue;
      }
    }
    ++quiet;
    v = v % Size(*tree) + 1;
  }
  return true;
}

}  // namespace

ShrinkResult Shrink(const Parents& failing, const std::function<Outcome(const Parents&)>& judge,
                    const ShrinkLimits& limits) {
  Shrinking shrinking;
  shrinking.judge = &judge;
  shrinking.limits = limits;
  shrinking.result.tree = failing;
  if (Size(failing) < 1) return std::move(shrinking.result);
  Parents tree;
  int essential = 0;
  bool proven = false;
  if (SearchPrefixes(&shrinking, failing, &tree, &essential) && !limits.sizes_only) {
    proven = KeepAroundEssential(&shrinking, &tree, &essential) &&
             CutAwayFromEssential(&shrinking, &tree, &essential) &&
             RemoveLeaves(&shrinking, &tree, true);
  }
  if (!proven && !shrinking.result.trouble) {
    // What was judged may prove the best tree minimal all the same, as it does for a path.
    // A step cut short may have left a larger tree in tree than the best one found.
    std::vector<int> unused;
    Parents best = PreorderPrefix(shrinking.result.tree, Size(shrinking.result.tree), &unused);
    proven = RemoveLeaves(&shrinking, &best, false);
  }
  shrinking.result.minimal = proven;
  return std::move(shrinking.result);
}

}  // namespace treekit
