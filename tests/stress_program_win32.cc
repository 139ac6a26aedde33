// A Windows program for the tests of treekit stress and of its subprocess
// layer, in place of the shell scripts and tools of the POSIX tests. The
// first word says what it does; a tree file comes on standard input, or from
// FILE where one is named, and its third line is the tree's node count.
//   args WORD...         writes each word it got, as UTF-8, on a line of its own
//   exit N               exits with status N
//   fail-from M [FILE]   writes "ok"; exits 1 from M nodes on, 3 if FILE is
//                        named but standard input is not empty; FILE may
//                        come as --input=FILE
//   judge-ok IN OUT [REF] a checker: exits 0 if OUT holds "ok", else writes why
//                        to standard error and exits 1; 3 if IN cannot be read
//   crash-from M         ends by an access violation from M nodes on
//   count-from M         writes "n" and the node count, one too many from M nodes on
//   hang-from M FILE     from M nodes on, starts a copy of itself that sleeps,
//                        writes that copy's process id to FILE and sleeps
//   hold FILE TREE       writes a file beside TREE (TREE.out), then the path TREE
//                        to FILE, and sleeps a minute
//   leave-child          starts a copy of itself that sleeps, writes its process id, exits
//   gone PID             exits 0 once process PID has ended, 1 if it runs ten seconds on
//   cat                  copies standard input to standard output
//   head N               copies the first N bytes of standard input and exits
//   noise                reads its input, writes "out" and "seen" to standard error
//   sleep                sleeps a minute
//   alloc N              commits N MiB and writes to each page; exits 1 if it cannot
//   hold-desktop         holds wine's desktop open until it is killed (.ci/windows)
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  text.resize(text.size() - 1);
  return text;
}

// The words by the system's own rules, the ones treekit quotes for.
std::vector<std::string> CommandLineWords() {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) words.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return words;
}

void Write(DWORD stream, const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string ReadAll(HANDLE from, std::size_t most = static_cast<std::size_t>(-1)) {
  std::string bytes;
  char buffer[65536];
  DWORD n = 0;
  while (bytes.size() < most) {
    const std::size_t room = most - bytes.size();
    const DWORD want = room < sizeof buffer ? static_cast<DWORD>(room) : sizeof buffer;
    if (ReadFile(from, buffer, want, &n, nullptr) == 0 || n == 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

std::string ReadFileAt(const std::string& path) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
  const HANDLE file =
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string bytes = ReadAll(file);
  CloseHandle(file);
  return bytes;
}

// The node count of a tree file: its third line.
int NodeCount(const std::string& tree) {
  std::size_t at = 0;
  for (int line = 1; line < 3 && at != std::string::npos; ++line) {
    at = tree.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? 0 : std::atoi(tree.c_str() + at);
}

std::string Tree(const std::vector<std::string>& words, std::size_t file_at) {
  if (words.size() <= file_at) return ReadAll(GetStdHandle(STD_INPUT_HANDLE));
  const std::string& path = words[file_at];
  const std::string option = "--input=";
  return ReadFileAt(path.compare(0, option.size(), option) == 0 ? path.substr(option.size())
                                                                : path);
}

// Starts this program again as "sleep", outside any pipe of ours; its process id.
DWORD StartSleeper() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info) == 0) {
    return 0;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return info.dwProcessId;
}

void WriteFileAt(const std::string& path, const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
  const HANDLE file =
      CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

using Words = std::vector<std::string>;

int Number(const Words& words) { return words.size() > 2 ? std::atoi(words[2].c_str()) : 0; }

int Args(const Words& words) {
  for (std::size_t i = 2; i < words.size(); ++i) Write(STD_OUTPUT_HANDLE, words[i] + "\n");
  return 0;
}

int Exit(const Words& words) { return Number(words); }

int FailFrom(const Words& words) {
  const std::string tree = Tree(words, 3);
  Write(STD_OUTPUT_HANDLE, "ok\n");
  if (words.size() > 3 && !ReadAll(GetStdHandle(STD_INPUT_HANDLE)).empty()) return 3;
  return NodeCount(tree) >= Number(words) ? 1 : 0;
}

int JudgeOk(const Words& words) {
  if (words.size() < 4 || ReadFileAt(words[2]).empty()) return 3;
  const std::string output = ReadFileAt(words[3]);
  if (output == "ok\n") return 0;
  Write(STD_ERROR_HANDLE, "expected ok, got " + std::to_string(output.size()) + " bytes\nmore\n");
  return 1;
}

int CrashFrom(const Words& words) {
  if (NodeCount(Tree(words, 3)) >= Number(words)) {
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
  }
  return 0;
}

int CountFrom(const Words& words) {
  const int n = NodeCount(Tree(words, 3));
  Write(STD_OUTPUT_HANDLE, "n\r\n" + std::to_string(n >= Number(words) ? n + 1 : n) + "\r\n");
  return 0;
}

int HangFrom(const Words& words) {
  if (NodeCount(Tree(words, 4)) < Number(words)) return 0;
  WriteFileAt(words.at(3), std::to_string(StartSleeper()));
  Sleep(60000);
  return 0;
}

int Hold(const Words& words) {
  WriteFileAt(words.at(3) + ".out", "beside");
  WriteFileAt(words.at(2), words.at(3));
  Sleep(60000);
  return 0;
}

int LeaveChild(const Words& /*words*/) {
  Write(STD_OUTPUT_HANDLE, std::to_string(StartSleeper()));
  return 0;
}

int Gone(const Words& words) {
  const DWORD pid = std::strtoul(words.at(2).c_str(), nullptr, 10);
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return 0;
  const DWORD waited = WaitForSingleObject(process, 10000);
  CloseHandle(process);
  return waited == WAIT_OBJECT_0 ? 0 : 1;
}

int Cat(const Words& /*words*/) {
  Write(STD_OUTPUT_HANDLE, ReadAll(GetStdHandle(STD_INPUT_HANDLE)));
  return 0;
}

int Head(const Words& words) {
  const auto most = static_cast<std::size_t>(Number(words));
  Write(STD_OUTPUT_HANDLE, ReadAll(GetStdHandle(STD_INPUT_HANDLE), most));
  return 0;
}

int Noise(const Words& /*words*/) {
  ReadAll(GetStdHandle(STD_INPUT_HANDLE));
  Write(STD_OUTPUT_HANDLE, "out\n");
  Write(STD_ERROR_HANDLE, "seen\n");
  return 0;
}

int SleepAMinute(const Words& /*words*/) {
  Sleep(60000);
  return 0;
}

int Alloc(const Words& words) {
  const SIZE_T bytes = static_cast<SIZE_T>(Number(words)) << 20;
  char* memory =
      static_cast<char*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (memory == nullptr) return 1;
  for (SIZE_T at = 0; at < bytes; at += 4096) memory[at] = 1;
  return 0;
}

// A process that uses the desktop keeps wine's desktop process running.
int HoldDesktop(const Words& /*words*/) {
  GetDesktopWindow();
  Sleep(INFINITE);
  return 0;
}

struct Command {
  const char* name;
  int (*run)(const Words&);
};

constexpr Command kCommands[] = {
    {"args", Args},
    {"exit", Exit},
    {"fail-from", FailFrom},
    {"judge-ok", JudgeOk},
    {"crash-from", CrashFrom},
    {"count-from", CountFrom},
    {"hang-from", HangFrom},
    {"hold", Hold},
    {"leave-child", LeaveChild},
    {"gone", Gone},
    {"cat", Cat},
    {"head", Head},
    {"noise", Noise},
    {"sleep", SleepAMinute},
    {"alloc", Alloc},
    {"hold-desktop", HoldDesktop},
};

int Run(const Words& words) {
  const std::string what = words.size() > 1 ? words[1] : "";
  for (const Command& command : kCommands) {
    if (what == command.name) return command.run(words);
  }
  Write(STD_ERROR_HANDLE, "stress_program: unknown command " + what + "\n");
  return 2;
}

}  // namespace

int main() { return Run(CommandLineWords()); }
