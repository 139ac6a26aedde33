// The subprocess layer of treekit stress on Windows, in process and cross-built
// (under wine in CI), with stress_program.exe in place of the shell and the
// POSIX tools that the Linux tests of the layer run.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "subprocess.h"

namespace treekit {
namespace {

namespace fs = std::filesystem;

// stress_program.exe, which the build puts beside treegen.exe, one directory up.
std::string HelperPath() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (fs::path(self).parent_path().parent_path() / "stress_program.exe").u8string();
}

RunResult Helper(const std::vector<std::string>& words, const RunOptions& options = {}) {
  std::vector<std::string> argv{HelperPath()};
  argv.insert(argv.end(), words.begin(), words.end());
  return RunProgram(argv, options);
}

// A fresh directory of the system's temporary directory, removed with all it holds.
class Scratch {
 public:
  Scratch() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path() / ("treekit-subprocess-" + std::to_string(stamp));
    fs::create_directory(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether process pid has ended, waiting up to ten seconds for it.
bool Gone(unsigned long pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

TEST(Subprocess, ExitStatusAndOutput) {
  const RunResult result = Helper({"args", "a", "b"});
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "a\nb\n");
  const struct {
    const char* code;
    long status;
  } cases[] = {{"3", 3}, {"127", 127}, {"-1", -1}, {"255", 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const RunResult exited = Helper({"exit", c.code});
    EXPECT_EQ(exited.ending, Ending::kExited);
    EXPECT_EQ(exited.status, c.status);
  }
}

// An exception that ends a program is its "signal", named by its status code.
TEST(Subprocess, CrashIsNamedByItsException) {
  const std::string tree = "1\r\ntree1\r\n1\r\n0\r\n*\r\n0\r\n\r\n";
  RunOptions options;
  options.input = &tree;
  const RunResult result = Helper({"crash-from", "1"}, options);
  EXPECT_EQ(result.ending, Ending::kSignaled);
  EXPECT_EQ(result.signal_name, "STATUS_ACCESS_VIOLATION");
}

// Each word reaches the program as it was, by the rules of CommandLineToArgvW
// and the C runtime: spaces, tabs, quotes, backslashes before a quote or at
// the end of a quoted word, an empty word, and letters outside any code page.
TEST(Subprocess, EveryWordArrivesAsItWas) {
  const std::vector<std::string> words = {
      "plain",
      "two words",
      "",
      "tab\there",
      "a\"b",
      "\"",
      "back\\",
      "back\\ ",
      "\\\\server\\share\\",
      "x\\\"y",
      "x\\\\\"y z",
      "\\\"",
      "trailing\\\\",
      "tr\u00e9es \u6728",
      "%PATH%",
  };
  std::vector<std::string> argv{"args"};
  argv.insert(argv.end(), words.begin(), words.end());
  const RunResult result = Helper(argv);
  EXPECT_EQ(result.ending, Ending::kExited);
  std::string expected;
  for (const std::string& word : words) expected += word + "\n";
  EXPECT_EQ(result.output, expected);
}

// The job of the program ends with it: a child it left running dies too, and
// with it the child's hold on the output pipe, which would keep the run going
// for the minute the child sleeps.
TEST(Subprocess, ChildLeftRunningIsKilledWhenTheProgramEnds) {
  RunOptions options;
  options.timeout_ms = 30000;
  const RunResult result = Helper({"leave-child"}, options);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.status, 0);
  ASSERT_FALSE(result.output.empty());
  EXPECT_TRUE(Gone(std::stoul(result.output)));
}

TEST(Subprocess, TimeoutKillsTheProgramAndItsChild) {
  const Scratch dir;
  const std::string pid_file = (dir.path() / "child").u8string();
  const std::string tree = "1\r\ntree1\r\n1\r\n0\r\n*\r\n0\r\n\r\n";
  RunOptions options;
  options.input = &tree;
  // Long enough for wine on a loaded machine to start the helper and its child,
  // which write the child's number, before the limit ends them.
  options.timeout_ms = 3000;
  const auto start = std::chrono::steady_clock::now();
  const RunResult result = Helper({"hang-from", "1", pid_file}, options);
  EXPECT_EQ(result.ending, Ending::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  const std::string pid = Contents(pid_file);
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(Gone(std::stoul(pid)));
}

TEST(Subprocess, StandardErrorHandedOver) {
  RunOptions options;
  std::string said;
  options.on_error = [&said](const char* data, std::size_t n) { said.append(data, n); };
  const RunResult result = Helper({"noise"}, options);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.output, "out\n");
  EXPECT_EQ(said, "seen\n");
  EXPECT_GT(result.elapsed_us, 0);
}

// StopRuns ends the runs going on with their jobs, and every run started until ResumeRuns.
TEST(Subprocess, StopRunsEndsRunsAndTheirChildren) {
  const Scratch dir;
  const std::string pid_file = (dir.path() / "child").u8string();
  const std::string tree = "1\r\ntree1\r\n1\r\n0\r\n*\r\n0\r\n\r\n";
  RunOptions options;
  options.input = &tree;
  RunResult stopped;
  std::thread run([&] { stopped = Helper({"hang-from", "1", pid_file}, options); });
  std::string pid;
  for (int i = 0; i < 1000 && pid.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid = Contents(pid_file);
  }
  ASSERT_FALSE(pid.empty());
  StopRuns();
  run.join();
  EXPECT_EQ(stopped.ending, Ending::kStopped);
  EXPECT_TRUE(Gone(std::stoul(pid)));
  EXPECT_EQ(Helper({"exit", "0"}).ending, Ending::kStopped);
  ResumeRuns();
  EXPECT_EQ(Helper({"exit", "0"}).ending, Ending::kExited);
}

// Input and output several times a pipe's buffer: a layer that wrote all the
// input before reading would block forever with the program blocked on its output.
TEST(Subprocess, LargeInputAndOutputAtOnce) {
  std::string input;
  for (int i = 0; input.size() < 4U << 20; ++i) input += std::to_string(i) + " \r\n";
  RunOptions options;
  options.input = &input;
  options.timeout_ms = 60000;
  const RunResult result = Helper({"cat"}, options);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.output == input);
}

TEST(Subprocess, ProgramThatStopsReadingEarly) {
  const std::string input(1 << 20, 'x');
  RunOptions options;
  options.input = &input;
  options.timeout_ms = 60000;
  const RunResult result = Helper({"head", "5"}, options);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "xxxxx");
}

TEST(Subprocess, NoInputIsTheNullDevice) {
  const RunResult result = Helper({"cat"});
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.output, "");
}

TEST(Subprocess, OutputNotCaptured) {
  RunOptions options;
  options.capture_output = false;
  const RunResult result = Helper({"args", "hidden"}, options);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.output, "");
}

TEST(Subprocess, OutputPastItsLimitEndsTheRun) {
  const std::string input(2 << 20, 'x');
  RunOptions options;
  options.input = &input;
  options.output_limit = 1 << 20;
  options.timeout_ms = 60000;
  const RunResult over = Helper({"cat"}, options);
  EXPECT_EQ(over.ending, Ending::kTooMuchOutput);
  EXPECT_GT(over.output.size(), options.output_limit);
  options.output_limit = input.size();
  const RunResult within = Helper({"cat"}, options);
  EXPECT_EQ(within.ending, Ending::kExited);
  EXPECT_TRUE(within.output == input);
}

TEST(Subprocess, MissingProgram) {
  for (const char* program : {"treekit-no-such-program", "Z:\\nonexistent\\program.exe"}) {
    SCOPED_TRACE(program);
    const RunResult result = RunProgram({program}, RunOptions{});
    EXPECT_EQ(result.ending, Ending::kNotStarted);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(result.reason.find_first_of("\r\n"), std::string::npos) << result.reason;
  }
}

// The shell is cmd: its status, and a quoted path with spaces as one word.
TEST(Subprocess, ShellRunsTheCommandAsTyped) {
  RunOptions options;
  EXPECT_EQ(RunShell("exit 3", options).status, 3);
  const Scratch dir;
  const fs::path spaced = dir.path() / "some dir";
  fs::create_directory(spaced);
  fs::copy_file(HelperPath(), spaced / "program.exe");
  const RunResult result = RunShell(
      QuoteForShell((spaced / "program.exe").u8string()) + " args " + QuoteForShell("two words") +
          " && " + QuoteForShell((spaced / "program.exe").u8string()) + " args after",
      options);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "two words\nafter\n");
}

}  // namespace
}  // namespace treekit
