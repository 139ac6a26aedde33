// The shrink of treekit stress: the shrinker asks about candidate trees, each
// given to the program in its format (and shuffled from the same seed as the
// tree it came from), and the report says what was searched and how far.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "options.h"
#include "stress.h"
#include "subprocess.h"

namespace treekit {

namespace {

long long NowUs() {
  using std::chrono::microseconds;
  using std::chrono::steady_clock;
  return std::chrono::duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The failing input as the report names it: "tree 5", or a given input's path.
std::string Named(const Failure& failure) {
  return failure.named.empty() ? "tree " + std::to_string(failure.number) : failure.named;
}

std::string Runs(int runs) { return std::to_string(runs) + (runs == 1 ? " run" : " runs"); }

// "5 repetitions", for an input whose format repeats.
std::string Repetitions(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " repetition" : " repetitions");
}

// The first line of the report of a shrink that found a smaller input.
std::string Shrunk(const Settings& settings, const Failure& failure, const ProblemInput& best,
                   const ShrinkResult& result, long long took) {
  std::string text = "shrunk " + Named(failure) + " ";
  const bool repeats = !RepeatsOf(settings.layout, failure.drawn).empty();
  if (repeats) {
    text += "(" + Nodes(failure.size) + ", " +
            Repetitions(RepetitionCount(settings.layout, failure.drawn)) + ") to " +
            Nodes(NodeCount(best)) + " and " + Repetitions(RepetitionCount(settings.layout, best));
  } else {
    text += "from " + std::to_string(failure.size) + " to " + Nodes(NodeCount(best));
  }
  return text + " in " + Runs(result.runs) + ", " + Seconds(took);
}

// What the search tried, in words.
std::string Searched(const Failure& failure, const ShrinkResult& result, bool sizes_only) {
  // A tree of one node without data has no prefix and no leaf to remove: nothing was tried.
  if (failure.size == 1 && !result.had_data) {
    return Named(failure) + " has one node: no smaller tree to try";
  }
  std::string text = "searched the prefixes of " + Named(failure) + " (nodes 1..m) by halving";
  for (std::size_t i = 0; i < result.prefix_sizes.size(); ++i) {
    text += (i == 0 ? ", m = " : ", ") + std::to_string(result.prefix_sizes[i]);
  }
  text += ": the smallest failing has m = " + std::to_string(result.smallest_failing_prefix);
  if (result.largest_passing_prefix > 0) {
    text += ", the largest passing m = " + std::to_string(result.largest_passing_prefix);
  }
  if (sizes_only) return text + "; sizes only, since the failure is a timeout";
  if (result.had_data) {
    return text +
           "; then removals of whole subtrees, single leaves and repetitions, and lower "
           "drawn numbers";
  }
  return text + "; then removals of whole subtrees and of single leaves";
}

// steady tells whether the failure showed in every run, and the shrunk tree's once more.
std::string Minimality(const ShrinkResult& result, const Settings& settings, int size,
                       bool steady) {
  if (!steady) return "not proven 1-minimal: the failure does not show every time";
  if (result.cut_short) {
    return "cut short after " + Runs(result.runs) + " (--shrink-runs " +
           std::to_string(settings.shrink_runs) + "): not proven 1-minimal";
  }
  if (result.minimal && result.had_data) {
    return "it is 1-minimal: removing any single leaf or repetition, or lowering any drawn "
           "number by one, leaves an input that passes";
  }
  if (result.minimal && size == 1) return "it is 1-minimal: it has one node";
  if (result.minimal) return "it is 1-minimal: removing any single leaf leaves a tree that passes";
  return "not proven 1-minimal";
}

// OUT as the report names it.
std::string SaveName(const Settings& settings) {
  return settings.save == "-" ? "standard output" : settings.save;
}

// Writes OUT whole: an interruption during the write of a file would leave it
// cut short, the saved tree lost with the run, and a failed write (a full
// disk, the file size limit) would leave it cut in place of an old one: a
// new file is written beside it and renamed over it. A FIFO, a device and
// standard output are written as they come, since their reader may stall or
// never come, and Ctrl-C must still end treekit then.
bool Save(const Settings& settings, const std::string& bytes) {
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(std::filesystem::u8path(settings.save), error);
  if (settings.save == "-" ||
      (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))) {
    return WriteWholeFile(settings.save, bytes);
  }
  bool written = false;
  WithInterruptionsHeld([&] { written = ReplaceWholeFile(settings.save, bytes); });
  return written;
}

// A failure that shows only now and then (a stack near its limit, a race) can
// be shrunk past the size where it shows every time: the shrunk tree is run
// once more, and the report says when it passed; whether it did.
bool SayWhetherItFailsAgain(Judge* judge, const std::string& input, int size) {
  const Verdict again = judge->Run(0, input, "the shrunk tree of " + Nodes(size), true);
  SayEscaped(again);
  if (!again.failed && again.trouble.empty() && !again.stopped) {
    Say("the shrunk tree passed when run once more: its failure does not show every time");
    return true;
  }
  return false;
}

// What a shrink that was not in trouble ended with.
struct ShrinkEnd {
  const ProblemInput* best;
  const std::string* input;
  const Verdict* verdict;
  ShrinkResult result;
  long long took;
  bool sizes_only;
  bool smaller;
};

// The report of such a shrink: what it found, what it searched, whether it is 1-minimal.
void SayShrink(const Settings& settings, const Failure& failure, Judge* judge,
               const ShrinkEnd& end) {
  const int size = NodeCount(*end.best);
  // A failure that does not show every time is not proven to be 1-minimal.
  bool steady = failure.verdict.failed_runs == failure.verdict.runs;
  if (end.smaller) {
    const Verdict& verdict = *end.verdict;
    std::fwrite(verdict.error_output.data(), 1, verdict.error_output.size(), stderr);
    Say(Shrunk(settings, failure, *end.best, end.result, end.took) + ": " + verdict.why);
    SayDetails(verdict);
    steady = !SayWhetherItFailsAgain(judge, *end.input, size) && steady;
  } else {
    Say("no smaller tree fails (" + Runs(end.result.runs) + ", " + Seconds(end.took) + ")");
  }
  Say(Searched(failure, end.result, end.sizes_only));
  Say(Minimality(end.result, settings, size, steady));
  if (end.smaller) {
    Say("saved the shrunk tree of " + Nodes(size) + " to " + SaveName(settings));
  } else {
    Say("saved " + Named(failure) + " to " + SaveName(settings));
  }
}

}  // namespace

int ShrinkAndSave(const Settings& settings, Judge* judge, Progress* progress,
                  const Failure& failure, int* shrunk) {
  // The input is saved first, and each smaller failing input as it is found, so
  // that an interrupted shrink still leaves the best so far; standard output
  // gets the last only.
  const bool as_we_go = settings.save != "-";
  if ((as_we_go || !settings.shrink) && !Save(settings, failure.input)) {
    Say("cannot write " + SaveName(settings));
    return kTrouble;
  }
  if (!settings.shrink) {
    Say("saved " + Named(failure) + " to " + SaveName(settings));
    return kInvalid;
  }
  Verdict best_verdict = failure.verdict;
  std::atomic<int> best_size{failure.size};
  // The verdict of a candidate that could not be judged, with what it wrote held back.
  Verdict trouble;
  bool saved = true;
  std::atomic<int> runs{0};
  // The verdict of each slot's last run, for the shrinker to take or leave.
  std::vector<Verdict> verdicts(static_cast<std::size_t>(settings.jobs));
  std::mutex say;
  const auto judge_candidate = [&](const ProblemInput& candidate, const std::string& input,
                                   int slot) {
    progress->Shrinking(failure.number, best_size, runs++);
    // The program's standard error of hundreds of candidates would bury the
    // report: that of the smallest failing input is shown at the end.
    Verdict verdict = judge->RunConfirmed(
        slot, input, "a tree of " + Nodes(NodeCount(candidate)) + " shrunk from " + Named(failure));
    if (verdict.escaped) {
      // The note goes on a line of its own, not over the progress line.
      const std::lock_guard<std::mutex> lock(say);
      progress->Erase();
      SayEscaped(verdict);
    }
    Verdict& kept = verdicts[static_cast<std::size_t>(slot)];
    kept = std::move(verdict);
    if (!kept.trouble.empty()) return Outcome::kTrouble;
    return kept.failed ? Outcome::kFails : Outcome::kPasses;
  };
  const auto take = [&](int slot, const ProblemInput& candidate, const std::string& input,
                        Outcome outcome) {
    Verdict& verdict = verdicts[static_cast<std::size_t>(slot)];
    if (outcome == Outcome::kTrouble) {
      trouble = std::move(verdict);
      return;
    }
    best_verdict = std::move(verdict);
    best_size = NodeCount(candidate);
    if (as_we_go) saved = saved && Save(settings, input);
  };
  ShrinkLimits limits;
  limits.max_runs = settings.shrink_runs;
  limits.sizes_only = failure.verdict.timed_out;
  limits.jobs = settings.jobs;
  // A bare tree in the series' own numbering, with no data and no shuffle, is judged by its
  // shape, as the shrink always judged it.
  limits.by_shape = !settings.shuffle && RepeatsOf(settings.layout, failure.drawn).empty() &&
                    NumbersOf(settings.layout, failure.drawn).empty();
  ProblemInput best;
  std::string best_input;
  const long long start = NowUs();
  const ShrinkResult result = Shrink(settings.layout, settings.zero_based, failure.drawn,
                                     judge_candidate, take, limits, &best, &best_input);
  const long long took = NowUs() - start;
  progress->Erase();
  const bool smaller = best_input != BytesOf(failure.drawn, settings);
  if (!smaller) best_input = failure.input;
  if ((!as_we_go || smaller) && !Save(settings, best_input)) saved = false;
  if (shrunk != nullptr) *shrunk = NodeCount(best);
  if (!saved) {
    Say("cannot write " + SaveName(settings));
    return kTrouble;
  }
  const int size = NodeCount(best);
  if (result.trouble) {
    std::fwrite(trouble.error_output.data(), 1, trouble.error_output.size(), stderr);
    Say(trouble.trouble);
    Say("the smallest failing tree found, of " + Nodes(size) + ", is saved in " +
        SaveName(settings));
    return kTrouble;
  }
  SayShrink(settings, failure, judge,
            ShrinkEnd{&best, &best_input, &best_verdict, result, took, limits.sizes_only, smaller});
  return kInvalid;
}

}  // namespace treekit
