// Platform services on Windows, through the Win32 API alone, so that no C
// runtime text mode or code page ever touches a byte or a path.
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cwchar>

#include "memory.h"
#include "output_faults.h"
#include "platform.h"
#include "wide_path.h"

namespace treegen {

namespace {

HANDLE StandardHandle(Stream stream) {
  switch (stream) {
    case Stream::kInput:
      return GetStdHandle(STD_INPUT_HANDLE);
    case Stream::kOutput:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case Stream::kError:
      return GetStdHandle(STD_ERROR_HANDLE);
  }
  return GetStdHandle(STD_ERROR_HANDLE);
}

// FileHandle holds the HANDLE as an integer, so that the header needs no windows.h.
HANDLE AsHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr)
}

// A UTF-8 heap copy of a wide string. A string that UTF-8 cannot hold (a lone
// surrogate, which only a file name on disk may have) becomes the empty
// string, which no run takes for a path or a size, rather than a look-alike
// with a replacement character.
char* ToUtf8(const wchar_t* wide) {
  const DWORD flags = WC_ERR_INVALID_CHARS;
  const int n = WideCharToMultiByte(CP_UTF8, flags, wide, -1, nullptr, 0, nullptr, nullptr);
  char* text = static_cast<char*>(Reallocate(nullptr, n > 0 ? n : 1));
  text[0] = '\0';
  if (n > 0) WideCharToMultiByte(CP_UTF8, flags, wide, -1, text, n, nullptr, nullptr);
  return text;
}

// A wide heap copy of UTF-8 text; null when it is not valid UTF-8, which no
// word of CommandLine ever is.
wchar_t* ToWide(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  wchar_t* wide = static_cast<wchar_t*>(Reallocate(nullptr, sizeof(wchar_t) * n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, n);
  return wide;
}

// Writes all n bytes to a handle; a file, a pipe and a console all take bytes.
// Sets *left when the reader of a pipe has gone.
bool WriteAll(HANDLE handle, const char* data, std::size_t n, bool* left) {
  while (n > 0) {
    const DWORD chunk = n > INT_MAX ? INT_MAX : static_cast<DWORD>(n);
    DWORD written = 0;
    if (WriteFile(handle, data, chunk, &written, nullptr) == 0 || written == 0) {
      const DWORD error = GetLastError();
      *left =
          error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
      return false;
    }
    data += written;
    n -= written;
  }
  return true;
}

bool IsConsole(HANDLE handle, DWORD* mode) { return GetConsoleMode(handle, mode) != 0; }

// The mode the key wait found the console input in, put back by the wait
// itself or, should an interruption end the process during the wait, by the
// control handler, since a shell shares the console and its mode.
DWORD saved_mode = 0;
std::atomic<bool> mode_changed{false};

void RestoreMode() {
  if (mode_changed.exchange(false)) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_mode);
}

void (*interrupt_cleanup)() = nullptr;
HANDLE main_thread = nullptr;
std::atomic<bool> interrupted{false};
// Held while a new output file is created and stored, and taken for good by
// an interruption before it stops the run, so that it never finds the file
// created and not yet stored.
SRWLOCK opening = SRWLOCK_INIT;
bool reader_left = false;

// The control handler runs on a thread of its own while the run goes on, so
// the thread of the run is stopped first: no line lands after the failure
// file. SuspendThread only asks; GetThreadContext returns once it has stopped.
void StopTheRun() {
  if (main_thread == nullptr || SuspendThread(main_thread) == static_cast<DWORD>(-1)) return;
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(main_thread, &context);
}

// Ends the process with the status the console gives one it interrupts, as
// the default handler would. TerminateProcess rather than ExitProcess: the
// stopped thread may hold a lock of the heap or the runtime that exiting
// would wait for, and nothing is left to flush, since every write is a
// WriteFile.
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  // A second event while the first is handled waits for the process to end.
  if (interrupted.exchange(true)) Sleep(INFINITE);
  AcquireSRWLockExclusive(&opening);
  StopTheRun();
  RestoreMode();
  if (interrupt_cleanup != nullptr) interrupt_cleanup();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// The keys that only change others: alone they send nothing at a terminal
// either, and Ctrl must not end the wait before the C of Ctrl-C.
bool IsModifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

bool IsKeyPress(const INPUT_RECORD& record) {
  return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0 &&
         !IsModifier(record.Event.KeyEvent.wVirtualKeyCode);
}

// A paste arrives in bursts far closer together than this.
constexpr DWORD kQuietInputMs = 150;

// Drops what arrives at the console until nothing has for a while.
void DrainInput(HANDLE input) {
  do {
    FlushConsoleInputBuffer(input);
  } while (WaitForSingleObject(input, kQuietInputMs) == WAIT_OBJECT_0);
}

// Win32 paths stop at MAX_PATH characters unless the system has long paths
// switched on, which it has not by default; the \\?\ form of the full path
// has no such limit anywhere. GetFullPathNameW does what the system does to
// any path first (the current directory, / as \, . and .., a device such as
// NUL), so only paths too long for the ordinary form take the other one.
wchar_t* LongPathForm(wchar_t* path) {
  const DWORD n = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (n < MAX_PATH) return path;
  // Room before the full path for the longest prefix, \\?\UNC.
  constexpr DWORD kRoom = 7;
  wchar_t* form = static_cast<wchar_t*>(Reallocate(nullptr, sizeof(wchar_t) * (n + kRoom)));
  wchar_t* full = form + kRoom;
  const DWORD length = GetFullPathNameW(path, n, full, nullptr);
  Release(path);
  if (length == 0 || length >= n) {
    Release(form);
    return nullptr;
  }
  // \\server\share becomes \\?\UNC\server\share; a path in \\?\ or \\.\ form
  // already stays as it is.
  const wchar_t* prefix = L"\\\\?\\";
  if (full[0] == L'\\' && full[1] == L'\\') {
    const bool device = full[2] == L'?' || full[2] == L'.';
    prefix = device ? L"" : L"\\\\?\\UNC";
    if (!device) ++full;
  }
  const std::size_t prefix_length = std::wcslen(prefix);
  std::wmemmove(form + prefix_length, full, std::wcslen(full) + 1);
  std::copy(prefix, prefix + prefix_length, form);
  return form;
}

// The system refuses to open a read-only file for writing, but not every
// system that runs Windows programs does so for an administrator; the
// attribute is checked here so that it always wins.
bool IsReadOnly(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(file, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

bool DropsNameEnding(const char* path) {
  if (std::strncmp(path, "\\\\?\\", 4) == 0) return false;
  const char* name = path;
  for (const char* at = path;; ++at) {
    if (*at != '\0' && *at != '/' && *at != '\\') continue;
    const std::size_t length = static_cast<std::size_t>(at - name);
    const bool dots = std::strspn(name, ".") >= length && length <= 2;
    if (length > 0 && !dots && (at[-1] == ' ' || at[-1] == '.')) return true;
    if (*at == '\0') return false;
    name = at + 1;
  }
}

// A name that Windows would shorten is refused, so that a path never reaches
// another file than the one it names.
wchar_t* WidePath(const char* path) {
  if (DropsNameEnding(path)) return nullptr;
  wchar_t* wide = ToWide(path);
  return wide == nullptr ? nullptr : LongPathForm(wide);
}

// The C runtime's words are in the ANSI code page, which loses every character
// outside it, and its parser may count words differently from the system's;
// the words are always those of the wide command line, so a path is what was
// typed, or is refused.
char** CommandLine(int* argc, char** /*argv*/) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) NoMem();
  char** words = static_cast<char**>(Reallocate(nullptr, sizeof(char*) * (n + 1)));
  for (int i = 0; i < n; ++i) words[i] = ToUtf8(wide[i]);
  words[n] = nullptr;
  LocalFree(wide);
  *argc = n;
  return words;
}

// Nothing to do: a write to a pipe whose reader left fails with an error, and
// no signal ends a process for a file's size on Windows.
void KeepWritesFromEndingTheProcess() {}

// Ctrl-C stays ignored for a process started with it ignored (a new process
// group), as the system decides that before any handler runs. Logoff and
// shutdown never reach the handler: shell32, for CommandLineToArgvW, brings
// in user32, and the system tells a process with user32 of them by window
// messages alone, which a console program does not get.
void OnInterrupt(void (*cleanup)()) {
  interrupt_cleanup = cleanup;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

bool IsTerminal(Stream stream) {
  DWORD mode = 0;
  return IsConsole(StandardHandle(stream), &mode);
}

// Programs share a console as equals: none of them is in its background.
bool IsForegroundTerminal(Stream stream) { return IsTerminal(stream); }

// The console takes escape sequences only in a mode that not every Windows
// has, and that a program would have to change and put back; blanks erase
// alike everywhere.
bool TerminalTakesEscapes(Stream /*stream*/) { return false; }

// The visible width of the window, which is never wider than its buffer, so a
// line that fits it neither wraps nor scrolls sideways.
int TerminalColumns(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(StandardHandle(stream), &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void WriteStream(Stream stream, const char* data, std::size_t n) {
  bool ignored = false;
  WriteAll(StandardHandle(stream), data, n, &ignored);
}

// Without processed input Ctrl-C is a key event instead of an interruption;
// key events come whatever the line and echo bits say, and none is echoed.
// The input is flushed on entering, so keys typed before the wait do not
// count, and on leaving until it stays quiet, so that the rest of a key (its
// release, its repeats) and the rest of a paste do not reach the shell.
void WaitForKey() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!IsConsole(input, &saved_mode)) return;
  mode_changed = true;
  SetConsoleMode(input, saved_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT |
                                                         ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) != 0 && read == 1 && !IsKeyPress(record)) {
  }
  DrainInput(input);
  RestoreMode();
}

// OPEN_ALWAYS creates a missing file and opens an existing one without
// touching it, so a directory or a read-only file is refused unchanged. The
// open and the store are one step for an interruption (the lock it takes),
// and only an existing file on disk is then truncated, once stored: a device
// such as NUL is written as it is, and a file just created is empty already,
// so that a full disk shows as a write error rather than a wrong path.
Opened OpenOutputInto(const char* path, FileHandle* file) {
  *file = kNoFile;
  wchar_t* wide = WidePath(path);
  if (wide == nullptr) return Opened::kRefused;
  AcquireSRWLockExclusive(&opening);
  const HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = GetLastError();
  const bool existed = error == ERROR_ALREADY_EXISTS;
  const bool on_disk = handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
  const bool refused = handle != INVALID_HANDLE_VALUE && existed && on_disk && IsReadOnly(handle);
  if (handle != INVALID_HANDLE_VALUE && !refused) *file = reinterpret_cast<FileHandle>(handle);
  ReleaseSRWLockExclusive(&opening);
  Release(wide);
  if (handle == INVALID_HANDLE_VALUE) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? Opened::kNoRoom
                                                                       : Opened::kRefused;
  }
  if (refused || (existed && on_disk && SetEndOfFile(handle) == 0)) {
    *file = kNoFile;
    CloseHandle(handle);
    return Opened::kRefused;
  }
  return Opened::kOpen;
}

// A process started without standard output gets a handle that every write
// refuses, as a closed descriptor would on POSIX, rather than kNoFile, which
// would say the path was wrong.
FileHandle StandardOutputFile() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  return output == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<FileHandle>(output);
}

// Only a file on disk has an end to move: a console, a pipe or a device such
// as NUL is left as it is.
bool EmptyOutput(FileHandle file) {
  const HANDLE handle = AsHandle(file);
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return false;
  if (type != FILE_TYPE_DISK) return true;
  LARGE_INTEGER start{};
  return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

bool WriteOutput(FileHandle file, const char* data, std::size_t n) {
  reader_left = false;
  if (WriteShouldFail()) return false;
  return WriteAll(AsHandle(file), data, n, &reader_left);
}

bool OutputReaderLeft() { return reader_left; }

// The usage names what ends a run here.
const char kEndingsUsage[] =
    "141 when the\n"
    "reader of - leaves. An interruption (Ctrl-C, Ctrl-Break, the console window\n"
    "closed) leaves the file holding 0 and ends the run with the status\n"
    "STATUS_CONTROL_C_EXIT. A name that ends in a space or a dot is a wrong path.\n";

// Windows has no SIGPIPE; the status is the one a POSIX shell reports for it,
// so that a script sees the same on both.
void EndAsReaderLeft() {
  constexpr UINT kReaderLeft = 141;
  ExitProcess(kReaderLeft);
}

bool CloseOutput(FileHandle file) {
  const bool closed = CloseHandle(AsHandle(file)) != 0;
  return closed && !CloseShouldFail();
}

// The system clock counts 100-nanosecond ticks from 1601-01-01 00:00 UTC.
std::int64_t CalendarSeconds() {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  return ticks / kTicksPerSecond - kSecondsFrom1601To1970;
}

std::int64_t MonotonicMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

}  // namespace treegen
