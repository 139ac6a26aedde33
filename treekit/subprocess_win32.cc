// Running a program on Windows: CreateProcessW inside a job object, so that
// the program and every process it starts end together, with one thread that
// writes the input and one each that read the output and standard error while
// this one keeps the time. Runs in several threads share a table of the jobs
// running, which StopRuns and the console's control handler end.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "subprocess.h"

namespace treekit {

namespace {

std::wstring Wide(const std::string& text) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  }
  return wide;
}

// The system's own words for error, without the line end it puts after them.
std::string Describe(DWORD error) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 ? std::string(text, n) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

// Appends word so that the C runtime's parser gives it back unchanged:
// backslashes are literal except before a quote, where each one is doubled
// and the quote escaped; quoting keeps spaces and tabs in the word.
void AppendQuoted(const std::string& word, std::string* line) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
    *line += word;
    return;
  }
  *line += '"';
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line->append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    *line += c;
  }
  line->append(2 * backslashes, '\\');
  *line += '"';
}

std::string CommandLineOf(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& word : argv) {
    if (!line.empty()) line += ' ';
    AppendQuoted(word, &line);
  }
  return line;
}

struct ExceptionName {
  DWORD code;
  const char* name;
};

// The exceptions that end a crashing program, as its exit code shows them.
constexpr ExceptionName kExceptionNames[] = {
    {0xC0000005, "STATUS_ACCESS_VIOLATION"},       {0xC000001D, "STATUS_ILLEGAL_INSTRUCTION"},
    {0xC0000094, "STATUS_INTEGER_DIVIDE_BY_ZERO"}, {0xC0000095, "STATUS_INTEGER_OVERFLOW"},
    {0xC00000FD, "STATUS_STACK_OVERFLOW"},         {0xC0000374, "STATUS_HEAP_CORRUPTION"},
    {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},   {0xC000013A, "STATUS_CONTROL_C_EXIT"},
    {0xC0000135, "STATUS_DLL_NOT_FOUND"},          {0x80000003, "STATUS_BREAKPOINT"},
};

// The status codes of the system, 0xC000xxxx for errors such as exceptions
// and a missing DLL, 0x8000xxxx for warnings such as a breakpoint, are what a
// crashed program ends with. Any other code is one the program chose, -1
// (0xFFFFFFFF) among them, which many programs return on an error.
bool IsSystemStatus(DWORD code) {
  const DWORD facility_and_severity = code >> 16;
  return facility_and_severity == 0xC000 || facility_and_severity == 0x8000;
}

void Finish(DWORD code, RunResult* result) {
  if (!IsSystemStatus(code)) {
    result->ending = Ending::kExited;
    result->status = static_cast<long>(static_cast<std::int32_t>(code));
    return;
  }
  result->ending = Ending::kSignaled;
  result->status = static_cast<long>(code & 0x7FFFFFFF);
  for (const ExceptionName& known : kExceptionNames) {
    if (known.code == code) {
      result->signal_name = known.name;
      return;
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
  result->signal_name = text;
}

void CloseHandleOnce(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = nullptr;
}

// The handles of one run, all closed when it is over.
struct Run {
  HANDLE job = nullptr;
  HANDLE process = nullptr;
  HANDLE child_in = nullptr;  // the child's ends, closed once it runs
  HANDLE child_out = nullptr;
  HANDLE child_err = nullptr;
  HANDLE input = nullptr;  // our ends
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  HANDLE writer = nullptr;  // the threads
  HANDLE reader = nullptr;
  HANDLE error_reader = nullptr;
  const std::string* input_bytes = nullptr;
  std::string* output_bytes = nullptr;
  std::size_t output_limit = 0;
  bool too_much_output = false;
  const std::function<void(const char*, std::size_t)>* on_error = nullptr;
  ~Run() {
    for (HANDLE* h : {&child_in, &child_out, &child_err, &input, &output, &error, &writer, &reader,
                      &error_reader, &process, &job}) {
      CloseHandleOnce(h);
    }
  }
};

// Taken from making the inheritable ends of a run's pipes until the child has
// them and they are closed, so that no other run's child inherits them and
// holds a pipe open; and to stop, start and forget the runs of the table.
std::mutex runs_mutex;
bool stopping = false;
// The jobs (or, where a job could not be had, the processes) of the runs going on.
std::vector<HANDLE> running;

// The directory that an interruption removes, with all it holds; empty for none.
std::wstring interrupt_dir;

// The lock file of the directory of LockDirectory, held open while treekit
// lives; opened with no sharing but deletion, so that another run cannot open
// it until the system has closed it with treekit, however treekit ended.
HANDLE lock_file = INVALID_HANDLE_VALUE;

std::wstring LockPath(const std::string& dir) { return Wide(dir) + L"\\lock"; }

void CloseLock() {
  if (lock_file != INVALID_HANDLE_VALUE) CloseHandle(lock_file);
  lock_file = INVALID_HANDLE_VALUE;
}

// Ctrl-C, Ctrl-Break and closing the console: the runs are ended and the
// temporary files removed, then the system's handler ends treekit.
BOOL WINAPI OnConsoleEvent(DWORD /*event*/) {
  const std::lock_guard<std::mutex> lock(runs_mutex);
  for (HANDLE job : running) {
    if (TerminateJobObject(job, 1) == 0) TerminateProcess(job, 1);
  }
  // The handler runs in a thread of its own, where the directory can be
  // removed with all it holds, what the programs wrote beside the files too.
  // A terminated process may hold a file open for a moment yet, and a file
  // held so cannot go: the removal is tried again for up to two seconds.
  const std::filesystem::path dir(interrupt_dir);
  CloseLock();
  for (int attempt = 0; attempt < 40 && !interrupt_dir.empty(); ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (!std::filesystem::exists(dir, error)) break;
    Sleep(50);
  }
  return FALSE;
}

void HandleConsoleEvents() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
}

// Adds a run to the table, with runs_mutex held.
void Register(HANDLE job) { running.push_back(job); }

void Forget(HANDLE job) {
  const std::lock_guard<std::mutex> lock(runs_mutex);
  for (std::size_t i = 0; i < running.size(); ++i) {
    if (running[i] == job) {
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

DWORD WINAPI WriteInput(void* context) {
  Run* run = static_cast<Run*>(context);
  const char* data = run->input_bytes->data();
  std::size_t left = run->input_bytes->size();
  while (left > 0) {
    constexpr DWORD kMost = 1U << 20;
    const DWORD chunk = left > kMost ? kMost : static_cast<DWORD>(left);
    DWORD written = 0;
    // A program that closed its input has taken all it wants.
    if (WriteFile(run->input, data, chunk, &written, nullptr) == 0 || written == 0) break;
    data += written;
    left -= written;
  }
  CloseHandleOnce(&run->input);
  return 0;
}

void Kill(Run* run) {
  // Without a job (an old system that refused a nested one) only the program itself ends.
  if (run->job == nullptr || TerminateJobObject(run->job, 1) == 0) {
    TerminateProcess(run->process, 1);
  }
}

// Past the output limit the program is ended with its job, as at a timeout;
// the waiting thread reads too_much_output once this thread has ended.
// The room for the output is reserved once, up to one byte past the limit,
// and no read goes further, so that a program that prints without end takes
// the limit and no more, where a string that grows by doubling would take
// twice as much.
DWORD WINAPI ReadOutput(void* context) {
  Run* run = static_cast<Run*>(context);
  char buffer[65536];
  DWORD n = 0;
  const std::size_t most = run->output_limit > 0 ? run->output_limit + 1 : SIZE_MAX;
  if (run->output_limit > 0) run->output_bytes->reserve(most);
  while (ReadFile(run->output, buffer,
                  static_cast<DWORD>(std::min(sizeof buffer, most - run->output_bytes->size())), &n,
                  nullptr) != 0 &&
         n > 0) {
    run->output_bytes->append(buffer, n);
    if (run->output_limit > 0 && run->output_bytes->size() > run->output_limit) {
      run->too_much_output = true;
      Kill(run);
      break;
    }
  }
  return 0;
}

DWORD WINAPI ReadError(void* context) {
  Run* run = static_cast<Run*>(context);
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(run->error, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) {
    (*run->on_error)(buffer, n);
  }
  return 0;
}

HANDLE OpenNull(DWORD access, SECURITY_ATTRIBUTES* inherit) {
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, inherit, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Makes the pipes and the null devices of the child's standard streams; only
// the child's ends are inheritable.
bool MakeStreams(const RunOptions& options, Run* run) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (options.input != nullptr) {
    if (CreatePipe(&run->child_in, &run->input, &inherit, 0) == 0) return false;
    SetHandleInformation(run->input, HANDLE_FLAG_INHERIT, 0);
  } else {
    run->child_in = OpenNull(GENERIC_READ, &inherit);
  }
  if (options.capture_output) {
    if (CreatePipe(&run->output, &run->child_out, &inherit, 0) == 0) return false;
    SetHandleInformation(run->output, HANDLE_FLAG_INHERIT, 0);
  } else {
    run->child_out = OpenNull(GENERIC_WRITE, &inherit);
  }
  if (options.on_error) {
    if (CreatePipe(&run->error, &run->child_err, &inherit, 0) == 0) return false;
    SetHandleInformation(run->error, HANDLE_FLAG_INHERIT, 0);
    return run->child_in != INVALID_HANDLE_VALUE && run->child_out != INVALID_HANDLE_VALUE;
  }
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) {
    DuplicateHandle(GetCurrentProcess(), err, GetCurrentProcess(), &run->child_err, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  }
  return run->child_in != INVALID_HANDLE_VALUE && run->child_out != INVALID_HANDLE_VALUE;
}

// A job that kills what is left in it when its last handle closes, so that
// not even treekit's own end leaves the program running; memory_limit bounds
// the memory that each of its processes commits (0: none).
HANDLE MakeJob(std::uint64_t memory_limit) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  // A crash ends the program at once, with no error box waiting for a click.
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  if (memory_limit > 0) {
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(memory_limit);
  }
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

long long NowMs() { return static_cast<long long>(GetTickCount64()); }

long long NowUs() {
  LARGE_INTEGER count;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<long long>(count.QuadPart / frequency.QuadPart * 1000000 +
                                count.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

// Makes the streams and starts the program suspended, in its job, with
// runs_mutex held; the system's error, 0 on success.
DWORD Create(const std::wstring* program, const std::string& line, const RunOptions& options,
             Run* run) {
  if (!MakeStreams(options, run)) return GetLastError();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = run->child_in;
  startup.hStdOutput = run->child_out;
  startup.hStdError = run->child_err;
  PROCESS_INFORMATION info = {};
  std::wstring wide_line = Wide(line);
  // Suspended until it is in the job, so that nothing it starts escapes.
  if (CreateProcessW(program != nullptr ? program->c_str() : nullptr, wide_line.data(), nullptr,
                     nullptr, TRUE, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                     &startup, &info) == 0) {
    return GetLastError();
  }
  run->process = info.hProcess;
  run->job = MakeJob(options.memory_limit);
  if (run->job != nullptr && AssignProcessToJobObject(run->job, run->process) == 0) {
    CloseHandleOnce(&run->job);
  }
  Register(run->job != nullptr ? run->job : run->process);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  for (HANDLE* h : {&run->child_in, &run->child_out, &run->child_err}) CloseHandleOnce(h);
  return 0;
}

bool WaitUntil(HANDLE handle, long long deadline) {
  if (deadline < 0) return WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0;
  const long long left = deadline - NowMs();
  const DWORD wait = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<DWORD>(left);
  return WaitForSingleObject(handle, wait) == WAIT_OBJECT_0;
}

// program is null to let CreateProcessW take the first word of line and search for it.
RunResult Start(const std::wstring* program, const std::string& line, const RunOptions& options) {
  RunResult result;
  Run run;
  run.input_bytes = options.input;
  run.output_bytes = &result.output;
  run.output_limit = options.output_limit;
  run.on_error = &options.on_error;
  {
    const std::lock_guard<std::mutex> lock(runs_mutex);
    if (stopping) {
      result.ending = Ending::kStopped;
      return result;
    }
    const DWORD error = Create(program, line, options, &run);
    if (error != 0) {
      result.reason = Describe(error);
      return result;
    }
  }
  const long long start = NowUs();
  const long long deadline = options.timeout_ms > 0 ? NowMs() + options.timeout_ms : -1;
  if (run.input != nullptr) run.writer = CreateThread(nullptr, 0, WriteInput, &run, 0, nullptr);
  if (run.output != nullptr) run.reader = CreateThread(nullptr, 0, ReadOutput, &run, 0, nullptr);
  if (run.error != nullptr) {
    run.error_reader = CreateThread(nullptr, 0, ReadError, &run, 0, nullptr);
  }
  bool in_time = WaitUntil(run.process, deadline);
  result.elapsed_us = NowUs() - start;
  // What the program left running is ended with it; then its output is at its end.
  Kill(&run);
  Forget(run.job != nullptr ? run.job : run.process);
  // The program's own peak, not that of what it started.
  PROCESS_MEMORY_COUNTERS counters = {};
  if (GetProcessMemoryInfo(run.process, &counters, sizeof counters) != 0) {
    result.peak_memory = counters.PeakWorkingSetSize;
  }
  if (in_time && run.reader != nullptr) in_time = WaitUntil(run.reader, deadline);
  for (HANDLE thread : {run.writer, run.reader, run.error_reader}) {
    if (thread == nullptr) continue;
    // A process outside the job may still hold a pipe: give up on it.
    if (WaitForSingleObject(thread, 1000) != WAIT_OBJECT_0) {
      result.escaped = thread != run.writer;
      CancelSynchronousIo(thread);
    }
    WaitForSingleObject(thread, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(run.process, &code);
  {
    const std::lock_guard<std::mutex> lock(runs_mutex);
    if (stopping) {
      result.ending = Ending::kStopped;
      return result;
    }
  }
  if (run.too_much_output) {
    result.ending = Ending::kTooMuchOutput;
    return result;
  }
  if (!in_time) {
    result.ending = Ending::kTimedOut;
    return result;
  }
  Finish(code, &result);
  return result;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty()) {
    RunResult result;
    result.reason = Describe(ERROR_FILE_NOT_FOUND);
    return result;
  }
  return Start(nullptr, CommandLineOf(argv), options);
}

// cmd /s /c runs what is between the first and the last quote of the rest of
// its command line exactly as typed, so the command is not quoted word by word.
bool CanSetStack() { return false; }

RunResult RunShell(const std::string& command, const RunOptions& options) {
  wchar_t comspec[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"ComSpec", comspec, MAX_PATH);
  const std::wstring shell = n > 0 && n < MAX_PATH ? std::wstring(comspec, n) : L"cmd.exe";
  const std::wstring* program = n > 0 && n < MAX_PATH ? &shell : nullptr;
  return Start(program, "cmd.exe /d /s /c \"" + command + "\"", options);
}

// cmd gives back the program's exit code as it is, an exception's code included.
RunResult RunShellProgram(const std::string& command, const RunOptions& options) {
  return RunShell(command, options);
}

std::string QuoteForShell(const std::string& text) { return "\"" + text + "\""; }

void StopRuns() {
  const std::lock_guard<std::mutex> lock(runs_mutex);
  stopping = true;
  for (HANDLE job : running) {
    if (TerminateJobObject(job, 1) == 0) TerminateProcess(job, 1);
  }
}

void ResumeRuns() {
  const std::lock_guard<std::mutex> lock(runs_mutex);
  stopping = false;
}

void RemoveOnInterrupt(const std::string& dir, const std::vector<std::string>& /*files*/) {
  HandleConsoleEvents();
  const std::lock_guard<std::mutex> lock(runs_mutex);
  interrupt_dir = dir.empty() ? std::wstring() : Wide(dir);
}

bool LockDirectory(const std::string& dir) {
  const HANDLE file = CreateFileW(LockPath(dir).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::lock_guard<std::mutex> lock(runs_mutex);
  CloseLock();
  lock_file = file;
  return true;
}

void UnlockDirectory() {
  const std::lock_guard<std::mutex> lock(runs_mutex);
  CloseLock();
}

// A directory without the lock file is one being made, or none of treekit's.
bool OwnerHasEnded(const std::string& dir) {
  const HANDLE file = CreateFileW(LockPath(dir).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// The console's handler runs in a thread of its own already.
void LeaveInterruptionsToOtherThreads() {}

// The console's handler runs in a thread of its own and takes runs_mutex
// first, so holding the mutex holds the interruption until the work is done.
void WithInterruptionsHeld(const std::function<void()>& work) {
  HandleConsoleEvents();
  const std::lock_guard<std::mutex> lock(runs_mutex);
  work();
}

}  // namespace treekit
