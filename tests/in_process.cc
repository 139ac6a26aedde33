/*
 * Calls the program's run inside the calling process, either directly or in a forked child that
 * has a pseudo-terminal as its standard streams. In the terminal case the parent holds the master
 * side: it collects output until the terminal leaves canonical mode, types one key, then waits for
 * the child and gathers what is left. Reading goes on during the wait for raw mode, since a full
 * terminal buffer would block the child.
 */
#include "in_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "run.h"
#include "tr_info.h"

namespace treegen {

int RunInProcess(std::vector<std::string> words) {
  // A run starts with no tree, as in a process of its own; a tree that an
  // earlier test built would otherwise be lost when the run builds its own.
  ReleaseTree();
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers lead into words, the function's own copy, which outlives the call to Run.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return Run(static_cast<int>(words.size()), argv.data());
}

void RedirectStandardStreams(const std::string& out) {
  dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Both streams share one open file and thus one offset, so neither overwrites the other's text.
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
}

namespace {

using Clock = std::chrono::steady_clock;

// The timeout applies to each wait, not to the whole call: reading goes on until the terminal is
// quiet that long, ends or fails.
void ReadShown(int master, std::string* shown, int timeout_ms) {
  pollfd ready{master, POLLIN, 0};
  char buffer[4096];
  while (poll(&ready, 1, timeout_ms) > 0) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return;
    shown->append(buffer, static_cast<std::size_t>(n));
  }
}

// Whether the child put its terminal into the raw mode of the key wait.
bool AwaitRawMode(int master, std::string* shown) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  termios mode;
  while (tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0) {
    if (Clock::now() > deadline) return false;
    ReadShown(master, shown, 5);
  }
  return true;
}

// Gives the exit code, or -1 for a child ended by a signal or killed at the deadline.
int AwaitEnd(pid_t child) {
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TerminalEnd RunInProcessAtTerminal(const std::vector<std::string>& words,
                                   const std::function<void()>& arm) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Nothing the test process has buffered may reach the child's terminal.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    close(master);
    // Only a session leader can take a controlling terminal, so this precedes TIOCSCTTY.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, fd);
    close(slave);
    arm();
    _exit(RunInProcess(words));
  }
  // With the parent's copy open, reading the master would not fail once the child is gone.
  close(slave);
  TerminalEnd end;
  end.waited = AwaitRawMode(master, &end.shown);
  if (end.waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ReadShown(master, &end.shown, 0);
    int status = 0;
    // Zero means the child is still running.
    end.waited = waitpid(child, &status, WNOHANG) == 0;
    const char key = 'k';
    if (end.waited && write(master, &key, 1) != 1) end.waited = false;
  }
  end.status = AwaitEnd(child);
  ReadShown(master, &end.shown, 100);
  close(master);
  return end;
}

}  // namespace treegen
