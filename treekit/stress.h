// The parts of treekit stress: the driver and its options (stress.cc), the
// inputs in the program's format (stress_input.cc), running and judging
// (stress_judge.cc), the series over several runs at once (stress_series.cc),
// the shrink (stress_shrink.cc), the progress line (stress_progress.cc) and
// the messages (stress_report.cc).
#ifndef TREEKIT_STRESS_H_
#define TREEKIT_STRESS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "progress.h"
#include "shrink.h"
#include "tree_file.h"

namespace treekit {

/// The input format of the program under test.
enum class Format { kTree, kEdges, kParents };

/// The command line of stress.
struct Settings {
  const char* path = nullptr;
  std::vector<std::string> program;
  const char* ref = nullptr;
  const char* checker = nullptr;
  std::string save = "stress-fail.txt";
  std::string timeout_text = "10";
  long long timeout_ms = 10000;
  /// The limit of the reference and the checker.
  std::string ref_timeout_text = "10";
  long long ref_timeout_ms = 10000;
  Format format = Format::kTree;
  bool zero_based = false;
  bool shuffle = false;
  std::uint32_t seed = 0;
  bool shrink = false;
  int shrink_runs = 2000;
  int jobs = 1;
};

/// What the runs made of one input.
struct Verdict {
  bool failed = false;
  /// Why it failed, as the report's first line ends: "exited with status 1".
  std::string why;
  /// Lines that show the failure in full, such as both versions of a differing line.
  std::vector<std::string> details;
  /// Set when the input could not be judged at all (a program that cannot be started, a
  /// reference or checker that fails or runs past its limit); the run ends with status 2.
  std::string trouble;
  /// Whether the failure is a timeout, confirmed by a second run.
  bool timed_out = false;
  /// Whether the run was ended by StopRuns, and so judged nothing.
  bool stopped = false;
  /// Whether a process the program started left its group and outlived it.
  bool escaped = false;
  /// The program's time on the input, in microseconds.
  long long elapsed_us = 0;
  /// What the program wrote to standard error, when it was held back: its beginning and its
  /// end, kHeldError bytes each at most, and a line end last.
  std::string error_output;
};

/// The most of the beginning, and of the end, of a program's standard error that a held-back
/// run keeps: a crash's message is often at the end of a long text.
constexpr std::size_t kHeldError = 1 << 15;

// stress_input.cc

/// The current tree of file as parents.
Parents ParentsOf(const TreeFile& file);
/// What the program reads for tree, which stands for (or was shrunk from) tree number of the
/// series: in the chosen format, shuffled from the seed and the number when asked.
std::string InputOf(const Parents& tree, int number, const Settings& settings);
/// The tree file of tree, each node's children in increasing order.
std::string TreeFileOf(const Parents& tree);

// stress_progress.cc

/// The progress line on a terminal's standard error, kept below what the
/// programs write there: the line is erased, their text let through, and the
/// line drawn again. Safe to use from several threads.
class Progress {
 public:
  Progress();
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  /// Whether the line is drawn at all (standard error is a terminal).
  bool enabled() const { return enabled_; }
  /// Counts tree number of count, of size nodes after previous_size, as done.
  void Tick(int number, int count, int size, int previous_size, std::size_t bytes);
  /// Writes a program's standard error above the line.
  void Pass(const char* data, std::size_t size);
  /// Shows where the shrink of tree number stands: its smallest failing tree so
  /// far, of size nodes, after runs runs; the first call starts its clock.
  void Shrinking(int number, int size, int runs);
  /// Erases the line before a report; the next Tick draws it again.
  void Erase();

 private:
  void EraseLocked();
  void DrawLocked(bool now);
  bool enabled_;
  std::mutex mutex_;
  treegen::ProgressState state_;
  int number_ = 0;
  bool shrinking_ = false;
  int first_size_ = 0;
  std::int64_t nodes_ = 0;
  std::uint64_t bytes_ = 0;
  /// Whether a program's text ended without a line end, so the line waits.
  bool line_open_ = false;
};

// stress_judge.cc

/// Writes bytes as the whole content of path ("-": standard output); false on failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
/// Writes bytes to a new file beside path, a regular file or none yet, and renames it over
/// path once whole; false on failure, which leaves path as it was.
bool ReplaceWholeFile(const std::string& path, const std::string& bytes);

/// Runs the program, and the reference and checker if there are, on inputs.
class Judge {
 public:
  Judge(const Settings& settings, Progress* progress);
  ~Judge();
  Judge(const Judge&) = delete;
  Judge& operator=(const Judge&) = delete;
  /// Makes the temporary files of slots runs at once if {} or the checker asks for them;
  /// why they cannot be made, empty when they can.
  std::string Prepare(int slots);
  /// What the program makes of input in slot slot_index (0 .. slots - 1); what names the
  /// input in a message about the reference or the checker. With hold_error the program's
  /// standard error is kept in the verdict rather than shown.
  Verdict Run(int slot_index, const std::string& input, const std::string& what,
              bool hold_error = false);

 private:
  struct Slot;
  using ErrorSink = std::function<void(const char* data, std::size_t size)>;
  Verdict RunChecks(Slot* slot, const std::string& input, const std::string& output,
                    const std::string& what, const ErrorSink& on_error);
  const Settings& settings_;
  Progress* progress_;
  std::string dir_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

// stress_series.cc

/// The first tree of the series that failed or could not be judged.
struct Failure {
  int number = 0;
  int count = 0;
  int size = 0;
  int previous_size = 0;
  Parents tree;
  std::string input;
  Verdict verdict;
};

/// What a run over the series found.
struct SeriesResult {
  /// kSuccess (every tree passed), kInvalid (failure holds the tree) or kTrouble (reported).
  int status = 0;
  Failure failure;
  int count = 0;
  int first_size = 0;
  int last_size = 0;
  /// The slowest run: its tree, size and time.
  int slowest_tree = 0;
  int slowest_size = 0;
  long long slowest_us = 0;
};

/// Runs the program over the trees of the series, settings.jobs at once, and gives back
/// what one run at a time would give.
SeriesResult RunSeries(const Settings& settings, Judge* judge, Progress* progress);

// stress_shrink.cc

/// Shrinks the failing tree if asked, saves the result and reports it; the exit status.
int ShrinkAndSave(const Settings& settings, Judge* judge, Progress* progress,
                  const Failure& failure);

// stress_report.cc

/// "1 node", "5 nodes".
std::string Nodes(int n);
/// Seconds with three decimals from microseconds: "0.125 s".
std::string Seconds(long long us);
/// Writes "treekit: line" to standard error.
void Say(const std::string& line);
/// Says the failure's details, each on a line of its own.
void SayDetails(const Verdict& verdict);
/// Fills verdict with the first difference between the program's output got and the
/// reference's want, if they differ.
void Compare(const std::string& got, const std::string& want, Verdict* verdict);
/// Says, once per run of stress, that a process escaped a program's group.
void SayEscaped(const Verdict& verdict);
/// The report of a failing tree of the series, up to the shrink.
void SayFailure(const Settings& settings, const Failure& failure);
/// Writes the report of a series that passed to standard output; the exit status.
int SayAllPass(const Settings& settings, const SeriesResult& result);

}  // namespace treekit

#endif  // TREEKIT_STRESS_H_
