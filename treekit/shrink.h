// The shrinker of treekit stress: from a tree that fails, a smaller tree that still fails,
// found by asking a judge about candidates. It runs nothing itself, so it is tested with
// predicates in place of programs.
#ifndef TREEKIT_SHRINK_H_
#define TREEKIT_SHRINK_H_

#include <functional>
#include <vector>

namespace treekit {

/// n nodes as parent[v], v = 1..n: parent[1] = 0, parent[v] < v otherwise; index 0 unused.
using Parents = std::vector<int>;

/// What the judge found for one candidate; kTrouble (it could not judge) stops the shrink.
enum class Outcome { kPasses, kFails, kTrouble };

/// Bounds on the work: at most max_runs judged candidates; sizes_only keeps to the prefix search.
struct ShrinkLimits {
  int max_runs = 2000;
  bool sizes_only = false;
};

/// The smallest failing tree found and how it was found.
struct ShrinkResult {
  /// The smallest failing tree found (the input itself if no smaller tree failed).
  Parents tree;
  /// The number of candidates the judge ran.
  int runs = 0;
  /// Whether max_runs ended the shrink before it finished.
  bool cut_short = false;
  /// Whether no single leaf of tree can be removed and the rest still fail, each tried.
  bool minimal = false;
  /// Whether the judge answered kTrouble, which ended the shrink.
  bool trouble = false;
  /// The sizes m of the prefixes judged by the search, in order: nodes 1..m of the input.
  std::vector<int> prefix_sizes;
  /// The smallest prefix size found failing: the input's size if no smaller prefix failed.
  int smallest_failing_prefix = 0;
  /// The largest prefix size found passing, smaller than smallest_failing_prefix; 0 if none.
  int largest_passing_prefix = 0;
};

/// Shrinks failing (n >= 1, found failing by the caller) by asking judge about candidates,
/// each renumbered in preorder with children in increasing number, none of them twice.
ShrinkResult Shrink(const Parents& failing, const std::function<Outcome(const Parents&)>& judge,
                    const ShrinkLimits& limits);

}  // namespace treekit

#endif  // TREEKIT_SHRINK_H_
