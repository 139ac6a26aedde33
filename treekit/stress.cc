// treekit stress: runs a program on tree after tree of a series until one
// breaks it, then hands back a small tree that does. Every tree of a series
// contains the one before it, so the first failing tree is the smallest
// failing tree of the series; --shrink then goes below the series' own sizes
// and shapes. This file reads the command line and puts the parts together.
#include "stress.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "options.h"
#include "subprocess.h"

namespace treekit {

namespace {

constexpr const char* kName = "stress";
// The most runs at once that --jobs takes.
constexpr int kMostJobs = 256;

// Seconds as a decimal number, 0 for no limit, into milliseconds; a limit
// under a millisecond cannot be kept, so it is refused.
bool ParseTimeout(const std::string& text, long long* ms, std::string* fault) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(seconds >= 0) || seconds > 1e9) {
    *fault = "the timeout " + Shown(text) + " is not a number of seconds";
    return false;
  }
  *ms = std::llround(seconds * 1000);
  if (seconds > 0 && seconds < 0.001) {
    *fault = "the timeout " + text + " s is below 1 ms, the least that is kept (0 is none)";
    return false;
  }
  return true;
}

bool ParseFormat(const std::string& name, Format* format) {
  if (name == "tree") {
    *format = Format::kTree;
  } else if (name == "edges") {
    *format = Format::kEdges;
  } else if (name == "parents") {
    *format = Format::kParents;
  } else {
    return false;
  }
  return true;
}

// A seed from the clock, for a shuffle whose seed is not given.
std::uint32_t ClockSeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = static_cast<std::uint64_t>(std::chrono::nanoseconds(now).count());
  return static_cast<std::uint32_t>(ns ^ (ns >> 32));
}

// The words of the command line that take a value or are flags.
struct Words {
  const char* timeout = nullptr;
  const char* ref_timeout = nullptr;
  const char* save = nullptr;
  const char* as = nullptr;
  const char* seed = nullptr;
  const char* jobs = nullptr;
  const char* shrink_runs = nullptr;
  bool shuffle = false;
};

// Checks the limits of the runs and fills settings from them; the fault, empty when none.
std::string CheckLimits(const Words& words, Settings* settings) {
  std::string fault;
  if (words.timeout != nullptr) settings->timeout_text = words.timeout;
  if (!ParseTimeout(settings->timeout_text, &settings->timeout_ms, &fault)) return fault;
  settings->ref_timeout_text =
      words.ref_timeout != nullptr ? words.ref_timeout : settings->timeout_text;
  if (!ParseTimeout(settings->ref_timeout_text, &settings->ref_timeout_ms, &fault)) return fault;
  std::uint64_t value = 0;
  if (words.jobs != nullptr && !ParseDecimal(words.jobs, 0, kMostJobs, &value)) {
    return "--jobs " + Shown(words.jobs) + " is not a number from 0 to " +
           std::to_string(kMostJobs);
  }
  if (words.jobs != nullptr) settings->jobs = static_cast<int>(value);
  if (settings->jobs == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    settings->jobs = cores == 0 ? 1 : cores > kMostJobs ? kMostJobs : static_cast<int>(cores);
  }
  if (words.shrink_runs != nullptr && !ParseDecimal(words.shrink_runs, 1, 1000000000, &value)) {
    return "--shrink-runs " + Shown(words.shrink_runs) + " is not a number from 1 up";
  }
  if (words.shrink_runs != nullptr) settings->shrink_runs = static_cast<int>(value);
  return "";
}

// Checks the format, the shuffle and OUT's name and fills settings from them; the fault.
std::string CheckInput(const Words& words, Settings* settings) {
  if (words.as != nullptr && !ParseFormat(words.as, &settings->format)) {
    return "unknown format " + Shown(words.as) + "; the formats are tree, edges and parents";
  }
  std::uint64_t value = 0;
  settings->shuffle = words.shuffle || words.seed != nullptr;
  if (words.seed != nullptr && !ParseDecimal(words.seed, 0, UINT32_MAX, &value)) {
    return "the seed " + Shown(words.seed) + " is not a number from 0 to 4294967295";
  }
  settings->seed = words.seed != nullptr ? static_cast<std::uint32_t>(value) : ClockSeed();
  if (settings->format == Format::kTree && settings->shuffle) {
    return "--shuffle and --seed need --as edges or --as parents: a tree file has every parent "
           "smaller than its child";
  }
  if (settings->format == Format::kTree && settings->zero_based) {
    return "--zero-based needs --as edges or --as parents";
  }
  if (words.save != nullptr) settings->save = words.save;
  return settings->save.empty() ? "--save needs a file name" : "";
}

// Whether OUT can be written, found before the first run rather than after
// the whole search; an existing file is opened for appending, which changes
// nothing, and a new one is made and removed with interruptions held off, so
// that none leaves it empty. A FIFO, a device or a dangling link is left
// unopened, since opening one may wait for a reader, act, or create a file: a
// fault there shows at the save.
std::string CheckSave(const Settings& settings) {
  if (settings.save == "-") return "";
  const std::filesystem::path out = std::filesystem::u8path(settings.save);
  std::error_code error;
  if (std::string(settings.path) != "-" &&
      std::filesystem::equivalent(out, std::filesystem::u8path(settings.path), error)) {
    return "--save " + settings.save + " is the input FILE, which it would replace";
  }
  if (std::filesystem::is_directory(out, error))
    return "cannot write " + settings.save + ": it is a directory";
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(out, error));
  if (existed && !std::filesystem::is_regular_file(out, error)) return "";
  bool writable = false;
  WithInterruptionsHeld([&] {
    writable = std::ofstream(out, std::ios::binary | std::ios::app).good();
    if (!existed) std::filesystem::remove(out, error);
  });
  return writable ? "" : "cannot write " + settings.save;
}

int Stress(const Settings& settings) {
  Progress progress;
  Judge judge(settings, &progress);
  const std::string unprepared = judge.Prepare(settings.jobs);
  if (!unprepared.empty()) {
    Say("cannot make the temporary files for {} and the checker: " + unprepared);
    return kTrouble;
  }
  const SeriesResult result = RunSeries(settings, &judge, &progress);
  if (!result.failure.verdict.trouble.empty()) {
    Say(result.failure.verdict.trouble);
    return kTrouble;
  }
  if (result.status == kInvalid) {
    SayFailure(settings, result.failure);
    return ShrinkAndSave(settings, &judge, &progress, result.failure);
  }
  if (result.status != kSuccess) return result.status;
  // The file of a failed run tests nothing: a script must not read that as a pass.
  if (result.count == 0) {
    Say(std::string(settings.path) + " holds no trees (the file of a failed run): nothing was run");
    return kTrouble;
  }
  return SayAllPass(settings, result);
}

}  // namespace

int RunStress(int argc, char** argv) {
  // Everything after the first "--" is the program's, untouched by option parsing.
  int split = 1;
  while (split < argc && std::string(argv[split]) != "--") ++split;
  if (split == argc) return UsageError(kName, "no -- PROGRAM given");
  Settings settings;
  Words words;
  std::vector<const char*> operands;
  if (!ParseOptions(split, argv,
                    {{"--timeout", &words.timeout, nullptr},
                     {"--ref-timeout", &words.ref_timeout, nullptr},
                     {"--ref", &settings.ref, nullptr},
                     {"--checker", &settings.checker, nullptr},
                     {"--save", &words.save, nullptr},
                     {"--shrink", nullptr, &settings.shrink},
                     {"--shrink-runs", &words.shrink_runs, nullptr},
                     {"--as", &words.as, nullptr},
                     {"--zero-based", nullptr, &settings.zero_based},
                     {"--shuffle", nullptr, &words.shuffle},
                     {"--seed", &words.seed, nullptr},
                     {"--jobs", &words.jobs, nullptr}},
                    &operands)) {
    return kTrouble;
  }
  if (operands.size() != 1) {
    return UsageError(kName, operands.empty() ? "no FILE given" : "one FILE only");
  }
  settings.path = operands[0];
  std::string fault = CheckLimits(words, &settings);
  if (fault.empty()) fault = CheckInput(words, &settings);
  if (!fault.empty()) return UsageError(kName, fault);
  settings.program.assign(argv + split + 1, argv + argc);
  if (settings.program.empty()) return UsageError(kName, "no PROGRAM after --");
  const std::string unwritable = CheckSave(settings);
  if (!unwritable.empty()) {
    Say(unwritable);
    return kTrouble;
  }
  return Stress(settings);
}

}  // namespace treekit
