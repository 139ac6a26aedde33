// Running another program for treekit stress: its input given through a pipe,
// its output collected, its standard error left on ours or handed over piece
// by piece, and a time limit that ends it together with every process it
// started. Runs may go on in several threads at once. Each platform has one
// source file that implements all of it; CMake picks it.
#ifndef TREEKIT_SUBPROCESS_H_
#define TREEKIT_SUBPROCESS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace treekit {

/// How a run ended.
enum class Ending {
  kExited,         ///< the program exited by itself with an exit status
  kSignaled,       ///< a signal ended it (on Windows: an exception such as an access violation)
  kTimedOut,       ///< it ran past the time limit and was killed with its children
  kTooMuchOutput,  ///< it wrote more than the output limit and was killed with its children
  kStopped,        ///< StopRuns ended it, or it was started after StopRuns
  kNotStarted,     ///< it could not be started at all
};

/// What a run gave back.
struct RunResult {
  Ending ending = Ending::kNotStarted;
  /// The exit status (kExited) or the signal's number (kSignaled).
  long status = 0;
  /// The signal's name for kSignaled: SIGSEGV, or on Windows STATUS_ACCESS_VIOLATION.
  std::string signal_name;
  /// Standard output, when it was captured.
  std::string output;
  /// Why the program could not be started (kNotStarted), as the system puts it.
  std::string reason;
  /// The wall time from the start to the end of the program, in microseconds.
  long long elapsed_us = 0;
  /// The most memory it held at once, in bytes (its peak resident set; on Windows the job's
  /// peak of committed memory); 0 where the system does not tell.
  std::uint64_t peak_memory = 0;
  /// Whether a process it started had left its process group and still ran, or
  /// still held its output, when it ended; it is killed where it can be found.
  bool escaped = false;
};

/// How to give a program its input and take its output.
struct RunOptions {
  /// The bytes on standard input, through a pipe; null gives it the null device.
  const std::string* input = nullptr;
  /// Whether standard output is captured; if not, it goes to the null device.
  bool capture_output = true;
  /// Called with each piece of standard error as it comes, from the thread of
  /// the run; when empty, standard error is ours.
  std::function<void(const char* data, std::size_t size)> on_error;
  /// The time limit in milliseconds; 0 or less for none.
  long long timeout_ms = 0;
  /// The most bytes of standard output kept; 0 for no limit.
  std::size_t output_limit = 0;
  /// The program's address space (Windows: its committed memory) in bytes; 0 for no limit.
  std::uint64_t memory_limit = 0;
  /// The program's stack in bytes, 0 for the system's own; POSIX only.
  std::uint64_t stack_limit = 0;
};

/// Runs argv[0] (found on PATH unless it names a path) with the arguments argv[1..]; any
/// process still in its process group (its job on Windows) when it ends is killed.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options);

/// Whether a program's stack can be given when it starts: not on Windows, where the stack
/// is fixed when the program is built.
bool CanSetStack();

/// Runs command through the system's shell: /bin/sh -c, or cmd /c on Windows.
RunResult RunShell(const std::string& command, const RunOptions& options);

/// Runs command as RunShell does, the shell replaced by the command's program (exec in
/// /bin/sh), so that its own ending is seen: a signal, not the shell's status 128 + N.
RunResult RunShellProgram(const std::string& command, const RunOptions& options);

/// text quoted as one word for the shell of RunShell.
std::string QuoteForShell(const std::string& text);

/// Ends every run in progress with its process group, and every run started
/// until ResumeRuns at once: they come back as kStopped.
void StopRuns();

/// Lets runs go on again after StopRuns.
void ResumeRuns();

/// The directory to remove, with the files named and all else it holds, when an
/// interruption (Ctrl-C, SIGTERM, closing the console) ends treekit; an empty dir
/// forgets it. Where the system cannot list a directory safely at that moment
/// (POSIX but Linux), only the files named go, and a directory that holds more stays.
void RemoveOnInterrupt(const std::string& dir, const std::vector<std::string>& files);

/// Marks dir, a new directory of treekit's own, as in use by a lock that ends with treekit
/// however it ends, even by SIGKILL; false when the lock cannot be made.
bool LockDirectory(const std::string& dir);

/// Lets go of the lock of LockDirectory, before its directory is removed.
void UnlockDirectory();

/// Whether dir holds the lock of LockDirectory of a treekit that has ended.
bool OwnerHasEnded(const std::string& dir);

/// Holds interruptions off in the calling thread, a worker, so that the thread that
/// started it takes each one in the order they come, and treekit ends by the first.
void LeaveInterruptionsToOtherThreads();

/// Runs work with interruptions held off, so that a file it writes is whole: one
/// that comes meanwhile ends treekit as it would have, once work has returned.
void WithInterruptionsHeld(const std::function<void()>& work);

}  // namespace treekit

#endif  // TREEKIT_SUBPROCESS_H_
