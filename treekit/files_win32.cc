// Windows: paths go to the wide API, so that no letter outside the ANSI code
// page is lost, and the standard streams leave text mode, which would turn
// CR LF into LF on input and LF into CR LF on output: messages are the same
// bytes as on POSIX, and a console shows an LF as a new line all the same.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>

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

const char* PathFault(const char* path) {
  return treegen::DropsNameEnding(path)
             ? "a name in the path ends in a space or a dot, which Windows drops, so it would "
               "name another file"
             : nullptr;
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

namespace {

// The console's own code page, put back when treekit ends; 0 when unchanged.
UINT console_code_page = 0;

void RestoreConsoleCodePage() { SetConsoleOutputCP(console_code_page); }

}  // namespace

// A console shows bytes in its output code page, an OEM one by default, where
// the outline's box-drawing letters in UTF-8 come out as others. The code page
// belongs to the console, which the shell and the other programs of a
// pipeline share, so only a treekit whose standard output is the console
// changes it, and puts it back at the end; an interruption, which ends treekit
// without that, leaves UTF-8. The C runtime writes an unbuffered stream to a
// console a byte at a time, and the console cannot join the bytes of one
// letter across writes: standard output gets a buffer larger than any piece
// that Output hands over.
void ShowUtf8OnTheConsole() {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) return;
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 18);
  const UINT code_page = GetConsoleOutputCP();
  if (code_page == 0 || code_page == CP_UTF8 || SetConsoleOutputCP(CP_UTF8) == 0) return;
  console_code_page = code_page;
  std::atexit(RestoreConsoleCodePage);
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

// Windows has no file size limit of this kind.
void FailWritesPastTheSizeLimit() {}

}  // namespace treekit
