// POSIX files are bytes already: paths pass as they are and there is no text mode.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include "files.h"

namespace treekit {

// A directory opens as a file here and fails only at its first read, after a
// command may have begun its output; it is refused at the open instead, as
// Windows refuses it.
std::FILE* OpenForReading(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  struct stat status {};
  if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

// A POSIX path names exactly the file it opens.
const char* PathFault(const char* /*path*/) { return nullptr; }

// A file opened while standard error is closed would get descriptor 2, and
// every message, gen's command of the clock seed too, would go into it. The
// null device takes the number instead, opened the wrong way round (write
// only for input, read only for output), so that reading a closed standard
// input and writing a closed standard output still fail, with EBADF. open
// gives the lowest free number, so the streams are taken in order and the
// first that cannot be taken ends the loop.
void ReserveStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) != fd) {
      return;
    }
  }
}

void UseBinaryStandardStreams() {}

// A terminal shows the bytes it is given, in the encoding its user chose.
void ShowUtf8OnTheConsole() {}

namespace {

void OnFileSizeLimit(int /*sig*/) {}

}  // namespace

// SIGXFSZ is handled by doing nothing, not ignored: the write past the limit
// then fails with EFBIG, and a program that stress starts gets the signal at
// its default, as a handled signal goes back to it at exec. One that treekit
// was started with ignored stays ignored.
void FailWritesPastTheSizeLimit() {
  struct sigaction old = {};
  if (sigaction(SIGXFSZ, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = OnFileSizeLimit;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

int FailedWriteError() { return errno; }

}  // namespace treekit
