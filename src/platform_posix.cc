// Platform services on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ending_signals.h"
#include "output_faults.h"
#include "platform.h"

namespace treegen {

namespace {

int Descriptor(Stream stream) {
  switch (stream) {
    case Stream::kInput:
      return STDIN_FILENO;
    case Stream::kOutput:
      return STDOUT_FILENO;
    case Stream::kError:
      return STDERR_FILENO;
  }
  return STDERR_FILENO;
}

// Sets *left when the reader of a pipe has gone.
bool WriteAll(int fd, const char* data, std::size_t n, bool* left) {
  while (n > 0) {
    const ssize_t written = write(fd, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      *left = errno == EPIPE;
      return false;
    }
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

// The signals OnInterrupt handles; each is held off while any of them is
// handled, and while a new output file is created and stored.
sigset_t handled;

// The mode the key wait found the terminal in, put back by the wait itself or,
// should a signal end the process during the wait, by the signal handler.
termios saved_mode;
volatile sig_atomic_t mode_changed = 0;
void (*interrupt_cleanup)() = nullptr;

// SIGTTOU is held off, so that putting the mode back never stops a process
// that has been moved to the background since it changed it.
void RestoreMode() {
  if (mode_changed == 0) return;
  sigset_t hold;
  sigset_t saved;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  sigprocmask(SIG_BLOCK, &hold, &saved);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_mode);
  mode_changed = 0;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Runs with every handled signal held off (the action's mask), so a second
// signal, the same or another, waits until the cleanup is done. Then the
// signal's default action is put back and the signal let through: a second
// copy waiting ends the process by it at once, and raising it does otherwise.
// The other signals stay held off to the end.
extern "C" void OnSignal(int sig) {
  RestoreMode();
  if (interrupt_cleanup != nullptr) interrupt_cleanup();
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

// An existing file with no write permission bit is refused even for root,
// who could otherwise write it.
bool IsWritable(int fd, struct stat* info) {
  return fstat(fd, info) == 0 && (!S_ISREG(info->st_mode) || (info->st_mode & 0222) != 0);
}

// A file system without a free block or inode, or over the user's quota.
Opened Refusal(int error) {
  return error == ENOSPC || error == EDQUOT ? Opened::kNoRoom : Opened::kRefused;
}

bool reader_left = false;
// A process started with SIGPIPE ignored was asked not to be ended by it.
bool pipe_ignored_at_start = false;

// A paste arrives in bursts far closer together than this.
constexpr int kQuietInputMs = 150;

// Reads and drops what arrives at the terminal until nothing has for a while.
void DrainInput() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  char dropped[4096];
  while (poll(&input, 1, kQuietInputMs) > 0 && (input.revents & POLLIN) != 0 &&
         read(STDIN_FILENO, dropped, sizeof dropped) > 0) {
  }
}

}  // namespace

char** CommandLine(int* /*argc*/, char** argv) { return argv; }

void KeepWritesFromEndingTheProcess() {
  pipe_ignored_at_start = signal(SIGPIPE, SIG_IGN) == SIG_IGN;
  signal(SIGXFSZ, SIG_IGN);
}

// A signal that the run was started with ignored (nohup, a background job of
// a script) stays ignored.
// The real-time signals end a process by default too.
void OnInterrupt(void (*cleanup)()) {
  interrupt_cleanup = cleanup;
  sigemptyset(&handled);
  const auto take = [](int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&handled, sig);
  };
  for (const int sig : kEndingSignals) take(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take(sig);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_mask = handled;
  sigaddset(&action.sa_mask, SIGTTOU);
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (sigismember(&handled, sig) == 1) sigaction(sig, &action, nullptr);
  }
}

bool IsTerminal(Stream stream) { return isatty(Descriptor(stream)) == 1; }

// tcgetpgrp fails for anything but the controlling terminal, so a run started
// with setsid is in the foreground of none.
bool IsForegroundTerminal(Stream stream) {
  const pid_t foreground = tcgetpgrp(Descriptor(stream));
  return foreground != -1 && foreground == getpgrp();
}

bool TerminalTakesEscapes(Stream stream) {
  const char* term = std::getenv("TERM");
  return IsTerminal(stream) && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

int TerminalColumns(Stream stream) {
  winsize window{};
  if (ioctl(Descriptor(stream), TIOCGWINSZ, &window) != 0) return 0;
  return window.ws_col;
}

void WriteStream(Stream stream, const char* data, std::size_t n) {
  bool ignored = false;
  WriteAll(Descriptor(stream), data, n, &ignored);
}

// Raw enough to take any key at once, unechoed, with Ctrl-C, Ctrl-S and
// Ctrl-Q as plain bytes. Entering with TCSAFLUSH drops what was typed before
// the wait. After the key, the rest of a key that sends several bytes and
// whatever a paste still sends are read and dropped until the input stays
// quiet, then leaving with TCSAFLUSH drops the last of it, so that none of it
// reaches the shell afterwards. A run in the background or without the
// terminal as its own (setsid) would stop at the change of mode, or take the
// next command typed to the shell for its key: it never waits.
void WaitForKey() {
  if (!IsForegroundTerminal(Stream::kInput) || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  termios raw = saved_mode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  mode_changed = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  char key;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  DrainInput();
  RestoreMode();
}

namespace {

// Opens a path that exists without truncating it, again when a signal whose
// handler returns interrupts the wait for a FIFO's reader, and stores it in
// *file once it is known to be writable; -1 with errno set otherwise, EACCES for a file
// with no write permission bit. An open with O_NONBLOCK, which cannot wait for
// the reader of a FIFO, leaves the file blocking as every other write expects.
int OpenExisting(const char* path, int flags, FileHandle* file, struct stat* info) {
  int fd = -1;
  do {
    fd = open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (!IsWritable(fd, info)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  if ((flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *file = fd;
  return fd;
}

}  // namespace

// A new file is created and stored with the handled signals held off, so
// that no interruption finds it created and not yet stored; it cannot block,
// as O_EXCL creates a regular file or fails. An existing file is opened,
// checked and stored with them held off too, without O_TRUNC, and only then
// truncated: the open creates a file after all where the path is a dangling
// link, which O_EXCL takes for an existing file. That open has O_NONBLOCK, so
// it cannot wait; a FIFO without a reader, which it refuses, is opened again
// with interruptions let through to wait for one, as nothing is created or
// truncated by that.
Opened OpenOutputInto(const char* path, FileHandle* file) {
  *file = kNoFile;
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT;
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &handled, &saved);
  const int made = open(path, flags | O_EXCL, 0666);
  int error = errno;
  if (made >= 0) {
    *file = made;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return Opened::kOpen;
  }
  struct stat info;
  int fd = -1;
  if (error == EEXIST) {
    fd = OpenExisting(path, flags | O_NONBLOCK, file, &info);
    error = errno;
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (fd < 0 && error == ENXIO) {
    fd = OpenExisting(path, flags, file, &info);
    error = errno;
  }
  if (fd < 0) return Refusal(error);
  if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    *file = kNoFile;
    close(fd);
    return Opened::kRefused;
  }
  return Opened::kOpen;
}

FileHandle StandardOutputFile() { return STDOUT_FILENO; }

bool EmptyOutput(FileHandle file) {
  const int fd = static_cast<int>(file);
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  return !S_ISREG(info.st_mode) || (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0);
}

bool WriteOutput(FileHandle file, const char* data, std::size_t n) {
  reader_left = false;
  if (WriteShouldFail()) return false;
  return WriteAll(static_cast<int>(file), data, n, &reader_left);
}

bool OutputReaderLeft() { return reader_left; }

// The usage names what ends a run here.
const char kEndingsUsage[] =
    "SIGPIPE (141 in\n"
    "the shell) when the reader of - leaves. An interruption (Ctrl-C, SIGTERM,\n"
    "SIGHUP, ...) leaves the file holding 0 and ends the run by its signal.\n";

// A signal a process sends itself, unblocked, arrives before kill returns;
// the exit after it is only for the compiler, which cannot know that. A run
// started with SIGPIPE ignored ends with the status a shell would report.
void EndAsReaderLeft() {
  if (pipe_ignored_at_start) std::_Exit(128 + SIGPIPE);
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  kill(getpid(), SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

bool CloseOutput(FileHandle file) {
  const bool closed = close(static_cast<int>(file)) == 0;
  return closed && !CloseShouldFail();
}

std::int64_t CalendarSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace treegen
