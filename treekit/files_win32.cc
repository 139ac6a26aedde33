// Windows: paths go to the wide API, so that no letter outside the ANSI code
// page is lost, and the standard streams leave text mode, which would turn
// CR LF into LF on input and LF into CR LF on output: messages are the same
// bytes as on POSIX, and a console shows an LF as a new line all the same.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "files.h"
#include "memory.h"
#include "wide_path.h"

namespace treekit {

// A path too long for the ordinary form is opened in \\?\ form, as treegen
// writes it. The C runtime refuses a directory as EACCES, which would read as
// a permission fault; it is named a directory, as on POSIX.
std::FILE* OpenForReading(const char* path) {
  wchar_t* wide = treegen::WidePath(path);
  if (wide == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  std::FILE* file = _wfopen(wide, L"rb");
  if (file == nullptr && errno == EACCES) {
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      errno = EISDIR;
    }
  }
  treegen::Release(wide);
  return file;
}

// The C runtime keeps the numbers 0 to 2 for the standard streams even in a
// process started without them, and gen writes its file through a handle of
// its own, so a message cannot go into a file here.
void ReserveStandardStreams() {}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// The C runtime has no number for a pipe whose reader left, when Windows
// names it ERROR_NO_DATA (wine: ERROR_PIPE_NOT_CONNECTED), and reports EINVAL,
// which reads as a fault of treekit's own; it is EPIPE, as on POSIX.
int FailedWriteError() {
  const int error = errno;
  const DWORD system = GetLastError();
  if (error == EINVAL && (system == ERROR_NO_DATA || system == ERROR_BROKEN_PIPE ||
                          system == ERROR_PIPE_NOT_CONNECTED)) {
    return EPIPE;
  }
  return error;
}

}  // namespace treekit
