// The shrinker of treekit stress: from an input that fails, a smaller input of the same
// format that still fails, found by asking a judge about candidates. It runs nothing
// itself, so it is tested with predicates in place of programs.
#ifndef TREEKIT_SHRINK_H_
#define TREEKIT_SHRINK_H_

#include <functional>
#include <string>
#include <vector>

namespace treekit {

/// n nodes as parent[v], v = 1..n: parent[1] = 0, parent[v] < v otherwise; index 0 unused.
using Parents = std::vector<int>;

struct InputFormat;
struct ProblemInput;

/// What the judge found for one candidate; kTrouble (it could not judge) stops the shrink.
enum class Outcome { kPasses, kFails, kTrouble };

/// The judge of candidates: the input, its bytes as the format writes them, and the slot
/// (0 .. jobs - 1) it runs in; with jobs above 1 it is called from several threads at once,
/// each with a slot of its own.
using ShrinkJudge =
    std::function<Outcome(const ProblemInput& input, const std::string& bytes, int slot)>;

/// Told, one call at a time and before the slot judges again, of the candidate judged in
/// slot that the shrink took (kFails) or that ended it (kTrouble).
using ShrinkTaken = std::function<void(int slot, const ProblemInput& input,
                                       const std::string& bytes, Outcome outcome)>;

/// Bounds on the work: at most max_runs judged candidates; sizes_only keeps to the prefix
/// search; jobs candidates judged at once, where one at a time would judge them in turn.
struct ShrinkLimits {
  int max_runs = 2000;
  bool sizes_only = false;
  int jobs = 1;
  /// Whether the verdict is taken to depend on the tree's shape alone, as it does for a bare
  /// tree in its own numbering: candidates of one shape are then judged once.
  bool by_shape = false;
};

/// The smallest failing input found and how it was found.
struct ShrinkResult {
  /// The number of candidates the judge ran.
  int runs = 0;
  /// Whether max_runs ended the shrink before it finished.
  bool cut_short = false;
  /// Whether no single leaf or repetition can be removed and no drawn number lowered by one
  /// with the rest still failing, each tried on the result.
  bool minimal = false;
  /// Whether the judge answered kTrouble, which ended the shrink.
  bool trouble = false;
  /// The sizes m of the prefixes judged by the search, in order: nodes 1..m of the input.
  std::vector<int> prefix_sizes;
  /// The smallest prefix size found failing: the input's size if no smaller prefix failed.
  int smallest_failing_prefix = 0;
  /// The largest prefix size found passing, smaller than smallest_failing_prefix; 0 if none.
  int largest_passing_prefix = 0;
  /// Whether the input had repetitions or drawn numbers to shrink besides the tree.
  bool had_data = false;
};

/// Shrinks failing (found failing by the caller) by asking judge about valid inputs of
/// format made from it by the moves of problem_input.h, none of the same bytes twice.
/// Leaves the smallest failing input found in *best, with its bytes in *best_bytes. The
/// result, the runs counted and what taken hears are those of one job, whatever jobs is:
/// the runs past the first failing candidate of a batch are not counted or remembered.
ShrinkResult Shrink(const InputFormat& format, bool zero_based, const ProblemInput& failing,
                    const ShrinkJudge& judge, const ShrinkTaken& taken, const ShrinkLimits& limits,
                    ProblemInput* best, std::string* best_bytes);

}  // namespace treekit

#endif  // TREEKIT_SHRINK_H_
