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

/// Runs the treegen binary with args in dir, TREEGEN_SEED set to seed (unset
/// when null); standard output and error go to files in dir. A run that
/// takes over a minute is killed and reported with its signal.
Outcome RunTreegen(const TempDir& dir, const std::vector<std::string>& args, const char* seed,
                   Input input = Input::kDevNull);

}  // namespace treegen

#endif  // TREEGEN_TESTS_LAUNCH_H_
