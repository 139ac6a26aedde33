// Windows: paths go to the wide API, so that no letter outside the ANSI code
// page is lost, and the standard streams leave text mode, which would turn
// CR LF into LF on input and LF into CR LF on output.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "files.h"

namespace treekit {

std::FILE* OpenForReading(const char* path) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
  return _wfopen(wide.c_str(), L"rb");
}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace treekit
