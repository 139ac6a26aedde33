// The subprocess layer of treekit stress, in process, with the shell and the
// usual POSIX tools as the programs it runs.
#include "subprocess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launch.h"

namespace treekit {
namespace {

RunResult Shell(const std::string& command, long long timeout_ms = 0) {
  RunOptions options;
  options.timeout_ms = timeout_ms;
  return RunShell(command, options);
}

TEST(Subprocess, ExitStatusAndOutput) {
  const RunResult result = Shell("printf 'a\\nb'; exit 3");
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.output, "a\nb");
}

TEST(Subprocess, ExitStatus127IsAStartedProgram) {
  const RunResult result = Shell("exit 127");
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.status, 127);
}

TEST(Subprocess, SignalsByName) {
  const struct {
    const char* command;
    long sig;
    const char* name;
  } cases[] = {
      {"kill -SEGV $$", SIGSEGV, "SIGSEGV"},      {"kill -ABRT $$", SIGABRT, "SIGABRT"},
      {"kill -KILL $$", SIGKILL, "SIGKILL"},      {"kill -TERM $$", SIGTERM, "SIGTERM"},
      {"kill -s RTMIN $$", SIGRTMIN, "SIGRTMIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const RunResult result = Shell(c.command);
    EXPECT_EQ(result.ending, Ending::kSignaled);
    EXPECT_EQ(result.status, c.sig);
    EXPECT_EQ(result.signal_name, c.name);
  }
}

// Whether pid has ended (a zombie waiting for its new parent counts), waiting up to ten seconds.
bool Gone(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t state = line.rfind(") ");
    if (state != std::string::npos && line.compare(state + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Subprocess, TimeoutKillsTheProgramAndItsChild) {
  const auto start = std::chrono::steady_clock::now();
  // The child's number is written to a file, since output collected so far is
  // dropped with a run that timed out.
  const treegen::TempDir dir;
  const std::string path = dir.path() + "/child";
  const RunResult result = Shell("sleep 60 & echo $! >" + path + "; wait; echo done", 300);
  EXPECT_EQ(result.ending, Ending::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  RunOptions read_back;
  const RunResult pid = RunProgram({"cat", path}, read_back);
  ASSERT_FALSE(pid.output.empty());
  EXPECT_TRUE(Gone(static_cast<pid_t>(std::stol(pid.output))));
}

TEST(Subprocess, ChildLeftRunningIsKilledWhenTheProgramEnds) {
  const RunResult result = Shell("sleep 60 & echo $!", 30000);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.status, 0);
  ASSERT_FALSE(result.output.empty());
  EXPECT_TRUE(Gone(static_cast<pid_t>(std::stol(result.output))));
}

// Input and output several times a pipe's buffer: a layer that wrote all the
// input before reading would block forever with cat blocked on its output.
TEST(Subprocess, LargeInputAndOutputAtOnce) {
  std::string input;
  for (int i = 0; input.size() < 4U << 20; ++i) input += std::to_string(i) + " \r\n";
  RunOptions options;
  options.input = &input;
  options.timeout_ms = 60000;
  const RunResult result = RunProgram({"cat"}, options);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.output == input);
}

TEST(Subprocess, ProgramThatStopsReadingEarly) {
  const std::string input(1 << 20, 'x');
  RunOptions options;
  options.input = &input;
  const RunResult result = RunProgram({"head", "-c", "5"}, options);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "xxxxx");
}

TEST(Subprocess, NoInputIsTheNullDevice) {
  const RunResult result = RunProgram({"wc", "-c"}, RunOptions{});
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.output.find_first_not_of(' '), result.output.find('0'));
}

TEST(Subprocess, OutputNotCaptured) {
  RunOptions options;
  options.capture_output = false;
  const RunResult result = RunShell("echo hidden", options);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.output, "");
}

// A program that writes without end is killed, with what it started, once
// its output passes the limit; output up to the limit is kept as it is.
TEST(Subprocess, OutputPastItsLimitEndsTheRun) {
  RunOptions options;
  options.output_limit = 1 << 20;
  options.timeout_ms = 10000;
  const RunResult endless = RunShell("yes & exec yes", options);
  EXPECT_EQ(endless.ending, Ending::kTooMuchOutput);
  EXPECT_GT(endless.output.size(), options.output_limit);
  EXPECT_EQ(endless.output.substr(0, 4), "y\ny\n");
  const RunResult within = RunShell("head -c 1048576 /dev/zero", options);
  EXPECT_EQ(within.ending, Ending::kExited);
  EXPECT_EQ(within.output.size(), options.output_limit);
}

TEST(Subprocess, MissingProgram) {
  for (const char* program : {"treekit-no-such-program", "/nonexistent/program"}) {
    SCOPED_TRACE(program);
    const RunResult result = RunProgram({program}, RunOptions{});
    EXPECT_EQ(result.ending, Ending::kNotStarted);
    EXPECT_EQ(result.reason, "No such file or directory");
  }
}

TEST(Subprocess, StandardErrorHandedOver) {
  RunOptions options;
  std::string said;
  options.on_error = [&said](const char* data, std::size_t n) { said.append(data, n); };
  const RunResult result = RunShell("echo out; echo one >&2; sleep 0.1; echo two >&2", options);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.output, "out\n");
  EXPECT_EQ(said, "one\ntwo\n");
  EXPECT_GE(result.elapsed_us, 100000);
}

// Runs in several threads at once each get their own output and status.
TEST(Subprocess, RunsAtOnce) {
  std::vector<RunResult> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([i, &results] {
      results[i] = Shell("sleep 0.2; echo " + std::to_string(i) + "; exit " + std::to_string(i));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].ending, Ending::kExited);
    EXPECT_EQ(results[i].status, static_cast<long>(i));
    EXPECT_EQ(results[i].output, std::to_string(i) + "\n");
  }
}

// StopRuns ends the runs going on with their groups, and every run started
// until ResumeRuns.
TEST(Subprocess, StopRunsEndsRunsAndTheirChildren) {
  const treegen::TempDir dir;
  const std::string path = dir.path() + "/child";
  RunResult stopped;
  std::thread run([&] { stopped = Shell("sleep 60 & echo $! >" + path + "; wait"); });
  std::string child;
  for (int i = 0; i < 1000 && child.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(path) >> child;
  }
  ASSERT_FALSE(child.empty());
  StopRuns();
  run.join();
  EXPECT_EQ(stopped.ending, Ending::kStopped);
  EXPECT_TRUE(Gone(static_cast<pid_t>(std::stol(child))));
  EXPECT_EQ(Shell("true").ending, Ending::kStopped);
  ResumeRuns();
  EXPECT_EQ(Shell("true").ending, Ending::kExited);
}

// A process in a session of its own that holds the output: the run ends with
// the program, and the process, found as treekit's adopted child, is killed.
TEST(Subprocess, ProcessThatLeftItsGroupIsNotWaitedFor) {
  const treegen::TempDir dir;
  const std::string path = dir.path() + "/escaped";
  const RunResult result =
      Shell("setsid sh -c 'echo $$ >" + path + ".tmp; mv " + path + ".tmp " + path +
                "; exec sleep 60' & while [ ! -f " + path + " ]; do sleep 0.01; done; echo done",
            0);
  EXPECT_EQ(result.ending, Ending::kExited);
  EXPECT_EQ(result.output, "done\n");
  EXPECT_TRUE(result.escaped);
  std::string escaped;
  std::ifstream(path) >> escaped;
  ASSERT_FALSE(escaped.empty());
  EXPECT_TRUE(Gone(static_cast<pid_t>(std::stol(escaped))));
}

TEST(Subprocess, ShellQuoting) {
  for (const std::string text : {"plain", "two words", "it's", "'", "$HOME `x` \"q\" \\", ""}) {
    const RunResult result = Shell("printf %s " + QuoteForShell(text));
    EXPECT_EQ(result.output, text);
  }
}

}  // namespace
}  // namespace treekit
