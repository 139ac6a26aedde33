// treekit stress through the real binary, with small shell and Python
// scripts as the programs under test: ones that fail from a size, a degree or
// a shuffled input on, one that crashes, ones that hang, leave a process
// behind or print another valid answer than the reference's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launch.h"
#include "series_prefix.h"
#include "small_file_system.h"

namespace treegen {
namespace {

// The node count of the tree file on standard input, or at $1 when given.
const char* const kSize = "n=$(sed -n 3p ${1:+\"$1\"} | tr -d '\\r')\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// The size of tree k of the series: 5, 15, ..., 95.
int SizeOf(int k) { return 5 + 10 * (k - 1); }

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Outcome made = RunTreegen(dir_, kStressSeries, "7");
    ASSERT_EQ(made.status, 1) << made.err;
    series_ = ReadFile(dir_.path() + "/trees.txt");
  }

  // Writes an executable shell script into the run's directory.
  void Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  Outcome RunStress(const std::vector<std::string>& args, int deadline_ms = 60000) {
    Launch launch;
    launch.program = TREEKIT_BINARY;
    launch.args = {"stress"};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.deadline_ms = deadline_ms;
    return RunProgram(dir_, launch);
  }

  std::string Saved(const std::string& name = "stress-fail.txt") {
    return ReadFile(dir_.path() + "/" + name);
  }

  // Runs treekit check -q on a file of the run's directory; its status.
  int Check(const std::string& name) {
    Launch launch;
    launch.program = TREEKIT_BINARY;
    launch.args = {"check", "-q", name};
    return RunProgram(dir_, launch).status;
  }

  // Runs a script of the run's directory with a file of it on standard input; its status.
  int RunOn(const std::string& script, const std::string& name) {
    Launch launch;
    launch.program = dir_.path() + "/" + script;
    launch.in = Io::kFile;
    launch.input = ReadFile(dir_.path() + "/" + name);
    return RunProgram(dir_, launch).status;
  }

  TempDir dir_;
  std::string series_;
};

TEST_F(StressTest, FirstFailingTreeIsReportedAndSaved) {
  Script("buggy", std::string(kSize) + "[ \"$n\" -lt 37 ]\n");
  const Outcome run = RunStress({"trees.txt", "--", "./buggy"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(WithoutPeaks(run.err), kFailsFrom37);
  EXPECT_EQ(Saved(), Prefix(series_, 5, SizeOf(5)));
}

// The number that follows the first "before" in text, -1 when there is none.
long NumberAfter(const std::string& text, const std::string& before) {
  const std::size_t at = text.find(before);
  if (at == std::string::npos) return -1;
  const std::size_t digits = at + before.size();
  if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') return -1;
  return std::stol(text.substr(digits));
}

// The node count on the third line of a tree file.
int NodeCount(const std::string& tree) { return tree.empty() ? 0 : std::stoi(Lines(tree).at(2)); }

TEST_F(StressTest, ShrinkFindsTheSizeThreshold) {
  Script("buggy", std::string(kSize) + "[ \"$n\" -lt 37 ]\n");
  const Outcome run = RunStress({"trees.txt", "--shrink", "--", "./buggy"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutRunsAndTimes(run.err), kShrunkTo37);
  EXPECT_EQ(NodeCount(Saved()), 37);
  EXPECT_EQ(Check("stress-fail.txt"), 0);
  EXPECT_EQ(RunOn("buggy", "stress-fail.txt"), 1);
}

// A failure that does not show every time: the tree of 37 nodes fails only
// at its first run. With --confirm 0 each candidate is run once: the shrink
// ends there, its run once more passes, and it is not called 1-minimal.
TEST_F(StressTest, ShrunkTreeThatPassesWhenRunOnceMore) {
  Script("flaky", std::string(kSize) +
                      "[ \"$n\" -lt 37 ] && exit 0\n"
                      "[ \"$n\" -eq 37 ] && [ -e once ] && exit 0\n"
                      "[ \"$n\" -eq 37 ] && : >once\n"
                      "exit 1\n");
  const Outcome run = RunStress({"trees.txt", "--shrink", "--confirm", "0", "--", "./flaky"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(" to 37 nodes in "), std::string::npos) << run.err;
  EXPECT_NE(WithoutPeaks(run.err).find(
                "treekit:   peak memory: M MiB\n"
                "treekit: the shrunk tree passed when run once more: its failure does "
                "not show every time\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("treekit: not proven 1-minimal: the failure does not show every time\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(NodeCount(Saved()), 37);
  // By default a candidate fails only when it fails in each of its 3 runs.
  std::remove((dir_.path() + "/once").c_str());
  const Outcome confirmed = RunStress({"trees.txt", "--shrink", "--", "./flaky"});
  EXPECT_EQ(confirmed.status, 1);
  EXPECT_NE(confirmed.err.find(" to 38 nodes in "), std::string::npos) << confirmed.err;
  EXPECT_NE(confirmed.err.find("treekit: it is 1-minimal"), std::string::npos) << confirmed.err;
  EXPECT_EQ(NodeCount(Saved()), 38);
}

// A program that fails in every other run (a race, a stack near its limit)
// is reported as failing now and then, and its shrink, whose candidates never
// fail every time, is not called 1-minimal.
TEST_F(StressTest, FailureThatDoesNotShowEveryTime) {
  Script("alternate", std::string(kSize) +
                          "runs=$(( $(cat runs 2>/dev/null || echo 0) + 1 ))\n"
                          "echo $runs >runs\n"
                          "[ \"$n\" -lt 45 ] || [ $((runs % 2)) -eq 0 ]\n");
  const Outcome run = RunStress({"trees.txt", "--shrink", "--", "./alternate"});
  EXPECT_EQ(run.status, 1);
  const std::string head =
      "treekit: tree 5 of 10 fails (45 nodes): exited with status 1\n"
      "treekit:   peak memory: M MiB\n"
      "treekit: fails in 2 of 3 runs: the failure does not show every time\n"
      "treekit: the largest tree that passed, tree 4, has 35 nodes\n"
      "treekit: no smaller tree fails (";
  EXPECT_EQ(WithoutPeaks(run.err).substr(0, head.size()), head);
  EXPECT_NE(run.err.find("treekit: not proven 1-minimal: the failure does not show every time\n"
                         "treekit: saved tree 5 to stress-fail.txt\n"),
            std::string::npos)
      << run.err;
  const Outcome once = RunStress({"trees.txt", "--confirm", "0", "--", "./alternate"});
  EXPECT_EQ(once.err.find("does not show every time"), std::string::npos) << once.err;
}

// What the program writes to standard error while it shrinks is held back:
// only the text of the smallest failing tree follows the first failure's.
TEST_F(StressTest, ShrinkShowsTheTextOfTheSmallestFailingTreeOnly) {
  Script("buggy",
         std::string(kSize) + "[ \"$n\" -lt 37 ] || { echo \"too big: $n\" >&2; exit 1; }\n");
  const Outcome run = RunStress({"trees.txt", "--shrink", "--", "./buggy"});
  EXPECT_EQ(run.status, 1);
  std::string expected = kShrunkTo37;
  expected.insert(expected.find("treekit: shrunk"), "too big: 37\n");
  EXPECT_EQ(WithoutRunsAndTimes(run.err), "too big: 45\n" + expected);
}

// A path of n nodes as a tree file: node v's parent is v - 1.
std::string PathTree(int n) {
  std::string tree = "1\r\ntree1\r\n" + std::to_string(n) + "\r\n";
  for (int v = 1; v <= n; ++v) {
    if (v > 1) tree += std::to_string(v - 1) + " ";
    if (v < n) tree += std::to_string(v + 1) + " ";
    tree += "0\r\n";
  }
  return tree + "*\r\n0\r\n\r\n";
}

// A failure that depends on the size alone, on a path of 3000 nodes, which
// has two leaves: the search over sizes does nearly all of the work.
TEST_F(StressTest, ShrinkOfAPathBySizeTakesFewRuns) {
  std::ofstream(dir_.path() + "/path.txt", std::ios::binary) << PathTree(3000);
  Script("buggy", std::string(kSize) + "[ \"$n\" -lt 1234 ]\n");
  const Outcome run = RunStress({"path.txt", "--shrink", "--", "./buggy"});
  EXPECT_EQ(run.status, 1);
  const long runs = NumberAfter(run.err, "from 3000 to 1234 nodes in ");
  ASSERT_GT(runs, 0) << run.err;
  EXPECT_LT(runs, 40) << run.err;
  EXPECT_EQ(NodeCount(Saved()), 1234);
  EXPECT_NE(run.err.find("it is 1-minimal"), std::string::npos) << run.err;
}

// A failure of the shape: a node of degree 3 is all it needs, and the
// shrinker reaches the star of 4 nodes, whatever the series' sizes.
TEST_F(StressTest, ShrinkReachesTheSmallestShape) {
  Script("buggy", "awk 'NR > 1 { d[$1]++; d[$2]++ } END { for (v in d) if (d[v] >= 3) exit 1 }'\n");
  const Outcome run =
      RunStress({"trees.txt", "--as", "edges", "--no-shuffle", "--shrink", "--", "./buggy"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(" to 4 nodes in "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("it is 1-minimal"), std::string::npos) << run.err;
  EXPECT_EQ(Saved(), "4\n1 2\n1 3\n1 4\n");
  // To standard output only the shrunk input goes, once.
  const Outcome out = RunStress(
      {"trees.txt", "--as", "edges", "--no-shuffle", "--shrink", "--save", "-", "--", "./buggy"});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.out, "4\n1 2\n1 3\n1 4\n");
  EXPECT_NE(out.err.find("treekit: saved the shrunk tree of 4 nodes to standard output\n"),
            std::string::npos)
      << out.err;
}

// --shrink-runs bounds the search: the best tree so far is saved.
TEST_F(StressTest, ShrinkCutShort) {
  Script("buggy", std::string(kSize) + "[ \"$n\" -lt 37 ]\n");
  const Outcome run = RunStress({"trees.txt", "--shrink", "--shrink-runs", "3", "--", "./buggy"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.err.find("treekit: cut short after 3 runs (--shrink-runs 3): not proven 1-minimal\n"),
      std::string::npos)
      << run.err;
  EXPECT_EQ(RunOn("buggy", "stress-fail.txt"), 1);
}

TEST_F(StressTest, CrashIsNamedBySignal) {
  Script("crash", std::string(kSize) + "[ \"$n\" -lt 25 ] || kill -SEGV $$\n");
  const Outcome run = RunStress({"trees.txt", "--", "./crash"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutPeaks(run.err),
            "treekit: tree 3 of 10 fails (25 nodes): ended by SIGSEGV (with a stack of 256 MiB)\n"
            "treekit:   peak memory: M MiB\n"
            "treekit: the largest tree that passed, tree 2, has 15 nodes\n"
            "treekit: saved tree 3 to stress-fail.txt\n");
  EXPECT_EQ(Saved(), Prefix(series_, 3, 25));
  // In another format too: the program runs with no shell in between.
  Script("crash-edges", "n=$(head -n 1)\n[ \"$n\" -lt 25 ] || kill -SEGV $$\n");
  const Outcome edges = RunStress({"trees.txt", "--as", "edges", "--", "./crash-edges"});
  EXPECT_EQ(edges.status, 1);
  EXPECT_EQ(edges.err.substr(0, edges.err.find('\n')),
            "treekit: tree 3 of 10 fails (25 nodes): ended by SIGSEGV (with a stack of 256 MiB)");
}

// Whether the process is gone; a zombie waiting for its new parent counts.
bool Gone(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    if (line.compare(line.rfind(") ") + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(StressTest, TimeoutKillsTheProgramAndItsChild) {
  Script("hang",
         std::string(kSize) + "[ \"$n\" -lt 15 ] && exit 0\nsleep 60 &\necho $! >child\nwait\n");
  const auto start = std::chrono::steady_clock::now();
  const Outcome run = RunStress({"trees.txt", "--timeout", "0.5", "--", "./hang"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutRunsAndTimes(run.err),
            "treekit: tree 2 of 10 fails (15 nodes): ran past the timeout of 0.5 s twice (killed "
            "after T s and T s)\n"
            "treekit:   peak memory: M MiB\n"
            "treekit: the largest tree that passed, tree 1, has 5 nodes\n"
            "treekit: saved tree 2 to stress-fail.txt\n");
  const std::string child = ReadFile(dir_.path() + "/child");
  ASSERT_FALSE(child.empty());
  EXPECT_TRUE(Gone(static_cast<pid_t>(std::stol(child))));
}

// A run past the timeout only once is a run under load: the second decides.
TEST_F(StressTest, TimeoutOnceIsNotAFailure) {
  Script("once", std::string(kSize) +
                     "[ \"$n\" = 25 ] && [ ! -f slept ] && touch slept && exec sleep 60\nexit 0\n");
  const Outcome run = RunStress({"trees.txt", "--timeout", "0.5", "--", "./once"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Exists(dir_.path() + "/slept"));
}

// A reference or checker past its own limit cannot judge: that is trouble, not a failure.
TEST_F(StressTest, ReferenceOrCheckerPastItsLimit) {
  const Outcome ref =
      RunStress({"trees.txt", "--ref-timeout", "0.3", "--ref", "sleep 60", "--", "cat"});
  EXPECT_EQ(ref.status, 2);
  EXPECT_EQ(ref.err, "treekit: the reference ran past the timeout of 0.3 s on tree 1\n");
  // By default their limit is ten times the program's.
  const Outcome checker =
      RunStress({"trees.txt", "--timeout", "0.1", "--checker", "sleep 60;", "--", "cat"});
  EXPECT_EQ(checker.status, 2);
  EXPECT_EQ(checker.err, "treekit: the checker ran past the timeout of 1 s on tree 1\n");
  EXPECT_FALSE(Exists(dir_.path() + "/stress-fail.txt"));
  const Outcome slower =
      RunStress({"trees.txt", "--timeout", "0.1", "--ref", "sleep 0.3; cat", "--", "cat"});
  EXPECT_EQ(slower.status, 0) << slower.err;
}

// --timeout 3x: a run fails past three times the reference's time on the
// same input, and 10 ms: ten times as slow fails, twice as slow passes.
TEST_F(StressTest, TimeoutRelativeToTheReference) {
  std::ofstream(dir_.path() + "/one.txt", std::ios::binary) << PathTree(1);
  const std::vector<std::string> args = {"one.txt", "--timeout", "3x", "--ref",
                                         "cat >/dev/null; sleep 0.2; echo 1"};
  std::vector<std::string> slow = args;
  slow.insert(slow.end(), {"--", "sh", "-c", "cat >/dev/null; sleep 2; echo 1"});
  const Outcome failed = RunStress(slow);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(WithoutRunsAndTimes(failed.err.substr(0, failed.err.find('\n'))),
            "treekit: tree 1 of 1 fails (1 node): ran past the timeout of T s (3x the reference's "
            "T s, and 10 ms) twice (killed after T s and T s)");
  const std::string limit = failed.err.substr(failed.err.find("timeout of ") + 11, 5);
  EXPECT_GE(std::stod(limit), 0.61) << failed.err;
  EXPECT_LT(std::stod(limit), 1.5) << failed.err;
  std::vector<std::string> twice = args;
  twice.insert(twice.end(), {"--", "sh", "-c", "cat >/dev/null; sleep 0.4; echo 1"});
  const Outcome passed = RunStress(twice);
  EXPECT_EQ(passed.status, 0) << passed.err;
}

// Interrupted while it shrinks, stress has saved the failing tree already,
// and the program it was running ends with it.
TEST_F(StressTest, InterruptedShrinkLeavesTheFailingTreeAndNoProgram) {
  Script("buggy", std::string(kSize) +
                      "if [ \"$n\" -gt 35 ] && [ \"$n\" -lt 45 ]; then\n"
                      "  echo $$ >running.tmp && mv running.tmp running && exec sleep 60\n"
                      "fi\n"
                      "[ \"$n\" -lt 37 ]\n");
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--shrink", "--", "./buggy"};
  Child child(dir_.path(), launch);
  const std::string running = dir_.path() + "/running";
  for (int i = 0; i < 3000 && !Exists(running); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(Exists(running)) << "the shrink never started";
  child.Signal(SIGTERM);
  const Outcome run = child.Wait();
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_EQ(Saved(), Prefix(series_, 5, 45));
  EXPECT_TRUE(Gone(static_cast<pid_t>(std::stol(ReadFile(running)))));
}

TEST_F(StressTest, OutputThatDiffersFromTheReference) {
  // Right up to 34 nodes, one too many from 35 on; the reference is right.
  Script("count",
         std::string(kSize) + "[ \"$n\" -ge 35 ] && n=$((n + 1))\nprintf 'n\\r\\n%s\\r\\n' $n\n");
  Script("ref", std::string(kSize) + "printf 'n\\r\\n%s\\r\\n' $n\n");
  const Outcome run = RunStress({"trees.txt", "--ref", "./ref", "--", "./count"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutPeaks(run.err), kDiffersFrom35);
  EXPECT_EQ(Saved(), Prefix(series_, 4, 35));
}

// Byte for byte, the first differing token is shown with the text around it
// and its column, however far along the line, and blanks at the end are made visible.
TEST_F(StressTest, FirstDifferingTokenWithItsColumn) {
  const struct {
    const char* program;
    const char* reference;
    const char* report;
  } cases[] = {
      {"printf '%0300d 7 8\\n' 0", "printf '%0300d 7 9\\n' 0",
       "at line 1, column 304\n"
       "treekit:   program:   ...000000000000000000000000000 7 8\n"
       "treekit:   reference: ...000000000000000000000000000 7 9\n"},
      {"printf '1 23 4\\n'", "printf '1 24 4\\n'",
       "at line 1, column 3\n"
       "treekit:   program:   1 23 4\n"
       "treekit:   reference: 1 24 4\n"},
      {"printf 'a\\n2 \\n'", "printf 'a\\n2\\n'",
       "at line 2, column 2\n"
       "treekit:   program:   2\u2423\n"
       "treekit:   reference: 2\n"},
      {"printf '%0100d\\n' 5", "printf '%0100d\\n' 6",
       "at line 1, column 1\n"
       "treekit:   program:   "
       "000000000000000000000000000000000000000000000000000000000000...\n"
       "treekit:   reference: "
       "000000000000000000000000000000000000000000000000000000000000...\n"},
      {"printf '12 5\\n'", "printf '13 5\\n'",
       "at line 1, column 1\n"
       "treekit:   program:   12 5\n"
       "treekit:   reference: 13 5\n"},
      {"echo 3 5 7", "echo 3 5",
       "at line 1, column 4\n"
       "treekit:   program:   3 5 7\n"
       "treekit:   reference: 3 5\n"},
      {"echo one", "echo one; echo two",
       "at line 2, column 1\n"
       "treekit:   program:   (no line: the output ends before it)\n"
       "treekit:   reference: two\n"},
      {"printf '\\303\\251\\303\\251 x'", "printf '\\303\\251\\303\\251 y'",
       "at line 1, column 4\n"
       "treekit:   program:   \u00e9\u00e9 x (no line end)\n"
       "treekit:   reference: \u00e9\u00e9 y (no line end)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const Outcome run = RunStress(
        {"trees.txt", "--compare", "exact", "--ref", c.reference, "--", "sh", "-c", c.program});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(0, run.err.find("treekit:   peak memory: ")),
              std::string("treekit: tree 1 of 10 fails (5 nodes): output differs from the "
                          "reference's ") +
                  c.report);
  }
}

// By tokens, the default, blanks and line ends do not count: a correct
// answer with a blank at a line's end or without its last line end passes,
// and a differing token is named where it stands in each output.
TEST_F(StressTest, OutputsAreComparedByTokens) {
  const struct {
    const char* program;
    const char* reference;
    const char* report;  // empty when the outputs are equal
  } cases[] = {
      {"printf '1 2 \\n3'", "printf '1 2\\n3\\n'", ""},
      {"printf '1\\t2\\r\\n\\n 3\\n\\n'", "printf '1 2 3\\n'", ""},
      {"printf '1 2\\n4\\n'", "printf '1\\n2 3\\n'",
       "at line 2, column 1 (the reference's line 2, column 3)\n"
       "treekit:   program:   4\n"
       "treekit:   reference: 2 3\n"},
      {"echo 3 5 7", "echo 3 5",
       "at line 1, column 5\n"
       "treekit:   program:   3 5 7\n"
       "treekit:   reference: 3 5\n"},
      {"echo one", "echo one; echo two",
       "at line 2, column 1\n"
       "treekit:   program:   one\n"
       "treekit:   reference: two\n"},
      {"true", "echo 8",
       "at line 1, column 1\n"
       "treekit:   program:   (no line: the output ends before it)\n"
       "treekit:   reference: 8\n"},
      {"echo 1.0", "echo 1",
       "at line 1, column 1\n"
       "treekit:   program:   1.0\n"
       "treekit:   reference: 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const Outcome run = RunStress({"trees.txt", "--ref", c.reference, "--", "sh", "-c", c.program});
    if (*c.report == '\0') {
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(0, run.err.find("treekit:   peak memory: ")),
              std::string("treekit: tree 1 of 10 fails (5 nodes): output differs from the "
                          "reference's ") +
                  c.report);
  }
  // Byte for byte, the blank at the line's end fails the first case.
  const Outcome exact = RunStress({"trees.txt", "--compare", "exact", "--ref",
                                   "printf '1 2\\n3\\n'", "--", "sh", "-c", "printf '1 2 \\n3'"});
  EXPECT_EQ(exact.status, 1) << exact.err;
}

// numbers:EPS lets a number differ from the reference's by EPS, absolute or
// relative; other tokens must still be equal.
TEST_F(StressTest, NumbersWithinAnError) {
  const struct {
    const char* program;
    const char* reference;
    int status;
  } cases[] = {
      {"echo 1.0000004 x 2e9", "echo 1 x 2000000001", 0},
      {"echo -0.5e-7", "echo 0", 0},
      {"echo 1.000002", "echo 1", 1},
      {"echo 2000010000", "echo 2000000000", 1},
      {"echo 1 y", "echo 1 x", 1},
      {"echo 0x1", "echo 1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const Outcome run = RunStress({"trees.txt", "--compare", "numbers:1e-6", "--ref", c.reference,
                                   "--", "sh", "-c", c.program});
    EXPECT_EQ(run.status, c.status) << run.err;
  }
  const Outcome past = RunStress({"trees.txt", "--compare", "numbers:1e-6", "--ref", "echo 0.5 1",
                                  "--", "echo", "0.5", "1.01"});
  EXPECT_EQ(past.err.substr(0, past.err.find('\n')),
            "treekit: tree 1 of 10 fails (5 nodes): output differs from the reference's by more "
            "than 1e-6 at line 1, column 5");
}

// {} in the program's arguments and in the reference command: both read the
// tree from the file of that path, and the program's standard input is empty.
TEST_F(StressTest, TreeAsATemporaryFile) {
  Script("buggy", std::string(kSize) +
                      "echo ok; [ $(wc -c) -eq 0 ] && [ -f \"$1\" ] && [ \"$n\" -lt 37 ]\n");
  Script("ref", std::string(kSize) + "echo ok\n");
  const Outcome run = RunStress(
      {"trees.txt", "--shrink", "--ref", "./ref {} && test -f {}", "--", "./buggy", "{}"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutRunsAndTimes(run.err), kShrunkTo37);
  EXPECT_EQ(NodeCount(Saved()), 37);
}

// {} inside a word is replaced too, as in the reference's command.
TEST_F(StressTest, TreeAsATemporaryFileInsideAWord) {
  Script("buggy",
         "f=${1#--input=}\nn=$(sed -n 3p \"$f\" | tr -d '\\r')\n"
         "[ $(wc -c) -eq 0 ] && [ \"$n\" -lt 37 ]\n");
  const Outcome run = RunStress({"trees.txt", "--", "./buggy", "--input={}"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutPeaks(run.err), kFailsFrom37);
}

TEST_F(StressTest, EveryTreePasses) {
  // Its standard error passes through; its standard output is not treekit's.
  Script("fine", "cat >/dev/null; echo out; echo seen >&2\n");
  const Outcome run = RunStress({"trees.txt", "--", "./fine"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(WithoutRunsAndTimes(run.out).rfind("all 10 trees pass, 5 to 95 nodes\n"
                                               "the slowest run: tree ",
                                               0),
            0U)
      << run.out;
  const long tree = NumberAfter(run.out, "the slowest run: tree ");
  ASSERT_GT(tree, 0) << run.out;
  EXPECT_EQ(
      WithoutRunsAndTimes(run.out).substr(run.out.find(" (")),
      " (" + std::to_string(SizeOf(static_cast<int>(tree))) + " nodes), T s, peak memory M MiB\n");
  std::string seen;
  for (int i = 0; i < 10; ++i) seen += "seen\n";
  EXPECT_EQ(run.err, seen);
  EXPECT_FALSE(Exists(dir_.path() + "/stress-fail.txt"));
}

// treekit ignores SIGPIPE for itself; the program gets it as treekit got it,
// here at its default.
TEST_F(StressTest, ProgramGetsSigpipeAsTreekitGotIt) {
  Script("sigpipe",
         "mask=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
         "[ $((0x$mask & 0x1000)) -eq 0 ]\n");
  const Outcome run = RunStress({"trees.txt", "--", "./sigpipe"});
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(StressTest, ProgramThatCannotStart) {
  for (const char* program : {"./missing", "treekit-no-such-program"}) {
    const Outcome run = RunStress({"trees.txt", "--", program});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              std::string("treekit: cannot run ") + program + ": No such file or directory\n");
  }
  // A script without its #! line, which a shell would run and the system does not.
  std::ofstream(dir_.path() + "/bare") << "exit 0\n";
  ASSERT_EQ(chmod((dir_.path() + "/bare").c_str(), 0755), 0);
  const Outcome bare = RunStress({"trees.txt", "--", "./bare"});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.err,
            "treekit: cannot run ./bare: Exec format error (a script needs a first line such as "
            "#!/bin/sh)\n");
  // A program that starts and exits 127 is a failing tree, not a missing program.
  const Outcome run = RunStress({"trees.txt", "--", "sh", "-c", "exit 127"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "treekit: tree 1 of 10 fails (5 nodes): exited with status 127");
}

// A program caught in a loop of prints fails its tree once it has written
// 64 MiB; a reference that does is trouble.
TEST_F(StressTest, OutputWithoutEnd) {
  const Outcome program = RunStress({"trees.txt", "--ref", "echo 5", "--", "yes"}, 20000);
  EXPECT_EQ(program.status, 1);
  EXPECT_EQ(WithoutPeaks(program.err),
            "treekit: tree 1 of 10 fails (5 nodes): wrote more than 64 MiB to standard output "
            "(killed)\n"
            "treekit:   peak memory: M MiB\n"
            "treekit: no tree passed\n"
            "treekit: saved tree 1 to stress-fail.txt\n");
  const Outcome reference = RunStress({"trees.txt", "--ref", "yes", "--", "cat"}, 20000);
  EXPECT_EQ(reference.status, 2);
  EXPECT_EQ(reference.err,
            "treekit: the reference wrote more than 64 MiB to standard output (killed) on tree "
            "1\n");
}

// The output kept of each run is bounded by the limit itself: with --jobs 8
// and a program that prints without end, treekit's own peak is at most
// 64 MiB a job and a few MiB more, where output grown by doubling would take
// twice as much. The peak is the largest of the processes the wrapper waited
// for, which is treekit, the programs being small.
TEST_F(StressTest, MemoryWithJobsIsBoundedByTheOutputLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow and quarantine are treekit's memory too";
#endif
  const std::string wrapper =
      "import resource, subprocess, sys\n"
      "subprocess.run(sys.argv[1:])\n"
      "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";
  Launch launch;
  launch.program = "python3";
  launch.args = {"-c", wrapper, TREEKIT_BINARY, "stress", "trees.txt", "--jobs",
                 "8",  "--ref", "echo 5",       "--",     "yes"};
  launch.deadline_ms = 60000;
  const Outcome run = RunProgram(dir_, launch);
  ASSERT_EQ(run.status, 0) << run.err;
  const long long peak_kib = std::stoll(run.out);
  EXPECT_GT(peak_kib, 64LL << 10) << "the output was not kept";
  EXPECT_LT(peak_kib, (8LL * 64 + 32) << 10);
}

TEST_F(StressTest, FailingReferenceIsTrouble) {
  const Outcome run = RunStress({"trees.txt", "--ref", "exit 3", "--", "true"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "treekit: the reference exited with status 3 on tree 1\n");
  EXPECT_FALSE(Exists(dir_.path() + "/stress-fail.txt"));
}

// A solution that takes every parent to be smaller than its child passes
// every tree file; only the shuffled parent array shows its fault.
TEST_F(StressTest, ShuffleFindsAnAssumedOrderOfParents) {
  Script("sizes.py",
         "import sys\n"
         "n, *parent = map(int, sys.stdin.read().split())\n"
         "size = [1] * (n + 1)\n"
         "for v in range(n, 1, -1):\n"
         "    size[parent[v - 2]] += size[v]\n"
         "sys.exit(0 if size[1] == n else 1)\n");
  const Outcome plain =
      RunStress({"trees.txt", "--as", "parents", "--no-shuffle", "--", "python3", "sizes.py"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  // The default shuffles, from a seed of the clock that the report names.
  const Outcome by_default =
      RunStress({"trees.txt", "--as", "parents", "--", "python3", "sizes.py"});
  EXPECT_EQ(by_default.status, 1);
  EXPECT_GE(NumberAfter(by_default.err, "its input was shuffled with seed "), 0) << by_default.err;
  const Outcome shuffled = RunStress(
      {"trees.txt", "--as", "parents", "--seed", "7", "--shrink", "--", "python3", "sizes.py"});
  EXPECT_EQ(shuffled.status, 1);
  EXPECT_NE(shuffled.err.find("treekit: its input was shuffled with seed 7; --seed 7 gives the "
                              "same inputs again\n"),
            std::string::npos)
      << shuffled.err;
  EXPECT_NE(shuffled.err.find("it is 1-minimal"), std::string::npos) << shuffled.err;
  Launch again;
  again.program = "python3";
  again.args = {"sizes.py"};
  again.in = Io::kFile;
  again.input = Saved();
  EXPECT_EQ(RunProgram(dir_, again).status, 1);
  // The same seed gives the same inputs, the same report, the same file.
  const std::string first = Saved();
  const Outcome repeated = RunStress(
      {"trees.txt", "--as", "parents", "--seed", "7", "--shrink", "--", "python3", "sizes.py"});
  EXPECT_EQ(WithoutRunsAndTimes(repeated.err), WithoutRunsAndTimes(shuffled.err));
  EXPECT_EQ(Saved(), first);
}

// One seed gives the same inputs on every platform (stress_windows_test.cc
// reads the same table); a tree of one node has an empty line of parents.
TEST_F(StressTest, ShuffledInputsAreFixedByTheSeed) {
  for (const ShuffledInput& c : kShuffledInputs) {
    SCOPED_TRACE(c.options[1] + " " + c.options.back());
    std::vector<std::string> args = {"trees.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--", "false"});
    EXPECT_EQ(RunStress(args).status, 1);
    EXPECT_EQ(Saved(), c.input);
  }
  std::ofstream(dir_.path() + "/one.txt", std::ios::binary) << PathTree(1);
  EXPECT_EQ(RunStress({"one.txt", "--as", "parents", "--", "false"}).status, 1);
  EXPECT_EQ(Saved(), "1\n\n");
}

// A solution that reads "u v" as parent then child passes while edges come
// parent first, and fails once their ends are shuffled.
TEST_F(StressTest, ShuffleFindsEdgesReadAsParentThenChild) {
  Script("depth.py",
         "import sys\n"
         "words = sys.stdin.read().split()\n"
         "n = int(words[0])\n"
         "parent = {int(words[i + 1]): int(words[i]) for i in range(1, 2 * n - 1, 2)}\n"
         "sys.exit(0 if 1 not in parent and len(parent) == n - 1 else 1)\n");
  const Outcome plain =
      RunStress({"trees.txt", "--as", "edges", "--no-shuffle", "--", "python3", "depth.py"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  const Outcome by_default = RunStress({"trees.txt", "--as", "edges", "--", "python3", "depth.py"});
  EXPECT_EQ(by_default.status, 1) << by_default.err;
  const Outcome shuffled = RunStress(
      {"trees.txt", "--as", "edges", "--shuffle", "--shrink", "--", "python3", "depth.py"});
  EXPECT_EQ(shuffled.status, 1) << shuffled.err;
  EXPECT_GE(NumberAfter(shuffled.err, "its input was shuffled with seed "), 0) << shuffled.err;
  EXPECT_NE(shuffled.err.find("it is 1-minimal"), std::string::npos) << shuffled.err;
}

// A checker judges answers that may differ: here any leaf of the tree is a
// right answer, and the reference prints another one than the program.
TEST_F(StressTest, CheckerAcceptsAnyOfSeveralAnswers) {
  Script("last-leaf",
         "awk 'NR > 1 { d[$1]++; d[$2]++ } END { for (v in d) if (d[v] == 1 && v > m) m = v; print "
         "m }'\n");
  Script("first-leaf",
         "awk 'NR > 1 { d[$1]++; d[$2]++ } END { m = 99999; for (v in d) if (d[v] == 1 && v + 0 < "
         "m) m = v; print m }'\n");
  Script("root", "echo 1\n");
  Script(
      "is-leaf",
      "[ $# -eq 3 ] || { echo \"wanted 3 paths, got $#\" >&2; exit 3; }\n"
      "answer=$(cat \"$2\")\n"
      "degree=$(awk -v a=\"$answer\" 'NR > 1 && ($1 == a || $2 == a) { d++ } END { print d + 0 }' "
      "\"$1\")\n"
      "[ \"$degree\" -eq 1 ] || { echo \"node $answer has $degree neighbours\"; echo more; } >&2\n"
      "[ \"$degree\" -eq 1 ]\n");
  const Outcome bytes = RunStress(
      {"trees.txt", "--as", "edges", "--no-shuffle", "--ref", "./first-leaf", "--", "./last-leaf"});
  EXPECT_EQ(bytes.status, 1);
  const Outcome judged = RunStress({"trees.txt", "--as", "edges", "--no-shuffle", "--ref",
                                    "./first-leaf", "--checker", "./is-leaf", "--", "./last-leaf"});
  EXPECT_EQ(judged.status, 0) << judged.err;
  const Outcome wrong = RunStress({"trees.txt", "--as", "edges", "--no-shuffle", "--ref",
                                   "./first-leaf", "--checker", "./is-leaf", "--", "./root"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(WithoutPeaks(wrong.err),
            "treekit: tree 1 of 10 fails (5 nodes): the checker rejected the output (status 1)\n"
            "treekit:   checker: node 1 has 3 neighbours\n"
            "treekit:   peak memory: M MiB\n"
            "treekit: no tree passed\n"
            "treekit: saved tree 1 to stress-fail.txt\n");
  const Outcome missing = RunStress({"trees.txt", "--checker", "./no-such-checker", "--", "cat"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("treekit: the checker exited with status 127 on tree 1: ", 0), 0U)
      << missing.err;
}

// The checker's status is read as checkers write it: 0 accepts, 3 is the
// checker's own failure, the shell's 126 and 127 and a signal say nothing of
// the program either; any other status rejects. A checker whose path is
// mistyped (python3 exits 2) rejects the reference's output too.
TEST_F(StressTest, CheckerStatuses) {
  Script("check", "echo \"checked $# paths\" >&2\nexit $STATUS\n");
  Script("crash", "kill -SEGV $$\n");
  const struct {
    std::vector<std::string> options;
    int status;
    const char* err;
  } cases[] = {
      {{"--checker", "STATUS=0 ./check"}, 0, ""},
      {{"--checker", "STATUS=1 ./check"},
       1,
       "treekit: tree 1 of 10 fails (5 nodes): the checker rejected the output (status 1)\n"
       "treekit:   checker: checked 2 paths\n"
       "treekit:   peak memory: M MiB\n"
       "treekit: no tree passed\n"
       "treekit: saved tree 1 to stress-fail.txt\n"},
      {{"--checker", "STATUS='2' ./check"},
       1,
       "treekit: tree 1 of 10 fails (5 nodes): the checker rejected the output (status 2)\n"
       "treekit:   checker: checked 2 paths\n"
       "treekit:   peak memory: M MiB\n"
       "treekit: no tree passed\n"
       "treekit: saved tree 1 to stress-fail.txt\n"},
      {{"--checker", "A=\"x \\\" y\" STATUS=3 ./check"},
       2,
       "treekit: the checker reports that it failed (status 3) on tree 1: checked 2 paths\n"},
      {{"--checker", "STATUS=127 ./check"},
       2,
       "treekit: the checker exited with status 127 on tree 1: checked 2 paths\n"},
      {{"--checker", "./crash"}, 2, "treekit: the checker ended by SIGSEGV on tree 1\n"},
      {{"--ref", "cat", "--checker", "./crash"},
       2,
       "treekit: the checker ended by SIGSEGV on tree 1\n"},
      {{"--checker", "python3 no-such-check.py"},
       1,
       "treekit: tree 1 of 10 fails (5 nodes): the checker rejected the output (status 2)\n"},
      {{"--ref", "cat", "--checker", "python3 no-such-check.py"},
       2,
       "treekit: the checker rejects the reference's output too (status 2) on tree 1: "},
      {{"--ref", "cat", "--checker", "STATUS=1 ./check"},
       2,
       "treekit: the checker rejects the reference's output too (status 1) on tree 1: checked 3 "
       "paths\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.back());
    std::vector<std::string> args = {"trees.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--", "cat"});
    const Outcome run = RunStress(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(WithoutPeaks(run.err).substr(0, std::string(c.err).size()), c.err);
    EXPECT_EQ(Exists(dir_.path() + "/stress-fail.txt"), c.status == 1);
    std::remove((dir_.path() + "/stress-fail.txt").c_str());
  }
}

// --memory bounds the address space of the program, the reference and the
// checker: an allocation past it fails in the program, and the report gives
// the program's peak memory with the limit.
TEST_F(StressTest, MemoryLimit) {
  Script("alloc.py", "import sys\nx = bytearray(int(sys.argv[1]) << 20)\n");
  EXPECT_EQ(RunStress({"trees.txt", "--", "python3", "alloc.py", "200"}).status, 0);
  const Outcome over =
      RunStress({"trees.txt", "--memory", "100M", "--", "python3", "alloc.py", "200"});
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("MemoryError"), std::string::npos) << over.err;
  EXPECT_NE(WithoutPeaks(over.err).find(
                "treekit: tree 1 of 10 fails (5 nodes): exited with status 1\n"
                "treekit:   peak memory: M MiB (under --memory 100 MiB, an allocation past "
                "the limit fails in the program)\n"),
            std::string::npos)
      << over.err;
  EXPECT_EQ(RunStress({"trees.txt", "--memory", "1G", "--", "python3", "alloc.py", "200"}).status,
            0);
  const Outcome ref =
      RunStress({"trees.txt", "--memory", "100M", "--ref", "python3 alloc.py 200", "--", "true"});
  EXPECT_EQ(ref.status, 2);
  EXPECT_NE(ref.err.find("treekit: the reference exited with status 1 on tree 1\n"),
            std::string::npos)
      << ref.err;
  const Outcome checker = RunStress(
      {"trees.txt", "--memory", "100M", "--checker", "python3 alloc.py 200", "--", "true"});
  EXPECT_EQ(checker.status, 1) << checker.err;
}

// The peak memory of the slowest run is in the report of a series that passes.
TEST_F(StressTest, SlowestRunGivesItsPeakMemory) {
  Script("alloc.py",
         "import sys, time\n"
         "n = int(sys.stdin.read().split()[2])\n"
         "if n == 95:\n"
         "    x = bytearray(80 << 20)\n"
         "    time.sleep(0.3)\n");
  const Outcome run = RunStress({"trees.txt", "--", "python3", "alloc.py"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string line = "the slowest run: tree 10 (95 nodes), ";
  ASSERT_EQ(run.out.find(line), run.out.find('\n') + 1) << run.out;
  const std::size_t at = run.out.find(", peak memory ");
  ASSERT_NE(at, std::string::npos) << run.out;
  const double mebibytes = std::stod(run.out.substr(at + 14));
  EXPECT_GE(mebibytes, 80) << run.out;
  EXPECT_LT(mebibytes, 160) << run.out;
}

// The stack is 256 MiB by default, as judges give, where the system's is
// often 8 MiB: a recursion 100000 deep through C passes, and fails with
// --stack 8M, named by the stack it had.
TEST_F(StressTest, StackLimit) {
  Script("deep.py",
         "import sys\n"
         "sys.setrecursionlimit(10 ** 6)\n"
         "nested = []\n"
         "for i in range(100000):\n"
         "    nested = [nested]\n"
         "sys.exit(len(repr(nested)) != 200002)\n");
  // One tree: each run takes seconds.
  std::ofstream(dir_.path() + "/one.txt", std::ios::binary) << PathTree(1);
  const Outcome generous = RunStress({"one.txt", "--", "python3", "deep.py"});
  EXPECT_EQ(generous.status, 0) << generous.err;
  const Outcome small = RunStress({"one.txt", "--stack", "8M", "--", "python3", "deep.py"});
  EXPECT_EQ(small.status, 1);
  EXPECT_EQ(small.err.substr(0, small.err.find('\n')),
            "treekit: tree 1 of 1 fails (1 node): ended by SIGSEGV (with a stack of 8 MiB)");
  // The stack in KiB: a memory limit below 256 MiB is the stack's too.
  const struct {
    std::vector<std::string> options;
    const char* kibibytes;
  } cases[] = {
      {{}, "262144"},
      {{"--memory", "100M"}, "102400"},
      {{"--memory", "1G"}, "262144"},
      {{"--stack", "1G"}, "1048576"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"one.txt", "--ref", std::string("echo ") + c.kibibytes};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--", "sh", "-c", "ulimit -s"});
    const Outcome run = RunStress(args);
    EXPECT_EQ(run.status, 0) << c.kibibytes << ": " << run.err;
  }
}

// Programs run with address-space randomization off, as under a debugger, so
// that a failure near a limit shows the same way every run.
TEST_F(StressTest, AddressSpaceRandomizationIsOff) {
  const Outcome run = RunStress({"trees.txt", "--", "sh", "-c",
                                 "[ $(( 0x$(cat /proc/self/personality) & 0x40000 )) -ne 0 ]"});
  EXPECT_EQ(run.status, 0) << run.err;
}

// A program that fails once the tree is more than 80 deep (a recursion
// limit), reading the tree file.
const char* const kDeeperThan80 =
    "awk 'NR == 3 { n = $1 } NR > 4 && NR <= 3 + n { d[NR - 3] = d[$1] + 1; "
    "if (d[NR - 3] > m) m = d[NR - 3] } END { exit m > 80 }'\n";

// The battery finds, with no file, a fault that only a deep tree shows, and
// names the series that found it; one seed gives the same battery again.
TEST_F(StressTest, BatteryFindsWhatOnlyADeepTreeShows) {
  Script("deep", kDeeperThan80);
  const Outcome run = RunStress({"--battery", "--max-size", "200", "--seed", "1", "--", "./deep"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutPeaks(run.err),
            "treekit: the battery's series path, 1 to 100 nodes finds a failure; --battery "
            "--seed 1 runs the same battery again\n"
            "treekit: tree 20 of 21 fails (97 nodes): exited with status 1\n" +
                std::string(kPeak) +
                "treekit: the largest tree that passed, tree 19, has 78 nodes\n"
                "treekit: saved tree 20 to stress-fail.txt\n");
  EXPECT_EQ(Saved(), PathTree(97));
  const Outcome again =
      RunStress({"--battery", "--max-size", "200", "--seed", "1", "--", "./deep"});
  EXPECT_EQ(WithoutPeaks(again.err), WithoutPeaks(run.err));
  // Every series passes a program that fails on nothing.
  const Outcome pass = RunStress({"--battery", "--max-size", "200", "--", "true"});
  EXPECT_EQ(pass.status, 0) << pass.err;
  EXPECT_EQ(pass.out.substr(0, pass.out.find('\n')),
            "all 24 series of the battery pass, 1 to 200 nodes");
  EXPECT_GE(NumberAfter(pass.out, "the battery's seed: "), 0) << pass.out;
}

// A fault that only shuffled labels show is found by the battery's first
// series, and not at all with --no-shuffle.
TEST_F(StressTest, BatteryFindsWhatOnlyShuffledLabelsShow) {
  // The subtree sizes added up from the last node down, as if parents came first.
  Script("sizes",
         "awk '{ for (i = 1; i <= NF; ++i) w[++k] = $i } END { n = w[1]; "
         "for (v = 1; v <= n; ++v) s[v] = 1; for (v = n; v >= 2; --v) s[w[v]] += s[v]; "
         "exit s[1] != n }'\n");
  const Outcome run = RunStress(
      {"--battery", "--max-size", "100", "--seed", "1", "--as", "parents", "--", "./sizes"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "treekit: the battery's series treegen seed 31160 step 3, 1 to 100 nodes finds a "
            "failure; --battery --seed 1 runs the same battery again");
  EXPECT_NE(run.err.find("treekit: its input was shuffled with seed 1;"), std::string::npos)
      << run.err;
  const Outcome plain = RunStress({"--battery", "--max-size", "100", "--seed", "1", "--as",
                                   "parents", "--no-shuffle", "--", "./sizes"});
  EXPECT_EQ(plain.status, 0) << plain.err;
}

// The battery's first series is treegen's own: its failing tree is the one
// that treegen writes with the seed and sizes that the report names.
TEST_F(StressTest, BatterysFirstSeriesIsTreegens) {
  Script("from50", std::string(kSize) + "[ \"$n\" -lt 50 ]\n");
  const Outcome run =
      RunStress({"--battery", "--max-size", "100", "--seed", "1", "--", "./from50"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutPeaks(run.err),
            "treekit: the battery's series treegen seed 31160 step 3, 1 to 100 nodes finds a "
            "failure; --battery --seed 1 runs the same battery again\n"
            "treekit: tree 18 of 34 fails (52 nodes): exited with status 1\n" +
                std::string(kPeak) +
                "treekit: the largest tree that passed, tree 17, has 49 nodes\n"
                "treekit: saved tree 18 to stress-fail.txt\n");
  const Outcome made = RunTreegen(dir_, {"treegen.txt", "1", "100", "3"}, "31160");
  ASSERT_EQ(made.status, 1) << made.err;
  EXPECT_EQ(Saved(), Prefix(ReadFile(dir_.path() + "/treegen.txt"), 18, 52));
}

// --keep-going runs every series, each failure saved to a file of its own,
// and ends with the table of the series.
TEST_F(StressTest, BatteryKeepsGoingToItsTable) {
  Script("deep", kDeeperThan80);
  const Outcome run = RunStress({"--battery", "--max-size", "200", "--seed", "1", "--keep-going",
                                 "--shrink", "--", "./deep"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "series                                     trees  result                          "
            "shrunk\n"
            "treegen seed 31160 step 3, 1 to 100 nodes     34  passes\n"
            "random, 1 to 100 nodes                        21  passes\n"
            "path, 1 to 100 nodes                          20  fails at tree 20 (97 nodes)    "
            " 82 nodes\n"
            "deep:2, 1 to 100 nodes                        21  passes\n"
            "deep:10, 1 to 100 nodes                       21  passes\n"
            "caterpillar:50, 1 to 100 nodes                21  passes\n"
            "broom:50, 1 to 100 nodes                      21  passes\n"
            "star, 1 to 100 nodes                          21  passes\n"
            "binary, 1 to 100 nodes                        21  passes\n"
            "hubs, 1 to 100 nodes                          21  passes\n"
            "uniform, 1 to 100 nodes                       21  passes\n"
            "spider:3, 1 to 100 nodes                      21  passes\n"
            "treegen seed 31160 step 6, 1 to 199 nodes     34  passes\n"
            "random, 1 to 200 nodes                        24  passes\n"
            "path, 1 to 200 nodes                          20  fails at tree 20 (97 nodes)    "
            " 82 nodes\n"
            "deep:2, 1 to 200 nodes                        21  fails at tree 21 (121 nodes)   "
            " 82 nodes\n"
            "deep:10, 1 to 200 nodes                       24  passes\n"
            "caterpillar:100, 1 to 200 nodes               20  fails at tree 20 (97 nodes)    "
            " 82 nodes\n"
            "broom:100, 1 to 200 nodes                     20  fails at tree 20 (97 nodes)    "
            " 82 nodes\n"
            "star, 1 to 200 nodes                          24  passes\n"
            "binary, 1 to 200 nodes                        24  passes\n"
            "hubs, 1 to 200 nodes                          24  passes\n"
            "uniform, 1 to 200 nodes                       24  passes\n"
            "spider:3, 1 to 200 nodes                      24  passes\n");
  for (const char* name :
       {"path-100", "path-200", "deep-2-200", "caterpillar-100-200", "broom-100-200"}) {
    EXPECT_EQ(NodeCount(Saved(std::string("stress-fail.") + name + ".txt")), 82) << name;
  }
  EXPECT_FALSE(Exists(dir_.path() + "/stress-fail.txt"));
}

// A checker that the shell finds but cannot run (status 126) cannot judge:
// trouble, not a rejection, and no tree is saved.
TEST_F(StressTest, CheckerThatCannotBeRunIsTrouble) {
  std::ofstream(dir_.path() + "/not-a-program") << "#!/bin/sh\nexit 0\n";
  const Outcome run = RunStress({"trees.txt", "--checker", "./not-a-program", "--", "cat"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("treekit: the checker exited with status 126 on tree 1", 0), 0U)
      << run.err;
  EXPECT_FALSE(Exists(dir_.path() + "/stress-fail.txt"));
}

// A thousand trees with {} and a checker, under a limit of 64 open files: a
// descriptor left open by each run would use them up long before the end.
TEST_F(StressTest, AThousandRunsLeakNoDescriptor) {
  Launch gen;
  gen.program = TREEKIT_BINARY;
  gen.args = {"gen", "star", "many.txt", "1", "1000", "1"};
  ASSERT_EQ(RunProgram(dir_, gen).status, 0);
  Launch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "ulimit -n 64 && exec \"$0\" stress many.txt --checker true -- cat {}",
                 TREEKIT_BINARY};
  launch.deadline_ms = 120000;
  const Outcome run = RunProgram(dir_, launch);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("all 1000 trees pass, 1 to 1000 nodes\n", 0), 0U) << run.out;
}

// The slowest run is named with its tree and its time, which is the time
// the program took, within what a busy machine adds.
TEST_F(StressTest, SlowestRunIsNamedWithItsTime) {
  Script("slow", std::string(kSize) + "[ \"$n\" -eq 65 ] && sleep 0.4\nexit 0\n");
  const Outcome run = RunStress({"trees.txt", "--", "./slow"});
  EXPECT_EQ(run.status, 0);
  const std::string slowest = "the slowest run: tree 7 (65 nodes), ";
  const std::size_t at = run.out.find(slowest);
  ASSERT_NE(at, std::string::npos) << run.out;
  const double seconds = std::stod(run.out.substr(at + slowest.size()));
  EXPECT_GE(seconds, 0.4) << run.out;
  EXPECT_LT(seconds, 1.4) << run.out;
}

// A failure past the timeout is shrunk by sizes alone, each failing size run
// twice as in the series.
TEST_F(StressTest, TimeoutFailureIsShrunkBySizes) {
  Script("hang", std::string(kSize) + "[ \"$n\" -lt 37 ] || exec sleep 60\n");
  const Outcome run = RunStress({"trees.txt", "--timeout", "0.3", "--shrink", "--", "./hang"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("treekit: shrunk tree 5 from 45 to 37 nodes in "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("ran past the timeout of 0.3 s twice"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; sizes only, since the failure is a timeout\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(NodeCount(Saved()), 37);
}

// With several runs at once the report is the one of one run at a time,
// though later trees end first; the runs still going are stopped with their groups.
TEST_F(StressTest, JobsGiveTheReportOfOneRunAtATime) {
  Script("buggy", std::string(kSize) +
                      "[ \"$n\" = 45 ] && sleep 0.3\n"
                      "if [ \"$n\" = 55 ]; then sleep 60 & echo $! >child; wait; fi\n"
                      "[ \"$n\" -lt 37 ]\n");
  const Outcome one = RunStress({"trees.txt", "--", "./buggy"});
  EXPECT_EQ(WithoutPeaks(one.err), kFailsFrom37);
  for (const char* jobs : {"4", "0"}) {
    SCOPED_TRACE(jobs);
    std::remove((dir_.path() + "/child").c_str());
    const auto start = std::chrono::steady_clock::now();
    const Outcome many = RunStress({"trees.txt", "--jobs", jobs, "--", "./buggy"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(WithoutPeaks(many.err), kFailsFrom37);
    EXPECT_EQ(Saved(), Prefix(series_, 5, 45));
    const std::string child = ReadFile(dir_.path() + "/child");
    if (!child.empty()) {
      EXPECT_TRUE(Gone(static_cast<pid_t>(std::stol(child))));
    }
  }
  const Outcome passes = RunStress({"trees.txt", "--jobs", "3", "--", "cat"});
  EXPECT_EQ(passes.status, 0);
  EXPECT_EQ(passes.out.rfind("all 10 trees pass, 5 to 95 nodes\n", 0), 0U);
}

// The programs' standard error too is what one run at a time shows: each
// tree's text whole and in series order, and none of the trees after the
// first failing one, however many of them failed at the same time.
TEST_F(StressTest, JobsShowTheTextOfOneRunAtATime) {
  Script("buggy", std::string(kSize) +
                      "i=0\nwhile [ $i -lt 200 ]; do echo \"tree of $n, line $i\" >&2; "
                      "i=$((i + 1)); done\n"
                      "[ \"$n\" -lt 37 ]\n");
  const Outcome one = RunStress({"trees.txt", "--", "./buggy"});
  EXPECT_EQ(one.status, 1);
  for (int repeat = 0; repeat < 5; ++repeat) {
    const Outcome many = RunStress({"trees.txt", "--jobs", "8", "--", "./buggy"});
    EXPECT_EQ(many.status, 1);
    ASSERT_EQ(WithoutPeaks(many.err), WithoutPeaks(one.err));
  }
}

// The note of LongHeldTextKeepsItsEnds: its program writes "first", 20000
// frames and "last N", and the 32 KiB of each end are shown.
std::string LeftOut() {
  std::size_t total = std::string("first\n").size() + std::string("last 37").size();
  for (int i = 0; i < 20000; ++i) total += ("frame " + std::to_string(i) + "\n").size();
  const std::size_t shown = std::size_t{2} * 32768;
  return "\n[... " + std::to_string(total - shown) + " bytes of standard error left out ...]\n";
}

// Held back, a long text keeps its beginning and its end, where a crash's
// message is, and the report after it starts on a line of its own.
TEST_F(StressTest, LongHeldTextKeepsItsEnds) {
  Script("buggy", std::string(kSize) +
                      "[ \"$n\" -lt 37 ] && exit 0\n"
                      "echo first >&2\nawk 'BEGIN { for (i = 0; i < 20000; ++i) "
                      "print \"frame \" i > \"/dev/stderr\" }'\n"
                      "printf 'last %s' \"$n\" >&2\nexit 1\n");
  const Outcome run = RunStress({"trees.txt", "--shrink", "--", "./buggy"});
  EXPECT_EQ(run.status, 1);
  const std::size_t shrunk = run.err.find("treekit: shrunk");
  ASSERT_NE(shrunk, std::string::npos) << run.err.substr(run.err.size() - 2000);
  const std::string held = run.err.substr(0, shrunk);
  const std::size_t report = held.rfind("treekit: ");
  ASSERT_NE(report, std::string::npos);
  const std::string text = held.substr(held.find('\n', report) + 1);
  EXPECT_EQ(text.rfind("first\nframe 0\n", 0), 0U);
  EXPECT_NE(text.find(LeftOut()), std::string::npos) << text.substr(32700, 200);
  EXPECT_EQ(text.substr(text.size() - 20), "frame 19999\nlast 37\n");
  EXPECT_LT(text.size(), 66000U);
  // With several runs at once the series holds every text back, counted alike.
  const Outcome jobs = RunStress({"trees.txt", "--jobs", "2", "--", "./buggy"});
  EXPECT_EQ(jobs.status, 1);
  const std::string before = jobs.err.substr(0, jobs.err.find("treekit: tree 5 of 10 fails"));
  EXPECT_NE(before.find(LeftOut()), std::string::npos) << before.substr(32700, 200);
  EXPECT_EQ(before.substr(before.size() - 20), "frame 19999\nlast 45\n");
}

// A program that leaves a process in a session of its own holding its
// output: the run ends when the program does, and the process is killed.
TEST_F(StressTest, ProcessInASessionOfItsOwnIsNotWaitedFor) {
  // It waits until the process has left its group, so that the process is not
  // killed with the group before it escapes.
  Script("orphan",
         "cat >/dev/null\nrm -f escaped\n"
         "setsid sh -c 'echo $$ >>orphans; : >escaped; exec sleep 60' &\n"
         "while [ ! -f escaped ]; do sleep 0.01; done\necho answer\n");
  for (const std::vector<std::string>& limits :
       {std::vector<std::string>{"--ref", "echo answer"},
        std::vector<std::string>{"--timeout", "0", "--ref", "echo answer"}}) {
    SCOPED_TRACE(limits[1]);
    std::remove((dir_.path() + "/orphans").c_str());
    Launch launch;
    launch.program = TREEKIT_BINARY;
    launch.args = {"stress", "trees.txt"};
    launch.args.insert(launch.args.end(), limits.begin(), limits.end());
    launch.args.insert(launch.args.end(), {"--", "./orphan"});
    launch.deadline_ms = 20000;
    const Outcome run = RunProgram(dir_, launch);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "treekit: note: a process that the program started left its process group and "
              "outlived it; the run ended when the program did, and the process was killed where "
              "it could be found\n");
    std::istringstream orphans(ReadFile(dir_.path() + "/orphans"));
    int count = 0;
    for (pid_t pid = 0; orphans >> pid; ++count) EXPECT_TRUE(Gone(pid)) << pid;
    EXPECT_EQ(count, 10);
  }
}

// The escaped process's own children are adopted once it is killed, and
// are killed in turn, not left running after treekit.
TEST_F(StressTest, ChildrenOfAnEscapedProcessAreKilledToo) {
  Script("nested",
         "cat >/dev/null\nrm -f escaped\n"
         "setsid sh -c 'sleep 60 & echo $! >>orphans; : >escaped; wait' &\n"
         "while [ ! -f escaped ]; do sleep 0.01; done\n");
  const Outcome run = RunStress({"trees.txt", "--", "./nested"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream orphans(ReadFile(dir_.path() + "/orphans"));
  int count = 0;
  for (pid_t pid = 0; orphans >> pid; ++count) EXPECT_TRUE(Gone(pid)) << pid;
  EXPECT_EQ(count, 10);
}

// Ctrl-C during a run with {} leaves no temporary directory behind, even
// when the program has written files and directories beside {}.
TEST_F(StressTest, InterruptRemovesTheTemporaryDirectory) {
  const std::string tmp = dir_.path() + "/tmp";
  std::filesystem::create_directory(tmp);
  Script("slow",
         "cp \"$2\" seen.tmp && : >\"$2.out\" && mkdir -p \"$2.d/sub\" && : >\"$2.d/sub/f\" && "
         "mv seen.tmp seen && exec sleep 60\n");
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::remove((dir_.path() + "/seen").c_str());
    Launch launch;
    launch.program = TREEKIT_BINARY;
    launch.args = {"stress", "trees.txt", "--checker", "true", "--", "./slow", "--file", "{}"};
    launch.env["TMPDIR"] = tmp;
    launch.deadline_ms = 20000;
    Child child(dir_.path(), launch);
    for (int i = 0; i < 2000 && !Exists(dir_.path() + "/seen"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(Exists(dir_.path() + "/seen")) << "the program never started";
    EXPECT_FALSE(std::filesystem::is_empty(tmp));
    child.Signal(sig);
    const Outcome run = child.Wait();
    EXPECT_EQ(run.signal, sig);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
  }
}

// Every signal from outside whose default ends treekit ends its program and
// removes the temporary directory, as Ctrl-C does. SIGKILL cannot be
// handled: the program dies with treekit all the same, and the directory it
// leaves is removed by the next run, which leaves the directory of a run
// still going alone.
TEST_F(StressTest, EveryEndingSignalEndsTheProgramToo) {
  const std::string tmp = dir_.path() + "/tmp";
  std::filesystem::create_directory(tmp);
  Script("hold", "echo $$ >pid.tmp && mv pid.tmp pid && exec sleep 60\n");
  const auto start = [&] {
    std::remove((dir_.path() + "/pid").c_str());
    Launch launch;
    launch.program = TREEKIT_BINARY;
    launch.args = {"stress", "trees.txt", "--", "./hold", "{}"};
    launch.env["TMPDIR"] = tmp;
    launch.deadline_ms = 20000;
    return launch;
  };
  const auto await_program = [&]() -> pid_t {
    for (int i = 0; i < 2000 && !Exists(dir_.path() + "/pid"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string pid = ReadFile(dir_.path() + "/pid");
    return pid.empty() ? 0 : static_cast<pid_t>(std::stol(pid));
  };
  for (const int sig : {SIGALRM, SIGUSR1, SIGUSR2, SIGKILL}) {
    SCOPED_TRACE(sig);
    Child child(dir_.path(), start());
    const pid_t program = await_program();
    ASSERT_GT(program, 0) << "the program never started";
    EXPECT_FALSE(std::filesystem::is_empty(tmp));
    child.Signal(sig);
    EXPECT_EQ(child.Wait().signal, sig);
    EXPECT_TRUE(Gone(program)) << "the program still runs";
    kill(program, SIGKILL);
    EXPECT_EQ(std::filesystem::is_empty(tmp), sig != SIGKILL);
  }
  // The directory of the killed run is removed by the next one; the
  // directory of a run that goes on meanwhile is not.
  const auto entries = [&tmp] {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
      paths.push_back(entry.path().string());
    }
    return paths;
  };
  const std::vector<std::string> killed = entries();
  ASSERT_EQ(killed.size(), 1U);
  Child going(dir_.path(), start());
  const pid_t held = await_program();
  ASSERT_GT(held, 0) << "the program never started";
  const std::vector<std::string> in_use = entries();
  ASSERT_EQ(in_use.size(), 1U);
  EXPECT_NE(in_use[0], killed[0]);
  Launch next;
  next.program = TREEKIT_BINARY;
  next.args = {"stress", "trees.txt", "--", "cat", "{}"};
  next.env["TMPDIR"] = tmp;
  next.deadline_ms = 20000;
  EXPECT_EQ(RunProgram(dir_, next).status, 0);
  EXPECT_EQ(entries(), in_use);
  going.Signal(SIGTERM);
  EXPECT_EQ(going.Wait().signal, SIGTERM);
  EXPECT_TRUE(Gone(held));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// SIGINT and then SIGTERM at once: treekit ends by the first, as treegen
// does, whichever thread takes the second.
TEST_F(StressTest, TwoSignalsEndItByTheFirst) {
  Script("hold", "echo $$ >pid.tmp && mv pid.tmp pid && exec sleep 60\n");
  for (const char* jobs : {"1", "4"}) {
    for (int repeat = 0; repeat < 10; ++repeat) {
      SCOPED_TRACE(std::string("--jobs ") + jobs + ", run " + std::to_string(repeat));
      std::remove((dir_.path() + "/pid").c_str());
      Launch launch;
      launch.program = TREEKIT_BINARY;
      launch.args = {"stress", "trees.txt", "--jobs", jobs, "--", "./hold"};
      launch.deadline_ms = 20000;
      Child child(dir_.path(), launch);
      for (int i = 0; i < 2000 && !Exists(dir_.path() + "/pid"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(Exists(dir_.path() + "/pid")) << "the program never started";
      child.Signal(SIGINT);
      child.Signal(SIGTERM);
      ASSERT_EQ(child.Wait().signal, SIGINT);
    }
  }
}

// SIGTERM while programs are being started: each start takes tens of
// milliseconds, its program searched for along a PATH of 40000 directories
// that do not exist (/n, within the 128 KiB a variable may have), and the
// eight starts of --jobs 8 follow one another, so the signal comes in the
// middle of one. Every program started is killed all the same.
TEST_F(StressTest, InterruptDuringTheStartOfAProgramKillsItToo) {
  Script("hold", "echo $$ >>started && exec /bin/sleep 30\n");
  std::string path;
  for (int i = 0; i < 40000; ++i) path += "/n:";
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--jobs", "8", "--timeout", "20", "--", "hold"};
  launch.env["PATH"] = path + dir_.path() + ":/usr/bin:/bin";
  launch.deadline_ms = 20000;
  Child child(dir_.path(), launch);
  const std::string started = dir_.path() + "/started";
  for (int i = 0; i < 2000 && !Exists(started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(Exists(started)) << "no program started";
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait().signal, SIGTERM);
  // A program whose start the signal cut into writes its number once it runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::istringstream pids(ReadFile(started));
  for (pid_t pid = 0; pids >> pid;) {
    EXPECT_TRUE(Gone(pid)) << "program " << pid << " still runs";
    kill(pid, SIGKILL);
  }
}

// The state letter of process pid in /proc (R, S, T for stopped...), '?' when it is gone.
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '?';
  return line[line.rfind(") ") + 2];
}

// Whether process pid comes to be stopped (or not, as stopped says) within five seconds.
bool ComesToBeStopped(pid_t pid, bool stopped) {
  for (int i = 0; i < 500; ++i) {
    if ((StateOf(pid) == 'T') == stopped) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Ctrl-Z (SIGTSTP) stops the program that runs with treekit, in its group of
// its own, and SIGCONT lets both go on: the series then passes. The pause,
// longer than the time limit, is not counted in it: the run is not run again.
TEST_F(StressTest, StopAndContinueTakeTheProgramAlong) {
  Script("slow", std::string(kSize) +
                     "echo \"$n\" >>runs\n"
                     "[ \"$n\" -eq 5 ] || exit 0\n"
                     "echo $$ >running.tmp && mv running.tmp running && exec sleep 2\n");
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--timeout", "3", "--", "./slow"};
  launch.deadline_ms = 20000;
  Child child(dir_.path(), launch);
  const std::string running = dir_.path() + "/running";
  for (int i = 0; i < 2000 && !Exists(running); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(Exists(running)) << "the program never started";
  const auto program = static_cast<pid_t>(std::stol(ReadFile(running)));
  child.Signal(SIGTSTP);
  EXPECT_TRUE(ComesToBeStopped(child.pid(), true)) << "treekit went on";
  EXPECT_TRUE(ComesToBeStopped(program, true)) << "the program went on";
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  child.Signal(SIGCONT);
  EXPECT_TRUE(ComesToBeStopped(program, false)) << "the program stayed stopped";
  const Outcome run = child.Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("all 10 trees pass, 5 to 95 nodes\n", 0), 0U) << run.out;
  EXPECT_EQ(ReadFile(dir_.path() + "/runs").rfind("5\n15\n", 0), 0U) << "tree 1 ran again";
}

// The seconds of CPU that process pid has used so far, -1 when it is gone.
double CpuSecondsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  std::istringstream fields(line.substr(line.rfind(") ") + 2));
  std::string field;
  long long ticks = 0;
  // After the name: the state, then eleven fields before utime and stime.
  for (int i = 0; i < 13 && fields >> field; ++i) {
  }
  for (int i = 0; i < 2 && fields >> field; ++i) ticks += std::stoll(field);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// With --jobs 8, Ctrl-Z twice, each pause shorter than the limit and both
// longer together: every worker leaves both pauses out of its limit, though
// it may wake before the handler has added a pause. No tree runs again, and
// the slowest run's time, without the pauses, is the program's own.
TEST_F(StressTest, PausesAreLeftOutOfEveryJobsLimit) {
  // Twenty sleeps of 0.1 s: a sleep's time goes on while it is stopped, but
  // the next one starts only once the program goes on.
  Script("slow", std::string(kSize) +
                     "echo \"$n\" >>runs\n"
                     "i=0; while [ $i -lt 20 ]; do sleep 0.1; i=$((i + 1)); done\n");
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--jobs", "8", "--timeout", "4", "--", "./slow"};
  launch.deadline_ms = 30000;
  Child child(dir_.path(), launch);
  const std::string runs = dir_.path() + "/runs";
  const auto started = [&runs] {
    const std::string text = ReadFile(runs);
    return std::count(text.begin(), text.end(), '\n');
  };
  for (int i = 0; i < 2000 && started() < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(started(), 8) << "the programs never started";
  for (int pause = 0; pause < 2; ++pause) {
    SCOPED_TRACE("pause " + std::to_string(pause + 1));
    child.Signal(SIGTSTP);
    EXPECT_TRUE(ComesToBeStopped(child.pid(), true)) << "treekit went on";
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    child.Signal(SIGCONT);
    EXPECT_TRUE(ComesToBeStopped(child.pid(), false)) << "treekit stayed stopped";
  }
  const Outcome run = child.Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream ran(ReadFile(runs));
  std::vector<int> sizes;
  for (int size = 0; ran >> size;) sizes.push_back(size);
  std::sort(sizes.begin(), sizes.end());
  std::vector<int> each;
  for (int k = 1; k <= 10; ++k) each.push_back(SizeOf(k));
  EXPECT_EQ(sizes, each) << "a tree ran again";
  const std::string slowest = "the slowest run: tree ";
  const std::size_t at = run.out.find(slowest);
  ASSERT_NE(at, std::string::npos) << run.out;
  const double seconds = std::stod(run.out.substr(run.out.find("), ", at) + 3));
  EXPECT_GE(seconds, 1.8) << run.out;
  EXPECT_LT(seconds, 3.9) << run.out;
}

// While its program runs, treekit waits for it without using the CPU.
TEST_F(StressTest, WaitingUsesNoCpu) {
  Script("slow", std::string(kSize) + "[ \"$n\" -eq 5 ] || exit 0\n: >running\nexec sleep 2\n");
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--", "./slow"};
  launch.deadline_ms = 20000;
  Child child(dir_.path(), launch);
  for (int i = 0; i < 2000 && !Exists(dir_.path() + "/running"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double before = CpuSecondsOf(child.pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double during = CpuSecondsOf(child.pid()) - before;
  EXPECT_EQ(child.Wait().status, 0);
  EXPECT_GE(during, 0);
  EXPECT_LT(during, 0.2);
}

// OUT is checked before the first run: a directory that is missing, and
// the input itself, which it would replace, are refused at once.
TEST_F(StressTest, SaveIsCheckedBeforeTheFirstRun) {
  Script("count", "echo run >>runs\n");
  const struct {
    const char* save;
    const char* err;
  } cases[] = {
      {"missing/fail.txt", "treekit: cannot write missing/fail.txt\n"},
      {".", "treekit: cannot write .: it is a directory\n"},
      {"trees.txt",
       "treekit: stress: --save trees.txt is the input FILE, which it would replace; see "
       "treekit stress --help\n"},
      {"./trees.txt",
       "treekit: stress: --save ./trees.txt is the input FILE, which it would replace; see "
       "treekit stress --help\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save);
    const Outcome run = RunStress({"trees.txt", "--save", c.save, "--", "./count"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(Exists(dir_.path() + "/runs"));
  }
  EXPECT_EQ(ReadFile(dir_.path() + "/trees.txt"), series_);
  // A file that can be written is left as it was until a tree fails.
  std::ofstream(dir_.path() + "/kept.txt") << "kept";
  EXPECT_EQ(RunStress({"trees.txt", "--save", "kept.txt", "--", "cat"}).status, 0);
  EXPECT_EQ(ReadFile(dir_.path() + "/kept.txt"), "kept");
  // A FIFO is left unopened, so a run in which every tree passes needs no reader.
  ASSERT_EQ(mkfifo((dir_.path() + "/out.fifo").c_str(), 0600), 0);
  const Outcome fifo = RunStress({"trees.txt", "--save", "out.fifo", "--", "cat"}, 10000);
  EXPECT_FALSE(fifo.timed_out);
  EXPECT_EQ(fifo.status, 0);
}

// The smallest trees: one of two nodes shrinks in a single run, and one of a
// single node has nothing smaller to try, which its report says.
TEST_F(StressTest, ShrinkOfTheSmallestTrees) {
  const struct {
    const char* min_size;
    const char* err;
  } cases[] = {
      {"1",
       "treekit: tree 1 of 1 fails (1 node): exited with status 1\n"
       "treekit:   peak memory: M MiB\n"
       "treekit: no tree passed\n"
       "treekit: no smaller tree fails (0 runs, T s)\n"
       "treekit: tree 1 has one node: no smaller tree to try\n"
       "treekit: it is 1-minimal: it has one node\n"
       "treekit: saved tree 1 to stress-fail.txt\n"},
      {"2",
       "treekit: tree 1 of 1 fails (2 nodes): exited with status 1\n"
       "treekit:   peak memory: M MiB\n"
       "treekit: no tree passed\n"
       "treekit: shrunk tree 1 from 2 to 1 node in 1 run, T s: exited with status 1\n"
       "treekit:   peak memory: M MiB\n"
       "treekit: searched the prefixes of tree 1 (nodes 1..m) by halving, m = 1: the smallest "
       "failing has m = 1; then removals of whole subtrees and of single leaves\n"
       "treekit: it is 1-minimal: it has one node\n"
       "treekit: saved the shrunk tree of 1 node to stress-fail.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.min_size);
    ASSERT_EQ(RunTreegen(dir_, {"small.txt", c.min_size, c.min_size, "1"}, "7").status, 1);
    const Outcome run = RunStress({"small.txt", "--shrink", "--", "false"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(WithoutRunsAndTimes(run.err), c.err);
  }
}

// A signal that comes the moment the check of OUT has created it, before the
// first run, ends stress without leaving an empty OUT behind.
TEST_F(StressTest, SignalAtTheCheckOfTheSaveLeavesNoFile) {
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--", "true"};
  launch.env["LD_PRELOAD"] = RAISE_AT_CREATE_LIBRARY;
  launch.env["RAISE_AT_CREATE"] = "stress-fail.txt";
  launch.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  launch.deadline_ms = 20000;
  const Outcome run = RunProgram(dir_, launch);
  EXPECT_EQ(run.signal, SIGTERM) << run.err;
  EXPECT_FALSE(Exists(dir_.path() + "/stress-fail.txt"));
}

// A save that fails, on a full file system, leaves the file that was there
// before, and nothing beside it.
TEST_F(StressTest, FailedSaveLeavesTheOldFile) {
  const std::string mounted = dir_.path() + "/full";
  std::filesystem::create_directory(mounted);
  const SmallFileSystem fs(mounted, "128k");
  if (!fs.error.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs.error;
  std::ofstream(mounted + "/out.txt") << "old";
  // A path of 20000 nodes, about 200 KB.
  std::ofstream(dir_.path() + "/path.txt", std::ios::binary) << PathTree(20000);
  for (const char* shrink : {"--timeout", "--shrink"}) {
    SCOPED_TRACE(shrink);
    std::vector<std::string> args = {"path.txt", "--save", "full/out.txt", shrink};
    if (std::string(shrink) == "--timeout") args.push_back("10");
    args.insert(args.end(), {"--", "false"});
    const Outcome run = RunStress(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(WithoutPeaks(run.err),
              "treekit: tree 1 of 1 fails (20000 nodes): exited with status 1\n"
              "treekit:   peak memory: M MiB\n"
              "treekit: no tree passed\n"
              "treekit: cannot write full/out.txt\n");
    const std::string kept = ReadFile(mounted + "/out.txt");
    EXPECT_TRUE(kept == "old") << kept.size() << " bytes";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mounted)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"out.txt"});
  }
}

TEST_F(StressTest, UsageAndFileErrors) {
  std::ofstream(dir_.path() + "/broken.txt") << "2\r\ntree1\r\n";
  std::ofstream(dir_.path() + "/zero.txt") << "0";
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"trees.txt", "true"}, "treekit: stress: no -- PROGRAM given; see treekit stress --help\n"},
      {{"trees.txt", "--"}, "treekit: stress: no PROGRAM after --; see treekit stress --help\n"},
      {{"--", "true"}, "treekit: stress: no FILE given; see treekit stress --help\n"},
      {{"trees.txt", "--timeout", "soon", "--", "true"},
       "treekit: stress: the timeout soon is not a number of seconds nor a multiple of the "
       "reference's time, as 3x; see treekit stress --help\n"},
      {{"trees.txt", "--timeout", "-1", "--", "true"},
       "treekit: stress: the timeout -1 is not a number of seconds nor a multiple of the "
       "reference's time, as 3x; see treekit stress --help\n"},
      {{"trees.txt", "--timeout", "0x", "--ref", "cat", "--", "true"},
       "treekit: stress: the timeout 0x is not a number of seconds nor a multiple of the "
       "reference's time, as 3x; see treekit stress --help\n"},
      {{"trees.txt", "--timeout", "3x", "--", "true"},
       "treekit: stress: --timeout 3x needs --ref: the limit is a multiple of the reference's "
       "time; see treekit stress --help\n"},
      {{"trees.txt", "--ref-timeout", "2x", "--ref", "cat", "--", "true"},
       "treekit: stress: the timeout 2x is not a number of seconds; see treekit stress --help\n"},
      {{"trees.txt", "--timeout", "0.0001", "--", "true"},
       "treekit: stress: the timeout 0.0001 s is below 1 ms, the least that is kept (0 is none); "
       "see treekit stress --help\n"},
      {{"trees.txt", "--compare", "numbers:1", "--", "true"},
       "treekit: stress: --compare numbers:1 is none of tokens, exact and numbers:EPS (EPS from 0 "
       "to below 1, as 1e-6); see treekit stress --help\n"},
      {{"trees.txt", "--compare", "bytes", "--", "true"},
       "treekit: stress: --compare bytes is none of tokens, exact and numbers:EPS (EPS from 0 to "
       "below 1, as 1e-6); see treekit stress --help\n"},
      {{"trees.txt", "--memory", "64", "--", "true"},
       "treekit: stress: --memory 64 is not a size such as 64M or 1G (K, M or G: KiB, MiB, GiB); "
       "see treekit stress --help\n"},
      {{"trees.txt", "--stack", "0M", "--", "true"},
       "treekit: stress: --stack 0M is not a size such as 64M or 1G (K, M or G: KiB, MiB, GiB); "
       "see treekit stress --help\n"},
      {{"trees.txt", "--as", "edges", "--no-shuffle", "--seed", "3", "--", "true"},
       "treekit: stress: --no-shuffle goes with neither --shuffle nor --seed; see treekit stress "
       "--help\n"},
      {{"trees.txt", "--confirm", "101", "--", "true"},
       "treekit: stress: --confirm 101 is not a number from 0 to 100; see treekit stress "
       "--help\n"},
      {{"trees.txt", "--battery", "--", "true"},
       "treekit: stress: --battery makes its own trees: no FILE goes with it; see treekit "
       "stress --help\n"},
      {{"trees.txt", "--keep-going", "--", "true"},
       "treekit: stress: --max-size and --keep-going go with --battery; see treekit stress "
       "--help\n"},
      {{"--battery", "--max-size", "0", "--", "true"},
       "treekit: stress: --max-size 0 is not a number from 1 to 1000000; see treekit stress "
       "--help\n"},
      {{"trees.txt", "--as", "json", "--", "true"},
       "treekit: stress: unknown format json; the formats are tree, edges and parents; see "
       "treekit stress --help\n"},
      {{"trees.txt", "--shuffle", "--", "true"},
       "treekit: stress: --shuffle and --seed need --as edges, --as parents or --format: a tree "
       "file has every parent smaller than its child; see treekit stress --help\n"},
      {{"trees.txt", "--seed", "3", "--", "true"},
       "treekit: stress: --shuffle and --seed need --as edges, --as parents or --format: a tree "
       "file has every parent smaller than its child; see treekit stress --help\n"},
      {{"trees.txt", "--zero-based", "--", "true"},
       "treekit: stress: --zero-based needs --as edges, --as parents or --format; see treekit "
       "stress "
       "--help\n"},
      {{"trees.txt", "--as", "edges", "--seed", "4294967296", "--", "true"},
       "treekit: stress: the seed 4294967296 is not a number from 0 to 4294967295; see treekit "
       "stress --help\n"},
      {{"trees.txt", "--jobs", "-1", "--", "true"},
       "treekit: stress: --jobs -1 is not a number from 0 to 256; see treekit stress --help\n"},
      // Numbers are read as gen reads them: no leading zero.
      {{"trees.txt", "--jobs", "08", "--", "true"},
       "treekit: stress: --jobs 08 is not a number from 0 to 256; see treekit stress --help\n"},
      {{"trees.txt", "--as", "edges", "--seed", "007", "--", "true"},
       "treekit: stress: the seed 007 is not a number from 0 to 4294967295; see treekit "
       "stress --help\n"},
      {{"trees.txt", "--shrink-runs", "0", "--", "true"},
       "treekit: stress: --shrink-runs 0 is not a number from 1 up; see treekit stress --help\n"},
      {{"trees.txt", "--loud", "--", "true"},
       "treekit: stress: unknown option --loud; see treekit stress --help\n"},
      {{"absent.txt", "--", "true"}, "treekit: absent.txt: No such file or directory\n"},
      // What a failed run of treegen or gen leaves tests nothing: not a pass.
      {{"zero.txt", "--", "true"},
       "treekit: zero.txt holds no trees (the file of a failed run): nothing was run\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Outcome run = RunStress(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
  }
  const Outcome broken = RunStress({"broken.txt", "--", "true"});
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.err.rfind("treekit: broken.txt:", 0), 0U) << broken.err;
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--", "cat", "{}"};
  launch.env["TMPDIR"] = dir_.path() + "/absent";
  const Outcome no_tmp = RunProgram(dir_, launch);
  EXPECT_EQ(no_tmp.status, 2);
  EXPECT_EQ(no_tmp.err,
            "treekit: cannot make the temporary files for {} and the checker: the system's "
            "temporary directory (TMPDIR; TMP or TEMP on Windows): No such file or directory\n");
}

TEST_F(StressTest, ProgressLineOnATerminal) {
  Script("slow", "cat >/dev/null; sleep 0.25\n");
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--", "./slow"};
  launch.err = Io::kTerminal;
  const Outcome run = RunProgram(dir_, launch);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("all 10 trees pass, 5 to 95 nodes\nthe slowest run: tree ", 0), 0U);
  // Six trees of 5 to 55 nodes are 180 of the series' 500 nodes.
  EXPECT_NE(run.terminal.find("\rtree 6/10  36.0%  "), std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find(" left"), std::string::npos);
  // Erased at the end: the last thing shown is blanks over the line.
  const std::size_t last = run.terminal.rfind('\r', run.terminal.size() - 2);
  EXPECT_EQ(run.terminal.back(), '\r');
  EXPECT_EQ(run.terminal.find_first_not_of(' ', last + 1), run.terminal.size() - 1);
}

// A shrink that lasts over a second shows where it stands, and erases the
// line before its report.
TEST_F(StressTest, ShrinkShowsItsProgressOnATerminal) {
  Script("slow", std::string(kSize) + "sleep 0.05\n[ \"$n\" -lt 37 ]\n");
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--shrink", "--", "./slow"};
  launch.err = Io::kTerminal;
  const Outcome run = RunProgram(dir_, launch);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.terminal.find("\rshrinking tree 5: 37 nodes fail, "), std::string::npos)
      << run.terminal;
  const std::size_t report = run.terminal.find("treekit: shrunk tree 5 from 45 to 37 nodes");
  ASSERT_NE(report, std::string::npos) << run.terminal;
  EXPECT_EQ(run.terminal.substr(report - 2, 2), " \r") << run.terminal;
}

// On a narrow terminal the shrink's line is cut to fit, as the series' line is.
TEST_F(StressTest, ShrinksLineFitsANarrowTerminal) {
  Script("slow", std::string(kSize) + "sleep 0.05\n[ \"$n\" -lt 37 ]\n");
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--shrink", "--", "./slow"};
  launch.err = Io::kTerminal;
  launch.columns = 30;
  const Outcome run = RunProgram(dir_, launch);
  EXPECT_EQ(run.status, 1);
  const std::string& shown = run.terminal;
  const std::size_t report = shown.find("treekit: shrunk");
  ASSERT_NE(report, std::string::npos) << shown;
  EXPECT_NE(shown.find("\rshrinking tree 5: 37 nodes fa"), std::string::npos) << shown;
  for (std::size_t at = shown.find("\rshrinking"); at < report;) {
    const std::size_t next = std::min(shown.find('\r', at + 1), report);
    EXPECT_LE(next - at - 1, 29U) << shown.substr(at, next - at);
    at = next;
  }
}

// A program's text that does not end its line holds the progress line back:
// drawn after it, the line would run on from the text.
TEST_F(StressTest, TextWithoutALineEndHoldsTheLineBack) {
  Script("noisy",
         std::string(kSize) + "sleep 0.25\n[ \"$n\" -eq 65 ] && printf noise >&2\nexit 0\n");
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--", "./noisy"};
  launch.err = Io::kTerminal;
  const Outcome run = RunProgram(dir_, launch);
  EXPECT_EQ(run.status, 0);
  const std::string& shown = run.terminal;
  const std::size_t noise = shown.find("noise");
  ASSERT_NE(noise, std::string::npos) << shown;
  EXPECT_NE(shown.rfind("tree ", noise), std::string::npos) << "no line before: " << shown;
  EXPECT_EQ(shown.find("tree ", noise), std::string::npos) << shown;
}

// What the program writes to standard error never lands on the progress line:
// the line is erased before it and drawn again after it.
TEST_F(StressTest, ProgramsTextGoesAboveTheProgressLine) {
  Script("noisy", "cat >/dev/null; sleep 0.25; echo noise >&2\n");
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--", "./noisy"};
  launch.err = Io::kTerminal;
  const Outcome run = RunProgram(dir_, launch);
  EXPECT_EQ(run.status, 0);
  const std::string& shown = run.terminal;
  ASSERT_NE(shown.find("\rtree "), std::string::npos) << shown;
  int seen = 0;
  for (std::size_t at = shown.find("noise"); at != std::string::npos;
       at = shown.find("noise", at + 1), ++seen) {
    if (at == 0 || shown[at - 1] == '\n') continue;
    // Otherwise blanks over the line, from a carriage return, came just before it.
    ASSERT_EQ(shown[at - 1], '\r') << shown;
    const std::size_t blanks = shown.rfind('\r', at - 2);
    ASSERT_NE(blanks, std::string::npos) << shown;
    EXPECT_EQ(shown.find_first_not_of(' ', blanks + 1), at - 1) << shown;
  }
  EXPECT_EQ(seen, 10);
  // The line comes back after the text.
  EXPECT_NE(shown.find("noise\r\n\rtree "), std::string::npos) << shown;
}

// A failure is reported on a line of its own: the progress line is erased first.
TEST_F(StressTest, ReportFollowsTheErasedProgressLine) {
  Script("slow", std::string(kSize) + "sleep 0.25; [ \"$n\" -lt 85 ]\n");
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--", "./slow"};
  launch.err = Io::kTerminal;
  const Outcome run = RunProgram(dir_, launch);
  EXPECT_EQ(run.status, 1);
  const std::string& shown = run.terminal;
  const std::size_t report = shown.find("treekit: tree 9 of 10 fails");
  ASSERT_NE(report, std::string::npos) << shown;
  ASSERT_GE(report, 2U);
  EXPECT_EQ(shown[report - 1], '\r') << shown;
  const std::size_t blanks = shown.rfind('\r', report - 2);
  ASSERT_NE(blanks, std::string::npos) << shown;
  EXPECT_EQ(shown.find_first_not_of(' ', blanks + 1), report - 1) << shown;
  EXPECT_EQ(shown.rfind("\rtree ", blanks), shown.rfind('\r', blanks - 1)) << shown;
}

// A run past the timeout once is run again, and what both runs and the
// reference write to standard error is shown with --jobs as one run at a
// time shows it: in series order, none of it from trees after the failure.
TEST_F(StressTest, JobsShowTheTextOfBothTimedOutRunsAndOfTheReference) {
  Script("buggy",
         std::string(kSize) + "echo \"program on $n\" >&2\n[ \"$n\" -lt 37 ] || exec sleep 60\n");
  Script("ref", std::string(kSize) + "echo \"reference on $n\" >&2\n");
  const std::vector<std::string> args = {"trees.txt", "--timeout",     "0.3", "--ref",
                                         "./ref",     "--ref-timeout", "30"};
  std::vector<std::string> one_args = args;
  one_args.insert(one_args.end(), {"--", "./buggy"});
  const Outcome one = RunStress(one_args);
  EXPECT_EQ(one.status, 1);
  std::string expected;
  for (int k = 1; k <= 4; ++k) {
    expected += "program on " + std::to_string(SizeOf(k)) + "\nreference on " +
                std::to_string(SizeOf(k)) + "\n";
  }
  expected +=
      "program on 45\nprogram on 45\n"
      "treekit: tree 5 of 10 fails (45 nodes): ran past the timeout of 0.3 s twice (killed "
      "after T s and T s)\n"
      "treekit:   peak memory: M MiB\n"
      "treekit: the largest tree that passed, tree 4, has 35 nodes\n"
      "treekit: saved tree 5 to stress-fail.txt\n";
  EXPECT_EQ(WithoutRunsAndTimes(one.err), expected);
  std::vector<std::string> many_args = args;
  many_args.insert(many_args.end(), {"--jobs", "4", "--", "./buggy"});
  for (int repeat = 0; repeat < 3; ++repeat) {
    const Outcome many = RunStress(many_args);
    EXPECT_EQ(many.status, 1);
    ASSERT_EQ(WithoutRunsAndTimes(many.err), expected);
  }
}

// While it shrinks, the reference's standard error is held back with the
// program's: only that of the smallest failing tree is shown.
TEST_F(StressTest, ShrinkHoldsBackTheTextOfTheReference) {
  Script("count", std::string(kSize) + "[ \"$n\" -ge 37 ] && n=$((n + 1))\necho $n\n");
  Script("ref", std::string(kSize) + "echo \"reference on $n\" >&2\necho $n\n");
  const Outcome run = RunStress({"trees.txt", "--shrink", "--ref", "./ref", "--", "./count"});
  EXPECT_EQ(run.status, 1);
  const std::string report = "treekit: the largest tree that passed, tree 4, has 35 nodes\n";
  const std::size_t shrunk = run.err.find(report);
  ASSERT_NE(shrunk, std::string::npos) << run.err;
  EXPECT_EQ(run.err.substr(shrunk + report.size(),
                           run.err.find("treekit: shrunk") - shrunk - report.size()),
            "reference on 37\n")
      << run.err;
}

// The report of a series that passed that cannot be written is an I/O error,
// named as every command names it.
TEST_F(StressTest, ReportThatCannotBeWritten) {
  Launch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "exec \"$0\" stress trees.txt -- true > /dev/full", TREEKIT_BINARY};
  const Outcome run = RunProgram(dir_, launch);
  EXPECT_EQ(run.err, "treekit: standard output: No space left on device\n");
  EXPECT_EQ(run.status, 2);
}

// Every signal whose default ends a program is named, the real-time ones
// from SIGRTMIN (34 in glibc; 16 is SIGSTKFLT on Linux).
TEST_F(StressTest, EverySignalThatEndsAProgramIsNamed) {
  const struct {
    const char* kill;
    const char* name;
  } cases[] = {
      {"-s VTALRM", "SIGVTALRM"}, {"-s PROF", "SIGPROF"}, {"-s IO", "SIGPOLL"},
      {"-s PWR", "SIGPWR"},       {"-16", "SIGSTKFLT"},   {"-34", "SIGRTMIN"},
      {"-36", "SIGRTMIN+2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kill);
    const Outcome run =
        RunStress({"trees.txt", "--", "sh", "-c", std::string("kill ") + c.kill + " $$"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              std::string("treekit: tree 1 of 10 fails (5 nodes): ended by ") + c.name);
  }
}

// A reference that cannot judge a candidate of the shrink ends it, and what
// it wrote to standard error, held back with the rest, is shown with the trouble.
TEST_F(StressTest, ShrinkShowsTheTextOfAReferenceInTrouble) {
  Script("count", std::string(kSize) + "[ \"$n\" -ge 37 ] && n=$((n + 1))\necho $n\n");
  // It takes the series' sizes, 5, 15, 25, ..., but not the shrink's first candidate, 22.
  Script("ref", std::string(kSize) +
                    "if [ \"$n\" -gt 15 ] && [ \"$n\" -lt 25 ]; then\n"
                    "  echo \"reference: $n is too few\" >&2; exit 3\nfi\necho $n\n");
  const Outcome run = RunStress({"trees.txt", "--shrink", "--ref", "./ref", "--", "./count"});
  EXPECT_EQ(run.status, 2);
  const std::string report = "treekit: the largest tree that passed, tree 4, has 35 nodes\n";
  ASSERT_NE(run.err.find(report), std::string::npos) << run.err;
  EXPECT_EQ(run.err.substr(run.err.find(report) + report.size()),
            "reference: 22 is too few\n"
            "treekit: the reference exited with status 3 on a tree of 22 nodes shrunk from tree 5\n"
            "treekit: the smallest failing tree found, of 45 nodes, is saved in stress-fail.txt\n");
}

}  // namespace
}  // namespace treegen
