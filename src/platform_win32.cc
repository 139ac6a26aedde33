// Platform services on Windows, through the Win32 API alone, so that no C
// runtime text mode or code page ever touches a byte or a path.
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "memory.h"
#include "platform.h"

namespace treegen {

namespace {

// A UTF-8 heap copy of a wide string.
char* ToUtf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  char* text = static_cast<char*>(Reallocate(nullptr, n > 0 ? n : 1));
  text[0] = '\0';
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, n, nullptr, nullptr);
  return text;
}

// A wide heap copy of text, read as UTF-8 or, when it is not valid UTF-8
// (the runtime's own words), in the ANSI code page; null if neither fits.
wchar_t* ToWide(const char* text) {
  UINT page = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int n = MultiByteToWideChar(page, flags, text, -1, nullptr, 0);
  if (n <= 0) {
    page = CP_ACP;
    flags = 0;
    n = MultiByteToWideChar(page, flags, text, -1, nullptr, 0);
  }
  if (n <= 0) return nullptr;
  wchar_t* wide = static_cast<wchar_t*>(Reallocate(nullptr, sizeof(wchar_t) * n));
  MultiByteToWideChar(page, flags, text, -1, wide, n);
  return wide;
}

// Writes all n bytes to a handle; a file, a pipe and a console all take bytes.
bool WriteAll(HANDLE handle, const char* data, std::size_t n) {
  while (n > 0) {
    const DWORD chunk = n > INT_MAX ? INT_MAX : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    n -= written;
  }
  return true;
}

bool IsConsole(HANDLE handle, DWORD* mode) { return GetConsoleMode(handle, mode) != 0; }

}  // namespace

// The C runtime's argv holds the words in the ANSI code page, which loses
// every character outside it; the wide command line keeps them all. Should
// the two parsers ever count the words differently (they differ only for odd
// runs of quotes), the runtime's words stand, since argc counts them.
char** CommandLine(int argc, char** argv) {
  int wide_count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
  if (wide == nullptr) return argv;
  if (wide_count != argc) {
    LocalFree(wide);
    return argv;
  }
  char** words = static_cast<char**>(Reallocate(nullptr, sizeof(char*) * (argc + 1)));
  for (int i = 0; i < argc; ++i) words[i] = ToUtf8(wide[i]);
  words[argc] = nullptr;
  LocalFree(wide);
  return words;
}

void ShowMessage(const char* text) {
  WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), text, std::strlen(text));
}

void WaitForKey() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (IsConsole(input, &saved)) {
    // Without processed input Ctrl-C reaches us as a character instead of
    // ending the process; without line input any key returns at once.
    SetConsoleMode(input,
                   saved & ~(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    wchar_t key;
    DWORD read = 0;
    ReadConsoleW(input, &key, 1, &read, nullptr);
    SetConsoleMode(input, saved);
    return;
  }
  // One byte from a file or a pipe; end of file, a missing handle or an error
  // all end the wait.
  char key;
  DWORD read = 0;
  ReadFile(input, &key, 1, &read, nullptr);
}

namespace {

// The system refuses to open a read-only file for writing, but not every
// system that runs Windows programs does so for an administrator; the
// attribute is checked here so that it always wins.
bool IsReadOnly(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

// OPEN_ALWAYS creates a missing file and opens an existing one without
// touching it, so a directory or a read-only file is refused unchanged; only
// a file on disk is then truncated, a device such as NUL is written as it is.
FileHandle OpenOutput(const char* path) {
  wchar_t* wide = ToWide(path);
  if (wide == nullptr) return kNoFile;
  const HANDLE file = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  Release(wide);
  if (file == INVALID_HANDLE_VALUE) return kNoFile;
  const bool on_disk = GetFileType(file) == FILE_TYPE_DISK;
  if (on_disk && (IsReadOnly(file) || !SetEndOfFile(file))) {
    CloseHandle(file);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(file);
}

bool EmptyOutput(FileHandle file) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file);
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  LARGE_INTEGER start{};
  return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

bool WriteOutput(FileHandle file, const char* data, std::size_t n) {
  return WriteAll(reinterpret_cast<HANDLE>(file), data, n);
}

bool CloseOutput(FileHandle file) { return CloseHandle(reinterpret_cast<HANDLE>(file)) != 0; }

std::int64_t CalendarSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t MonotonicMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return IsConsole(GetStdHandle(STD_ERROR_HANDLE), &mode);
}

void WriteStandardError(const char* data, std::size_t n) {
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), data, n);
}

}  // namespace treegen
