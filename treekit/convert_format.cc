// treekit convert FILE --format F: the inputs of a problem made from a
// series, one tree's on standard output or every tree's as a file of a
// directory, drawn exactly as stress draws them for the same seed.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "options.h"
#include "problem_input.h"
#include "stress.h"

namespace treekit {

namespace {

// Turns a command line into a Request, copies it into the Settings that the drawing code reads,
// then takes one of two routes. With a tree number it seeks that tree and writes its input to
// standard output; with a directory it walks the series from the start and writes one file per
// tree. Both routes draw through the same helper with the same settings, which must have their
// layout loaded before the first draw.
constexpr const char* kName = "convert";

// A non-null split selects the directory route; tree then keeps its 0 and is not read.
struct Request {
  const char* path = nullptr;
  std::string format_path;
  int tree = 0;
  const char* split = nullptr;
  bool shuffle = false;
  bool zero_based = false;
  std::uint32_t seed = 0;
  bool seed_from_clock = false;
};

// Folds the upper half of the nanosecond count into the lower, so both affect the 32-bit result:
// 0x0000000100000003 gives 3 ^ 1 = 2. The conversion to nanoseconds is explicit because the tick
// of system_clock differs between platforms.
std::uint32_t ClockSeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = static_cast<std::uint64_t>(std::chrono::nanoseconds(now).count());
  return static_cast<std::uint32_t>(ns ^ (ns >> 32));
}

bool ParseRequest(int argc, char** argv, Request* request) {
  const char* format = nullptr;
  const char* tree = nullptr;
  const char* seed = nullptr;
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv,
                    {{"--format", &format, nullptr},
                     {"--tree", &tree, nullptr},
                     {"--split", &request->split, nullptr},
                     {"--seed", &seed, nullptr},
                     {"--shuffle", nullptr, &request->shuffle},
                     {"--zero-based", nullptr, &request->zero_based}},
                    &operands)) {
    return false;
  }
  std::string fault;
  std::uint64_t value = 0;
  // The first fault found is the one reported. The two null tests are equal when both of --tree
  // and --split are given or neither is, so exactly one gets through.
  if (operands.size() != 1) {
    fault = "give one FILE";
  } else if ((tree == nullptr) == (request->split == nullptr)) {
    fault = "--format needs either --tree K or --split DIR";
  } else if (seed != nullptr && !ParseDecimal(seed, 0, UINT32_MAX, &value)) {
    fault = "the seed " + Shown(seed) + " is not a number from 0 to 4294967295";
  } else if (request->split != nullptr && std::string(request->split).empty()) {
    fault = "--split needs a directory";
  }
  if (!fault.empty()) {
    UsageError(kName, fault);
    return false;
  }
  request->path = operands[0];
  request->format_path = format;
  request->seed = seed != nullptr ? static_cast<std::uint32_t>(value) : ClockSeed();
  request->seed_from_clock = seed == nullptr;
  return tree == nullptr || ParseTreeNumber(kName, tree, &request->tree);
}

// The settings of stress that draw the same inputs.
Settings DrawingSettings(const Request& request) {
  // The layout is left unset here; RunConvertFormat loads it into the result.
  Settings settings;
  settings.format_path = request.format_path;
  settings.shuffle = request.shuffle;
  settings.zero_based = request.zero_based;
  settings.seed = request.seed;
  return settings;
}

// The input of the current tree of file, or a message on standard error and false.
bool Draw(const TreeFile& file, const Settings& settings, std::string* bytes) {
  ProblemInput input;
  std::string fault;
  // The number comes from the file rather than the request, so a tree is drawn under its own
  // number on either route.
  if (!DrawTreeInput(ParentsOf(file), file.number(), settings, &input, &fault)) {
    std::fprintf(stderr, "treekit: %s: %s\n", kName, fault.c_str());
    return false;
  }
  *bytes = BytesOf(input, settings);
  return true;
}

int ConvertOne(const Request& request, const Settings& settings) {
  TreeFile file;
  // A failed open returns this initial value, since only SeekTree is handed the status to change.
  int status = kTrouble;
  if (!OpenTreeFile(request.path, &file) || !SeekTree(request.path, request.tree, &file, &status)) {
    return status;
  }
  std::string bytes;
  if (!Draw(file, settings, &bytes)) return kTrouble;
  // Created only once the draw has succeeded, so a failed draw puts nothing on standard output.
  Output out;
  out << bytes;
  return out.Finish();
}

// Makes DIR, or takes it when it is an empty directory: the tests of a problem are
// never mixed with files of another series.
bool PrepareDirectory(const std::filesystem::path& dir) {
  std::error_code error;
  // True only for a newly made directory; one that already exists gives false and goes on to the
  // emptiness test. Missing parent directories are not created.
  if (std::filesystem::create_directory(dir, error)) return true;
  if (std::filesystem::is_directory(dir, error) && std::filesystem::is_empty(dir, error)) {
    return true;
  }
  const std::string name = dir.u8string();
  if (std::filesystem::is_directory(dir, error)) {
    std::fprintf(stderr, "treekit: %s: %s holds files already; give a new or empty directory\n",
                 kName, name.c_str());
  } else {
    std::fprintf(stderr, "treekit: %s: cannot make the directory %s: %s\n", kName, name.c_str(),
                 error ? error.message().c_str() : "it is a file");
  }
  return false;
}

int ConvertSplit(const Request& request, const Settings& settings) {
  TreeFile file;
  // Opened before the directory is prepared, so a FILE that cannot be opened leaves no new
  // directory behind.
  if (!OpenTreeFile(request.path, &file)) return kTrouble;
  const std::filesystem::path dir = std::filesystem::u8path(request.split);
  if (!PrepareDirectory(dir)) return kTrouble;
  Read read = file.Next();
  // Only one tree's input is held at a time. A failure midway keeps the files already written, so
  // a second run into the same directory is refused as not empty.
  for (; read == Read::kTree; read = file.Next()) {
    std::string bytes;
    if (!Draw(file, settings, &bytes)) return kTrouble;
    // Tree 12 goes to 12.in inside the directory.
    const std::string name = (dir / (std::to_string(file.number()) + ".in")).u8string();
    if (!WriteWholeFile(name, bytes)) {
      std::fprintf(stderr, "treekit: %s: cannot write %s\n", kName, name.c_str());
      return kTrouble;
    }
  }
  return read == Read::kFault ? Report(request.path, file.fault()) : kSuccess;
}

}  // namespace

int RunConvertFormat(int argc, char** argv) {
  Request request;
  if (!ParseRequest(argc, argv, &request)) return kTrouble;
  Settings settings = DrawingSettings(request);
  if (!LoadInputFormat(kName, request.format_path, &settings.layout)) return kTrouble;
  // Printed after the format has loaded, and on standard error, so that standard output carries
  // the input alone.
  if (request.seed_from_clock) {
    std::fprintf(stderr, "treekit: %s: drawn with seed %u; --seed %u draws the same again\n", kName,
                 static_cast<unsigned>(request.seed), static_cast<unsigned>(request.seed));
  }
  return request.split != nullptr ? ConvertSplit(request, settings) : ConvertOne(request, settings);
}

}  // namespace treekit
