#include "launch.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

using Clock = std::chrono::steady_clock;

// The treegen.exe to run under wine, or null for the Linux binaries.
const char* WindowsExe() {
  const char* exe = std::getenv("TREEGEN_TEST_EXE");
  return exe != nullptr && *exe != '\0' ? exe : nullptr;
}

// Wine maps the Linux root to drive Z:, so a path in the run's directory
// reaches a Windows binary the way a Windows user writes one.
std::string ForBinary(const std::string& dir, const std::string& arg) {
  if (WindowsExe() == nullptr || arg.compare(0, dir.size(), dir) != 0) return arg;
  std::string path = "Z:" + arg;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The words that start program: the binary itself, or wine and the .exe of
// the same name beside TREEGEN_TEST_EXE.
std::vector<std::string> Command(const std::string& program) {
  const char* exe = WindowsExe();
  if (exe == nullptr) return {program};
  const std::string beside = std::filesystem::path(exe).parent_path().string();
  return {"wine", beside + "/" + std::filesystem::path(program).filename().string() + ".exe"};
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// What the terminal shows. Under wine the console draws the screen on the
// pseudo-terminal itself: it hides the cursor around each change and ends a
// line with CR LF, to which the terminal adds a CR of its own. Neither shows
// on the screen, so both are dropped; all else is left as the console drew it.
std::string Shown(const std::string& drawn) {
  if (WindowsExe() == nullptr) return drawn;
  return Replace(Replace(Replace(drawn, "\x1b[?25l", ""), "\x1b[?25h", ""), "\r\r\n", "\r\n");
}

std::string StreamFile(const std::string& dir, int fd) {
  return dir + (fd == STDIN_FILENO ? "/.stdin" : fd == STDOUT_FILENO ? "/.stdout" : "/.stderr");
}

// Makes fd the standard stream target, whatever number fd has.
void MoveTo(int fd, int target) {
  if (fd == target) return;
  dup2(fd, target);
  close(fd);
}

// The descriptor that becomes stream target in the child, -1 for none.
int ChildEnd(const std::string& dir, Io io, int target, int slave, int pipe_end) {
  switch (io) {
    case Io::kNull:
      return open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    case Io::kClosed:
      return -1;
    case Io::kPipe:
      return pipe_end;
    case Io::kFile:
      if (target == STDIN_FILENO) return pipe_end;
      return open(StreamFile(dir, target).c_str(), O_WRONLY | O_APPEND);
    case Io::kTerminal:
      return dup(slave);
  }
  return -1;
}

struct Ends {
  int slave = -1;
  int pipes[3] = {-1, -1, -1};
};

[[noreturn]] void StartChild(const std::string& dir, const Launch& launch, const Ends& ends) {
  if (ends.slave >= 0) {
    setsid();
    ioctl(ends.slave, TIOCSCTTY, 0);
  } else {
    setpgid(0, 0);
  }
  // Every end is opened first, then moved: with a stream closed, a new
  // descriptor would take its number.
  const Io ios[3] = {launch.in, launch.out, launch.err};
  int fds[3];
  for (int target = 0; target < 3; ++target) {
    fds[target] = ChildEnd(dir, ios[target], target, ends.slave, ends.pipes[target]);
    if (fds[target] >= 0 && fds[target] < 3) fds[target] = fcntl(fds[target], F_DUPFD, 3);
  }
  for (int target = 0; target < 3; ++target) {
    if (fds[target] < 0) {
      close(target);
    } else {
      MoveTo(fds[target], target);
    }
  }
  if (ends.slave >= 0) close(ends.slave);
  for (const auto& [name, value] : launch.env) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  if (launch.env.count("TREEGEN_SEED") == 0) unsetenv("TREEGEN_SEED");
  if (launch.file_limit >= 0) {
    // Windows has no signal for a file's size, but wine lets SIGXFSZ end the
    // process; ignored, the write past the limit fails as on a full disk.
    if (WindowsExe() != nullptr) signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(launch.file_limit),
                       static_cast<rlim_t>(launch.file_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (launch.umask >= 0) umask(static_cast<mode_t>(launch.umask));
  // A suite run in the background of a script has SIGINT and SIGQUIT ignored,
  // and the programs under test would keep that: they start as from a terminal.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  if (chdir(dir.c_str()) != 0) _exit(127);
  std::vector<std::string> words =
      Command(launch.program.empty() ? TREEGEN_BINARY : launch.program);
  // Wine turns the words into UTF-16 through the locale's character set.
  if (WindowsExe() != nullptr) setenv("LC_ALL", "C.UTF-8", 1);
  for (const std::string& arg : launch.args) words.push_back(ForBinary(dir, arg));
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void WriteFileContent(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  const bool whole =
      write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(fd);
  if (!whole) throw std::runtime_error("cannot write " + path);
}

// The pseudo-terminal of a run that uses one: its master side, the slave side in ends.
int OpenTerminal(const Launch& launch, Ends* ends) {
  if (launch.in != Io::kTerminal && launch.out != Io::kTerminal && launch.err != Io::kTerminal) {
    return -1;
  }
  winsize size{};
  size.ws_col = static_cast<unsigned short>(launch.columns);
  size.ws_row = static_cast<unsigned short>(launch.rows);
  int master = -1;
  if (openpty(&master, &ends->slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  return master;
}

// The pipe's write end is the parent's; its read end goes to the child.
int OpenPipe(int* child_end) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  *child_end = ends[0];
  return ends[1];
}

}  // namespace

Child::Child(const std::string& dir, const Launch& launch)
    : dir_(dir), deadline_ms_(launch.deadline_ms) {
  Ends ends;
  master_ = OpenTerminal(launch, &ends);
  OpenStreams(launch, ends.pipes);
  collect_[0] = launch.out;
  collect_[1] = launch.err;
  out_limit_ = launch.out_limit;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (input_ >= 0) close(input_);
    for (const int fd : readers_) {
      if (fd >= 0) close(fd);
    }
    StartChild(dir, launch, ends);
  }
  // The parent keeps the slave side open, to look into its input queue.
  slave_ = ends.slave;
  if (slave_ >= 0) fcntl(slave_, F_SETFD, FD_CLOEXEC);
  if (launch.in == Io::kPipe) close(ends.pipes[0]);
  for (const int fd : {ends.pipes[1], ends.pipes[2]}) {
    if (fd >= 0) close(fd);
  }
  // A reader that takes nothing has left before the run writes anything.
  if (out_limit_ == 0 && readers_[0] >= 0) {
    close(readers_[0]);
    readers_[0] = -1;
  }
  if (input_ >= 0) Feed(launch.input);
}

void Child::OpenStreams(const Launch& launch, int child_ends[3]) {
  if (launch.in == Io::kPipe) input_ = OpenPipe(&child_ends[0]);
  if (launch.in == Io::kFile) {
    // The child shares this open file, so its offset afterwards tells how far it read.
    WriteFileContent(StreamFile(dir_, STDIN_FILENO), launch.input);
    child_ends[0] = input_file_ = open(StreamFile(dir_, STDIN_FILENO).c_str(), O_RDONLY);
  }
  const Io outputs[2] = {launch.out, launch.err};
  for (int k = 0; k < 2; ++k) {
    if (outputs[k] == Io::kFile) {
      WriteFileContent(StreamFile(dir_, k + 1), k == 0 ? launch.output_before : "");
    }
    if (outputs[k] != Io::kPipe) continue;
    int ends_out[2];
    if (pipe(ends_out) != 0) throw std::runtime_error("pipe failed");
    child_ends[k + 1] = ends_out[1];
    readers_[k] = ends_out[0];
    fcntl(readers_[k], F_SETFD, FD_CLOEXEC);
  }
}

// The child may never read its input; the write must neither block nor end the test.
void Child::Feed(const std::string& input) {
  fcntl(input_, F_SETFL, O_NONBLOCK);
  void (*saved)(int) = signal(SIGPIPE, SIG_IGN);
  std::size_t at = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(deadline_ms_);
  while (at < input.size() && Clock::now() < deadline) {
    const ssize_t n = write(input_, input.data() + at, input.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (errno != EAGAIN) {
      break;
    } else {
      Drain(1);
    }
  }
  signal(SIGPIPE, saved);
  close(input_);
  input_ = -1;
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, &wait_status_, 0);
  }
  for (const int fd : {master_, slave_, readers_[0], readers_[1], input_file_}) {
    if (fd >= 0) close(fd);
  }
}

// Reads whatever the terminal and the output pipes have, waiting up to timeout_ms.
void Child::Drain(int timeout_ms) {
  pollfd ready[3];
  std::string* sinks[3] = {&shown_, &piped_[0], &piped_[1]};
  int* streams[3] = {&master_, &readers_[0], &readers_[1]};
  nfds_t n = 0;
  std::string* polled[3];
  for (int k = 0; k < 3; ++k) {
    if (*streams[k] < 0) continue;
    ready[n] = pollfd{*streams[k], POLLIN, 0};
    polled[n++] = sinks[k];
  }
  if (n == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return;
  }
  if (poll(ready, n, timeout_ms) <= 0) return;
  for (nfds_t k = 0; k < n; ++k) {
    if (ready[k].revents == 0) continue;
    char buffer[65536];
    const ssize_t got = read(ready[k].fd, buffer, sizeof buffer);
    if (got > 0) polled[k]->append(buffer, static_cast<std::size_t>(got));
    const bool reader_leaves = polled[k] == &piped_[0] && out_limit_ >= 0 &&
                               static_cast<long long>(piped_[0].size()) >= out_limit_;
    if (got <= 0 && polled[k] == &shown_) continue;
    if (got <= 0 || reader_leaves) {
      // The terminal stays open to the end; a pipe is closed when it ends or is left.
      for (int j = 1; j < 3; ++j) {
        if (*streams[j] == ready[k].fd) {
          close(ready[k].fd);
          *streams[j] = -1;
        }
      }
    }
  }
}

bool Child::AwaitTerminal(const std::string& text, int timeout_ms, int quiet_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  auto quiet_since = Clock::now();
  std::size_t seen = shown_.size();
  while (Clock::now() < deadline) {
    if (!text.empty() && Shown(shown_).find(text) != std::string::npos) return true;
    Drain(5);
    if (shown_.size() != seen) {
      seen = shown_.size();
      quiet_since = Clock::now();
    } else if (text.empty() && Clock::now() - quiet_since > std::chrono::milliseconds(quiet_ms)) {
      return true;
    }
  }
  return text.empty() || Shown(shown_).find(text) != std::string::npos;
}

bool Child::AwaitRawMode(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  termios mode;
  while (tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) != 0) {
    if (Clock::now() > deadline) return false;
    Drain(5);
  }
  return true;
}

void Child::Type(const std::string& keys) const {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot type at the terminal");
  }
}

void Child::Paste(const std::string& text) {
  constexpr std::size_t kBurst = 256;
  const int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (std::size_t at = 0; at < text.size() && Clock::now() < deadline;) {
    const ssize_t n = write(master_, text.data() + at, std::min(kBurst, text.size() - at));
    if (n > 0) at += static_cast<std::size_t>(n);
    Drain(1);
  }
  fcntl(master_, F_SETFL, flags);
}

std::size_t Child::Resize(int columns, int rows) {
  Drain(0);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);
  return shown_.size();
}

void Child::HangUp() {
  Drain(0);
  for (int* fd : {&master_, &slave_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

namespace {

// Whether a process of session sid is alive; /proc/PID/stat gives the
// session as the fourth field after the name in parentheses.
bool SessionLives(pid_t sid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = ReadFile(entry.path().string() + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    int group = 0;
    int session = 0;
    if (std::sscanf(stat.c_str() + name_end + 1, " %c %d %d %d", &state, &parent, &group,
                    &session) == 4 &&
        session == sid && state != 'Z') {
      return true;
    }
  }
  return false;
}

}  // namespace

bool Child::AwaitSessionEnd(int timeout_ms) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (SessionLives(pid_)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int Child::PendingInput() const {
  int pending = 0;
  return ioctl(slave_, FIONREAD, &pending) == 0 ? pending : -1;
}

bool Child::TerminalIsCooked() const {
  termios mode;
  return tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
         (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ISIG) != 0 && (mode.c_iflag & IXON) != 0;
}

bool Child::Running() const {
  if (reaped_) return false;
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

void Child::Signal(int sig) const { kill(pid_, sig); }

Outcome Child::Wait() {
  Outcome outcome;
  const auto deadline = Clock::now() + std::chrono::milliseconds(deadline_ms_);
  while (!reaped_) {
    const pid_t ended = waitpid(pid_, &wait_status_, WNOHANG);
    if (ended == pid_) {
      reaped_ = true;
      break;
    }
    if (Clock::now() > deadline) {
      outcome.timed_out = true;
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, &wait_status_, 0);
      reaped_ = true;
      break;
    }
    Drain(2);
  }
  // What the terminal and the pipes still hold once the child is gone.
  while (readers_[0] >= 0 || readers_[1] >= 0) Drain(50);
  if (master_ >= 0) AwaitTerminal("", 1000, 50);
  if (WIFEXITED(wait_status_)) outcome.status = WEXITSTATUS(wait_status_);
  if (WIFSIGNALED(wait_status_)) outcome.signal = WTERMSIG(wait_status_);
  std::string* collected[2] = {&outcome.out, &outcome.err};
  for (int k = 0; k < 2; ++k) {
    if (collect_[k] == Io::kFile) *collected[k] = ReadFile(StreamFile(dir_, k + 1));
    if (collect_[k] == Io::kPipe) *collected[k] = piped_[k];
  }
  if (input_file_ >= 0) outcome.input_read = lseek(input_file_, 0, SEEK_CUR);
  outcome.terminal = Shown(shown_);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    std::remove(StreamFile(dir_, fd).c_str());
  }
  return outcome;
}

Outcome RunProgram(const TempDir& dir, const Launch& launch) {
  Child child(dir.path(), launch);
  return child.Wait();
}

const char* PlatformUnderTest() { return WindowsExe() != nullptr ? "windows" : "posix"; }

Outcome RunTreegen(const TempDir& dir, const std::vector<std::string>& args, const char* seed,
                   Io in) {
  Launch launch;
  launch.args = args;
  if (seed != nullptr) launch.env["TREEGEN_SEED"] = seed;
  launch.in = in;
  return RunProgram(dir, launch);
}

}  // namespace treegen
