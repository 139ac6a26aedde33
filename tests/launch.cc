#include "launch.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "series_check.h"

namespace treegen {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/treegen-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// The treegen.exe to run under wine, or null for the Linux binary.
const char* WindowsExe() {
  const char* exe = std::getenv("TREEGEN_TEST_EXE");
  return exe != nullptr && *exe != '\0' ? exe : nullptr;
}

// Wine maps the Linux root to drive Z:, so a path in the run's directory
// reaches treegen.exe the way a Windows user writes one.
std::string ForBinary(const TempDir& dir, const std::string& arg) {
  if (WindowsExe() == nullptr || arg.compare(0, dir.path().size(), dir.path()) != 0) return arg;
  std::string path = "Z:" + arg;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Makes fd the standard stream target, whatever number fd has.
void MoveTo(int fd, int target) {
  if (fd == target) return;
  dup2(fd, target);
  close(fd);
}

// Starts the binary under test in dir; the standard streams are set already.
[[noreturn]] void Exec(const TempDir& dir, const std::vector<std::string>& args) {
  if (chdir(dir.path().c_str()) != 0) _exit(127);
  std::vector<std::string> words;
  const char* exe = WindowsExe();
  if (exe != nullptr) {
    // Wine turns the words into UTF-16 through the locale's character set.
    setenv("LC_ALL", "C.UTF-8", 1);
    words = {"wine", exe};
  } else {
    words = {TREEGEN_BINARY};
  }
  for (const std::string& arg : args) words.push_back(ForBinary(dir, arg));
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// input is the descriptor that becomes standard input, or -1 for none.
[[noreturn]] void StartChild(const TempDir& dir, const std::vector<std::string>& args,
                             const char* seed, int input) {
  if (seed != nullptr) {
    setenv("TREEGEN_SEED", seed, 1);
  } else {
    unsetenv("TREEGEN_SEED");
  }
  // The files first: with standard input closed they would take its number.
  MoveTo(open((dir.path() + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
         STDOUT_FILENO);
  MoveTo(open((dir.path() + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
         STDERR_FILENO);
  if (input < 0) {
    close(STDIN_FILENO);
  } else {
    MoveTo(input, STDIN_FILENO);
  }
  Exec(dir, args);
}

// Waits for the child, killing it after a minute so that a hang fails the test.
int WaitWithTimeout(pid_t child) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

pid_t Start(const TempDir& dir, const std::vector<std::string>& args, const char* seed, int input,
            int parent_end) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (parent_end >= 0) close(parent_end);
    StartChild(dir, args, seed, input);
  }
  if (input >= 0) close(input);
  return child;
}

Outcome Ended(int status) {
  Outcome outcome;
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

Outcome Collect(const TempDir& dir, int status) {
  Outcome outcome = Ended(status);
  outcome.out = ReadFile(dir.path() + "/.stdout");
  outcome.err = ReadFile(dir.path() + "/.stderr");
  std::remove((dir.path() + "/.stdout").c_str());
  std::remove((dir.path() + "/.stderr").c_str());
  return outcome;
}

// Waits up to a minute for the run to print: the first console or process
// of a fresh wine prefix can take a good part of that.
void AwaitOutput(const TempDir& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  struct stat info;
  while (std::chrono::steady_clock::now() < deadline &&
         (stat((dir.path() + "/.stdout").c_str(), &info) != 0 || info.st_size == 0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Once the run has waited a moment more, writes key to fd and waits for the
// end of the run; false if the run had ended before. status gets its end.
bool GiveKey(pid_t child, int fd, char key, int* status) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (waitpid(child, status, WNOHANG) != 0) return false;
  // Should the run end before the key, the write must not end the test.
  void (*saved)(int) = signal(SIGPIPE, SIG_IGN);
  const bool written = write(fd, &key, 1) == 1;
  signal(SIGPIPE, saved);
  *status = WaitWithTimeout(child);
  return written;
}

}  // namespace

const char* PlatformUnderTest() { return WindowsExe() != nullptr ? "windows" : "posix"; }

Outcome RunTreegen(const TempDir& dir, const std::vector<std::string>& args, const char* seed,
                   Input input) {
  const int in = input == Input::kClosed ? -1 : open("/dev/null", O_RDONLY);
  return Collect(dir, WaitWithTimeout(Start(dir, args, seed, in, -1)));
}

KeyOutcome RunTreegenWithKey(const TempDir& dir, const std::vector<std::string>& args, char key) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = Start(dir, args, nullptr, ends[0], ends[1]);
  AwaitOutput(dir);
  int status = 0;
  KeyOutcome result;
  result.waited = GiveKey(child, ends[1], key, &status);
  close(ends[1]);
  result.outcome = Collect(dir, status);
  return result;
}

KeyOutcome RunTreegenAtTerminal(const TempDir& dir, const std::vector<std::string>& args,
                                char key) {
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) {
    unsetenv("TREEGEN_SEED");
    Exec(dir, args);
  }
  std::string shown = ReadTerminal(master, "", 60000, 200);
  int status = 0;
  KeyOutcome result;
  result.waited = GiveKey(child, master, key, &status);
  shown += ReadTerminal(master, "", 200, 200);
  close(master);
  result.outcome = Ended(status);
  result.outcome.out = shown;
  return result;
}

std::string ReadTerminal(int master, const std::string& until, int first_ms, int then_ms) {
  std::string seen;
  pollfd ready{master, POLLIN, 0};
  while ((until.empty() || seen.find(until) == std::string::npos) &&
         poll(&ready, 1, seen.empty() ? first_ms : then_ms) > 0) {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

}  // namespace treegen
