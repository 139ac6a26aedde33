// treekit check: reads each file to its end and reports the first fault.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "format_input.h"
#include "options.h"

namespace treekit {

namespace {

// What a valid file holds: "3 trees of 5 to 9 nodes, step 2", and a note
// when its last tree is larger than any that treegen writes.
std::string Summary(const TreeFile& file) {
  if (file.count() == 0) return "no trees (the file of a failed run)";
  std::string summary = "1 tree of " + Counted(file.size(), "node");
  if (file.count() > 1) {
    const int first = file.size() - (file.count() - 1) * file.step();
    summary = std::to_string(file.count()) + " trees of " + std::to_string(first) + " to " +
              std::to_string(file.size()) + " nodes, step " + std::to_string(file.step());
  }
  if (file.size() > kTreegenLargest) {
    summary +=
        "; larger than treegen writes (" + std::to_string(kTreegenLargest) + " nodes at most)";
  }
  return summary;
}

int CheckFile(const char* path, bool quiet) {
  TreeFile file;
  int status = kSuccess;
  if (!ReadWholeFile(path, &file, &status)) return status;
  if (!quiet) std::printf("%s: valid, %s\n", path, Summary(file).c_str());
  return kSuccess;
}

}  // namespace

int RunCheck(int argc, char** argv) {
  if (AsksOption(argc, argv, "--format") || AsksOption(argc, argv, "--as")) {
    return CheckInputs(argc, argv);
  }
  bool quiet = false;
  std::vector<const char*> paths;
  if (!ParseOptions(argc, argv, {{"-q", nullptr, &quiet}, {"--quiet", nullptr, &quiet}}, &paths)) {
    return kTrouble;
  }
  if (paths.empty()) return UsageError(argv[0], "no FILE given");
  // Every file is checked; the status is the worst of them.
  int status = kSuccess;
  for (const char* path : paths) {
    const int result = CheckFile(path, quiet);
    if (result > status) status = result;
    FlushStandardOutput();
  }
  return status;
}

}  // namespace treekit
