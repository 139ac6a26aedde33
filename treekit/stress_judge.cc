// Running and judging for treekit stress: the program on one input, a run
// past the timeout confirmed by a second, then the reference and the checker,
// each run with its own files so that several inputs can be judged at once.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform.h"
#include "stress.h"
#include "subprocess.h"

namespace treekit {

namespace {

// The most standard output that the program or the reference may write on one
// input, kept to be compared: far more than any answer about a tree of 32767
// nodes, and far less than the memory that a program caught in a loop of
// prints would take from the machine, once for each job.
constexpr std::size_t kOutputLimit = std::size_t{64} << 20;

bool HasBraces(const std::string& text) { return text.find("{}") != std::string::npos; }

// text with every {} replaced by with.
std::string Replaced(std::string text, const std::string& with) {
  for (std::size_t at = text.find("{}"); at != std::string::npos;
       at = text.find("{}", at + with.size())) {
    text.replace(at, 2, with);
  }
  return text;
}

constexpr const char* kDirectoryPrefix = "treekit-stress-";

// Removes the directories that runs killed outright (SIGKILL, the
// out-of-memory killer) left in base: only those whose lock outlived its
// owner, never one of a run still going.
void RemoveDirectoriesOfEndedRuns(const std::filesystem::path& base) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(base, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (path.filename().u8string().rfind(kDirectoryPrefix, 0) != 0) continue;
    std::error_code ignored;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored)) ||
        !OwnerHasEnded(path.u8string())) {
      continue;
    }
    std::filesystem::remove_all(path, ignored);
  }
}

// Makes a fresh directory under the system's temporary directory into dir,
// locked while treekit lives; why it cannot, empty when it can.
std::string MakeDirectory(std::string* dir) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) {
    return "the system's temporary directory (TMPDIR; TMP or TEMP on Windows): " + error.message();
  }
  RemoveDirectoriesOfEndedRuns(base);
  std::random_device device;
  std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path made =
        base / (kDirectoryPrefix + std::to_string(random() % 1000000000));
    if (std::filesystem::create_directory(made, error)) {
      *dir = made.u8string();
      if (LockDirectory(*dir)) return "";
      std::filesystem::remove_all(made, error);
      return made.u8string() + ": the lock that marks it in use cannot be made";
    }
    if (error) break;
  }
  return base.u8string() + ": " + (error ? error.message() : "every name tried was taken");
}

// The limit of a program whose reference ran in reference_us: --timeout's
// multiple of it, and 10 ms for the start of a process and the noise of a
// shared machine.
long long RelativeLimitMs(double factor, long long reference_us) {
  return std::llround(factor * static_cast<double>(reference_us) / 1000) + 10;
}

// The programs' limits of memory and stack, the same for the reference and the checker.
void Limit(const Settings& settings, RunOptions* options) {
  options->memory_limit = settings.memory_bytes;
  options->stack_limit = settings.stack_bytes;
}

bool Passed(const RunResult& result) {
  return result.ending == Ending::kExited && result.status == 0;
}

std::string Describe(const RunResult& result, const std::string& timeout_text) {
  switch (result.ending) {
    case Ending::kExited:
      return "exited with status " + std::to_string(result.status);
    case Ending::kSignaled:
      return "ended by " + result.signal_name;
    case Ending::kTimedOut:
      return "ran past the timeout of " + timeout_text + " s";
    case Ending::kTooMuchOutput:
      return "wrote more than " + std::to_string(kOutputLimit >> 20) +
             " MiB to standard output (killed)";
    case Ending::kStopped:
      return "was stopped";
    case Ending::kNotStarted:
      break;
  }
  return "could not be started: " + result.reason;
}

// The first line of text, without its line end.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A program's standard error held back: its beginning and its end, with how
// much of the middle was left out.
class HeldText {
 public:
  // The tail grows to twice its size before it is cut, so that it is not cut at every piece.
  void Add(const char* data, std::size_t n) {
    const std::size_t to_head = std::min(n, kHeldError - head_.size());
    head_.append(data, to_head);
    tail_.append(data + to_head, n - to_head);
    if (tail_.size() > 2 * kHeldError) {
      left_out_ += tail_.size() - kHeldError;
      tail_.erase(0, tail_.size() - kHeldError);
    }
  }
  // The text as it is shown, ending its last line so that the report starts on a line of its own.
  std::string Text() const {
    const std::size_t from = tail_.size() > kHeldError ? tail_.size() - kHeldError : 0;
    std::string text = head_;
    if (left_out_ + from > 0) {
      if (text.back() != '\n') text += '\n';
      text +=
          "[... " + std::to_string(left_out_ + from) + " bytes of standard error left out ...]\n";
    }
    text.append(tail_, from);
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
  }

 private:
  std::string head_;
  std::string tail_;
  std::size_t left_out_ = 0;
};

}  // namespace

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const bool to_output = path == "-";
  const treegen::FileHandle file =
      to_output ? treegen::StandardOutputFile() : treegen::OpenOutput(path.c_str());
  if (file == treegen::kNoFile) return false;
  const bool written = treegen::WriteOutput(file, bytes.data(), bytes.size());
  return (to_output || treegen::CloseOutput(file)) && written;
}

// A link is followed, so that its target is replaced and the link stays; a
// directory that takes no new file (its own permissions forbid it where the
// file's allow it) gets the file written in place, as a FIFO is. The new
// file's name starts with a dot, so that a listing of the directory does not
// show it for the moment it lives.
bool ReplaceWholeFile(const std::string& path, const std::string& bytes) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path out = fs::u8path(path);
  if (fs::is_symlink(fs::symlink_status(out, error))) out = fs::canonical(out, error);
  if (error) return WriteWholeFile(path, bytes);
  std::random_device device;
  fs::path fresh;
  for (int attempt = 0; attempt < 100 && (fresh.empty() || fs::exists(fresh, error)); ++attempt) {
    fresh = out.parent_path() /
            fs::u8path("." + out.filename().u8string() + "." + std::to_string(device()) + ".new");
  }
  const treegen::FileHandle file = treegen::OpenOutput(fresh.u8string().c_str());
  if (file == treegen::kNoFile) return WriteWholeFile(path, bytes);
  const bool written = treegen::WriteOutput(file, bytes.data(), bytes.size());
  if (treegen::CloseOutput(file) && written) {
    const fs::file_status old = fs::status(out, error);
    if (fs::exists(old)) fs::permissions(fresh, old.permissions(), error);
    fs::rename(fresh, out, error);
    if (!error) return true;
  }
  fs::remove(fresh, error);
  return false;
}

// The files and the program's words of one of the runs that go on at once.
struct Judge::Slot {
  std::vector<std::string> program;
  std::string input;
  std::string output;
  std::string reference;
};

Judge::Judge(const Settings& settings, Progress* progress)
    : settings_(settings), progress_(progress) {}

Judge::~Judge() {
  if (dir_.empty()) return;
  UnlockDirectory();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(dir_), ignored);
  RemoveOnInterrupt("", {});
}

bool Judge::PrepareOrSay(int slots) {
  const std::string unprepared = Prepare(slots);
  if (!unprepared.empty()) {
    Say("cannot make the temporary files for {} and the checker: " + unprepared);
  }
  return unprepared.empty();
}

std::string Judge::Prepare(int slots) {
  bool by_file =
      settings_.checker != nullptr || (settings_.ref != nullptr && HasBraces(settings_.ref));
  for (const std::string& word : settings_.program) by_file = by_file || HasBraces(word);
  if (by_file) {
    std::string fault = MakeDirectory(&dir_);
    if (!fault.empty()) return fault;
  }
  std::vector<std::string> files;
  if (by_file) files.push_back(dir_ + "/lock");
  for (int i = 0; i < slots; ++i) {
    auto slot = std::make_unique<Slot>();
    slot->program = settings_.program;
    if (by_file) {
      const std::string stem = dir_ + "/" + std::to_string(i + 1) + "-";
      slot->input = stem + "input.txt";
      slot->output = stem + "output.txt";
      slot->reference = stem + "reference.txt";
      for (std::string& word : slot->program) word = Replaced(word, slot->input);
      files.insert(files.end(), {slot->input, slot->output, slot->reference});
    }
    slots_.push_back(std::move(slot));
  }
  if (by_file) RemoveOnInterrupt(dir_, files);
  return "";
}

// Every failure's report gives the program's peak memory, and the limit it ran under.
Verdict Judge::Run(int slot_index, const std::string& input, const std::string& what,
                   bool hold_error) {
  Verdict verdict = RunAndJudge(slot_index, input, what, hold_error);
  if (!verdict.failed || verdict.peak_memory == 0) return verdict;
  std::string line = "  peak memory: " + Mebibytes(verdict.peak_memory);
  if (!settings_.memory_text.empty()) {
    line += " (under --memory " + settings_.memory_text +
            ", an allocation past the limit fails in the program)";
  }
  verdict.details.push_back(line);
  return verdict;
}

void Judge::Confirm(int slot_index, const std::string& input, const std::string& what,
                    Verdict* verdict) {
  if (!verdict->failed || verdict->timed_out || settings_.confirm == 0) return;
  verdict->runs = 1;
  verdict->failed_runs = 1;
  for (int i = 0; i < settings_.confirm; ++i) {
    const Verdict again = Run(slot_index, input, what, true);
    if (again.stopped) return;
    if (!again.trouble.empty()) {
      *verdict = again;
      return;
    }
    ++verdict->runs;
    if (again.failed) ++verdict->failed_runs;
  }
}

Verdict Judge::RunConfirmed(int slot_index, const std::string& input, const std::string& what) {
  Verdict verdict = Run(slot_index, input, what, true);
  Confirm(slot_index, input, what, &verdict);
  if (verdict.failed_runs < verdict.runs) verdict.failed = false;
  return verdict;
}

Verdict Judge::RunAndJudge(int slot_index, const std::string& input, const std::string& what,
                           bool hold_error) {
  Slot* slot = slots_[static_cast<std::size_t>(slot_index)].get();
  Verdict verdict;
  if (!slot->input.empty() && !WriteWholeFile(slot->input, input)) {
    verdict.trouble = "cannot write the temporary file " + slot->input;
    return verdict;
  }
  const bool by_file = slot->program != settings_.program;
  RunOptions options;
  options.input = by_file ? nullptr : &input;
  options.capture_output = settings_.ref != nullptr || settings_.checker != nullptr;
  options.timeout_ms = settings_.timeout_ms;
  options.output_limit = kOutputLimit;
  Limit(settings_, &options);
  HeldText held;
  if (hold_error) {
    options.on_error = [&held](const char* data, std::size_t n) { held.Add(data, n); };
  } else if (progress_->enabled()) {
    options.on_error = [this](const char* data, std::size_t n) { progress_->Pass(data, n); };
  }
  std::string limit_text = settings_.timeout_text + " s";
  // A limit relative to the reference needs its time first: the reference runs before the
  // program, and its output is kept for the judging.
  RunResult reference;
  if (settings_.timeout_factor > 0) {
    if (!RunReference(slot, input, what, options.on_error, &reference, &verdict)) {
      verdict.error_output = held.Text();
      return verdict;
    }
    options.timeout_ms = RelativeLimitMs(settings_.timeout_factor, reference.elapsed_us);
    limit_text = Seconds(options.timeout_ms * 1000) + " (" + settings_.timeout_text +
                 " the reference's " + Seconds(reference.elapsed_us) + ", and 10 ms)";
  }
  RunResult result = RunProgram(slot->program, options);
  if (result.ending == Ending::kTimedOut) {
    // A run under load may go past its limit once: only a second run past it fails the input.
    // The text of both runs is kept, as one run at a time shows both.
    const long long first_us = result.elapsed_us;
    result = RunProgram(slot->program, options);
    if (result.ending == Ending::kTimedOut) {
      verdict.failed = true;
      verdict.timed_out = true;
      verdict.why = "ran past the timeout of " + limit_text + " twice (killed after " +
                    Seconds(first_us) + " and " + Seconds(result.elapsed_us) + ")";
    }
  }
  verdict.elapsed_us = result.elapsed_us;
  verdict.peak_memory = result.peak_memory;
  verdict.escaped = result.escaped;
  verdict.stopped = result.ending == Ending::kStopped;
  verdict.error_output = held.Text();
  if (verdict.failed || verdict.stopped) return verdict;
  if (result.ending == Ending::kNotStarted) {
    verdict.trouble = "cannot run " + settings_.program[0] + ": " + result.reason;
    // A script without its #! line: a shell would have run it, the system does not.
    if (result.reason == std::strerror(ENOEXEC)) {
      verdict.trouble += " (a script needs a first line such as #!/bin/sh)";
    }
    return verdict;
  }
  if (!Passed(result)) {
    verdict.failed = true;
    verdict.why = Describe(result, settings_.timeout_text);
    // A stack overflow shows as SIGSEGV: the size it had tells whether a larger one helps.
    if (result.signal_name == "SIGSEGV" && !settings_.stack_text.empty()) {
      verdict.why += " (with a stack of " + settings_.stack_text + ")";
    }
    return verdict;
  }
  if (settings_.ref == nullptr && settings_.checker == nullptr) return verdict;
  // The reference's standard error is held back with the program's, after it.
  Verdict checked = RunChecks(slot, input, result.output, what, options.on_error,
                              settings_.timeout_factor > 0 ? &reference.output : nullptr);
  checked.elapsed_us = verdict.elapsed_us;
  checked.peak_memory = verdict.peak_memory;
  checked.escaped = verdict.escaped;
  checked.error_output = held.Text();
  return checked;
}

// The reference on input into reference; false, with verdict saying why, when it cannot
// judge or was stopped. on_error takes its standard error as it takes the program's.
bool Judge::RunReference(Slot* slot, const std::string& input, const std::string& what,
                         const ErrorSink& on_error, RunResult* reference, Verdict* verdict) {
  RunOptions options;
  options.timeout_ms = settings_.ref_timeout_ms;
  options.output_limit = kOutputLimit;
  Limit(settings_, &options);
  const bool by_file = HasBraces(settings_.ref);
  options.input = by_file ? nullptr : &input;
  options.on_error = on_error;
  *reference = RunShell(
      by_file ? Replaced(settings_.ref, QuoteForShell(slot->input)) : settings_.ref, options);
  verdict->stopped = reference->ending == Ending::kStopped;
  if (!Passed(*reference) && !verdict->stopped) {
    verdict->trouble =
        "the reference " + Describe(*reference, settings_.ref_timeout_text) + " on " + what;
  }
  return Passed(*reference);
}

// The reference, unless given already gives its output, and the checker on an input whose
// program passed with output; on_error takes the reference's standard error as it takes the
// program's.
Verdict Judge::RunChecks(Slot* slot, const std::string& input, const std::string& output,
                         const std::string& what, const ErrorSink& on_error,
                         const std::string* given) {
  Verdict verdict;
  std::string expected;
  if (given != nullptr) {
    expected = *given;
  } else if (settings_.ref != nullptr) {
    RunResult reference;
    if (!RunReference(slot, input, what, on_error, &reference, &verdict)) return verdict;
    expected = std::move(reference.output);
  }
  if (settings_.checker == nullptr) {
    CompareOutputs(settings_, output, expected, &verdict);
    return verdict;
  }
  if (!WriteWholeFile(slot->output, output) ||
      (settings_.ref != nullptr && !WriteWholeFile(slot->reference, expected))) {
    verdict.trouble = "cannot write the temporary files in " + dir_;
    return verdict;
  }
  const Checked first = RunChecker(slot, slot->output);
  verdict.stopped = first.result.ending == Ending::kStopped;
  if (verdict.stopped || Passed(first.result)) return verdict;
  verdict.trouble = CheckerTrouble(first, what);
  if (!verdict.trouble.empty()) return verdict;
  // A checker that rejects the reference's output as well cannot judge: its
  // paths or its words are wrong (python3 exits 2 on a mistyped script).
  if (settings_.ref != nullptr) {
    const Checked second = RunChecker(slot, slot->reference);
    verdict.stopped = second.result.ending == Ending::kStopped;
    if (verdict.stopped) return verdict;
    verdict.trouble = CheckerTrouble(second, what);
    if (verdict.trouble.empty() && !Passed(second.result)) {
      verdict.trouble = "the checker rejects the reference's output too (status " +
                        std::to_string(second.result.status) + ") on " + what;
      if (!second.said.empty()) verdict.trouble += ": " + FirstLine(second.said);
    }
    if (!verdict.trouble.empty()) return verdict;
  }
  verdict.failed = true;
  verdict.why =
      "the checker rejected the output (status " + std::to_string(first.result.status) + ")";
  if (!first.said.empty()) verdict.details = {"  checker: " + FirstLine(first.said)};
  return verdict;
}

// The checker on the input of slot and the output at output_path, run so that
// treekit sees its own ending, a signal included.
Judge::Checked Judge::RunChecker(Slot* slot, const std::string& output_path) {
  std::string command = std::string(settings_.checker) + " " + QuoteForShell(slot->input) + " " +
                        QuoteForShell(output_path);
  if (settings_.ref != nullptr) command += " " + QuoteForShell(slot->reference);
  RunOptions options;
  options.timeout_ms = settings_.ref_timeout_ms;
  options.capture_output = false;
  Limit(settings_, &options);
  Checked checked;
  options.on_error = [&checked](const char* data, std::size_t n) { checked.said.append(data, n); };
  checked.result = RunShellProgram(command, options);
  return checked;
}

// Why the checker's run says nothing about the program, empty when it judged: status 3 (the
// checker's own failure), a checker that the shell could not run (126, 127), a signal or the
// time limit.
std::string Judge::CheckerTrouble(const Checked& checked, const std::string& what) const {
  const RunResult& result = checked.result;
  std::string trouble;
  if (result.ending == Ending::kExited && result.status == 3) {
    trouble = "the checker reports that it failed (status 3) on " + what;
  } else if (result.ending != Ending::kExited || result.status == 126 || result.status == 127) {
    trouble = "the checker " + Describe(result, settings_.ref_timeout_text) + " on " + what;
  } else {
    return "";
  }
  if (!checked.said.empty()) trouble += ": " + FirstLine(checked.said);
  return trouble;
}

}  // namespace treekit
