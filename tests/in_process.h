// Running treegen's whole run inside the test process, for the seams that only
// a test in the same process can reach (allocations, writes, the close).
#ifndef TREEGEN_TESTS_IN_PROCESS_H_
#define TREEGEN_TESTS_IN_PROCESS_H_

#include <functional>
#include <string>
#include <vector>

namespace treegen {

/// Runs treegen on words, words[0] being the program's name; returns the status
/// of a complete run, while every failure exits the process.
int RunInProcess(std::vector<std::string> words);

/// In the child of a death test: standard input from /dev/null, so that no key
/// wait can happen, and standard output and error into the file out.
void RedirectStandardStreams(const std::string& out);

/// How a run at a terminal ended, and whether it waited for the key it was given.
struct TerminalEnd {
  bool waited = false;
  int status = -1;
  std::string shown;
};

/// Runs words in a child process whose standard streams are a new
/// pseudo-terminal, calling arm there first (to set a seam); once the run
/// waits for a key, types one. A run that never waits is given ten seconds.
TerminalEnd RunInProcessAtTerminal(const std::vector<std::string>& words,
                                   const std::function<void()>& arm);

}  // namespace treegen

#endif  // TREEGEN_TESTS_IN_PROCESS_H_
