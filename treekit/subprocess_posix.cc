// Running a program on POSIX systems: posix_spawn into a process group of its
// own, pipes, and one poll loop that feeds the input, drains the output and
// keeps the time limit, so that neither side can block the other.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "subprocess.h"

namespace treekit {

namespace {

// The process group of the running program, for the interruption handler.
volatile sig_atomic_t running_group = 0;
// SIGCHLD writes a byte here, so that the poll loop wakes when the program ends.
int child_ended[2] = {-1, -1};
// Whether SIGPIPE was ignored before treekit ignored it, so that the program
// gets the disposition treekit itself was started with.
bool pipe_ignored_before = false;

void OnChildEnded(int /*sig*/) {
  const int saved = errno;
  const char byte = 0;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t ignored = write(child_ended[1], &byte, 1);
  errno = saved;
}

// Ctrl-C reaches only treekit's own process group, so the program's group is
// killed here before treekit ends as the signal would have ended it.
void OnInterrupt(int sig) {
  const pid_t group = running_group;
  if (group > 0) kill(-group, SIGKILL);
  signal(sig, SIG_DFL);
  raise(sig);
}

void Catch(int sig, void (*handler)(int), bool unless_ignored) {
  struct sigaction action = {};
  struct sigaction old = {};
  sigaction(sig, nullptr, &old);
  if (unless_ignored && old.sa_handler == SIG_IGN) return;
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART | (sig == SIGCHLD ? SA_NOCLDSTOP : 0);
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// Done once: the handlers live for the rest of the process.
bool PrepareOnce() {
  if (child_ended[0] >= 0) return true;
  if (pipe(child_ended) != 0) return false;
  for (const int fd : child_ended) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  struct sigaction old = {};
  sigaction(SIGPIPE, nullptr, &old);
  pipe_ignored_before = old.sa_handler == SIG_IGN;
  // A program that leaves without reading all its input must fail our write, not end treekit.
  signal(SIGPIPE, SIG_IGN);
  Catch(SIGCHLD, OnChildEnded, false);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) Catch(sig, OnInterrupt, true);
  return true;
}

long long NowMs() {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  return std::chrono::duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Close(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

struct SignalName {
  int sig;
  const char* name;
};

constexpr SignalName kSignalNames[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
    {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},
};

std::string NameOfSignal(int sig) {
  for (const SignalName& known : kSignalNames) {
    if (known.sig == sig) return known.name;
  }
  return "signal " + std::to_string(sig);
}

// The pipes and the child of one run.
struct Child {
  pid_t pid = -1;
  int input = -1;   // our end of its standard input
  int output = -1;  // our end of its standard output
  bool reaped = false;
  int wait_status = 0;
};

// Starts argv with the standard streams that options ask for; errno-style code on failure.
int Spawn(const std::vector<std::string>& argv, const RunOptions& options, Child* child) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if ((options.input != nullptr && pipe2(in, O_CLOEXEC) != 0) ||
      (options.capture_output && pipe2(out, O_CLOEXEC) != 0)) {
    const int error = errno;
    for (int* fd : {&in[0], &in[1], &out[0], &out[1]}) Close(fd);
    return error;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in[0] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (out[1] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETPGROUP;
  sigset_t defaults;
  sigemptyset(&defaults);
  if (!pipe_ignored_before) {
    sigaddset(&defaults, SIGPIPE);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  posix_spawnattr_setflags(&attributes, flags);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<char*> words;
  words.reserve(argv.size() + 1);
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  // glibc (since 2.24), musl and the BSDs report a failed exec as the result
  // of posix_spawnp itself, which tells a missing program from one that exits 127.
  const int error =
      posix_spawnp(&child->pid, words[0], &actions, &attributes, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  Close(&in[0]);
  Close(&out[1]);
  child->input = in[1];
  child->output = out[0];
  if (error != 0) {
    Close(&child->input);
    Close(&child->output);
    return error;
  }
  running_group = child->pid;
  if (child->input >= 0) fcntl(child->input, F_SETFL, O_NONBLOCK);
  return 0;
}

// Once the program has ended, but before it is reaped so that its group's
// number cannot be taken by another, whatever it left running is killed.
void ReapIfEnded(Child* child) {
  if (child->reaped) return;
  siginfo_t info = {};
  if (waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != child->pid) {
    return;
  }
  kill(-child->pid, SIGKILL);
  while (waitpid(child->pid, &child->wait_status, 0) < 0 && errno == EINTR) {
  }
  child->reaped = true;
  running_group = 0;
}

// Writes what the pipe takes of the rest of the input; a program that closed
// its input has taken all it wants.
void Feed(Child* child, const std::string& input, std::size_t* fed) {
  const ssize_t n = write(child->input, input.data() + *fed, input.size() - *fed);
  if (n > 0) *fed += static_cast<std::size_t>(n);
  if ((n < 0 && errno != EAGAIN && errno != EINTR) || *fed == input.size()) Close(&child->input);
}

void Drain(Child* child, std::string* output) {
  char buffer[65536];
  const ssize_t n = read(child->output, buffer, sizeof buffer);
  if (n > 0) {
    output->append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    Close(&child->output);
  }
}

void DrainWakeUps() {
  char bytes[64];
  while (read(child_ended[0], bytes, sizeof bytes) > 0) {
  }
}

// The time poll may wait before the deadline (-1 for none); false once it has passed.
bool TimeLeft(long long deadline, int* wait_ms) {
  *wait_ms = -1;
  if (deadline < 0) return true;
  const long long left = deadline - NowMs();
  *wait_ms = static_cast<int>(left > 1 << 30 ? 1 << 30 : left);
  return left > 0;
}

// Feeds, drains and waits until the program has ended and its output is at
// its end, or the deadline passes; false on the deadline.
bool Supervise(Child* child, const RunOptions& options, std::string* output) {
  const long long deadline = options.timeout_ms > 0 ? NowMs() + options.timeout_ms : -1;
  std::size_t fed = 0;
  if (child->input >= 0 && options.input->empty()) Close(&child->input);
  for (;;) {
    ReapIfEnded(child);
    if (child->reaped && child->output < 0) return true;
    int wait_ms = -1;
    if (!TimeLeft(deadline, &wait_ms)) return false;
    // Slot 0 wakes the loop when the program ends; a closed stream's slot is ignored.
    pollfd fds[3] = {
        {child_ended[0], POLLIN, 0}, {child->input, POLLOUT, 0}, {child->output, POLLIN, 0}};
    if (poll(fds, 3, wait_ms) < 0 && errno != EINTR) return false;
    if ((fds[0].revents & POLLIN) != 0) DrainWakeUps();
    if (child->input >= 0 && fds[1].revents != 0) Feed(child, *options.input, &fed);
    if (child->output >= 0 && fds[2].revents != 0) Drain(child, output);
  }
}

void Finish(const Child& child, RunResult* result) {
  if (WIFSIGNALED(child.wait_status)) {
    result->ending = Ending::kSignaled;
    result->status = WTERMSIG(child.wait_status);
    result->signal_name = NameOfSignal(WTERMSIG(child.wait_status));
  } else {
    result->ending = Ending::kExited;
    result->status = WEXITSTATUS(child.wait_status);
  }
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  if (argv.empty()) {
    result.reason = std::strerror(ENOENT);
    return result;
  }
  if (!PrepareOnce()) {
    result.reason = std::strerror(errno);
    return result;
  }
  DrainWakeUps();
  Child child;
  const int error = Spawn(argv, options, &child);
  if (error != 0) {
    result.reason = std::strerror(error);
    return result;
  }
  const bool in_time = Supervise(&child, options, &result.output);
  if (!child.reaped) {
    kill(-child.pid, SIGKILL);
    while (waitpid(child.pid, &child.wait_status, 0) < 0 && errno == EINTR) {
    }
    running_group = 0;
  }
  Close(&child.input);
  Close(&child.output);
  if (in_time) {
    Finish(child, &result);
  } else {
    result.ending = Ending::kTimedOut;
  }
  return result;
}

RunResult RunShell(const std::string& command, const RunOptions& options) {
  return RunProgram({"/bin/sh", "-c", command}, options);
}

std::string QuoteForShell(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace treekit
