// The shrink of treekit stress: the shrinker asks about candidate trees, each
// given to the program in its format (and shuffled from the same seed as the
// tree it came from), and the report says what was searched and how far.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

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

int SizeOf(const Parents& tree) { return static_cast<int>(tree.size()) - 1; }

// The shrinker's best tree so far, the last that failed, as the program read it.
struct Best {
  Parents tree;
  std::string input;
  Verdict verdict;
};

// What the search tried, in words.
std::string Searched(const Failure& failure, const ShrinkResult& result, bool sizes_only) {
  std::string text = "searched the prefixes of tree " + std::to_string(failure.number) +
                     " (nodes 1..m) by halving";
  for (std::size_t i = 0; i < result.prefix_sizes.size(); ++i) {
    text += (i == 0 ? ", m = " : ", ") + std::to_string(result.prefix_sizes[i]);
  }
  text += ": the smallest failing has m = " + std::to_string(result.smallest_failing_prefix);
  if (result.largest_passing_prefix > 0) {
    text += ", the largest passing m = " + std::to_string(result.largest_passing_prefix);
  }
  if (sizes_only) return text + "; sizes only, since the failure is a timeout";
  return text + "; then removals of whole subtrees and of single leaves";
}

std::string Minimality(const ShrinkResult& result, const Settings& settings) {
  if (result.cut_short) {
    return "cut short after " + std::to_string(result.runs) + " runs (--shrink-runs " +
           std::to_string(settings.shrink_runs) + "): not proven 1-minimal";
  }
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
// once more, and the report says when it passed.
void SayWhetherItFailsAgain(Judge* judge, const std::string& input, int size) {
  const Verdict again = judge->Run(0, input, "the shrunk tree of " + Nodes(size), true);
  SayEscaped(again);
  if (!again.failed && again.trouble.empty() && !again.stopped) {
    Say("the shrunk tree passed when run once more: its failure does not show every time");
  }
}

}  // namespace

int ShrinkAndSave(const Settings& settings, Judge* judge, Progress* progress,
                  const Failure& failure) {
  // The tree is saved first, and each smaller failing tree as it is found, so
  // that an interrupted shrink still leaves the best so far; standard output
  // gets the last only.
  const bool as_we_go = settings.save != "-";
  if ((as_we_go || !settings.shrink) && !Save(settings, failure.input)) {
    Say("cannot write " + SaveName(settings));
    return kTrouble;
  }
  if (!settings.shrink) {
    Say("saved tree " + std::to_string(failure.number) + " to " + SaveName(settings));
    return kInvalid;
  }
  Best best{failure.tree, failure.input, failure.verdict};
  // The verdict of a candidate that could not be judged, with what it wrote held back.
  Verdict trouble;
  bool saved = true;
  int runs = 0;
  const auto judge_candidate = [&](const Parents& candidate) {
    progress->Shrinking(failure.number, SizeOf(best.tree), runs++);
    std::string input = InputOf(candidate, failure.number, settings);
    // The program's standard error of hundreds of candidates would bury the
    // report: that of the smallest failing tree is shown at the end.
    Verdict verdict = judge->Run(0, input,
                                 "a tree of " + Nodes(SizeOf(candidate)) + " shrunk from tree " +
                                     std::to_string(failure.number),
                                 true);
    // The note goes on a line of its own, not over the progress line.
    if (verdict.escaped) progress->Erase();
    SayEscaped(verdict);
    if (!verdict.trouble.empty()) {
      trouble = std::move(verdict);
      return Outcome::kTrouble;
    }
    if (!verdict.failed) return Outcome::kPasses;
    // Each failing candidate is the shrinker's best so far.
    best = Best{candidate, std::move(input), std::move(verdict)};
    if (as_we_go) saved = saved && Save(settings, best.input);
    return Outcome::kFails;
  };
  ShrinkLimits limits;
  limits.max_runs = settings.shrink_runs;
  limits.sizes_only = failure.verdict.timed_out;
  const long long start = NowUs();
  const ShrinkResult result = Shrink(failure.tree, judge_candidate, limits);
  const long long took = NowUs() - start;
  progress->Erase();
  if (result.tree != best.tree) {
    best.tree = result.tree;
    best.input = InputOf(result.tree, failure.number, settings);
  }
  const int size = SizeOf(best.tree);
  if ((!as_we_go || best.input != failure.input) && !Save(settings, best.input)) saved = false;
  if (!saved) {
    Say("cannot write " + SaveName(settings));
    return kTrouble;
  }
  if (result.trouble) {
    std::fwrite(trouble.error_output.data(), 1, trouble.error_output.size(), stderr);
    Say(trouble.trouble);
    Say("the smallest failing tree found, of " + Nodes(size) + ", is saved in " +
        SaveName(settings));
    return kTrouble;
  }
  if (size < failure.size) {
    std::fwrite(best.verdict.error_output.data(), 1, best.verdict.error_output.size(), stderr);
    Say("shrunk tree " + std::to_string(failure.number) + " from " + std::to_string(failure.size) +
        " to " + Nodes(size) + " in " + std::to_string(result.runs) + " runs, " + Seconds(took) +
        ": " + best.verdict.why);
    SayDetails(best.verdict);
    SayWhetherItFailsAgain(judge, best.input, size);
  } else {
    Say("no smaller tree fails (" + std::to_string(result.runs) + " runs, " + Seconds(took) + ")");
  }
  Say(Searched(failure, result, limits.sizes_only));
  Say(Minimality(result, settings));
  if (size < failure.size) {
    Say("saved the shrunk tree of " + Nodes(size) + " to " + SaveName(settings));
  } else {
    Say("saved tree " + std::to_string(failure.number) + " to " + SaveName(settings));
  }
  return kInvalid;
}

}  // namespace treekit
