// Running the treegen binary the way its users do, in a fresh directory.
#ifndef TREEGEN_TESTS_LAUNCH_H_
#define TREEGEN_TESTS_LAUNCH_H_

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

/// How a run ended: its exit status (or -1 and the signal), and what it printed.
struct Outcome {
  int status = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

/// What the run's standard input is.
enum class Input { kDevNull, kClosed };

/// How a run with a key ended, and whether it was still waiting when the key came.
struct KeyOutcome {
  Outcome outcome;
  bool waited = false;
};

/// The platform whose binary the runs start: "windows" when TREEGEN_TEST_EXE
/// names a treegen.exe, which then runs under wine in place of the Linux
/// binary, with every path inside the run's directory given as a Z:\ path.
const char* PlatformUnderTest();

/// Runs the treegen binary with args in dir, TREEGEN_SEED set to seed (unset
/// when null); standard output and error go to files in dir. A run that
/// takes over a minute is killed and reported with its signal.
Outcome RunTreegen(const TempDir& dir, const std::vector<std::string>& args, const char* seed,
                   Input input = Input::kDevNull);

/// Runs treegen as RunTreegen does with a pipe as standard input; once the
/// run has printed something and still runs a moment later, key is written
/// to the pipe, which stays open until the run ends.
KeyOutcome RunTreegenWithKey(const TempDir& dir, const std::vector<std::string>& args, char key);

/// Runs treegen in dir with a new pseudo-terminal as its standard streams (a
/// console under wine) and types key as RunTreegenWithKey gives it; out holds
/// all that the terminal showed, err nothing.
KeyOutcome RunTreegenAtTerminal(const TempDir& dir, const std::vector<std::string>& args, char key);

/// Reads what a pseudo-terminal shows until until has appeared (never, when
/// empty), the terminal closes, or nothing comes for first_ms before the first
/// byte or then_ms after it.
std::string ReadTerminal(int master, const std::string& until, int first_ms, int then_ms);

}  // namespace treegen

#endif  // TREEGEN_TESTS_LAUNCH_H_
