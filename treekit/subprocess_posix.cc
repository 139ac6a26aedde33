// Running a program on POSIX systems: fork and exec into a process group of
// its own, pipes, and one poll loop per run that feeds the input, drains the
// output and keeps the time limit, so that neither side can block the other.
// Runs in several threads share a table of the groups running, which the
// signal handlers read; on Linux treekit is the child subreaper of what its
// programs start, so that a process that leaves its group is still found.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <dirent.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ending_signals.h"
#include "subprocess.h"

namespace treekit {

namespace {

// The place of one run in progress: its process group (the program's pid),
// and the pipe that SIGCHLD writes to so that its poll loop wakes. The pipe is
// made with the slot's first run and never closed, so that a handler never
// writes to a descriptor that has been closed and reused.
struct Slot {
  std::atomic<pid_t> group{0};
  std::atomic<int> wake{-1};
  int wake_read = -1;
  bool used = false;
};

// At most this many runs go on at once.
constexpr int kSlots = 512;
Slot slots[kSlots];
// Taken to claim a slot, to start, reap and stop programs, and to look for the
// processes that left their group, so that no pid is killed once reaped.
std::mutex runs_mutex;
bool stopping = false;

// What an interruption removes: NUL-separated paths, the directory last, an
// empty path at the end. Lists once set stay allocated, since a handler may be reading one.
std::atomic<const char*> interrupt_paths{nullptr};
// That directory, open, so that an interruption also removes what the
// programs wrote beside the files it knows; -1 when there is none.
std::atomic<int> interrupt_dir{-1};

// Whether SIGPIPE was ignored before treekit ignored it, so that the program
// gets the disposition treekit itself was started with.
bool pipe_ignored_before = false;

void OnChildEnded(int /*sig*/) {
  const int saved = errno;
  const char byte = 0;
  for (Slot& slot : slots) {
    const int fd = slot.wake.load();
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    if (fd >= 0) [[maybe_unused]]
      const ssize_t ignored = write(fd, &byte, 1);
  }
  errno = saved;
}

// While WithInterruptionsHeld runs its work, an interruption is only noted in
// pending, and taken once the work is done.
std::atomic<bool> holding{false};
std::atomic<int> pending{0};

// The signals that end treekit through OnInterrupt are treegen's (ending_signals.h)
// and the real-time ones; a fault of treekit's own (SIGSEGV...) is not among them,
// and SIGXFSZ makes a write fail instead.
// Those of them that treekit handles, each held off while any of them is handled.
sigset_t interrupting;
// Set by the first interruption taken: a second one, of another signal in
// another thread, leaves treekit to end by the first.
std::atomic<bool> ending{false};
// A program being started has no group in its slot until fork has returned:
// an interruption waits for the starts in progress, and none begins once one
// has come, so that every program started is killed.
std::atomic<int> starting{0};
std::atomic<bool> interrupted{false};
// The time treekit has spent stopped by Ctrl-Z, in microseconds, and when the
// pause in progress began (0: none), so that a run whose thread wakes before
// the handler has added the pause leaves it out all the same.
std::atomic<long long> paused_us{0};
std::atomic<long long> pause_began_us{0};

// The monotonic clock in microseconds, read in a way that a signal handler may use.
long long NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The time spent stopped so far, the pause in progress too. The beginning is
// read first: the handler adds a pause before it clears its beginning, so a
// pause is counted once or, for a moment, twice, which only moves a deadline on.
long long PausedUs() {
  const long long began = pause_began_us.load();
  const long long paused = paused_us.load();
  return paused + (began > 0 ? NowUs() - began : 0);
}

#ifdef __linux__
void EmptyDirectory(int dir_fd, int depth);

// Removes the entry name of the directory dir_fd, a directory with what it
// holds; whether it went.
bool RemoveEntry(int dir_fd, const char* name, int depth) {
  if (unlinkat(dir_fd, name, 0) == 0) return true;
  const int inner = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  EmptyDirectory(inner, depth + 1);
  if (inner >= 0) close(inner);
  return unlinkat(dir_fd, name, AT_REMOVEDIR) == 0;
}
#endif

// Removes what the directory dir_fd holds, and what its directories hold, down
// to a depth that a program's own files do not pass, with calls that are safe
// in a signal handler: on Linux the entries are read with the system call
// itself. Entries may move as others go, so the directory is read again until
// a pass removes nothing.
void EmptyDirectory([[maybe_unused]] int dir_fd, [[maybe_unused]] int depth) {
#ifdef __linux__
  if (dir_fd < 0 || depth > 16) return;
  alignas(dirent64) char buffer[2048];
  for (bool removed = true; removed;) {
    removed = false;
    lseek(dir_fd, 0, SEEK_SET);
    for (long n = 0; (n = syscall(SYS_getdents64, dir_fd, buffer, sizeof buffer)) > 0;) {
      for (long at = 0; at < n;) {
        unsigned short length = 0;
        std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
        const char* name = buffer + at + offsetof(dirent64, d_name);
        at += length;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
            RemoveEntry(dir_fd, name, depth)) {
          removed = true;
        }
      }
    }
  }
#endif
}

// Waits for the starts in progress to store their groups, though no longer
// than two seconds: an exec that hangs (a program on a dead network mount)
// must not keep an interruption from ending treekit.
void AwaitTheStarts() {
  for (int i = 0; i < 20000 && starting.load() > 0; ++i) {
    const timespec pause = {0, 100000};
    nanosleep(&pause, nullptr);
  }
}

void SignalTheGroups(int sig) {
  for (Slot& slot : slots) {
    const pid_t group = slot.group.load();
    if (group > 0) kill(-group, sig);
  }
}

// Ctrl-C reaches only treekit's own process group, so the programs' groups
// are killed here, and the temporary files removed, before treekit ends as
// the signal would have ended it.
void OnInterrupt(int sig) {
  if (holding.load()) {
    // The first signal noted is the one that ends treekit.
    int none = 0;
    pending.compare_exchange_strong(none, sig);
    // The work may have ended, in another thread, between the two looks:
    // whichever side takes the noted signal back acts on it.
    if (holding.load()) return;
    sig = pending.exchange(0);
    if (sig == 0) return;
  }
  if (ending.exchange(true)) return;
  interrupted.store(true);
  AwaitTheStarts();
  SignalTheGroups(SIGKILL);
  const char* path = interrupt_paths.load();
  while (path != nullptr && *path != '\0') {
    const std::size_t length = std::strlen(path);
    if (path[length + 1] == '\0') {
      EmptyDirectory(interrupt_dir.load(), 0);
      rmdir(path);
    } else {
      unlink(path);
    }
    path += length + 1;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void Catch(int sig, void (*handler)(int), bool unless_ignored);

// Ctrl-Z, like Ctrl-C, reaches only treekit's own process group: the programs
// are stopped here with treekit, and go on when it does. The pause is added
// up in paused_us, which the time limits of the runs leave out.
void OnStop(int sig) {
  const int saved = errno;
  const long long stopped_at = NowUs();
  pause_began_us.store(stopped_at);
  AwaitTheStarts();
  SignalTheGroups(SIGSTOP);
  signal(sig, SIG_DFL);
  // Sent again, it stops treekit: at once through another thread, or once let
  // through in this one, which holds it while its handler runs.
  kill(getpid(), sig);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  Catch(sig, OnStop, false);
  SignalTheGroups(SIGCONT);
  paused_us.fetch_add(NowUs() - stopped_at);
  pause_began_us.store(0);
  errno = saved;
}

void Catch(int sig, void (*handler)(int), bool unless_ignored) {
  struct sigaction action = {};
  struct sigaction old = {};
  sigaction(sig, nullptr, &old);
  if (unless_ignored && old.sa_handler == SIG_IGN) return;
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART | (sig == SIGCHLD ? SA_NOCLDSTOP : 0);
  sigemptyset(&action.sa_mask);
  if (handler == OnInterrupt) action.sa_mask = interrupting;
  sigaction(sig, &action, nullptr);
}

// A signal that treekit was started with ignored (nohup, a background job of
// a script) stays ignored.
void CatchInterruptions() {
  sigemptyset(&interrupting);
  const auto take = [](int sig) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      sigaddset(&interrupting, sig);
    }
  };
  for (const int sig : treegen::kEndingSignals) take(sig);
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take(sig);
#endif
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&interrupting, sig) == 1) Catch(sig, OnInterrupt, true);
  }
}

// Done once: the handlers live for the rest of the process.
void PrepareOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old = {};
    sigaction(SIGPIPE, nullptr, &old);
    pipe_ignored_before = old.sa_handler == SIG_IGN;
    // A program that leaves without reading all its input must fail our write, not end treekit.
    signal(SIGPIPE, SIG_IGN);
    Catch(SIGCHLD, OnChildEnded, false);
    CatchInterruptions();
    Catch(SIGTSTP, OnStop, true);
#ifdef __linux__
    // What a program starts and leaves behind becomes treekit's child, not init's.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
  });
}

void Close(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

struct SignalName {
  int sig;
  const char* name;
};

// The signals that end a process by default; the last ones are not on every system.
constexpr SignalName kSignalNames[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"},     {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"},
    {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},     {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"},     {SIGSYS, "SIGSYS"},   {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
#ifdef SIGPOLL
    {SIGPOLL, "SIGPOLL"},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
};

// The real-time signals are counted from SIGRTMIN, whose number the C library chooses.
std::string NameOfSignal(int sig) {
  for (const SignalName& known : kSignalNames) {
    if (known.sig == sig) return known.name;
  }
#ifdef SIGRTMIN
  if (sig == SIGRTMIN) return "SIGRTMIN";
  if (sig > SIGRTMIN && sig <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
#endif
  return "signal " + std::to_string(sig);
}

// The pipes, the slot and the child of one run.
struct Child {
  Slot* slot = nullptr;
  pid_t pid = -1;
  int input = -1;   // our end of its standard input
  int output = -1;  // our end of its standard output
  int error = -1;   // our end of its standard error, when it is handed over
  bool ended = false;
  bool reaped = false;
  bool stopped = false;
  bool escaped = false;
  int wait_status = 0;
  struct rusage usage = {};
  ~Child() {
    for (int* fd : {&input, &output, &error}) Close(fd);
  }
};

void DrainWakeUps(int fd) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

// Claims a free slot, with runs_mutex held; the reason when none can be had.
std::string ClaimSlot(Child* child) {
  for (Slot& slot : slots) {
    if (slot.used) continue;
    if (slot.wake_read < 0) {
      int ends[2] = {-1, -1};
      if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::strerror(errno);
      slot.wake_read = ends[0];
      slot.wake.store(ends[1]);
    }
    DrainWakeUps(slot.wake_read);
    slot.used = true;
    child->slot = &slot;
    return "";
  }
  return "too many runs at once";
}

void ReleaseSlot(Child* child) {
  if (child->slot == nullptr) return;
  child->slot->group.store(0);
  child->slot->used = false;
  child->slot = nullptr;
}

bool IsRunningGroup(pid_t group) {
  return group > 0 && std::any_of(std::begin(slots), std::end(slots),
                                  [group](const Slot& slot) { return slot.group.load() == group; });
}

// With runs_mutex held, after the program of group was reaped: kills and reaps
// every child that treekit adopted, except the programs and groups of runs
// still going; true when one had left the group. Only Linux tells a process
// its children, through /proc; an orphan goes to the first thread of its
// subreaper that is not exiting, the main thread while treekit runs. The
// children of a process killed here are adopted in turn, so the list is read
// again until it holds nothing to kill.
bool KillAdopted([[maybe_unused]] pid_t group) {
  bool escaped = false;
#ifdef __linux__
  const std::string children_path = "/proc/self/task/" + std::to_string(getpid()) + "/children";
  for (bool killed = true; killed;) {
    killed = false;
    std::ifstream children(children_path);
    for (pid_t pid = 0; children >> pid;) {
      if (IsRunningGroup(pid)) continue;
      const pid_t its_group = getpgid(pid);
      if (IsRunningGroup(its_group)) continue;
      if (its_group >= 0 && its_group != group) escaped = true;
      kill(pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      killed = true;
    }
  }
#endif
  return escaped;
}

// Kills what is left of the program's group and reaps the program; then no
// one can kill that group any more, since its number may be taken again.
void Reap(Child* child) {
  const std::lock_guard<std::mutex> lock(runs_mutex);
  kill(-child->pid, SIGKILL);
  while (wait4(child->pid, &child->wait_status, 0, &child->usage) < 0 && errno == EINTR) {
  }
  child->reaped = true;
  child->stopped = stopping;
  child->slot->group.store(0);
  if (KillAdopted(child->pid)) child->escaped = true;
}

// Makes the pipes that options ask for; errno-style code on failure.
int MakePipes(const RunOptions& options, int in[2], int out[2], int err[2]) {
  if ((options.input != nullptr && pipe2(in, O_CLOEXEC) != 0) ||
      (options.capture_output && pipe2(out, O_CLOEXEC) != 0) ||
      (options.on_error && pipe2(err, O_CLOEXEC) != 0)) {
    return errno;
  }
  return 0;
}

// What the child does between fork and exec, all made ready before the fork,
// since the child of a process with threads may call only what a signal
// handler may: no allocation there.
struct ChildPlan {
  /// The child's ends of its pipes, -1 for the null device or, for standard error, ours.
  int streams[3] = {-1, -1, -1};
  /// The paths to try in turn, as PATH gives them for a bare name, and their C strings.
  std::vector<std::string> paths;
  std::vector<char*> argv;
  /// The signal mask the program starts with: the thread's before the start.
  sigset_t mask;
  /// The program's address space and stack in bytes, 0 for the system's own.
  std::uint64_t memory_limit = 0;
  std::uint64_t stack_limit = 0;
  pid_t parent = 0;
  /// Where the child writes errno when no exec succeeds.
  int report = -1;
};

// The paths that execvp would try for word, without its fallback to the shell
// for a file that is not a program.
std::vector<std::string> CandidatePaths(const std::string& word) {
  if (word.find('/') != std::string::npos) return {word};
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> paths;
  for (std::size_t at = 0;; ++at) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string dir = dirs.substr(at, end - at);
    paths.push_back((dir.empty() ? "." : dir) + "/" + word);
    at = end;
    if (at == dirs.size()) break;
  }
  return paths;
}

// In the child: the streams, the null device for those not given.
void SetUpStreams(const ChildPlan& plan) {
  for (int fd = 0; fd < 3; ++fd) {
    int from = plan.streams[fd];
    if (from < 0 && fd != STDERR_FILENO) {
      from = open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    }
    if (from >= 0 && from != fd) dup2(from, fd);
  }
}

// In the child: treekit's handlers are for treekit, so the program starts
// with the defaults, with SIGPIPE as treekit itself was started, and with
// the signal mask of the thread but for the interruptions, which a worker
// holds off for itself, not for its programs.
void TakeTheProgramsSignals(const ChildPlan& plan) {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action = {};
    if (sigaction(sig, nullptr, &action) != 0) continue;
    const bool ignore = sig == SIGPIPE ? pipe_ignored_before : action.sa_handler == SIG_IGN;
    if (action.sa_handler == (ignore ? SIG_IGN : SIG_DFL)) continue;
    action.sa_handler = ignore ? SIG_IGN : SIG_DFL;
    action.sa_flags = 0;
    sigaction(sig, &action, nullptr);
  }
  sigset_t mask = plan.mask;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&interrupting, sig) == 1) sigdelset(&mask, sig);
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// In the child: a limit of the program's, when one is set, within the hard one.
void SetLimit(int resource, std::uint64_t bytes) {
  if (bytes == 0) return;
  struct rlimit limit = {};
  getrlimit(resource, &limit);
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
  }
  setrlimit(resource, &limit);
}

// In the child: the limits of a judge, and address-space randomization off
// where the system allows it, so that a failure near the stack's limit shows
// the same way every run.
void SetUpLimits(const ChildPlan& plan) {
  SetLimit(RLIMIT_AS, plan.memory_limit);
  SetLimit(RLIMIT_STACK, plan.stack_limit);
#ifdef __linux__
  const int persona = personality(0xffffffff);
  if (persona != -1) personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE);
#endif
}

// Whether execve's error sends execvp on to the next directory of PATH.
bool TriesTheNext(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP ||
         error == ENAMETOOLONG;
}

// In the child, as execvp: the paths in turn; the errno of the failure, a
// permission denied anywhere rather than a file missing from the last.
int ExecTheProgram(const ChildPlan& plan) {
  int error = ENOENT;
  bool denied = false;
  for (const std::string& path : plan.paths) {
    execve(path.c_str(), plan.argv.data(), environ);
    error = errno;
    denied = denied || error == EACCES;
    if (!TriesTheNext(error)) return error;
  }
  return denied ? EACCES : error;
}

// In the child: its own process group, death with the thread that started it
// (Linux; what the program starts in turn is not covered, as the setting is
// not inherited), the streams, the limits, the signals as a new program gets
// them, then the program. Never returns.
[[noreturn]] void RunInChild(const ChildPlan& plan) {
  setpgid(0, 0);
#ifdef __linux__
  // A treekit killed outright (SIGKILL, the out-of-memory killer) cannot kill
  // the program; the kernel does. The parent may have gone before the setting.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != plan.parent) _exit(127);
#endif
  SetUpStreams(plan);
  SetUpLimits(plan);
  TakeTheProgramsSignals(plan);
  const int error = ExecTheProgram(plan);
  [[maybe_unused]] const ssize_t ignored = write(plan.report, &error, sizeof error);
  _exit(127);
}

// Starts the child of plan, its group stored in the child's slot before an
// interruption or Ctrl-Z can look for it: every signal is held off in this
// thread meanwhile (the program gets the mask as it was), so that OnInterrupt
// and OnStop run in another one and wait for the start. vfork, as posix_spawn
// does on Linux, copies nothing of treekit's memory, which a fork would map
// again at every run: this thread waits until the child has run the program or
// failed to, and the child writes nothing of ours but the report. Then reads
// the report, which the exec closes; the child's errno when it failed.
int ForkIntoSlot(ChildPlan* plan, Child* child) {
  int report[2] = {-1, -1};
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  plan->report = report[1];
  plan->parent = getpid();
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &plan->mask);
  starting.fetch_add(1);
  int error = EINTR;
  if (!interrupted.load()) {
    // The child shares this memory until its exec: it writes nothing of ours.
    const pid_t pid = vfork();
    if (pid == 0) RunInChild(*plan);
    child->pid = pid;
    error = pid < 0 ? errno : 0;
    if (error == 0) {
      // Both sides set the group, so that it exists whichever runs first.
      setpgid(child->pid, child->pid);
      child->slot->group.store(child->pid);
    }
  }
  starting.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &plan->mask, nullptr);
  Close(&report[1]);
  int exec_error = 0;
  while (error == 0 && read(report[0], &exec_error, sizeof exec_error) < 0 && errno == EINTR) {
  }
  Close(&report[0]);
  if (error == 0 && exec_error != 0) {
    // The child that could not exec is reaped here; no run knows it.
    while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    child->slot->group.store(0);
    error = exec_error;
  }
  return error;
}

// Starts argv with the standard streams that options ask for, with runs_mutex
// held; errno-style code on failure.
int SpawnLocked(const std::vector<std::string>& argv, const RunOptions& options, Child* child) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int error = MakePipes(options, in, out, err);
  if (error == 0) {
    ChildPlan plan;
    plan.streams[0] = in[0];
    plan.streams[1] = out[1];
    plan.streams[2] = err[1];
    plan.paths = CandidatePaths(argv[0]);
    for (const std::string& word : argv) plan.argv.push_back(const_cast<char*>(word.c_str()));
    plan.argv.push_back(nullptr);
    plan.memory_limit = options.memory_limit;
    plan.stack_limit = options.stack_limit;
    error = ForkIntoSlot(&plan, child);
  }
  for (int* fd : {&in[0], &out[1], &err[1]}) Close(fd);
  child->input = in[1];
  child->output = out[0];
  child->error = err[0];
  if (error != 0) return error;
  if (child->input >= 0) fcntl(child->input, F_SETFL, O_NONBLOCK);
  return 0;
}

// Whether the program has ended, without reaping it.
bool HasEnded(const Child& child) {
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child.pid;
}

// Writes what the pipe takes of the rest of the input; a program that closed
// its input has taken all it wants.
void Feed(Child* child, const std::string& input, std::size_t* fed) {
  const ssize_t n = write(child->input, input.data() + *fed, input.size() - *fed);
  if (n > 0) *fed += static_cast<std::size_t>(n);
  if ((n < 0 && errno != EAGAIN && errno != EINTR) || *fed == input.size()) Close(&child->input);
}

// Reads what the pipe holds, at most most bytes, into sink; closes it at its end.
void Drain(int* fd, const std::function<void(const char*, std::size_t)>& sink,
           std::size_t most = 65536) {
  char buffer[65536];
  const ssize_t n = read(*fd, buffer, std::min(most, sizeof buffer));
  if (n > 0) {
    sink(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    Close(fd);
  }
}

// How long poll may wait for the nearer of two deadlines (-1 for none), in milliseconds.
int WaitMs(long long deadline_us, long long grace_us) {
  long long until = deadline_us;
  if (grace_us >= 0 && (until < 0 || grace_us < until)) until = grace_us;
  if (until < 0) return -1;
  const long long left = (until - NowUs() + 999) / 1000;
  return static_cast<int>(left < 0 ? 0 : left > 1 << 30 ? 1 << 30 : left);
}

// After the program ends, its output is read until its end for this long: a
// process that left its group and holds the pipe is not waited for.
constexpr long long kGraceUs = 500000;

// How much more output may be read: up to one byte past the limit, which
// tells a program that passed it. The room is reserved once, at the first
// output, so that a program that prints without end takes the limit and no
// more, where a string that grows by doubling would take twice as much.
std::size_t RoomForOutput(const RunOptions& options, std::string* output) {
  if (options.output_limit == 0) return SIZE_MAX;
  if (output->capacity() <= options.output_limit) output->reserve(options.output_limit + 1);
  return options.output_limit + 1 - std::min(output->size(), options.output_limit + 1);
}

// Waits for the next thing to do, up to the nearer deadline, then feeds the
// input and drains the output and standard error that are ready; false when poll fails.
bool Step(Child* child, const RunOptions& options, long long deadline, long long grace,
          std::size_t* fed, std::string* output) {
  // Slot 0 wakes the loop when a program ends; a closed stream's slot is ignored.
  pollfd fds[4] = {{child->slot->wake_read, POLLIN, 0},
                   {child->input, POLLOUT, 0},
                   {child->output, POLLIN, 0},
                   {child->error, POLLIN, 0}};
  if (poll(fds, 4, WaitMs(child->ended ? -1 : deadline, grace)) < 0 && errno != EINTR) {
    return false;
  }
  const auto keep = [output](const char* data, std::size_t n) { output->append(data, n); };
  if ((fds[0].revents & POLLIN) != 0) DrainWakeUps(child->slot->wake_read);
  if (child->input >= 0 && fds[1].revents != 0) Feed(child, *options.input, fed);
  if (child->output >= 0 && fds[2].revents != 0) {
    Drain(&child->output, keep, RoomForOutput(options, output));
  }
  if (child->error >= 0 && fds[3].revents != 0) Drain(&child->error, options.on_error);
  return true;
}

// How the watch over a run ended.
enum class Watch { kEnded, kTimedOut, kTooMuchOutput };

bool OverLimit(const RunOptions& options, const std::string& output) {
  return options.output_limit > 0 && output.size() > options.output_limit;
}

// Feeds, drains and waits until the program has ended and its output is at
// its end, the deadline passes or the output passes its limit.
Watch Supervise(Child* child, const RunOptions& options, long long start_us, RunResult* result) {
  const long long paused_before = PausedUs();
  long long deadline = -1;
  long long grace = -1;
  std::size_t fed = 0;
  if (child->input >= 0 && options.input->empty()) Close(&child->input);
  for (;;) {
    // A pause by Ctrl-Z moves the deadline on by its length.
    if (options.timeout_ms > 0) {
      deadline = start_us + options.timeout_ms * 1000 + PausedUs() - paused_before;
    }
    if (!child->ended && HasEnded(*child)) {
      child->ended = true;
      result->elapsed_us = NowUs() - start_us - (PausedUs() - paused_before);
      Close(&child->input);
      Reap(child);
      grace = NowUs() + kGraceUs;
    }
    if (OverLimit(options, result->output)) return Watch::kTooMuchOutput;
    if (child->ended) {
      if (child->output < 0 && child->error < 0) return Watch::kEnded;
      // What still holds the pipes left the program's group: it is not waited for.
      child->escaped = child->escaped || NowUs() >= grace;
      if (NowUs() >= grace) return Watch::kEnded;
    } else if (deadline >= 0 && NowUs() >= deadline) {
      return Watch::kTimedOut;
    }
    // A poll that fails cannot watch the time either: the run ends as at its deadline.
    if (!Step(child, options, deadline, grace, &fed, &result->output)) return Watch::kTimedOut;
  }
}

// The most memory the program and the processes it waited for held at once,
// in bytes: Linux counts ru_maxrss in KiB, macOS in bytes.
std::uint64_t PeakMemory(const struct rusage& usage) {
#ifdef __APPLE__
  return static_cast<std::uint64_t>(usage.ru_maxrss);
#else
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

void Finish(const Child& child, RunResult* result) {
  result->escaped = child.escaped;
  result->peak_memory = PeakMemory(child.usage);
  if (child.stopped) {
    result->ending = Ending::kStopped;
  } else if (WIFSIGNALED(child.wait_status)) {
    result->ending = Ending::kSignaled;
    result->status = WTERMSIG(child.wait_status);
    result->signal_name = NameOfSignal(WTERMSIG(child.wait_status));
  } else {
    result->ending = Ending::kExited;
    result->status = WEXITSTATUS(child.wait_status);
  }
}

// Claims a slot and starts the program in it; the reason it cannot run, empty on success.
std::string Start(const std::vector<std::string>& argv, const RunOptions& options, Child* child,
                  bool* stopped) {
  const std::lock_guard<std::mutex> lock(runs_mutex);
  *stopped = stopping;
  if (stopping) return "";
  std::string reason = ClaimSlot(child);
  if (!reason.empty()) return reason;
  const int error = SpawnLocked(argv, options, child);
  if (error == 0) return "";
  ReleaseSlot(child);
  return std::strerror(error);
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  if (argv.empty()) {
    result.reason = std::strerror(ENOENT);
    return result;
  }
  PrepareOnce();
  Child child;
  bool stopped = false;
  result.reason = Start(argv, options, &child, &stopped);
  if (stopped) result.ending = Ending::kStopped;
  if (stopped || !result.reason.empty()) return result;
  const long long start = NowUs();
  const Watch watch = Supervise(&child, options, start, &result);
  if (!child.reaped) {
    result.elapsed_us = NowUs() - start;
    Reap(&child);
  }
  {
    const std::lock_guard<std::mutex> lock(runs_mutex);
    ReleaseSlot(&child);
  }
  if (watch == Watch::kEnded || child.stopped) {
    Finish(child, &result);
  } else {
    result.ending = watch == Watch::kTooMuchOutput ? Ending::kTooMuchOutput : Ending::kTimedOut;
    result.escaped = child.escaped;
    result.peak_memory = PeakMemory(child.usage);
  }
  return result;
}

bool CanSetStack() { return true; }

RunResult RunShell(const std::string& command, const RunOptions& options) {
  return RunProgram({"/bin/sh", "-c", command}, options);
}

// Where the assignments that begin command (NAME=value, quoted or not) end:
// exec goes after them, which the shell then gives to the program it runs.
std::size_t AfterAssignments(const std::string& command) {
  const auto is_name = [](char c) {
    return c == '_' || std::isalnum(static_cast<unsigned char>(c)) != 0;
  };
  std::size_t at = command.find_first_not_of(" \t");
  while (at != std::string::npos && std::isdigit(static_cast<unsigned char>(command[at])) == 0) {
    std::size_t end = at;
    while (end < command.size() && is_name(command[end])) ++end;
    if (end == at || end == command.size() || command[end] != '=') break;
    char quote = '\0';
    for (++end;
         end < command.size() && (quote != '\0' || (command[end] != ' ' && command[end] != '\t'));
         ++end) {
      const char c = command[end];
      if (c == '\\' && quote != '\'') {
        ++end;
      } else if (quote == '\0' && (c == '\'' || c == '"')) {
        quote = c;
      } else if (c == quote) {
        quote = '\0';
      }
    }
    at = command.find_first_not_of(" \t", end);
  }
  return at == std::string::npos ? command.size() : at;
}

RunResult RunShellProgram(const std::string& command, const RunOptions& options) {
  std::string replaced = command;
  replaced.insert(AfterAssignments(command), "exec ");
  return RunShell(replaced, options);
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

void StopRuns() {
  const std::lock_guard<std::mutex> lock(runs_mutex);
  stopping = true;
  for (const Slot& slot : slots) {
    const pid_t group = slot.group.load();
    if (group > 0) kill(-group, SIGKILL);
  }
}

void ResumeRuns() {
  const std::lock_guard<std::mutex> lock(runs_mutex);
  stopping = false;
}

void RemoveOnInterrupt(const std::string& dir, const std::vector<std::string>& files) {
  PrepareOnce();
  static std::vector<std::unique_ptr<std::string>> lists;
  const std::lock_guard<std::mutex> lock(runs_mutex);
  const int old_dir = interrupt_dir.exchange(-1);
  if (old_dir >= 0) close(old_dir);
  if (dir.empty()) {
    interrupt_paths.store(nullptr);
    return;
  }
  interrupt_dir.store(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto list = std::make_unique<std::string>();
  for (const std::string& file : files) *list += file + '\0';
  *list += dir + '\0' + '\0';
  interrupt_paths.store(list->c_str());
  lists.push_back(std::move(list));
}

namespace {

// The lock file of the directory of LockDirectory, held open while treekit lives.
int lock_fd = -1;

std::string LockPath(const std::string& dir) { return dir + "/lock"; }

}  // namespace

// The lock is taken on a file of another name and only then renamed, so that
// no other run finds the lock file before it is locked.
bool LockDirectory(const std::string& dir) {
  const std::string taking = LockPath(dir) + ".new";
  const int fd = open(taking.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX) != 0 || rename(taking.c_str(), LockPath(dir).c_str()) != 0) {
    close(fd);
    unlink(taking.c_str());
    return false;
  }
  UnlockDirectory();
  lock_fd = fd;
  return true;
}

void UnlockDirectory() { Close(&lock_fd); }

// A directory without the lock file is one being made, or none of treekit's.
bool OwnerHasEnded(const std::string& dir) {
  int fd = open(LockPath(dir).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ended = flock(fd, LOCK_EX | LOCK_NB) == 0;
  Close(&fd);
  return ended;
}

void LeaveInterruptionsToOtherThreads() {
  PrepareOnce();
  pthread_sigmask(SIG_BLOCK, &interrupting, nullptr);
}

void WithInterruptionsHeld(const std::function<void()>& work) {
  PrepareOnce();
  // Let go however work ends, or every later interruption would only be noted.
  struct Hold {
    Hold() { holding.store(true); }
    ~Hold() {
      holding.store(false);
      const int sig = pending.exchange(0);
      if (sig != 0) OnInterrupt(sig);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  } hold;
  work();
}

}  // namespace treekit
