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

#include "input_format.h"
#include "problem_input.h"
#include "progress.h"
#include "shrink.h"
#include "subprocess.h"
#include "tree_file.h"

namespace treekit {

/// The input format of the program under test.
enum class Format { kTree, kEdges, kParents };

/// How the program's output is compared with the reference's: by tokens, byte for byte, or
/// by tokens with numbers allowed an error.
enum class Comparison { kTokens, kExact, kNumbers };

/// The command line of stress.
struct Settings {
  const char* path = nullptr;
  std::vector<std::string> program;
  const char* ref = nullptr;
  const char* checker = nullptr;
  std::string save = "stress-fail.txt";
  std::string timeout_text = "10";
  long long timeout_ms = 10000;
  /// With --timeout Nx, N: the limit is N times the reference's time on the input, and 10 ms.
  double timeout_factor = 0;
  /// The limit of the reference and the checker.
  std::string ref_timeout_text = "10";
  long long ref_timeout_ms = 10000;
  Format format = Format::kTree;
  /// The layout of the program's input: the --format file, or the format of --as.
  InputFormat layout;
  /// The --format file, empty without one.
  std::string format_path;
  Comparison comparison = Comparison::kTokens;
  /// The error that --compare numbers:EPS allows, and EPS as it was given.
  double epsilon = 0;
  std::string epsilon_text;
  /// The programs' address space and stack in bytes (0: the system's own), and as shown.
  std::uint64_t memory_bytes = 0;
  std::uint64_t stack_bytes = 0;
  std::string memory_text;
  std::string stack_text;
  bool zero_based = false;
  bool shuffle = false;
  std::uint32_t seed = 0;
  bool shrink = false;
  int shrink_runs = 2000;
  int jobs = 1;
  /// How many consecutive trees of the series one run gets, through a format's {repeat tests}.
  int trees_per_run = 1;
  /// How many more times a failing input is run to tell whether it fails every time.
  int confirm = 2;
  /// --battery in place of FILE: its largest trees, and whether it runs every series.
  bool battery = false;
  int max_size = kLargestSize;
  bool keep_going = false;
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
  /// Once confirmed, the runs of the input and how many of them failed; 0 before.
  int runs = 0;
  int failed_runs = 0;
  /// Whether the run was ended by StopRuns, and so judged nothing.
  bool stopped = false;
  /// Whether a process the program started left its group and outlived it.
  bool escaped = false;
  /// The program's time on the input, in microseconds, and its peak memory in bytes.
  long long elapsed_us = 0;
  std::uint64_t peak_memory = 0;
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
/// Draws what the program reads for tree number of the series: laid out as the format says,
/// drawn and shuffled from the seed and the number. False with *fault set ("F:LINE:COLUMN:
/// why") when the format cannot be drawn for this tree.
bool DrawTreeInput(Parents tree, int number, const Settings& settings, ProblemInput* input,
                   std::string* fault);
/// The bytes of input as the program reads them.
std::string BytesOf(const ProblemInput& input, const Settings& settings);
/// Whether the inputs are drawn from the seed: a format file, or a shuffle.
bool Seeded(const Settings& settings);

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
  /// Prepare, saying why the files cannot be made when they cannot; whether they can.
  bool PrepareOrSay(int slots);
  /// What the program makes of input in slot slot_index (0 .. slots - 1); what names the
  /// input in a message about the reference or the checker. With hold_error the program's
  /// standard error is kept in the verdict rather than shown.
  Verdict Run(int slot_index, const std::string& input, const std::string& what,
              bool hold_error = false);
  /// Runs input settings.confirm more times once verdict says it failed, counting the runs
  /// that fail in verdict; a timeout, already run twice, is left as it is, and a run that
  /// cannot be judged makes verdict that run's.
  void Confirm(int slot_index, const std::string& input, const std::string& what, Verdict* verdict);
  /// What Run gives with its standard error held back, failing only when input fails in each
  /// of the 1 + settings.confirm runs.
  Verdict RunConfirmed(int slot_index, const std::string& input, const std::string& what);

 private:
  struct Slot;
  /// A run of the checker and the standard error it wrote.
  struct Checked {
    RunResult result;
    std::string said;
  };
  using ErrorSink = std::function<void(const char* data, std::size_t size)>;
  Verdict RunAndJudge(int slot_index, const std::string& input, const std::string& what,
                      bool hold_error);
  bool RunReference(Slot* slot, const std::string& input, const std::string& what,
                    const ErrorSink& on_error, RunResult* reference, Verdict* verdict);
  Verdict RunChecks(Slot* slot, const std::string& input, const std::string& output,
                    const std::string& what, const ErrorSink& on_error, const std::string* given);
  Checked RunChecker(Slot* slot, const std::string& output_path);
  std::string CheckerTrouble(const Checked& checked, const std::string& what) const;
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
  /// The input as drawn, its tree among it, and its bytes.
  ProblemInput drawn;
  std::string input;
  Verdict verdict;
  /// The trees of input: more than one for a run of several that fails, though no part does.
  int run_trees = 1;
  /// What the report calls the input when it is not tree number of a series: a given
  /// input's path.
  std::string named;
};

/// What a run over the series found.
struct SeriesResult {
  /// kSuccess (every tree passed), kInvalid (failure holds the tree) or kTrouble (reported).
  int status = 0;
  Failure failure;
  int count = 0;
  int first_size = 0;
  int last_size = 0;
  /// The slowest run: its tree, size, time and peak memory.
  int slowest_tree = 0;
  int slowest_size = 0;
  long long slowest_us = 0;
  /// The slowest run's trees, more than one with --trees-per-run: slowest_tree and those after it.
  int slowest_trees = 1;
  int slowest_first_size = 0;
  std::uint64_t slowest_peak = 0;
};

/// Fills its argument with the next tree to run; false after the last.
using TreeSource = std::function<bool(Failure* tree)>;
/// Runs the program over the trees that next gives, settings.jobs at once, and gives back
/// what one run at a time would give.
SeriesResult RunTrees(const Settings& settings, Judge* judge, Progress* progress,
                      const TreeSource& next);
/// Runs the program over the trees of the series in settings.path, as RunTrees does.
SeriesResult RunSeries(const Settings& settings, Judge* judge, Progress* progress);

// stress_pack.cc

/// The input of several trees of the series in one run, through the format's {repeat tests}.
std::string PackedInput(const std::vector<Failure>& pack, const Settings& settings);
/// "tree 4", or "trees 4 to 9" for a pack.
std::string TreesNamed(const std::vector<Failure>& pack);
/// The first tree of pack, a run that failed, that fails in a run of its own, found by
/// halving the pack and running each half alone; its verdict is that run's. A pack whose
/// halves both pass alone is given back whole, as its first tree with the pack's input.
Failure FirstFailingOfPack(const Settings& settings, Judge* judge, const std::vector<Failure>& pack,
                           const Verdict& verdict);

// stress_shrink.cc

/// Shrinks the failing tree if asked, saves the result and reports it; the exit status, and
/// in shrunk, when given, the size of the tree saved.
int ShrinkAndSave(const Settings& settings, Judge* judge, Progress* progress,
                  const Failure& failure, int* shrunk = nullptr);

// stress.cc

/// Runs the first failing tree of result again to confirm it, reports it and shrinks it; the
/// exit status, and in shrunk, when given, the size of the tree saved.
int ConfirmAndShrink(const Settings& settings, Judge* judge, Progress* progress,
                     const SeriesResult& result, int* shrunk = nullptr);

// stress_battery.cc

/// Runs the battery of series, reports as a run over a file does, or with keep_going ends with
/// the table of every series; the exit status.
int RunBattery(const Settings& settings, Judge* judge, Progress* progress);

// stress_report.cc

/// "1 node", "5 nodes".
std::string Nodes(int n);
/// Seconds with three decimals from microseconds: "0.125 s".
std::string Seconds(long long us);
/// Mebibytes with one decimal from bytes: "3.1 MiB".
std::string Mebibytes(std::uint64_t bytes);
/// Writes "treekit: line" to standard error.
void Say(const std::string& line);
/// Says the failure's details, each on a line of its own.
void SayDetails(const Verdict& verdict);
/// Fills verdict with the first difference between the program's output got and the
/// reference's want, byte for byte, if they differ.
void Compare(const std::string& got, const std::string& want, Verdict* verdict);
/// Fills verdict with the first difference between got and want by the rule of --compare.
void CompareOutputs(const Settings& settings, const std::string& got, const std::string& want,
                    Verdict* verdict);
/// Says, of a confirmed failure that did not show in every run, how often it showed.
void SayWhetherEveryRunFails(const Verdict& verdict);
/// Says, once per run of stress, that a process escaped a program's group.
void SayEscaped(const Verdict& verdict);
/// The report of a failing tree of the series, up to the shrink.
void SayFailure(const Settings& settings, const Failure& failure);
/// Writes the report of a series that passed to standard output; the exit status.
int SayAllPass(const Settings& settings, const SeriesResult& result);

// stress_given.cc

/// stress --input: runs the program on the input at settings.path, read through
/// settings.layout (leniently if asked), and shrinks it when it fails; the exit status.
/// drawing_asked: --seed or --shuffle was given, which an input of one's own refuses.
int StressGivenInput(const Settings& settings, bool lenient, bool drawing_asked);

}  // namespace treekit

#endif  // TREEKIT_STRESS_H_
