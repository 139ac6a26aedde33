// Platform services on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <initializer_list>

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

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t written = write(fd, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

// The mode the key wait found the terminal in, put back by the wait itself or,
// should a signal end the process during the wait, by the signal handler.
termios saved_mode;
volatile sig_atomic_t mode_changed = 0;
void (*interrupt_cleanup)() = nullptr;

void RestoreMode() {
  if (mode_changed != 0) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_mode);
  mode_changed = 0;
}

// Runs with the signal's default action back in place (SA_RESETHAND) and the
// signal not blocked (SA_NODEFER), so raising it again ends the process by it
// and the handler never returns.
extern "C" void OnSignal(int sig) {
  RestoreMode();
  if (interrupt_cleanup != nullptr) interrupt_cleanup();
  raise(sig);
}

// An existing file with no write permission bit is refused even for root,
// who could otherwise write it.
bool IsWritable(int fd, struct stat* info) {
  return fstat(fd, info) == 0 && (!S_ISREG(info->st_mode) || (info->st_mode & 0222) != 0);
}

}  // namespace

char** CommandLine(int* /*argc*/, char** argv) { return argv; }

void KeepWritesFromEndingTheProcess() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// A signal that the run was started with ignored (nohup, a background job of
// a script) stays ignored.
void OnInterrupt(void (*cleanup)()) {
  interrupt_cleanup = cleanup;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

bool IsTerminal(Stream stream) { return isatty(Descriptor(stream)) == 1; }

int TerminalColumns(Stream stream) {
  winsize window{};
  if (ioctl(Descriptor(stream), TIOCGWINSZ, &window) != 0) return 0;
  return window.ws_col;
}

void WriteStream(Stream stream, const char* data, std::size_t n) {
  WriteAll(Descriptor(stream), data, n);
}

// Raw enough to take any key at once, unechoed, with Ctrl-C, Ctrl-S and
// Ctrl-Q as plain bytes. Entering and leaving with TCSAFLUSH drops what was
// typed before the wait and the rest of a key that sends several bytes, so
// that none of it is taken for the key or reaches the shell afterwards.
void WaitForKey() {
  if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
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
  RestoreMode();
}

// A new file is taken as it is; an existing one is checked before it is
// truncated. A path that exists only as a dangling link is created by the
// second open, as any create-or-truncate open would.
FileHandle OpenOutput(const char* path) {
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT;
  int fd = open(path, flags | O_EXCL, 0666);
  if (fd >= 0) return fd;
  if (errno != EEXIST) return kNoFile;
  fd = open(path, flags, 0666);
  struct stat info;
  if (fd < 0) return kNoFile;
  if (!IsWritable(fd, &info) || (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)) {
    close(fd);
    return kNoFile;
  }
  return fd;
}

FileHandle StandardOutputFile() { return STDOUT_FILENO; }

bool EmptyOutput(FileHandle file) {
  const int fd = static_cast<int>(file);
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  return !S_ISREG(info.st_mode) || (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0);
}

bool WriteOutput(FileHandle file, const char* data, std::size_t n) {
  if (WriteShouldFail()) return false;
  return WriteAll(static_cast<int>(file), data, n);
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
