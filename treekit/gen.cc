// treekit gen: a nested series of trees of a chosen shape, written as treegen
// lays out a tree file and in blocks as treegen --buffered writes them. The
// arguments are all read, and every table allocated, before the file is
// opened, so that a refused command leaves any file at FILE as it was and,
// once the file is open, only a write can fail; a failure or an interruption
// then leaves the file holding "0", the file of a failed run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "options.h"
#include "platform.h"
#include "series_writer.h"
#include "shapes.h"

namespace treekit {

namespace {

// The file being written and whether it is one of ours to reduce on an
// interruption; standard output is written as it is and never reduced.
treegen::FileHandle written_file = treegen::kNoFile;
bool owns_written_file = false;

// Whether the file now holds "0"; under ulimit -f 0, or on a file system
// full already, not even that fits.
bool ReduceToFailureFile() {
  return owns_written_file && treegen::EmptyOutput(written_file) &&
         treegen::WriteOutput(written_file, "0", 1);
}

// The interruption's cleanup, which has no one to tell how it went.
void ReduceOnInterrupt() { ReduceToFailureFile(); }

bool ParseSize(const char* command, const char* name, const char* text, int* size) {
  std::uint64_t value = 0;
  if (!ParseDecimal(text, 1, kLargestSize, &value)) {
    UsageError(command, std::string(name) + " " + Shown(text) + " is not a number from 1 to 32767");
    return false;
  }
  *size = static_cast<int>(value);
  return true;
}

struct Request {
  Shape shape;
  const char* path = nullptr;
  int min = 0;
  int max = 0;
  int step = 0;
  std::uint32_t seed = 0;
  bool seed_from_clock = false;
};

bool ReadRequest(int argc, char** argv, Request* request) {
  const char* seed = nullptr;
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv, {{"--seed", &seed, nullptr}}, &operands)) return false;
  if (operands.size() != 5) {
    UsageError(argv[0], "give SHAPE, FILE, MINSIZE, MAXSIZE and STEP");
    return false;
  }
  std::string error;
  if (!ParseShape(operands[0], &request->shape, &error)) {
    UsageError(argv[0], error);
    return false;
  }
  request->path = operands[1];
  if (!ParseSize(argv[0], "MINSIZE", operands[2], &request->min) ||
      !ParseSize(argv[0], "MAXSIZE", operands[3], &request->max) ||
      !ParseSize(argv[0], "STEP", operands[4], &request->step)) {
    return false;
  }
  if (request->min > request->max) {
    UsageError(argv[0], "MINSIZE " + std::to_string(request->min) + " is larger than MAXSIZE " +
                            std::to_string(request->max));
    return false;
  }
  std::uint64_t value = 0;
  if (seed != nullptr && !ParseDecimal(seed, 0, UINT32_MAX, &value)) {
    UsageError(argv[0], "the seed " + Shown(seed) + " is not a number from 0 to 4294967295");
    return false;
  }
  // The clock in seconds, its low 32 bits: runs in the same second write the same series.
  if (seed == nullptr) value = static_cast<std::uint64_t>(treegen::CalendarSeconds());
  request->seed = static_cast<std::uint32_t>(value);
  request->seed_from_clock = seed == nullptr;
  return true;
}

// The command that writes the same file again.
void PrintSeedCommand(const Request& request) {
  const std::string command = "treekit gen " + ShapeName(request.shape) + " " +
                              ShellPath(request.path) + " " + std::to_string(request.min) + " " +
                              std::to_string(request.max) + " " + std::to_string(request.step) +
                              " --seed " + std::to_string(request.seed) + "\n";
  std::fputs(command.c_str(), stderr);
  std::fflush(stderr);
}

// Draws the series and allocates all that writing it takes; null when memory runs out.
std::unique_ptr<SeriesWriter> Prepare(const Request& request) {
  try {
    Random random = SeededRandom(request.seed);
    Series series;
    series.first = request.min;
    series.step = request.step;
    const int trees = TreeCount(request.min, request.max, request.step);
    DrawParents(request.shape, request.min + (trees - 1) * request.step, &random, &series.parents);
    return std::make_unique<SeriesWriter>(series);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int WriteFailed(const char* path, const char* what, bool reduced) {
  if (owns_written_file && reduced) {
    std::fprintf(stderr, "treekit: %s: %s; the file is left holding 0, the file of a failed run\n",
                 path, what);
  } else if (owns_written_file) {
    std::fprintf(stderr, "treekit: %s: %s; the file could not be reduced to 0 either\n", path,
                 what);
  } else {
    std::fprintf(stderr, "treekit: standard output: %s\n", what);
  }
  return kTrouble;
}

// Opens FILE as the run's own from before the open: OpenOutputInto stores it
// before an old file is truncated, so an interruption during a long truncation
// leaves "0", not an empty file. A file's write error is reported and leaves
// "0"; standard output ends as any filter's does when its reader leaves, as
// stress does after the first tree that fails: by SIGPIPE, silently, where the
// system has one.
bool OpenWrittenFile(const char* path) {
  treegen::OnInterrupt(ReduceOnInterrupt);
  if (std::strcmp(path, "-") == 0) {
    written_file = treegen::StandardOutputFile();
    return true;
  }
  if (const char* fault = PathFault(path)) {
    std::fprintf(stderr, "treekit: %s: cannot be written: %s\n", path, fault);
    return false;
  }
  treegen::KeepWritesFromEndingTheProcess();
  owns_written_file = true;
  const treegen::Opened opened = treegen::OpenOutputInto(path, &written_file);
  if (opened == treegen::Opened::kOpen) return true;
  owns_written_file = false;
  if (opened == treegen::Opened::kNoRoom) {
    std::fprintf(stderr, "treekit: %s: no room for a new file on its file system\n", path);
  } else {
    std::fprintf(stderr,
                 "treekit: %s: cannot be written (a directory, a missing directory, or no "
                 "permission to write there)\n",
                 path);
  }
  return false;
}

int Write(const Request& request, SeriesWriter* writer) {
  if (!OpenWrittenFile(request.path)) return kTrouble;
  if (request.seed_from_clock && IsRandom(request.shape)) PrintSeedCommand(request);
  if (!writer->WriteTo(written_file)) {
    const bool reduced = ReduceToFailureFile();
    treegen::CloseOutput(written_file);
    return WriteFailed(request.path,
                       "writing failed (a full disk, the file size limit, or a reader that left)",
                       reduced);
  }
  const treegen::FileHandle file = written_file;
  written_file = treegen::kNoFile;
  if (!treegen::CloseOutput(file)) {
    // The file is closed already: it is opened again to be reduced, into
    // written_file, so that an interruption during that truncation leaves "0".
    if (owns_written_file) treegen::OpenOutputInto(request.path, &written_file);
    bool reduced = false;
    if (written_file != treegen::kNoFile) {
      reduced = ReduceToFailureFile();
      treegen::CloseOutput(written_file);
    }
    return WriteFailed(request.path, "data was lost when the file was closed", reduced);
  }
  return kSuccess;
}

}  // namespace

int RunGen(int argc, char** argv) {
  Request request;
  if (!ReadRequest(argc, argv, &request)) return kTrouble;
  const std::unique_ptr<SeriesWriter> writer = Prepare(request);
  if (writer == nullptr) {
    std::fprintf(stderr, "treekit: gen: out of memory\n");
    return kTrouble;
  }
  return Write(request, writer.get());
}

}  // namespace treekit
