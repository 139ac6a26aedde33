// treekit stress: runs a program on tree after tree of a series until one
// breaks it, then hands back the smallest tree that does. Every tree of a
// series contains the one before it, so the first failing tree is the smallest
// failing tree of the series; every prefix of a tree (nodes 1..m) is a tree as
// well, so --shrink can go below the series' own sizes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands.h"
#include "options.h"
#include "platform.h"
#include "progress.h"
#include "subprocess.h"

namespace treekit {

namespace {

constexpr const char* kName = "stress";
// A differing line is shown up to this many characters.
constexpr std::size_t kShownLine = 200;

struct Settings {
  const char* path = nullptr;
  std::vector<std::string> program;
  const char* ref = nullptr;
  const char* save = "stress-fail.txt";
  const char* timeout_text = "10";
  long long timeout_ms = 10000;
  bool shrink = false;
};

// What a run of the program, and of the reference, made of one tree.
struct Verdict {
  bool failed = false;
  /// Why it failed, as the report's first line ends: "exited with status 1".
  std::string why;
  /// Lines that show the failure in full, such as both versions of a differing line.
  std::vector<std::string> details;
  /// Set when the tree could not be judged at all (a program that cannot be
  /// started, a failing reference); the run ends with status 2.
  std::string trouble;
};

// The temporary file that {} stands for, in a directory of its own that goes
// away with the run.
class TreeInFile {
 public:
  TreeInFile() = default;
  ~TreeInFile() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  TreeInFile(const TreeInFile&) = delete;
  TreeInFile& operator=(const TreeInFile&) = delete;

  /// Makes the directory; false when the system's temporary directory refuses.
  bool Make() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return false;
    std::random_device device;
    std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path dir =
          base / ("treekit-stress-" + std::to_string(random() % 1000000000));
      if (std::filesystem::create_directory(dir, error)) {
        dir_ = dir;
        path_ = (dir / "tree.txt").u8string();
        return true;
      }
    }
    return false;
  }
  /// The file's path as UTF-8.
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

// Writes bytes as the whole content of path ("-": standard output); false on failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const bool to_output = path == "-";
  const treegen::FileHandle file =
      to_output ? treegen::StandardOutputFile() : treegen::OpenOutput(path.c_str());
  if (file == treegen::kNoFile) return false;
  const bool written = treegen::WriteOutput(file, bytes.data(), bytes.size());
  return (to_output || treegen::CloseOutput(file)) && written;
}

bool Mentions(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& arg) { return arg == "{}"; });
}

// One line of output for the report: control characters made visible, at
// most kShownLine characters (UTF-8 sequences are kept whole).
std::string Shown(const std::string& line) {
  if (line.empty()) return "(no line: the output ends before it)";
  std::string shown;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\n' && i + 1 == line.size()) return shown;
    if ((c & 0xC0) != 0x80 && characters++ == kShownLine) return shown + "...";
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown + " (no line end)";
}

// The line of text that starts at at, with its line end; empty at the end.
std::string LineAt(const std::string& text, std::size_t at) {
  if (at >= text.size()) return "";
  const std::size_t end = text.find('\n', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

// Compares the two outputs line by line; fills verdict at the first difference.
void Compare(const std::string& got, const std::string& want, Verdict* verdict) {
  if (got == want) return;
  std::size_t at = 0;
  long long line = 1;
  for (;;) {
    const std::string mine = LineAt(got, at);
    const std::string theirs = LineAt(want, at);
    if (mine != theirs) {
      verdict->failed = true;
      verdict->why = "output differs from the reference's at line " + std::to_string(line);
      verdict->details = {"  program:   " + Shown(mine), "  reference: " + Shown(theirs)};
      return;
    }
    at += mine.size();
    ++line;
  }
}

std::string Describe(const RunResult& result, const Settings& settings) {
  switch (result.ending) {
    case Ending::kExited:
      return "exited with status " + std::to_string(result.status);
    case Ending::kSignaled:
      return "ended by " + result.signal_name;
    case Ending::kTimedOut:
      return std::string("ran past the timeout of ") + settings.timeout_text + " s (killed)";
    case Ending::kNotStarted:
      break;
  }
  return "could not be started: " + result.reason;
}

bool Passed(const RunResult& result) {
  return result.ending == Ending::kExited && result.status == 0;
}

// Runs the program, and the reference if there is one, on one tree file.
class Judge {
 public:
  explicit Judge(const Settings& settings) : settings_(settings) {}

  /// Makes the temporary file if {} asks for it; false when it cannot be made.
  bool Prepare() {
    const bool file_ref =
        settings_.ref != nullptr && std::string(settings_.ref).find("{}") != std::string::npos;
    if (!Mentions(settings_.program) && !file_ref) return true;
    if (!file_.Make()) return false;
    program_ = settings_.program;
    for (std::string& arg : program_) {
      if (arg == "{}") arg = file_.path();
    }
    return true;
  }

  /// What the program (and the reference) make of tree, a whole tree file; what names the
  /// tree in a message about the reference.
  Verdict Run(const std::string& tree, const std::string& what) {
    Verdict verdict;
    if (!file_.path().empty() && !WriteWholeFile(file_.path(), tree)) {
      verdict.trouble = "cannot write the temporary file " + file_.path();
      return verdict;
    }
    const bool by_file = Mentions(settings_.program);
    RunOptions options;
    options.input = by_file ? nullptr : &tree;
    options.capture_output = settings_.ref != nullptr;
    options.timeout_ms = settings_.timeout_ms;
    const RunResult result = RunProgram(by_file ? program_ : settings_.program, options);
    if (result.ending == Ending::kNotStarted) {
      verdict.trouble = "cannot run " + settings_.program[0] + ": " + result.reason;
      return verdict;
    }
    if (!Passed(result)) {
      verdict.failed = true;
      verdict.why = Describe(result, settings_);
      return verdict;
    }
    if (settings_.ref == nullptr) return verdict;
    const RunResult reference = RunReference(tree, options);
    if (!Passed(reference)) {
      verdict.trouble = "the reference " + Describe(reference, settings_) + " on " + what;
      return verdict;
    }
    Compare(result.output, reference.output, &verdict);
    return verdict;
  }

 private:
  RunResult RunReference(const std::string& tree, RunOptions options) {
    std::string command = settings_.ref;
    if (command.find("{}") == std::string::npos) {
      options.input = &tree;
      return RunShell(command, options);
    }
    const std::string quoted = QuoteForShell(file_.path());
    for (std::size_t at = command.find("{}"); at != std::string::npos;
         at = command.find("{}", at + quoted.size())) {
      command.replace(at, 2, quoted);
    }
    options.input = nullptr;
    return RunShell(command, options);
  }

  const Settings& settings_;
  TreeInFile file_;
  std::vector<std::string> program_;
};

// The progress line: tree k of T, and the time left reckoned from the nodes
// run so far, since a program's time mostly grows with the size of its input.
class Progress {
 public:
  Progress() : enabled_(treegen::IsTerminal(treegen::Stream::kError)) {}
  ~Progress() { Erase(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// Called after each tree with the file positioned on it.
  void Tick(const TreeFile& file, std::size_t tree_bytes) {
    if (!enabled_) return;
    nodes_ += file.size();
    bytes_ += tree_bytes;
    if (file.number() == 1) {
      state_.trees = file.count();
      state_.start_ms = treegen::MonotonicMilliseconds();
      state_.total_lines = file.size();
      return;
    }
    if (file.number() == 2) {
      // Now the sizes of all trees are known: they grow by one step.
      const long long first = file.previous_size();
      const long long last = first + static_cast<long long>(file.count() - 1) * file.step();
      state_.total_lines = (first + last) * file.count() / 2;
    }
    char out[treegen::kProgressTextMax];
    const std::size_t n = treegen::ProgressRedraw(
        &state_, file.number(), nodes_, bytes_, treegen::MonotonicMilliseconds(),
        treegen::TerminalColumns(treegen::Stream::kError), out);
    if (n > 0) treegen::WriteStream(treegen::Stream::kError, out, n);
  }

  /// Erases the line before a report.
  void Erase() {
    char out[treegen::kProgressTextMax];
    const std::size_t n = enabled_ ? treegen::ProgressErase(&state_, out) : 0;
    if (n > 0) treegen::WriteStream(treegen::Stream::kError, out, n);
  }

 private:
  bool enabled_;
  treegen::ProgressState state_;
  std::int64_t nodes_ = 0;
  std::uint64_t bytes_ = 0;
};

std::string Nodes(int n) { return std::to_string(n) + (n == 1 ? " node" : " nodes"); }

void Say(const std::string& line) { std::fprintf(stderr, "treekit: %s\n", line.c_str()); }

void SayDetails(const Verdict& verdict) {
  for (const std::string& line : verdict.details) Say(line);
}

// Runs the prefixes of the failing tree from the size after the last tree that
// passed upwards; the first that fails is the smallest. Its size, the tree's
// own when none smaller fails, or 0 after trouble.
int Shrink(const TreeFile& file, Judge* judge, std::string* bytes, Verdict* verdict) {
  for (int m = file.previous_size() + 1; m < file.size(); ++m) {
    std::string prefix;
    AppendTreeFile(file, m, &prefix);
    Verdict smaller = judge->Run(
        prefix, "the prefix of " + Nodes(m) + " of tree " + std::to_string(file.number()));
    if (!smaller.trouble.empty()) {
      *verdict = smaller;
      return 0;
    }
    if (smaller.failed) {
      *bytes = std::move(prefix);
      *verdict = std::move(smaller);
      return m;
    }
  }
  return file.size();
}

// Reports the failure of the current tree, shrinks it if asked, and saves it.
int Fail(const Settings& settings, const TreeFile& file, Judge* judge, std::string tree,
         const Verdict& verdict) {
  Say("tree " + std::to_string(file.number()) + " of " + std::to_string(file.count()) + " fails (" +
      Nodes(file.size()) + "): " + verdict.why);
  SayDetails(verdict);
  if (file.number() == 1) {
    Say("no tree passed");
  } else {
    Say("the largest tree that passed, tree " + std::to_string(file.number() - 1) + ", has " +
        Nodes(file.previous_size()));
  }
  int size = file.size();
  if (settings.shrink) {
    // The tree is saved first, so that an interrupted shrink still leaves it.
    if (!WriteWholeFile(settings.save, tree)) {
      Say(std::string("cannot write ") + settings.save);
      return kTrouble;
    }
    Verdict smallest;
    size = Shrink(file, judge, &tree, &smallest);
    if (size == 0) {
      Say(smallest.trouble + "; tree " + std::to_string(file.number()) + " is saved in " +
          settings.save + " unshrunk");
      return kTrouble;
    }
    if (size < file.size()) {
      Say("its smallest failing prefix has " + Nodes(size) + ": " + smallest.why);
      SayDetails(smallest);
    } else {
      Say("no smaller prefix fails");
    }
  }
  if (!WriteWholeFile(settings.save, tree)) {
    Say(std::string("cannot write ") + settings.save);
    return kTrouble;
  }
  if (size < file.size()) {
    Say("saved the prefix of " + Nodes(size) + " of tree " + std::to_string(file.number()) +
        " to " + settings.save);
  } else {
    Say("saved tree " + std::to_string(file.number()) + " to " + settings.save);
  }
  return kInvalid;
}

std::string AllPass(const TreeFile& file, int first_size) {
  if (file.count() == 0) return "no trees to run";
  if (file.count() == 1) return "the 1 tree passes, " + Nodes(file.size());
  return "all " + std::to_string(file.count()) + " trees pass, " + std::to_string(first_size) +
         " to " + Nodes(file.size());
}

int Stress(const Settings& settings) {
  TreeFile file;
  if (!OpenTreeFile(settings.path, &file)) return kTrouble;
  Judge judge(settings);
  if (!judge.Prepare()) {
    Say("cannot make a temporary file for {}");
    return kTrouble;
  }
  Progress progress;
  std::string tree;
  int first_size = 0;
  for (;;) {
    const Read read = file.Next();
    if (read == Read::kFault) {
      progress.Erase();
      Report(settings.path, file.fault());
      return kTrouble;
    }
    if (read == Read::kEnd) break;
    if (file.number() == 1) first_size = file.size();
    tree.clear();
    AppendTreeFile(file, file.size(), &tree);
    const Verdict verdict = judge.Run(tree, "tree " + std::to_string(file.number()));
    if (!verdict.trouble.empty() || verdict.failed) progress.Erase();
    if (!verdict.trouble.empty()) {
      Say(verdict.trouble);
      return kTrouble;
    }
    if (verdict.failed) return Fail(settings, file, &judge, std::move(tree), verdict);
    progress.Tick(file, tree.size());
  }
  progress.Erase();
  std::printf("%s\n", AllPass(file, first_size).c_str());
  return std::fflush(stdout) == 0 ? kSuccess : kTrouble;
}

// Seconds as a decimal number, 0 for no limit, into milliseconds.
bool ParseTimeout(const char* text, long long* ms) {
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(seconds >= 0) || seconds > 1e9) return false;
  *ms = std::llround(seconds * 1000);
  if (seconds > 0 && *ms == 0) *ms = 1;
  return true;
}

}  // namespace

int RunStress(int argc, char** argv) {
  // Everything after the first "--" is the program's, untouched by option parsing.
  int split = 1;
  while (split < argc && std::string(argv[split]) != "--") ++split;
  if (split == argc) return UsageError(kName, "no -- PROGRAM given");
  Settings settings;
  std::vector<const char*> operands;
  if (!ParseOptions(split, argv,
                    {{"--timeout", &settings.timeout_text, nullptr},
                     {"--ref", &settings.ref, nullptr},
                     {"--save", &settings.save, nullptr},
                     {"--shrink", nullptr, &settings.shrink}},
                    &operands)) {
    return kTrouble;
  }
  if (operands.size() != 1) {
    return UsageError(kName, operands.empty() ? "no FILE given" : "one FILE only");
  }
  settings.path = operands[0];
  if (!ParseTimeout(settings.timeout_text, &settings.timeout_ms)) {
    return UsageError(
        kName, std::string("the timeout ") + settings.timeout_text + " is not a number of seconds");
  }
  if (*settings.save == '\0') return UsageError(kName, "--save needs a file name");
  settings.program.assign(argv + split + 1, argv + argc);
  if (settings.program.empty()) return UsageError(kName, "no PROGRAM after --");
  return Stress(settings);
}

}  // namespace treekit
