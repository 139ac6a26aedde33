// POSIX files are bytes already: paths pass as they are and there is no text mode.
#include <fcntl.h>

#include "files.h"

namespace treekit {

std::FILE* OpenForReading(const char* path) { return std::fopen(path, "rb"); }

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

}  // namespace treekit
