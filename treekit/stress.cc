// treekit stress: runs a program on tree after tree of a series until one
// breaks it, then hands back a small tree that does. Every tree of a series
// contains the one before it, so the first failing tree is the smallest
// failing tree of the series; --shrink then goes below the series' own sizes
// and shapes. This file reads the command line and puts the parts together.
#include "stress.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "files.h"
#include "options.h"
#include "subprocess.h"

namespace treekit {

namespace {

constexpr const char* kName = "stress";
// The most runs at once that --jobs takes.
constexpr int kMostJobs = 256;

// Seconds as a decimal number, 0 for no limit, into milliseconds; a limit
// under a millisecond cannot be kept, so it is refused.
bool ParseTimeout(const std::string& text, long long* ms, std::string* fault,
                  const char* or_else = "") {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(seconds >= 0) || seconds > 1e9) {
    *fault = "the timeout " + Shown(text) + " is not a number of seconds" + or_else;
    return false;
  }
  *ms = std::llround(seconds * 1000);
  if (seconds > 0 && seconds < 0.001) {
    *fault = "the timeout " + text + " s is below 1 ms, the least that is kept (0 is none)";
    return false;
  }
  return true;
}

// A multiple such as 3x into factor; false when text is not one.
bool ParseFactor(const std::string& text, double* factor) {
  if (text.size() < 2 || text.back() != 'x') return false;
  char* end = nullptr;
  *factor = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() - 1 && *factor > 0 && *factor <= 1e6;
}

// Milliseconds as seconds in the fewest digits: 3000 as "3", 500 as "0.5".
std::string SecondsText(long long ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(ms) / 1000);
  return text;
}

// The limits of the program and of the reference and the checker into settings; the fault,
// empty when none. The reference's limit is ten times the program's by default, since a
// brute-force reference is usually the slower one; with a multiple of the reference's time
// for the program, it is 10 s.
std::string CheckTimeouts(const char* timeout, const char* ref_timeout, Settings* settings) {
  std::string fault;
  if (timeout != nullptr) settings->timeout_text = timeout;
  if (!ParseFactor(settings->timeout_text, &settings->timeout_factor) &&
      !ParseTimeout(settings->timeout_text, &settings->timeout_ms, &fault,
                    " nor a multiple of the reference's time, as 3x")) {
    return fault;
  }
  if (settings->timeout_factor > 0 && settings->ref == nullptr) {
    return "--timeout " + settings->timeout_text +
           " needs --ref: the limit is a multiple of the reference's time";
  }
  if (ref_timeout != nullptr) {
    settings->ref_timeout_text = ref_timeout;
    ParseTimeout(settings->ref_timeout_text, &settings->ref_timeout_ms, &fault);
    return fault;
  }
  settings->ref_timeout_ms = settings->timeout_factor > 0 ? 10000 : settings->timeout_ms * 10;
  settings->ref_timeout_text = SecondsText(settings->ref_timeout_ms);
  return "";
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

// --compare tokens, exact or numbers:EPS into settings; false when it is none of them.
bool ParseComparison(const std::string& text, Settings* settings) {
  if (text == "tokens" || text == "exact") {
    settings->comparison = text == "tokens" ? Comparison::kTokens : Comparison::kExact;
    return true;
  }
  const std::string prefix = "numbers:";
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  settings->epsilon_text = text.substr(prefix.size());
  char* end = nullptr;
  settings->epsilon = std::strtod(settings->epsilon_text.c_str(), &end);
  settings->comparison = Comparison::kNumbers;
  return end != settings->epsilon_text.c_str() && *end == '\0' && settings->epsilon >= 0 &&
         settings->epsilon < 1;
}

// A size with its unit, K, M or G (KiB, MiB, GiB), up to 1024G, into bytes
// and the form the reports show; false when it is not one.
bool ParseSize(const std::string& text, std::uint64_t* bytes, std::string* shown) {
  const std::string units = "KMG";
  const std::size_t unit = text.empty() ? std::string::npos : units.find(text.back());
  std::uint64_t value = 0;
  if (unit == std::string::npos ||
      !ParseDecimal(text.substr(0, text.size() - 1), 1, 1U << 30, &value)) {
    return false;
  }
  *bytes = value << (10 * (unit + 1));
  if (*bytes > (std::uint64_t{1} << 40)) return false;
  *shown = std::to_string(value) + " " + units[unit] + "iB";
  return true;
}

// The limits of memory and stack into settings; the fault, empty when none. The stack is
// 256 MiB by default, as judges give, or the memory limit when that is smaller.
std::string CheckMemory(const char* memory, const char* stack, Settings* settings) {
  const std::string form = " is not a size such as 64M or 1G (K, M or G: KiB, MiB, GiB)";
  if (memory != nullptr && !ParseSize(memory, &settings->memory_bytes, &settings->memory_text)) {
    return "--memory " + Shown(memory) + form;
  }
  if (stack != nullptr && !CanSetStack()) {
    return "--stack cannot be kept on this system: a program's stack is fixed when it is "
           "built (the linker's stack size)";
  }
  if (stack != nullptr) {
    return ParseSize(stack, &settings->stack_bytes, &settings->stack_text)
               ? ""
               : "--stack " + Shown(stack) + form;
  }
  if (!CanSetStack()) return "";
  settings->stack_bytes = std::uint64_t{256} << 20;
  settings->stack_text = "256 MiB";
  if (settings->memory_bytes != 0 && settings->memory_bytes < settings->stack_bytes) {
    settings->stack_bytes = settings->memory_bytes;
    settings->stack_text = settings->memory_text;
  }
  return "";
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
  const char* format = nullptr;
  const char* seed = nullptr;
  const char* jobs = nullptr;
  const char* shrink_runs = nullptr;
  const char* trees_per_run = nullptr;
  const char* input = nullptr;
  bool lenient = false;
  const char* compare = nullptr;
  const char* memory = nullptr;
  const char* stack = nullptr;
  const char* confirm = nullptr;
  const char* max_size = nullptr;
  bool shuffle = false;
  bool no_shuffle = false;
};

// Checks the limits of the runs and fills settings from them; the fault, empty when none.
std::string CheckLimits(const Words& words, Settings* settings) {
  std::string fault = CheckTimeouts(words.timeout, words.ref_timeout, settings);
  if (!fault.empty()) return fault;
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
  if (words.trees_per_run != nullptr &&
      !ParseDecimal(words.trees_per_run, 1, kLargestSize, &value)) {
    return "--trees-per-run " + Shown(words.trees_per_run) + " is not a number from 1 to " +
           std::to_string(kLargestSize);
  }
  if (words.trees_per_run != nullptr) settings->trees_per_run = static_cast<int>(value);
  if (words.confirm != nullptr && !ParseDecimal(words.confirm, 0, 100, &value)) {
    return "--confirm " + Shown(words.confirm) + " is not a number from 0 to 100";
  }
  if (words.confirm != nullptr) settings->confirm = static_cast<int>(value);
  return CheckMemory(words.memory, words.stack, settings);
}

// Checks OUT's name and fills settings from it; the fault, empty when none.
std::string CheckSaveName(const Words& words, Settings* settings) {
  if (words.save != nullptr) settings->save = words.save;
  if (settings->save.empty()) return "--save needs a file name";
  std::error_code error;
  if (settings->save != "-" && settings->path != nullptr && std::string(settings->path) != "-" &&
      std::filesystem::equivalent(std::filesystem::u8path(settings->save),
                                  std::filesystem::u8path(settings->path), error)) {
    return "--save " + settings->save + " is the input FILE, which it would replace";
  }
  return "";
}

// Checks the format, the shuffle and OUT's name and fills settings from them; the fault.
std::string CheckInput(const Words& words, Settings* settings) {
  if (words.as != nullptr && !ParseFormat(words.as, &settings->format)) {
    return "unknown format " + Shown(words.as) + "; the formats are tree, edges and parents";
  }
  if (words.as != nullptr && words.format != nullptr) return "--as and --format exclude each other";
  if (words.format != nullptr) {
    // A format file is no tree file: what --as edges allows (a shuffle, labels from 0), it does.
    settings->format = Format::kEdges;
    settings->format_path = words.format;
  }
  std::uint64_t value = 0;
  const bool asked = words.shuffle || words.seed != nullptr;
  if (words.seed != nullptr && !ParseDecimal(words.seed, 0, UINT32_MAX, &value)) {
    return "the seed " + Shown(words.seed) + " is not a number from 0 to 4294967295";
  }
  settings->seed = words.seed != nullptr ? static_cast<std::uint32_t>(value) : ClockSeed();
  // The battery's own shapes take the seed in any format.
  if (settings->format == Format::kTree && (words.shuffle || (asked && !settings->battery))) {
    return "--shuffle and --seed need --as edges, --as parents or --format: a tree file has "
           "every parent smaller than its child";
  }
  // With a format the seed draws its numbers, shuffled or not.
  const bool seeds_draws = settings->battery || words.format != nullptr;
  if (words.no_shuffle && (words.shuffle || (words.seed != nullptr && !seeds_draws))) {
    return "--no-shuffle goes with neither --shuffle nor --seed";
  }
  // The labels are shuffled unless asked not to, as judges' tests are.
  settings->shuffle = settings->format != Format::kTree && !words.no_shuffle;
  if (settings->format == Format::kTree && settings->zero_based) {
    return "--zero-based needs --as edges, --as parents or --format";
  }
  if (words.compare != nullptr && !ParseComparison(words.compare, settings)) {
    return "--compare " + Shown(words.compare) +
           " is none of tokens, exact and numbers:EPS (EPS from 0 to below 1, as 1e-6)";
  }
  return CheckSaveName(words, settings);
}

// FILE, or the battery in its place, into settings; the fault, empty when none.
std::string CheckOperands(const std::vector<const char*>& operands, const Words& words,
                          Settings* settings) {
  if (!settings->battery) {
    if (words.max_size != nullptr || settings->keep_going) {
      return "--max-size and --keep-going go with --battery";
    }
    if (operands.size() == 1) settings->path = operands[0];
    return operands.size() == 1 ? "" : operands.empty() ? "no FILE given" : "one FILE only";
  }
  if (!operands.empty()) return "--battery makes its own trees: no FILE goes with it";
  std::uint64_t value = 0;
  if (words.max_size != nullptr && !ParseDecimal(words.max_size, 1, kLargestSize, &value)) {
    return "--max-size " + Shown(words.max_size) + " is not a number from 1 to " +
           std::to_string(kLargestSize);
  }
  if (words.max_size != nullptr) settings->max_size = static_cast<int>(value);
  return "";
}

// Whether OUT can be written, found before the first run rather than after
// the whole search; an existing file is opened for appending, which changes
// nothing, and a new one is made and removed with interruptions held off, so
// that none leaves it empty. A FIFO, a device or a dangling link is left
// unopened, since opening one may wait for a reader, act, or create a file: a
// fault there shows at the save.
std::string CheckSave(const Settings& settings) {
  if (settings.save == "-") return "";
  if (const char* fault = PathFault(settings.save.c_str())) {
    return "cannot write " + settings.save + ": " + fault;
  }
  const std::filesystem::path out = std::filesystem::u8path(settings.save);
  std::error_code error;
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

// Reads the --format file, or takes the format of --as, into settings.layout; false
// when the file cannot be read or is refused, which is reported.
bool LoadLayout(Settings* settings) {
  if (!settings->format_path.empty()) {
    return LoadInputFormat(kName, settings->format_path, &settings->layout);
  }
  const char* names[] = {"tree", "edges", "parents"};
  return BuiltInFormat(names[static_cast<int>(settings->format)], &settings->layout);
}

int Stress(const Settings& settings) {
  Progress progress;
  Judge judge(settings, &progress);
  if (!judge.PrepareOrSay(settings.jobs)) return kTrouble;
  if (settings.battery) return RunBattery(settings, &judge, &progress);
  const SeriesResult result = RunSeries(settings, &judge, &progress);
  if (!result.failure.verdict.trouble.empty()) {
    Say(result.failure.verdict.trouble);
    return kTrouble;
  }
  if (result.status == kInvalid) return ConfirmAndShrink(settings, &judge, &progress, result);
  if (result.status != kSuccess) return result.status;
  // The file of a failed run tests nothing: a script must not read that as a pass.
  if (result.count == 0) {
    Say(std::string(settings.path) + " holds no trees (the file of a failed run): nothing was run");
    return kTrouble;
  }
  return SayAllPass(settings, result);
}

}  // namespace

// The first failing tree is run again to tell a failure that shows now and
// then (a stack near its limit, a race) from one that shows every time.
int ConfirmAndShrink(const Settings& settings, Judge* judge, Progress* progress,
                     const SeriesResult& result, int* shrunk) {
  Failure failure = result.failure;
  judge->Confirm(0, failure.input, "tree " + std::to_string(failure.number), &failure.verdict);
  if (!failure.verdict.trouble.empty()) {
    Say(failure.verdict.trouble);
    return kTrouble;
  }
  SayFailure(settings, failure);
  return ShrinkAndSave(settings, judge, progress, failure, shrunk);
}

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
                     {"--compare", &words.compare, nullptr},
                     {"--save", &words.save, nullptr},
                     {"--shrink", nullptr, &settings.shrink},
                     {"--shrink-runs", &words.shrink_runs, nullptr},
                     {"--as", &words.as, nullptr},
                     {"--format", &words.format, nullptr},
                     {"--zero-based", nullptr, &settings.zero_based},
                     {"--shuffle", nullptr, &words.shuffle},
                     {"--no-shuffle", nullptr, &words.no_shuffle},
                     {"--seed", &words.seed, nullptr},
                     {"--jobs", &words.jobs, nullptr},
                     {"--trees-per-run", &words.trees_per_run, nullptr},
                     {"--input", &words.input, nullptr},
                     {"--lenient", nullptr, &words.lenient},
                     {"--memory", &words.memory, nullptr},
                     {"--confirm", &words.confirm, nullptr},
                     {"--battery", nullptr, &settings.battery},
                     {"--max-size", &words.max_size, nullptr},
                     {"--keep-going", nullptr, &settings.keep_going},
                     {"--stack", &words.stack, nullptr}},
                    &operands)) {
    return kTrouble;
  }
  if (words.input != nullptr && (!operands.empty() || settings.battery)) {
    return UsageError(kName, "--input INPUT takes the place of FILE");
  }
  if (words.lenient && words.input == nullptr) return UsageError(kName, "--lenient needs --input");
  const std::string unfit = words.input != nullptr ? "" : CheckOperands(operands, words, &settings);
  if (!unfit.empty()) return UsageError(kName, unfit);
  if (words.input != nullptr) settings.path = words.input;
  std::string fault = CheckLimits(words, &settings);
  if (fault.empty()) fault = CheckInput(words, &settings);
  if (!fault.empty()) return UsageError(kName, fault);
  if (!LoadLayout(&settings)) return kTrouble;
  if (settings.trees_per_run > 1 && !settings.layout.packed) {
    return UsageError(kName, "--trees-per-run needs a --format with {repeat tests}");
  }
  settings.program.assign(argv + split + 1, argv + argc);
  if (settings.program.empty()) return UsageError(kName, "no PROGRAM after --");
  const std::string unwritable = CheckSave(settings);
  if (!unwritable.empty()) {
    Say(unwritable);
    return kTrouble;
  }
  if (words.input != nullptr) {
    // A given input runs as it stands: nothing is drawn or shuffled.
    settings.shuffle = false;
    return StressGivenInput(settings, words.lenient, words.seed != nullptr || words.shuffle);
  }
  return Stress(settings);
}

}  // namespace treekit
