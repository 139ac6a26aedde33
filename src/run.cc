// The run driver: checks the command line, seeds the generator, opens the
// tree file, writes the series and owns every message and exit status.
#include "run.h"

#include <cstdlib>
#include <cstring>

#include "memory.h"
#include "platform.h"
#include "progress.h"
#include "tr_info.h"
#include "writer.h"

namespace treegen {

char* Path = nullptr;
FileHandle lib = kNoFile;
Node MinSize = 0, MaxSize = 0, Step = 0;
Node size = 0;
Node count = 0;
Node TreeCount = 0;
Node** p = nullptr;
Node* descC = nullptr;

namespace {

// Exit statuses. A complete run ends with 1, as it always has; callers rely on it.
constexpr int kArgumentError = 0;
constexpr int kPathError = 1;
constexpr int kMemoryError = 1;
constexpr int kWriteError = 2;
constexpr int kComplete = 1;

constexpr char kUsage[] =
    "Usage: treegen PATH MINSIZE MAXSIZE STEP\n"
    "       treegen --buffered [--] PATH MINSIZE MAXSIZE STEP\n"
    "Writes a nested series of random trees to PATH: a first tree of MINSIZE\n"
    "nodes, grown by STEP attached nodes at a time while it has at most MAXSIZE\n"
    "nodes. 1 <= MINSIZE <= MAXSIZE <= 32767 and 1 <= STEP <= 32767.\n"
    "PATH - writes to standard output, and messages then go to standard error;\n"
    "a file named - is written as ./-\n"
    "\n"
    "Each line reaches the file with a write of its own as it ends. --buffered\n"
    "writes the same bytes in blocks of 64 KiB or more, one write each, many\n"
    "times faster; a reader of the file then sees it grow block by block, not\n"
    "line by line. Options come only before PATH, by their exact names, and --\n"
    "ends them; a file named --buffered is written as ./--buffered\n"
    "\n"
    "The seed is the clock's low 16 bits; TREEGEN_SEED=0..65535 fixes it.\n"
    "Exit status: 1 when the series is written; 0 for wrong arguments;\n"
    "1 for a wrong path or no memory; 2 for a write error; ";

// After the endings of the platform's own.
constexpr char kUsageEnd[] =
    "On an error the message waits for a key when it and standard input are\n"
    "at a terminal, in whose foreground the run is.\n";

constexpr char kVersion[] = "treegen " TREEGEN_VERSION "\n";

// Messages go to standard output, or to standard error when the series does.
Stream message_stream = Stream::kOutput;
// Whether lib is a file of treegen's own, which a failure reduces; standard
// output is written as it is and never reduced.
bool owns_file = false;

[[noreturn]] void Exit(int status) {
  if (lib != kNoFile) CloseOutput(lib);
  lib = kNoFile;
  std::exit(status);
}

void Show(const char* message) { WriteStream(message_stream, message, std::strlen(message)); }

// The wait happens only where its reason can be seen and a key can come from:
// the message on a terminal, and standard input one too, at which the run is
// in the foreground (WaitForKey sees to that). A script's input is never
// read, and a run behind a pipe or a redirection never waits unseen.
void WaitIfSeen() {
  if (IsTerminal(message_stream) && IsTerminal(Stream::kInput)) WaitForKey();
}

[[noreturn]] void Fail(const char* message, int status) {
  Show(message);
  WaitIfSeen();
  Exit(status);
}

// Leaves the file as a series of no trees, so that no reader takes what was
// written before the failure for a whole series. The open file is emptied in
// place: opening it again could be refused, for one created read-only under a
// strict umask. Only a failed final close has closed it already; it is opened
// again into lib, so that an interruption during that truncation finds it and
// leaves "0". Path is null until its copy is made, and nothing between the
// copy and the open can fail.
void ReduceToFailureFile() {
  if (!owns_file) return;
  if (lib == kNoFile && Path != nullptr) OpenOutputInto(Path, &lib);
  if (lib != kNoFile && EmptyOutput(lib)) WriteFailureFile();
}

// The file is reduced before the wait, so that a run killed while it waits,
// or a full disk, does not keep the cut-off series until someone comes by.
[[noreturn]] void FailAndReduce(const char* message, int status) {
  EndProgress();
  Show(message);
  ReduceToFailureFile();
  WaitIfSeen();
  Exit(status);
}

// An interruption ends the run by its signal; what it leaves is the failure
// file and a clean terminal line, through async-signal-safe calls alone.
void Interrupted() {
  EndProgress();
  if (owns_file && lib != kNoFile && EmptyOutput(lib)) WriteFailureFile();
}

bool IsSpace(char c) { return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char* CopyText(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  return static_cast<char*>(std::memcpy(Reallocate(nullptr, n), text, n));
}

void Seed() {
  const char* fixed = std::getenv("TREEGEN_SEED");
  std::uint16_t seed;
  if (fixed == nullptr) {
    randomize();
  } else if (ParseSeed(fixed, &seed)) {
    srand(seed);
  } else {
    Fail("Wrong Arguments!!", kArgumentError);
  }
}

// Lines of the whole file: the count line, then the blocks, whose sizes grow by Step.
std::int64_t SeriesLines(int trees) {
  return 1 + static_cast<std::int64_t>(trees) * BlockLines(MinSize) +
         static_cast<std::int64_t>(Step) * trees * (trees - 1) / 2;
}

void WriteTree() {
  OutTree();
  TickProgress(TreeCount, LinesWritten(), BytesWritten());
}

void WriteSeries() {
  const int trees = (MaxSize - MinSize) / Step + 1;
  size = MinSize;
  count = 1;
  TreeCount = 0;
  StartProgress(trees, SeriesLines(trees));
  WriteCountLine(trees);
  CreateFirst();
  WriteTree();
  while (size + Step <= MaxSize) {
    CreateNext();
    size = static_cast<Node>(size + Step);
    WriteTree();
  }
  EndProgress();
}

// Reads the options before PATH, sets the writer's mode from them and returns
// how many words they take. Only a list that begins with an option's exact
// name has options, so every call without one keeps its meaning, that of a
// file named -- too; after an option, -- ends them.
int ReadOptions(int argc, char** argv) {
  int taken = 0;
  while (taken + 1 < argc && std::strcmp(argv[taken + 1], "--buffered") == 0) ++taken;
  const bool buffered = taken > 0;
  if (buffered && taken + 1 < argc && std::strcmp(argv[taken + 1], "--") == 0) ++taken;
  WriteInBlocks(buffered);
  return taken;
}

// The file is the run's own from before the open: OpenOutputInto stores it
// in lib before it truncates an old file, so an interruption during a long
// truncation leaves "0", not an empty file. A file system with no room for
// the new file is a write error, as a full disk is a moment later.
void OpenOwnFile() {
  owns_file = true;
  const Opened opened = OpenOutputInto(Path, &lib);
  if (opened == Opened::kOpen) return;
  owns_file = false;
  if (opened == Opened::kNoRoom) Fail("Write Error!!", kWriteError);
  Fail("Wrong Path!!", kPathError);
}

void CloseAndRelease() {
  const FileHandle file = lib;
  lib = kNoFile;
  if (!CloseOutput(file)) WriteError();
  owns_file = false;
  Release(Path);
  Path = nullptr;
  ReleaseTree();
}

}  // namespace

void NoMem() { FailAndReduce("No Memory!!", kMemoryError); }

// A reader of standard output that leaves ends the run at once and quietly,
// as it ends any other producer of a pipeline: no message, no wait.
void WriteError() {
  if (!owns_file && OutputReaderLeft()) {
    EndProgress();
    EndAsReaderLeft();
  }
  FailAndReduce("Write Error!!", kWriteError);
}

int ParseSize(const char* text) {
  while (IsSpace(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  long value = 0;
  for (; IsDigit(*text) && value <= kLargestSize; ++text) value = value * 10 + (*text - '0');
  if (negative || value < 1 || value > kLargestSize) return 0;
  return static_cast<int>(value);
}

bool ParseSeed(const char* text, std::uint16_t* seed) {
  long value = 0;
  const char* digit = text;
  for (; IsDigit(*digit) && value <= 0xFFFF; ++digit) value = value * 10 + (*digit - '0');
  if (digit == text || *digit != '\0' || value > 0xFFFF) return false;
  *seed = static_cast<std::uint16_t>(value);
  return true;
}

bool ReadSizes(const char* min_size, const char* max_size, const char* step) {
  MinSize = static_cast<Node>(ParseSize(min_size));
  MaxSize = static_cast<Node>(ParseSize(max_size));
  Step = static_cast<Node>(ParseSize(step));
  return MinSize != 0 && MaxSize != 0 && Step != 0 && MinSize <= MaxSize;
}

int Run(int argc, char** argv) {
  argv = CommandLine(&argc, argv);
  KeepWritesFromEndingTheProcess();
  OnInterrupt(Interrupted);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                    std::strcmp(argv[1], "/?") == 0)) {
    Show(kUsage);
    Show(kEndingsUsage);
    Show(kUsageEnd);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    Show(kVersion);
    return 0;
  }
  // The words after the options are read as they always were, from argv[1] on.
  const int options = ReadOptions(argc, argv);
  argv += options;
  argc -= options;
  if (argc != 5) Fail("Few Arguments!!", kArgumentError);
  const bool to_standard_output = std::strcmp(argv[1], "-") == 0;
  if (to_standard_output) message_stream = Stream::kError;
  Seed();
  Path = CopyText(argv[1]);
  if (!ReadSizes(argv[2], argv[3], argv[4])) Fail("Wrong Arguments!!", kArgumentError);
  if (to_standard_output) {
    lib = StandardOutputFile();
  } else {
    OpenOwnFile();
  }
  WriteSeries();
  CloseAndRelease();
  return kComplete;
}

}  // namespace treegen
