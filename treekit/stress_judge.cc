// Running and judging for treekit stress: the program on one input, a run
// past the timeout confirmed by a second, then the reference and the checker,
// each run with its own files so that several inputs can be judged at once.
#include <algorithm>
#include <cerrno>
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

Verdict Judge::Run(int slot_index, const std::string& input, const std::string& what,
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
  HeldText held;
  if (hold_error) {
    options.on_error = [&held](const char* data, std::size_t n) { held.Add(data, n); };
  } else if (progress_->enabled()) {
    options.on_error = [this](const char* data, std::size_t n) { progress_->Pass(data, n); };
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
      verdict.why = "ran past the timeout of " + settings_.timeout_text +
                    " s twice (killed after " + Seconds(first_us) + " and " +
                    Seconds(result.elapsed_us) + ")";
    }
  }
  verdict.elapsed_us = result.elapsed_us;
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
    return verdict;
  }
  if (settings_.ref == nullptr && settings_.checker == nullptr) return verdict;
  // The reference's standard error is held back with the program's, after it.
  Verdict checked = RunChecks(slot, input, result.output, what, options.on_error);
  checked.elapsed_us = verdict.elapsed_us;
  checked.escaped = verdict.escaped;
  checked.error_output = held.Text();
  return checked;
}

// The reference and the checker on an input whose program passed with output; on_error
// takes the reference's standard error as it takes the program's.
Verdict Judge::RunChecks(Slot* slot, const std::string& input, const std::string& output,
                         const std::string& what, const ErrorSink& on_error) {
  Verdict verdict;
  RunOptions options;
  options.timeout_ms = settings_.ref_timeout_ms;
  options.output_limit = kOutputLimit;
  std::string expected;
  if (settings_.ref != nullptr) {
    const bool by_file = HasBraces(settings_.ref);
    options.input = by_file ? nullptr : &input;
    options.on_error = on_error;
    const RunResult reference = RunShell(
        by_file ? Replaced(settings_.ref, QuoteForShell(slot->input)) : settings_.ref, options);
    verdict.stopped = reference.ending == Ending::kStopped;
    if (!Passed(reference) && !verdict.stopped) {
      verdict.trouble =
          "the reference " + Describe(reference, settings_.ref_timeout_text) + " on " + what;
    }
    if (!Passed(reference)) return verdict;
    expected = reference.output;
  }
  if (settings_.checker == nullptr) {
    Compare(output, expected, &verdict);
    return verdict;
  }
  if (!WriteWholeFile(slot->output, output) ||
      (settings_.ref != nullptr && !WriteWholeFile(slot->reference, expected))) {
    verdict.trouble = "cannot write the temporary files in " + dir_;
    return verdict;
  }
  std::string command = std::string(settings_.checker) + " " + QuoteForShell(slot->input) + " " +
                        QuoteForShell(slot->output);
  if (settings_.ref != nullptr) command += " " + QuoteForShell(slot->reference);
  std::string said;
  options.input = nullptr;
  options.capture_output = false;
  options.on_error = [&said](const char* data, std::size_t n) { said.append(data, n); };
  const RunResult checker = RunShell(command, options);
  verdict.stopped = checker.ending == Ending::kStopped;
  if (verdict.stopped || Passed(checker)) return verdict;
  // The shell's statuses for a command it could not find or run are the checker's trouble.
  if (checker.ending != Ending::kExited || checker.status == 126 || checker.status == 127) {
    verdict.trouble =
        "the checker " + Describe(checker, settings_.ref_timeout_text) + " on " + what;
    if (!said.empty()) verdict.trouble += ": " + FirstLine(said);
    return verdict;
  }
  verdict.failed = true;
  verdict.why = "the checker rejected the output (status " + std::to_string(checker.status) + ")";
  if (!said.empty()) verdict.details = {"  checker: " + FirstLine(said)};
  return verdict;
}

}  // namespace treekit
