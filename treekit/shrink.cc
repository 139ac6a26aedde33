// The shrinker takes an input apart with the moves of problem_input.h only, so that a
// candidate is always the failing input with parts taken out: its labels in their
// order, its values with their nodes, its numbers lowered. Nodes are numbered with each
// parent smaller than its child, so nodes 1..m are always a tree. From coarse to fine:
//  1. Repetitions, removed in halves, quarters and so on down to one at a time.
//  2. A binary search over the sizes of the tree's prefixes. It brackets the smallest
//     failing size; it proves nothing when the failure is not monotone in the size, and
//     the caller says so by reporting the sizes it tried.
//  3. Cuts of whole pieces. The last node of the smallest failing prefix is taken as
//     essential, since the prefix one smaller passes: a binary search over its
//     ancestors keeps the smallest subtree around it that still fails, then subtrees
//     away from it are cut off, largest first, each cut that passes halving the cuts
//     tried after it.
//  4. Single leaves, node 1 included, removed one at a time, round and round, until every
//     leaf has been tried on the input as it stands; then repetitions one at a time, and
//     each drawn number lowered towards the low end of its range. Steps 1 and 4 go
//     round until none of them changes anything: the proof of 1-minimality.
// Candidates are known by their bytes, so one the program has seen is never run again,
// however it was reached; a bare tree in its own numbering is known by its shape, as one
// of the same shape tells the program nothing new.
#include "shrink.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <unordered_map>
#include <utility>

#include "problem_input.h"

namespace treekit {

namespace {

int Size(const Parents& tree) { return static_cast<int>(tree.size()) - 1; }

// The bytes of a candidate in 16 bytes: two hashes of 64 bits each.
struct Key {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool operator==(const Key& other) const { return first == other.first && second == other.second; }
};

struct KeyHash {
  std::size_t operator()(const Key& key) const { return static_cast<std::size_t>(key.first); }
};

Key KeyOf(const std::string& bytes) {
  std::uint64_t fnv = 14695981039346656037U;
  for (const char c : bytes) {
    fnv = (fnv ^ static_cast<unsigned char>(c)) * 1099511628211U;
  }
  return Key{fnv, std::hash<std::string>()(bytes) ^ (bytes.size() << 1U)};
}

// The shape of tree in two bits a node or less: a walk in preorder, children in increasing
// number, writes before each node after the first as many zeros as it climbs from the node
// before, then a one. The size comes first.
std::string Shape(const Parents& tree) {
  const int n = Size(tree);
  std::vector<std::vector<int>> children(tree.size());
  for (int v = 2; v <= n; ++v) children[tree[v]].push_back(v);
  std::string shape = std::to_string(n) + ":";
  unsigned byte = 0;
  int bits = 0;
  const auto put = [&](unsigned bit) {
    byte |= bit << bits;
    if (++bits == 8) {
      shape.push_back(static_cast<char>(byte));
      byte = 0;
      bits = 0;
    }
  };
  std::vector<std::pair<int, int>> stack;  // node, depth
  int last_depth = -1;
  if (n >= 1) stack.emplace_back(1, 0);
  while (!stack.empty()) {
    const auto [v, depth] = stack.back();
    stack.pop_back();
    if (last_depth >= 0) {
      for (int climb = last_depth + 1 - depth; climb > 0; --climb) put(0);
      put(1);
    }
    last_depth = depth;
    for (auto child = children[v].rbegin(); child != children[v].rend(); ++child) {
      stack.emplace_back(*child, depth + 1);
    }
  }
  if (bits > 0) shape.push_back(static_cast<char>(byte));
  return shape;
}

enum class Answer { kPasses, kFails, kStop };

struct Shrinking {
  const InputFormat* format = nullptr;
  bool zero_based = false;
  const ShrinkJudge* judge = nullptr;
  const ShrinkTaken* taken = nullptr;
  ShrinkLimits limits;
  ShrinkResult result;
  ProblemInput* best = nullptr;
  std::string* best_bytes = nullptr;
  // Every candidate judged, by its key: true if it failed.
  std::unordered_map<Key, bool, KeyHash> decided;
  // Whether a judged candidate changed the best input, since the last look.
  bool changed = false;
  // Whether candidates not judged yet are judged, or only looked up.
  bool judge_new = true;
};

// What a candidate is known by: its bytes, or its shape when that is all that counts.
Key CandidateKey(const Shrinking& shrinking, const ProblemInput& candidate,
                 const std::string& bytes) {
  return KeyOf(shrinking.limits.by_shape ? Shape(candidate.tree) : bytes);
}

// Runs the judge on a new candidate; a passing one is remembered here.
Answer Judge(Shrinking* shrinking, const ProblemInput& candidate, const std::string& bytes) {
  if (shrinking->result.runs >= shrinking->limits.max_runs) {
    shrinking->result.cut_short = true;
    return Answer::kStop;
  }
  ++shrinking->result.runs;
  const Outcome outcome = (*shrinking->judge)(candidate, bytes, 0);
  if (outcome == Outcome::kTrouble) {
    shrinking->result.trouble = true;
    (*shrinking->taken)(0, candidate, bytes, outcome);
    return Answer::kStop;
  }
  if (outcome == Outcome::kFails) {
    (*shrinking->taken)(0, candidate, bytes, outcome);
    return Answer::kFails;
  }
  shrinking->decided.emplace(CandidateKey(*shrinking, candidate, bytes), false);
  return Answer::kPasses;
}

// Makes a failing candidate the best input, however it was reached.
void Take(Shrinking* shrinking, const ProblemInput& candidate, std::string bytes) {
  *shrinking->best = candidate;
  *shrinking->best_bytes = std::move(bytes);
  shrinking->changed = true;
}

// Judges candidate, or recalls what it was judged; a failing one becomes the best input.
// kStop when the judge was in trouble, the runs are used up, or the candidate is new and
// only known candidates are looked up.
Answer Try(Shrinking* shrinking, const ProblemInput& candidate) {
  std::string bytes = WriteInput(*shrinking->format, candidate, shrinking->zero_based);
  // A candidate the program cannot tell from the best input gains nothing.
  if (bytes == *shrinking->best_bytes) return Answer::kPasses;
  const Key key = CandidateKey(*shrinking, candidate, bytes);
  const auto known = shrinking->decided.find(key);
  if (known != shrinking->decided.end() && !known->second) return Answer::kPasses;
  if (known == shrinking->decided.end()) {
    if (!shrinking->judge_new) return Answer::kStop;
    const Answer answer = Judge(shrinking, candidate, bytes);
    if (answer != Answer::kFails) return answer;
    shrinking->decided.emplace(key, true);
  }
  Take(shrinking, candidate, std::move(bytes));
  return Answer::kFails;
}

// What FirstFailing found: the index of the first failing candidate, or one of these.
constexpr int kNoneFails = -1;
constexpr int kStopped = -2;

// Makes candidate i of a sequence; false when there is none (not a leaf, not valid).
using Make = std::function<bool(int i, ProblemInput* candidate)>;

// A candidate of a batch that needs a run.
struct Pending {
  int index = 0;
  ProblemInput input;
  std::string bytes;
  Outcome outcome = Outcome::kPasses;
};

// The batch's candidates judged at once, a thread and a slot each.
void JudgeAtOnce(const ShrinkJudge& judge, std::vector<Pending>* batch) {
  std::vector<std::thread> threads;
  for (std::size_t slot = 0; slot < batch->size(); ++slot) {
    threads.emplace_back([&judge, batch, slot] {
      Pending& pending = (*batch)[slot];
      pending.outcome = judge(pending.input, pending.bytes, static_cast<int>(slot));
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// Up to limits.jobs candidates of the sequence from *next on that need a run, as one at a
// time would reach them; *known_failing is set at a candidate known to fail, which ends it.
std::vector<Pending> NextBatch(Shrinking* shrinking, int count, const Make& make, int* next,
                               int* known_failing) {
  std::vector<Pending> batch;
  *known_failing = kNoneFails;
  for (; *next < count && static_cast<int>(batch.size()) < shrinking->limits.jobs; ++*next) {
    Pending pending;
    if (!make(*next, &pending.input)) continue;
    pending.bytes = WriteInput(*shrinking->format, pending.input, shrinking->zero_based);
    if (pending.bytes == *shrinking->best_bytes) continue;
    const auto known =
        shrinking->decided.find(CandidateKey(*shrinking, pending.input, pending.bytes));
    if (known == shrinking->decided.end()) {
      pending.index = *next;
      batch.push_back(std::move(pending));
    } else if (known->second) {
      *known_failing = (*next)++;
      break;
    }
  }
  return batch;
}

// FirstFailing with runs at once: each batch is judged together, then read in order as one
// run at a time would have judged it, up to its first failing candidate; the runs after
// that one are neither counted nor remembered, since one at a time would not have made them.
int FirstFailingAtOnce(Shrinking* shrinking, int count, const Make& make) {
  for (int next = 0; next < count;) {
    int known_failing = kNoneFails;
    std::vector<Pending> batch = NextBatch(shrinking, count, make, &next, &known_failing);
    const int room = shrinking->limits.max_runs - shrinking->result.runs;
    const bool cut = static_cast<int>(batch.size()) > room;
    if (cut) batch.resize(static_cast<std::size_t>(std::max(room, 0)));
    JudgeAtOnce(*shrinking->judge, &batch);
    for (std::size_t slot = 0; slot < batch.size(); ++slot) {
      Pending& pending = batch[slot];
      ++shrinking->result.runs;
      if (pending.outcome == Outcome::kPasses) {
        shrinking->decided.emplace(CandidateKey(*shrinking, pending.input, pending.bytes), false);
        continue;
      }
      (*shrinking->taken)(static_cast<int>(slot), pending.input, pending.bytes, pending.outcome);
      if (pending.outcome == Outcome::kTrouble) {
        shrinking->result.trouble = true;
        return kStopped;
      }
      shrinking->decided.emplace(CandidateKey(*shrinking, pending.input, pending.bytes), true);
      Take(shrinking, pending.input, std::move(pending.bytes));
      return pending.index;
    }
    if (cut) {
      shrinking->result.cut_short = true;
      return kStopped;
    }
    if (known_failing != kNoneFails) {
      ProblemInput candidate;
      make(known_failing, &candidate);
      return Try(shrinking, candidate) == Answer::kFails ? known_failing : kStopped;
    }
  }
  return kNoneFails;
}

// The first candidate of a sequence that fails, which becomes the best input, as one at a
// time finds it; kNoneFails when none does, kStopped when the shrink stopped.
int FirstFailing(Shrinking* shrinking, int count, const Make& make) {
  if (shrinking->limits.jobs > 1 && shrinking->judge_new) {
    return FirstFailingAtOnce(shrinking, count, make);
  }
  ProblemInput candidate;
  for (int i = 0; i < count; ++i) {
    if (!make(i, &candidate)) continue;
    const Answer answer = Try(shrinking, candidate);
    if (answer == Answer::kStop) return kStopped;
    if (answer == Answer::kFails) return i;
  }
  return kNoneFails;
}

// Tries input without the marked nodes; a candidate that is no valid input passes.
Answer TryWithout(Shrinking* shrinking, const ProblemInput& input, const std::vector<char>& removed,
                  ProblemInput* candidate) {
  if (!WithoutNodes(*shrinking->format, input, removed, candidate)) return Answer::kPasses;
  return Try(shrinking, *candidate);
}

std::vector<int> SubtreeSizes(const Parents& tree) {
  std::vector<int> sizes(tree.size(), 1);
  for (int v = Size(tree); v >= 2; --v) sizes[tree[v]] += sizes[v];
  return sizes;
}

// Marks every node outside the subtree of root (inside, with inside set).
std::vector<char> Outside(const Parents& tree, int root, bool inside = false) {
  std::vector<char> in(tree.size(), 0);
  in[root] = 1;
  for (int v = root + 1; v <= Size(tree); ++v) in[v] = in[tree[v]];
  std::vector<char> marked(tree.size(), 0);
  for (int v = 1; v <= Size(tree); ++v) marked[v] = (in[v] != 0) == inside ? 1 : 0;
  return marked;
}

// The number of node v once the marked nodes are gone.
int NumberAfter(const std::vector<char>& removed, int v) {
  int number = 0;
  for (int u = 1; u <= v; ++u) number += removed[u] == 0 ? 1 : 0;
  return number;
}

// Step 1 for one {repeat}: removes runs of repetitions, halving their length, down to
// single ones; false if the shrink stopped.
bool RemoveRepetitionsAt(Shrinking* shrinking, const Path& path) {
  for (int run = RepetitionsAt(*shrinking->best, path); run >= 1; run /= 2) {
    for (int first = 0;;) {
      const ProblemInput input = *shrinking->best;
      const int total = RepetitionsAt(input, path);
      if (first >= total) break;
      const auto make = [&](int i, ProblemInput* candidate) {
        const int start = first + i * run;
        return WithoutRepetitions(*shrinking->format, input, path, start,
                                  std::min(run, total - start), candidate);
      };
      const int found = FirstFailing(shrinking, (total - first + run - 1) / run, make);
      if (found == kStopped) return false;
      if (found == kNoneFails) break;
      first += found * run;
    }
  }
  return true;
}

bool RemoveRepetitions(Shrinking* shrinking) {
  for (std::size_t k = 0;; ++k) {
    const std::vector<Path> repeats = RepeatsOf(*shrinking->format, *shrinking->best);
    if (k >= repeats.size()) return true;
    if (!RemoveRepetitionsAt(shrinking, repeats[k])) return false;
  }
}

// Step 2. Leaves the smallest failing prefix found as the best input, and in *essential
// its last node; false if the shrink stopped before the search ended.
bool SearchPrefixes(Shrinking* shrinking, int* essential) {
  ShrinkResult& result = shrinking->result;
  const ProblemInput failing = *shrinking->best;
  const int n = Size(failing.tree);
  int passes = 0;
  int fails = n;
  ProblemInput candidate;
  while (fails - passes > 1) {
    const int m = passes + (fails - passes) / 2;
    std::vector<char> removed(failing.tree.size(), 0);
    for (int v = m + 1; v <= n; ++v) removed[v] = 1;
    const Answer answer = TryWithout(shrinking, failing, removed, &candidate);
    if (answer == Answer::kStop) break;
    result.prefix_sizes.push_back(m);
    if (answer == Answer::kFails) fails = m;
    if (answer == Answer::kPasses) passes = m;
  }
  result.smallest_failing_prefix = fails;
  result.largest_passing_prefix = passes;
  *essential = Size(shrinking->best->tree);
  return fails - passes <= 1;
}

// Step 3, on the path from node 1 down to essential. The subtrees of its nodes are nested,
// so a failure monotone in the tree fails on the upper ones and passes on the lower ones:
// a binary search keeps the lowest it finds failing.
bool KeepAroundEssential(Shrinking* shrinking, int* essential) {
  const ProblemInput input = *shrinking->best;
  std::vector<int> chain = {*essential};
  while (chain.back() != 1) chain.push_back(input.tree[chain.back()]);
  std::reverse(chain.begin(), chain.end());
  std::size_t fails = 0;
  std::size_t passes = chain.size();
  ProblemInput candidate;
  while (passes - fails > 1) {
    const std::size_t mid = fails + (passes - fails) / 2;
    const Answer answer = TryWithout(shrinking, input, Outside(input.tree, chain[mid]), &candidate);
    if (answer == Answer::kStop) return false;
    if (answer == Answer::kFails) fails = mid;
    if (answer == Answer::kPasses) passes = mid;
  }
  *essential = NumberAfter(Outside(input.tree, chain[fails]), *essential);
  return true;
}

// Step 3, away from essential: cuts off the largest subtree that does not hold essential,
// again and again. Each cut that passes halves the size of the cuts tried after it, so
// at most as many pass as the size has bits; what is left is for the leaves.
bool CutAwayFromEssential(Shrinking* shrinking, int* essential) {
  ProblemInput candidate;
  for (int most = Size(shrinking->best->tree); most >= 2;) {
    const Parents& tree = shrinking->best->tree;
    const std::vector<int> sizes = SubtreeSizes(tree);
    std::vector<char> holds_essential(tree.size(), 0);
    for (int v = *essential; v != 0; v = tree[v]) holds_essential[v] = 1;
    int cut = 0;
    for (int v = 2; v <= Size(tree); ++v) {
      if (sizes[v] >= 2 && sizes[v] <= most && holds_essential[v] == 0 &&
          (cut == 0 || sizes[v] > sizes[cut]))
        cut = v;
    }
    if (cut == 0) return true;
    const std::vector<char> removed = Outside(tree, cut, true);
    const ProblemInput input = *shrinking->best;
    const Answer answer = TryWithout(shrinking, input, removed, &candidate);
    if (answer == Answer::kStop) return false;
    if (answer == Answer::kPasses) {
      most = sizes[cut] / 2;
      continue;
    }
    *essential = NumberAfter(removed, *essential);
  }
  return true;
}

// Whether v is a leaf: a node without children, or node 1 with one child.
bool IsLeaf(const std::vector<int>& children, int v) { return children[v] == (v == 1 ? 1 : 0); }

// Step 4. Removes single leaves while one can go, going round from where the last went;
// false if the shrink stopped.
bool RemoveLeaves(Shrinking* shrinking) {
  for (int v = 1;;) {
    const ProblemInput input = *shrinking->best;
    const int n = Size(input.tree);
    if (n <= 1) return true;
    std::vector<int> children(input.tree.size(), 0);
    for (int u = 2; u <= n; ++u) ++children[input.tree[u]];
    const auto make = [&](int i, ProblemInput* candidate) {
      const int leaf = (v - 1 + i) % n + 1;
      if (!IsLeaf(children, leaf)) return false;
      std::vector<char> removed(input.tree.size(), 0);
      removed[leaf] = 1;
      return WithoutNodes(*shrinking->format, input, removed, candidate);
    };
    const int found = FirstFailing(shrinking, n, make);
    if (found == kStopped) return false;
    if (found == kNoneFails) return true;
    // The nodes after the one removed move down by one: the next to try has its number.
    v = (v - 1 + found) % n + 1;
    if (v > n - 1) v = 1;
  }
}

// Step 4 for a number one lower than it was, which fails: the low end of its range if
// that fails too, else the smallest failing value that a binary search finds above it.
bool LowerFurther(Shrinking* shrinking, const NumberPlace& place) {
  const std::int64_t low = LowAt(*shrinking->format, *shrinking->best, place);
  std::int64_t fails = NumberAt(*shrinking->best, place);
  if (fails <= low) return true;
  ProblemInput candidate;
  const auto try_value = [&](std::int64_t value) {
    if (!WithNumber(*shrinking->format, *shrinking->best, place, value, &candidate)) {
      return Answer::kPasses;
    }
    return Try(shrinking, candidate);
  };
  Answer answer = try_value(low);
  if (answer != Answer::kPasses) return answer != Answer::kStop;
  std::int64_t passes = low;
  while (fails - passes > 1) {
    const std::int64_t mid = passes + (fails - passes) / 2;
    answer = try_value(mid);
    if (answer == Answer::kStop) return false;
    if (answer == Answer::kFails) fails = mid;
    if (answer == Answer::kPasses) passes = mid;
  }
  return true;
}

// Step 4 for every number: each lowered by one first, so that in a round that proves, a
// number already as low as it goes costs one run; one that fails lower goes further.
bool LowerNumbers(Shrinking* shrinking) {
  const std::vector<NumberPlace> numbers = NumbersOf(*shrinking->format, *shrinking->best);
  for (int from = 0; from < static_cast<int>(numbers.size());) {
    const ProblemInput input = *shrinking->best;
    const auto make = [&](int i, ProblemInput* candidate) {
      const NumberPlace& place = numbers[static_cast<std::size_t>(from + i)];
      const std::int64_t value = NumberAt(input, place);
      return value > LowAt(*shrinking->format, input, place) &&
             WithNumber(*shrinking->format, input, place, value - 1, candidate);
    };
    const int found = FirstFailing(shrinking, static_cast<int>(numbers.size()) - from, make);
    if (found == kStopped) return false;
    if (found == kNoneFails) return true;
    if (!LowerFurther(shrinking, numbers[static_cast<std::size_t>(from + found)])) return false;
    from += found + 1;
  }
  return true;
}

// Step 4 round and round; true once a whole round changed nothing: the proof.
bool GoRound(Shrinking* shrinking) {
  for (;;) {
    shrinking->changed = false;
    if (!RemoveLeaves(shrinking) || !RemoveRepetitions(shrinking) || !LowerNumbers(shrinking)) {
      return false;
    }
    if (!shrinking->changed) return true;
  }
}

}  // namespace

ShrinkResult Shrink(const InputFormat& format, bool zero_based, const ProblemInput& failing,
                    const ShrinkJudge& judge, const ShrinkTaken& taken, const ShrinkLimits& limits,
                    ProblemInput* best, std::string* best_bytes) {
  Shrinking shrinking;
  shrinking.format = &format;
  shrinking.zero_based = zero_based;
  shrinking.judge = &judge;
  shrinking.taken = &taken;
  shrinking.limits = limits;
  shrinking.best = best;
  shrinking.best_bytes = best_bytes;
  *best = failing;
  *best_bytes = WriteInput(format, failing, zero_based);
  shrinking.decided.emplace(CandidateKey(shrinking, failing, *best_bytes), true);
  shrinking.result.had_data =
      !RepeatsOf(format, failing).empty() || !NumbersOf(format, failing).empty();
  if (Size(failing.tree) < 1) return shrinking.result;
  int essential = 0;
  bool proven = false;
  if (!limits.sizes_only) {
    proven = RemoveRepetitions(&shrinking) && SearchPrefixes(&shrinking, &essential) &&
             KeepAroundEssential(&shrinking, &essential) &&
             CutAwayFromEssential(&shrinking, &essential) && GoRound(&shrinking);
  } else {
    SearchPrefixes(&shrinking, &essential);
  }
  if (!proven && !shrinking.result.trouble) {
    // What was judged may prove the best input minimal all the same, as it does for a path.
    shrinking.judge_new = false;
    proven = GoRound(&shrinking);
  }
  shrinking.result.minimal = proven;
  return shrinking.result;
}

}  // namespace treekit
