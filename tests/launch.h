// Running the project's binaries the way their users do, in a fresh
// directory: the one launcher of every test that starts treegen or treekit.
#ifndef TREEGEN_TESTS_LAUNCH_H_
#define TREEGEN_TESTS_LAUNCH_H_

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace treegen {

/// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// The directory's path, with no slash at its end.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// What one of the child's standard streams is.
enum class Io {
  kNull,      ///< /dev/null
  kClosed,    ///< no descriptor at all
  kPipe,      ///< a pipe: input gets Launch::input, then its end; output is read and collected
  kFile,      ///< a file of the run's directory: input holds Launch::input; output is collected
  kTerminal,  ///< the child's pseudo-terminal (a console under wine)
};

/// One run of a program under test.
struct Launch {
  /// The binary; TREEGEN_BINARY by default. Under wine (PlatformUnderTest()
  /// "windows") the .exe of the same name beside TREEGEN_TEST_EXE runs instead.
  std::string program;
  std::vector<std::string> args;
  /// Variables to set (a value) or unset (nullopt); TREEGEN_SEED is unset
  /// unless given here.
  std::map<std::string, std::optional<std::string>> env;
  Io in = Io::kNull;
  Io out = Io::kFile;
  Io err = Io::kFile;
  /// What standard input holds, for kPipe and kFile.
  std::string input;
  /// What an Io::kFile standard output holds before the run, which appends to it.
  std::string output_before;
  /// For an output pipe: its reader leaves after this many bytes; never when negative.
  long long out_limit = -1;
  /// The run is killed, with its process group, after this long.
  int deadline_ms = 60000;
  /// RLIMIT_FSIZE of the child in bytes; none when negative.
  long long file_limit = -1;
  /// The size of the pseudo-terminal, when one is used.
  int columns = 80;
  int rows = 24;
  /// The umask of the child; the parent's when negative.
  int umask = -1;
};

/// How a run ended: its exit status (or -1 and the signal), and what it printed.
struct Outcome {
  int status = -1;
  int signal = 0;
  /// Whether the deadline ended the run.
  bool timed_out = false;
  /// Standard output and error, when they were collected.
  std::string out;
  std::string err;
  /// Everything the pseudo-terminal showed, when there was one (under wine, without the
  /// console's own cursor sequences and doubled carriage returns).
  std::string terminal;
  /// How far the child read into an Io::kFile standard input.
  long long input_read = 0;
};

/// A started run, ended and reaped by Wait (or by the destructor, by force).
class Child {
 public:
  Child(const std::string& dir, const Launch& launch);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  /// The master side of the child's pseudo-terminal, -1 when it has none.
  int terminal() const { return master_; }
  /// Reads what the terminal shows into the run's record until text has
  /// appeared (at once when empty: then until quiet_ms pass with nothing new),
  /// the terminal closes, or timeout_ms pass; whether text appeared.
  bool AwaitTerminal(const std::string& text, int timeout_ms, int quiet_ms = 200);
  /// Waits until the terminal is in its raw mode (no ICANON), or timeout_ms pass.
  bool AwaitRawMode(int timeout_ms = 10000);
  /// Types keys at the terminal.
  void Type(const std::string& keys) const;
  /// Pastes text at the terminal in bursts of a few hundred bytes a millisecond apart, as a
  /// terminal does, for at most a few seconds; what the terminal does not take is dropped.
  void Paste(const std::string& text);
  /// Resizes the terminal as its window would be; returns how many bytes it had shown.
  std::size_t Resize(int columns, int rows = 24);
  /// Closes the terminal, as closing its window does: the kernel hangs it up.
  void HangUp();
  /// Waits until no process of the child's session is left, or timeout_ms pass; whether none is.
  bool AwaitSessionEnd(int timeout_ms) const;
  /// Bytes typed at the terminal that nobody has read.
  int PendingInput() const;
  /// Whether the terminal is back in the mode a shell expects: line input,
  /// echo, signals from Ctrl-C and flow control from Ctrl-S.
  bool TerminalIsCooked() const;
  /// Whether the child still runs, without reaping it.
  bool Running() const;
  /// Sends sig to the child.
  void Signal(int sig) const;
  /// Waits for the end of the run within the deadline and collects it.
  Outcome Wait();

 private:
  /// Opens the parent's ends of the run's pipes and files, the child's in child_ends.
  void OpenStreams(const Launch& launch, int child_ends[3]);
  /// Writes the run's input to its pipe, within the deadline, and closes it.
  void Feed(const std::string& input);
  void Drain(int timeout_ms);
  std::string dir_;
  int deadline_ms_;
  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  int input_ = -1;
  int input_file_ = -1;
  int readers_[2] = {-1, -1};
  Io collect_[2] = {Io::kNull, Io::kNull};
  long long out_limit_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;
  std::string shown_;
  std::string piped_[2];
};

/// Runs launch in dir and waits for its end.
Outcome RunProgram(const TempDir& dir, const Launch& launch);

/// The platform whose binaries the runs start: "windows" when TREEGEN_TEST_EXE
/// names a treegen.exe, which then runs under wine in place of the Linux
/// binary, with every path inside the run's directory given as a Z:\ path.
const char* PlatformUnderTest();

/// Runs the treegen binary with args in dir, TREEGEN_SEED set to seed (unset
/// when null), standard input on in; output and error are collected.
Outcome RunTreegen(const TempDir& dir, const std::vector<std::string>& args, const char* seed,
                   Io in = Io::kNull);

}  // namespace treegen

#endif  // TREEGEN_TESTS_LAUNCH_H_
