// treekit stress through the real binary, with small shell scripts as the
// programs under test: one that fails from 37 nodes on, one that crashes, one
// that hangs with a child, and one whose output drifts from a reference.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launch.h"
#include "series_prefix.h"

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

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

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

  Outcome RunStress(const std::vector<std::string>& args) {
    Launch launch;
    launch.program = TREEKIT_BINARY;
    launch.args = {"stress"};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    return RunProgram(dir_, launch);
  }

  std::string Saved(const std::string& name = "stress-fail.txt") {
    return ReadFile(dir_.path() + "/" + name);
  }

  TempDir dir_;
  std::string series_;
};

TEST_F(StressTest, FirstFailingTreeIsReportedAndSaved) {
  Script("buggy", std::string(kSize) + "[ \"$n\" -lt 37 ]\n");
  const Outcome run = RunStress({"trees.txt", "--", "./buggy"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kFailsFrom37);
  EXPECT_EQ(Saved(), Prefix(series_, 5, SizeOf(5)));
}

TEST_F(StressTest, ShrinkFindsTheSmallestFailingPrefixWithinAStep) {
  Script("buggy", std::string(kSize) + "[ \"$n\" -lt 37 ]\n");
  const Outcome run = RunStress({"trees.txt", "--shrink", "--", "./buggy"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, kShrunkTo37);
  EXPECT_EQ(Saved(), Prefix(series_, 5, 37));
}

// The prefixes tried run from the size after the last passing tree, 36, to
// one node short of the failing tree, 44; from 45 on no smaller prefix fails.
TEST_F(StressTest, ShrinkTriesEveryPrefixOfTheStep) {
  for (const int fails_from : {36, 44, 45}) {
    SCOPED_TRACE(fails_from);
    const std::string m = std::to_string(fails_from);
    Script("buggy" + m, std::string(kSize) + "[ \"$n\" -lt " + m + " ]\n");
    const Outcome run = RunStress({"trees.txt", "--shrink", "--", "./buggy" + m});
    EXPECT_EQ(run.status, 1);
    std::string shrunk =
        "treekit: no smaller prefix fails\n"
        "treekit: saved tree 5 to stress-fail.txt\n";
    if (fails_from < 45) {
      shrunk = "treekit: its smallest failing prefix has " + m + " nodes: exited with status 1\n";
      shrunk += "treekit: saved the prefix of " + m + " nodes of tree 5 to stress-fail.txt\n";
    }
    EXPECT_EQ(run.err,
              "treekit: tree 5 of 10 fails (45 nodes): exited with status 1\n"
              "treekit: the largest tree that passed, tree 4, has 35 nodes\n" +
                  shrunk);
    EXPECT_EQ(Saved(), Prefix(series_, 5, fails_from));
  }
}

// The largest number of entries on a node line of a tree file.
int MostEntries(const std::string& tree) {
  const std::vector<std::string> lines = Lines(tree);
  int most = 0;
  for (std::size_t v = 3; v < lines.size() - 3; ++v) {
    std::istringstream entries(lines[v]);
    int count = 0;
    for (int u = 0; entries >> u && u != 0;) ++count;
    most = std::max(most, count);
  }
  return most;
}

// A failure that depends on the shape of the tree, not only its size: the
// program fails on a node with four neighbours, which a prefix has only when
// its lists are cut to the nodes it keeps.
TEST_F(StressTest, ShrinkCutsTheListsOfThePrefix) {
  Script("buggy",
         "tr -d '\\r' | awk 'NR == 3 { n = $1 } NR > 3 && NR <= 3 + n && NF >= 5 { bad = 1 }"
         " END { exit bad }'\n");
  int k = 1;
  while (MostEntries(Prefix(series_, k, SizeOf(k))) < 4) ++k;
  int m = k == 1 ? 1 : SizeOf(k - 1) + 1;
  while (MostEntries(Prefix(series_, k, m)) < 4) ++m;
  ASSERT_LT(m, SizeOf(k)) << "the series should show a prefix below the tree";
  const Outcome run = RunStress({"trees.txt", "--shrink", "--save", "small.txt", "--", "./buggy"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("treekit: its smallest failing prefix has " + std::to_string(m) +
                         " nodes: exited with status 1\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Saved("small.txt"), Prefix(series_, k, m));
}

TEST_F(StressTest, CrashIsNamedBySignal) {
  Script("crash", std::string(kSize) + "[ \"$n\" -lt 25 ] || kill -SEGV $$\n");
  const Outcome run = RunStress({"trees.txt", "--", "./crash"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "treekit: tree 3 of 10 fails (25 nodes): ended by SIGSEGV\n"
            "treekit: the largest tree that passed, tree 2, has 15 nodes\n"
            "treekit: saved tree 3 to stress-fail.txt\n");
  EXPECT_EQ(Saved(), Prefix(series_, 3, 25));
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
  EXPECT_EQ(run.err,
            "treekit: tree 2 of 10 fails (15 nodes): ran past the timeout of 0.5 s (killed)\n"
            "treekit: the largest tree that passed, tree 1, has 5 nodes\n"
            "treekit: saved tree 2 to stress-fail.txt\n");
  const std::string child = ReadFile(dir_.path() + "/child");
  ASSERT_FALSE(child.empty());
  EXPECT_TRUE(Gone(static_cast<pid_t>(std::stol(child))));
}

// A timeout too short for a millisecond is still a timeout, never none.
TEST_F(StressTest, TimeoutBelowAMillisecond) {
  const Outcome run = RunStress({"trees.txt", "--timeout", "0.0001", "--", "sleep", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "treekit: tree 1 of 10 fails (5 nodes): ran past the timeout of 0.0001 s (killed)");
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
  EXPECT_EQ(run.err, kDiffersFrom35);
  EXPECT_EQ(Saved(), Prefix(series_, 4, 35));
}

TEST_F(StressTest, LongLinesAreCutAndAMissingLineNamed) {
  Script("long", "printf '%0300d\\n' 0\n");
  Script("short", "printf '%0299d\\n' 0; echo more\n");
  const Outcome cut = RunStress({"trees.txt", "--ref", "./short", "--", "./long"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("\ntreekit:   program:   " + std::string(200, '0') + "...\n"),
            std::string::npos)
      << cut.err;
  // Characters, not bytes: a letter of two bytes is never cut in half.
  Script("wide", "for i in $(seq 300); do printf '\\303\\251'; done; echo\n");
  const Outcome letters = RunStress({"trees.txt", "--ref", "echo", "--", "./wide"});
  EXPECT_NE(letters.err.find("\ntreekit:   program:   " + Repeat("\u00e9", 200) + "...\n"),
            std::string::npos)
      << letters.err;
  Script("more", "echo one; echo two\n");
  const Outcome missing = RunStress({"trees.txt", "--ref", "./more", "--", "echo", "one"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.substr(0, missing.err.find("treekit: no tree passed")),
            "treekit: tree 1 of 10 fails (5 nodes): output differs from the reference's at "
            "line 2\n"
            "treekit:   program:   (no line: the output ends before it)\n"
            "treekit:   reference: two\n");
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
  EXPECT_EQ(run.err, kShrunkTo37);
  EXPECT_EQ(Saved(), Prefix(series_, 5, 37));
}

TEST_F(StressTest, EveryTreePasses) {
  // Its standard error passes through; its standard output is not treekit's.
  Script("fine", "cat >/dev/null; echo out; echo seen >&2\n");
  const Outcome run = RunStress({"trees.txt", "--", "./fine"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "all 10 trees pass, 5 to 95 nodes\n");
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
  // A program that starts and exits 127 is a failing tree, not a missing program.
  const Outcome run = RunStress({"trees.txt", "--", "sh", "-c", "exit 127"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "treekit: tree 1 of 10 fails (5 nodes): exited with status 127");
}

TEST_F(StressTest, FailingReferenceIsTrouble) {
  const Outcome run = RunStress({"trees.txt", "--ref", "exit 3", "--", "true"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "treekit: the reference exited with status 3 on tree 1\n");
  EXPECT_FALSE(Exists(dir_.path() + "/stress-fail.txt"));
}

TEST_F(StressTest, UsageAndFileErrors) {
  std::ofstream(dir_.path() + "/broken.txt") << "2\r\ntree1\r\n";
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"trees.txt", "true"}, "treekit: stress: no -- PROGRAM given; see treekit stress --help\n"},
      {{"trees.txt", "--"}, "treekit: stress: no PROGRAM after --; see treekit stress --help\n"},
      {{"--", "true"}, "treekit: stress: no FILE given; see treekit stress --help\n"},
      {{"trees.txt", "--timeout", "soon", "--", "true"},
       "treekit: stress: the timeout soon is not a number of seconds; see treekit stress --help\n"},
      {{"trees.txt", "--timeout", "-1", "--", "true"},
       "treekit: stress: the timeout -1 is not a number of seconds; see treekit stress --help\n"},
      {{"trees.txt", "--loud", "--", "true"},
       "treekit: stress: unknown option --loud; see treekit stress --help\n"},
      {{"absent.txt", "--", "true"}, "treekit: absent.txt: No such file or directory\n"},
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
}

TEST_F(StressTest, ProgressLineOnATerminal) {
  Script("slow", "cat >/dev/null; sleep 0.25\n");
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"stress", "trees.txt", "--", "./slow"};
  launch.err = Io::kTerminal;
  const Outcome run = RunProgram(dir_, launch);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "all 10 trees pass, 5 to 95 nodes\n");
  // Six trees of 5 to 55 nodes are 180 of the series' 500 nodes.
  EXPECT_NE(run.terminal.find("\rtree 6/10  36.0%  "), std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find(" left"), std::string::npos);
  // Erased at the end: the last thing shown is blanks over the line.
  const std::size_t last = run.terminal.rfind('\r', run.terminal.size() - 2);
  EXPECT_EQ(run.terminal.back(), '\r');
  EXPECT_EQ(run.terminal.find_first_not_of(' ', last + 1), run.terminal.size() - 1);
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

}  // namespace
}  // namespace treegen
