// treekit stress --input: the program run on an input of one's own, read
// through the format as check --format reads it, and on a failure shrunk
// exactly as a drawn input is: the reader gives the input as the draw would
// have made it, so the shrinker cannot tell the two apart.
#include <cstdio>
#include <string>

#include "format_input.h"
#include "format_reader.h"
#include "options.h"
#include "stress.h"

namespace treekit {

namespace {

// "8 nodes" or "8 nodes, 3 repetitions" for an input whose format repeats.
std::string Holds(const Settings& settings, const ProblemInput& input) {
  std::string text = Nodes(NodeCount(input));
  if (RepeatsOf(settings.layout, input).empty()) return text;
  const std::int64_t count = RepetitionCount(settings.layout, input);
  return text + ", " + std::to_string(count) + (count == 1 ? " repetition" : " repetitions");
}

}  // namespace

int StressGivenInput(const Settings& settings, bool lenient, bool drawing_asked) {
  if (settings.layout.tree_file) {
    return UsageError("stress", "--input needs --format, --as edges or --as parents");
  }
  if (drawing_asked) {
    return UsageError("stress", "--seed and --shuffle draw inputs; --input gives one of its own");
  }
  ProblemInput input;
  std::string bytes;
  int status = kTrouble;
  const std::string& format_path = settings.format_path;
  if (!LoadInput("stress", settings.path, settings.layout,
                 format_path.empty() ? nullptr : format_path.c_str(),
                 ReadOptions{lenient, settings.zero_based}, &bytes, &input, &status)) {
    // An input that the format refuses is not run: that is trouble, not a failure.
    return kTrouble;
  }
  Progress progress;
  Judge judge(settings, &progress);
  if (!judge.PrepareOrSay(settings.jobs)) return kTrouble;
  Failure failure;
  failure.number = 1;
  failure.named = settings.path;
  failure.count = 1;
  failure.size = NodeCount(input);
  failure.input = bytes;
  failure.verdict = judge.Run(0, bytes, std::string(settings.path));
  failure.drawn = std::move(input);
  SayEscaped(failure.verdict);
  if (!failure.verdict.trouble.empty()) {
    Say(failure.verdict.trouble);
    return kTrouble;
  }
  if (!failure.verdict.failed) {
    std::printf("%s passes (%s), %s\n", settings.path, Holds(settings, failure.drawn).c_str(),
                Seconds(failure.verdict.elapsed_us).c_str());
    return FlushStandardOutput() ? kSuccess : kTrouble;
  }
  Say(std::string(settings.path) + " fails (" + Holds(settings, failure.drawn) +
      "): " + failure.verdict.why);
  SayDetails(failure.verdict);
  return ShrinkAndSave(settings, &judge, &progress, failure);
}

}  // namespace treekit
