// Platform services on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform.h"

namespace treegen {

char** CommandLine(int /*argc*/, char** argv) { return argv; }

void ShowMessage(const char* text) { WriteOutput(STDOUT_FILENO, text, std::strlen(text)); }

namespace {

// One byte from standard input; end of file, a closed descriptor or an error
// all end the wait.
void ReadOneByte() {
  char key;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

void WaitForKey() {
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    ReadOneByte();
    return;
  }
  // Raw enough to take any key at once, unechoed, with Ctrl-C, Ctrl-S and
  // Ctrl-Q as plain bytes. Restoring with TCSAFLUSH drops the rest of a key
  // that sends several bytes, so that none of it reaches the shell.
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  ReadOneByte();
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

namespace {

// An existing file with no write permission bit is refused even for root,
// who could otherwise write it.
bool IsWritable(int fd, struct stat* info) {
  return fstat(fd, info) == 0 && (!S_ISREG(info->st_mode) || (info->st_mode & 0222) != 0);
}

}  // namespace

// A new file is taken as it is; an existing one is checked before it is
// truncated. A path that exists only as a dangling link is created by the
// second open, as any create-or-truncate open would.
FileHandle OpenOutput(const char* path) {
  // The file may be a pipe: a reader that goes away must make the write fail,
  // so that the run reports it, rather than end the process by a signal.
  signal(SIGPIPE, SIG_IGN);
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

bool EmptyOutput(FileHandle file) {
  const int fd = static_cast<int>(file);
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  return !S_ISREG(info.st_mode) || (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0);
}

bool WriteOutput(FileHandle file, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t written = write(static_cast<int>(file), data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CloseOutput(FileHandle file) { return close(static_cast<int>(file)) == 0; }

std::int64_t CalendarSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void WriteStandardError(const char* data, std::size_t n) { WriteOutput(STDERR_FILENO, data, n); }

}  // namespace treegen
