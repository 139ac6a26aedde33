// treekit stress on Windows: treekit.exe under wine runs Windows programs, so
// these cases give it stress_program.exe (tests/stress_program_win32.cc) where
// the POSIX cases of stress_test.cc give treekit shell scripts, which a
// Windows program cannot start.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launch.h"
#include "series_check.h"
#include "series_prefix.h"

namespace treegen {
namespace {

// Wine does not tell a program's peak memory once it has ended: the reports
// leave it out, and the POSIX cases test it.
std::string WithoutPeakLines(const std::string& err) {
  std::string out;
  for (std::size_t at = 0; at < err.size();) {
    const std::size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
    if (err.compare(at, 24, "treekit:   peak memory: ") != 0) out.append(err, at, end - at);
    at = end;
  }
  return out;
}

// Wine says on standard error that it would start a debugger for a crash,
// which Windows does not do for a program in a job that dies on one; the
// program's standard error is treekit's, so the lines are taken out.
std::string WithoutWinesCrashLine(std::string err) {
  // One a run: the failing tree is run again to confirm it.
  for (std::size_t at = err.find("wine: Unhandled "); at != std::string::npos;
       at = err.find("wine: Unhandled ")) {
    err.erase(at, err.find('\n', at) + 1 - at);
  }
  return err;
}

class StressOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(PlatformUnderTest()) != "windows") {
      GTEST_SKIP() << "Windows programs under test; stress_test.cc has the POSIX cases";
    }
    const Outcome made = RunTreegen(dir_, kStressSeries, "7");
    ASSERT_EQ(made.status, 1) << made.err;
    series_ = ReadFile(dir_.path() + "/trees.txt");
    const std::filesystem::path beside =
        std::filesystem::path(std::getenv("TREEGEN_TEST_EXE")).parent_path();
    std::filesystem::copy_file(beside / "stress_program.exe", dir_.path() + "/program.exe");
  }

  Outcome RunStress(const std::vector<std::string>& args) {
    Launch launch;
    launch.program = TREEKIT_BINARY;
    launch.args = {"stress"};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    return RunProgram(dir_, launch);
  }

  std::string Saved() { return ReadFile(dir_.path() + "/stress-fail.txt"); }

  TempDir dir_;
  std::string series_;
};

TEST_F(StressOnWindows, FirstFailingTreeIsReportedAndSaved) {
  const Outcome run = RunStress({"trees.txt", "--", "program", "fail-from", "37"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(WithoutPeakLines(run.err), WithoutPeakLines(kFailsFrom37));
  EXPECT_EQ(Saved(), Prefix(series_, 5, 45));
}

// {} gives the program the path of the tree, with nothing on its standard
// input, and so it does to the reference, which cmd runs.
TEST_F(StressOnWindows, ShrinkWithTheTreeAsATemporaryFile) {
  const Outcome run = RunStress({"trees.txt", "--shrink", "--ref", "program.exe fail-from 1000 {}",
                                 "--", ".\\program.exe", "fail-from", "37", "{}"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutPeakLines(WithoutRunsAndTimes(run.err)), WithoutPeakLines(kShrunkTo37));
  EXPECT_EQ(Lines(Saved()).at(2), "37");
}

// {} inside a word is replaced too.
TEST_F(StressOnWindows, TreeAsATemporaryFileInsideAWord) {
  const Outcome run = RunStress({"trees.txt", "--", "program", "fail-from", "37", "--input={}"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutPeakLines(run.err), WithoutPeakLines(kFailsFrom37));
}

// The same seed gives the same bytes as on Linux.
TEST_F(StressOnWindows, ShuffledInputsAreTheSameAsOnLinux) {
  for (const ShuffledInput& c : kShuffledInputs) {
    SCOPED_TRACE(c.options[1] + " " + c.options.back());
    std::vector<std::string> args = {"trees.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--", "program", "exit", "1"});
    EXPECT_EQ(RunStress(args).status, 1);
    EXPECT_EQ(Saved(), c.input);
  }
}

// A checker run by cmd, given the paths of the input, the output and the reference's.
TEST_F(StressOnWindows, Checker) {
  const Outcome accepted = RunStress({"trees.txt", "--ref", "program count-from 1000", "--checker",
                                      "program judge-ok", "--", "program", "fail-from", "1000"});
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  const Outcome rejected = RunStress(
      {"trees.txt", "--checker", "program judge-ok", "--", "program", "count-from", "1000"});
  EXPECT_EQ(rejected.status, 1);
  EXPECT_EQ(rejected.err,
            "treekit: tree 1 of 10 fails (5 nodes): the checker rejected the output (status 1)\n"
            "treekit:   checker: expected ok, got 6 bytes\n"
            "treekit: no tree passed\n"
            "treekit: saved tree 1 to stress-fail.txt\n");
}

TEST_F(StressOnWindows, JobsGiveTheReportOfOneRunAtATime) {
  const Outcome run = RunStress({"trees.txt", "--jobs", "4", "--", "program", "fail-from", "37"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutPeakLines(run.err), WithoutPeakLines(kFailsFrom37));
  EXPECT_EQ(Saved(), Prefix(series_, 5, 45));
}

TEST_F(StressOnWindows, CrashIsNamedByItsException) {
  const Outcome run = RunStress({"trees.txt", "--", "program", "crash-from", "25"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutWinesCrashLine(run.err),
            "treekit: tree 3 of 10 fails (25 nodes): ended by STATUS_ACCESS_VIOLATION\n"
            "treekit: the largest tree that passed, tree 2, has 15 nodes\n"
            "treekit: saved tree 3 to stress-fail.txt\n");
  EXPECT_EQ(Saved(), Prefix(series_, 3, 25));
}

// The program's job ends with it: the child it started is killed too.
TEST_F(StressOnWindows, TimeoutKillsTheProgramAndItsChild) {
  const Outcome run =
      RunStress({"trees.txt", "--timeout", "0.5", "--", "program", "hang-from", "15", "child.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutRunsAndTimes(run.err),
            "treekit: tree 2 of 10 fails (15 nodes): ran past the timeout of 0.5 s twice (killed "
            "after T s and T s)\n"
            "treekit: the largest tree that passed, tree 1, has 5 nodes\n"
            "treekit: saved tree 2 to stress-fail.txt\n");
  const std::string child = ReadFile(dir_.path() + "/child.txt");
  ASSERT_NE(child, "<absent>");
  Launch gone;
  gone.program = "stress_program";
  gone.args = {"gone", child};
  EXPECT_EQ(RunProgram(dir_, gone).status, 0) << "the child still runs";
}

// treekit killed outright, as the out-of-memory killer or a task manager
// kills it, leaves nothing running: the system closes its handle of the
// program's job, which kills what is in it.
TEST_F(StressOnWindows, KilledTreekitLeavesNoProgramRunning) {
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--", "program", "hang-from", "1", "child.txt"};
  launch.deadline_ms = 30000;
  Child child(dir_.path(), launch);
  std::string pid;
  for (int i = 0; i < 3000 && (pid.empty() || pid == "<absent>"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid = ReadFile(dir_.path() + "/child.txt");
  }
  ASSERT_NE(pid, "<absent>") << "the program never started";
  child.Signal(SIGKILL);
  EXPECT_EQ(child.Wait().signal, SIGKILL);
  Launch gone;
  gone.program = "stress_program";
  gone.args = {"gone", pid};
  EXPECT_EQ(RunProgram(dir_, gone).status, 0) << "the child still runs";
}

TEST_F(StressOnWindows, OutputThatDiffersFromTheReference) {
  const Outcome run = RunStress(
      {"trees.txt", "--ref", "program count-from 100000", "--", "program", "count-from", "35"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutPeakLines(run.err), WithoutPeakLines(kDiffersFrom35));
  EXPECT_EQ(Saved(), Prefix(series_, 4, 35));
}

TEST_F(StressOnWindows, EveryTreePasses) {
  // Its standard error passes through; its standard output is not treekit's.
  const Outcome run = RunStress({"trees.txt", "--", "program", "noise"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("all 10 trees pass, 5 to 95 nodes\nthe slowest run: tree ", 0), 0U);
  std::string seen;
  for (int i = 0; i < 10; ++i) seen += "seen\n";
  EXPECT_EQ(run.err, seen);
  EXPECT_EQ(ReadFile(dir_.path() + "/stress-fail.txt"), "<absent>");
}

// The Linux path of a path C:\... of wine's drive C.
std::string OnDriveC(const std::string& path) {
  const char* prefix = std::getenv("WINEPREFIX");
  std::string linux_path =
      std::string(prefix != nullptr ? prefix : std::string(std::getenv("HOME")) + "/.wine") +
      "/drive_c" + path.substr(2);
  std::replace(linux_path.begin(), linux_path.end(), '\\', '/');
  return linux_path;
}

// Ctrl-C, which wine sends for SIGINT, ends the runs and removes the
// temporary directory before treekit ends, with the file that the program
// wrote beside {}.
TEST_F(StressOnWindows, InterruptRemovesTheTemporaryDirectory) {
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--checker", "program exit 0", "--", "program",
                 "hold",   "held.txt",  "{}"};
  launch.deadline_ms = 30000;
  Child child(dir_.path(), launch);
  const std::string held = dir_.path() + "/held.txt";
  std::string tree;
  for (int i = 0; i < 3000 && tree.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tree = ReadFile(held);
    if (tree == "<absent>") tree.clear();
  }
  ASSERT_EQ(tree.rfind("C:\\", 0), 0U) << tree;
  const std::filesystem::path temporary = std::filesystem::path(OnDriveC(tree)).parent_path();
  EXPECT_TRUE(std::filesystem::exists(temporary)) << temporary;
  child.Signal(SIGINT);
  const Outcome run = child.Wait();
  EXPECT_FALSE(run.timed_out);
  EXPECT_FALSE(std::filesystem::exists(temporary)) << temporary;
}

// The system's own words for the missing program follow the name.
TEST_F(StressOnWindows, ProgramThatCannotStartAndAFailingReference) {
  for (const char* program : {".\\missing.exe", "treekit-no-such-program"}) {
    const Outcome run = RunStress({"trees.txt", "--", program});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(std::string("treekit: cannot run ") + program + ": ", 0), 0U)
        << run.err;
  }
  const Outcome exited = RunStress({"trees.txt", "--", "program", "exit", "127"});
  EXPECT_EQ(exited.status, 1);
  EXPECT_EQ(exited.err.substr(0, exited.err.find('\n')),
            "treekit: tree 1 of 10 fails (5 nodes): exited with status 127");
  const Outcome reference =
      RunStress({"trees.txt", "--ref", "exit 3", "--", "program", "exit", "0"});
  EXPECT_EQ(reference.status, 2);
  EXPECT_EQ(reference.err, "treekit: the reference exited with status 3 on tree 1\n");
}

// --memory bounds what each process of the job commits, which wine does not
// keep, so only its words are tried here; --stack cannot be kept, since a
// program's stack is fixed when it is built.
TEST_F(StressOnWindows, MemoryLimitAndNoStack) {
  EXPECT_EQ(RunStress({"trees.txt", "--memory", "1G", "--", "program", "alloc", "200"}).status, 0);
  const Outcome stack = RunStress({"trees.txt", "--stack", "8M", "--", "program", "exit", "0"});
  EXPECT_EQ(stack.status, 2);
  EXPECT_EQ(stack.err,
            "treekit: stress: --stack cannot be kept on this system: a program's stack is fixed "
            "when it is built (the linker's stack size); see treekit stress --help\n");
}

// The battery makes the same series as on Linux, treegen's first.
TEST_F(StressOnWindows, Battery) {
  const Outcome run = RunStress(
      {"--battery", "--max-size", "100", "--seed", "1", "--", "program", "fail-from", "50"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutPeakLines(run.err),
            "treekit: the battery's series treegen seed 31160 step 3, 1 to 100 nodes finds a "
            "failure; --battery --seed 1 runs the same battery again\n"
            "treekit: tree 18 of 34 fails (52 nodes): exited with status 1\n"
            "treekit: the largest tree that passed, tree 17, has 49 nodes\n"
            "treekit: saved tree 18 to stress-fail.txt\n");
  const Outcome made = RunTreegen(dir_, {"treegen.txt", "1", "100", "3"}, "31160");
  ASSERT_EQ(made.status, 1) << made.err;
  EXPECT_EQ(Saved(), Prefix(ReadFile(dir_.path() + "/treegen.txt"), 18, 52));
}

}  // namespace
}  // namespace treegen
