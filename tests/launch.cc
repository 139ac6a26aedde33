#include "launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

[[noreturn]] void StartChild(const TempDir& dir, const std::vector<std::string>& args,
                             const char* seed, Input input) {
  if (seed != nullptr) {
    setenv("TREEGEN_SEED", seed, 1);
  } else {
    unsetenv("TREEGEN_SEED");
  }
  if (input == Input::kClosed) {
    close(STDIN_FILENO);
  } else {
    dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
  }
  dup2(open((dir.path() + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
  dup2(open((dir.path() + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
  if (chdir(dir.path().c_str()) != 0) _exit(127);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TREEGEN_BINARY));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(TREEGEN_BINARY, argv.data());
  _exit(127);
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

}  // namespace

Outcome RunTreegen(const TempDir& dir, const std::vector<std::string>& args, const char* seed,
                   Input input) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) StartChild(dir, args, seed, input);
  const int status = WaitWithTimeout(child);
  Outcome outcome;
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = ReadFile(dir.path() + "/.stdout");
  outcome.err = ReadFile(dir.path() + "/.stderr");
  std::remove((dir.path() + "/.stdout").c_str());
  std::remove((dir.path() + "/.stderr").c_str());
  return outcome;
}

}  // namespace treegen
