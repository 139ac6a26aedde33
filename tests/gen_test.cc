// treekit gen as its users meet it: the real binary in a fresh directory. The
// bytes of small series and the refusals are rows of tests/treekit.test; here
// are the rules of the random shapes over longer series, the seed, the clock
// seed, the failures that leave "0", and gen's series through stats and stress.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launch.h"
#include "series_check.h"
#include "series_prefix.h"
#include "small_file_system.h"

namespace treegen {
namespace {

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

Launch TreekitLaunch(const std::vector<std::string>& args) {
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = args;
  return launch;
}

Outcome RunTreekit(const TempDir& dir, const std::vector<std::string>& args) {
  return RunProgram(dir, TreekitLaunch(args));
}

// Runs treekit gen with args and returns what it wrote to FILE, which is args[1].
std::string Gen(const TempDir& dir, std::vector<std::string> args) {
  const std::string path = dir.path() + "/" + args[1];
  args[1] = path;
  args.insert(args.begin(), "gen");
  const Outcome outcome = RunTreekit(dir, args);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  return ReadFile(path);
}

// The parents of nodes 2..n of a file's last tree, [v] for node v: the first
// entry of each node line.
std::vector<int> LastParents(const std::string& file) {
  std::istringstream in(file);
  std::string line;
  std::getline(in, line);
  const int trees = std::stoi(line);
  std::vector<int> parents;
  for (int k = 1; k <= trees; ++k) {
    std::getline(in, line);
    std::getline(in, line);
    const int n = std::stoi(line);
    parents.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int v = 1; v <= n; ++v) {
      std::getline(in, line);
      if (v > 1) parents[v] = std::stoi(line);
    }
    for (int skip = 0; skip < 3; ++skip) std::getline(in, line);
  }
  return parents;
}

// The tree file of the trees of the given sizes, the prefixes of the tree of
// these parents, laid out as treegen lays one out: a node's parent first, then
// its children in increasing order, each entry followed by a space, then 0.
std::string Layout(const std::vector<int>& parents, const std::vector<int>& sizes) {
  const int n = static_cast<int>(parents.size()) - 1;
  std::vector<std::vector<int>> children(parents.size());
  for (int v = 2; v <= n; ++v) children[parents[v]].push_back(v);
  std::string text = std::to_string(sizes.size()) + "\r\n";
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const int size = sizes[k];
    text += "tree" + std::to_string(k + 1) + "\r\n" + std::to_string(size) + "\r\n";
    for (int v = 1; v <= size; ++v) {
      if (v > 1) text += std::to_string(parents[v]) + " ";
      for (const int child : children[v]) {
        if (child <= size) text += std::to_string(child) + " ";
      }
      text += "0\r\n";
    }
    text += "*\r\n0\r\n\r\n";
  }
  return text;
}

std::vector<int> Sizes(int min, int max, int step) {
  std::vector<int> sizes;
  for (int size = min; size <= max; size += step) sizes.push_back(size);
  return sizes;
}

struct Rule {
  const char* shape;
  // The least and the largest parent node v may have.
  std::function<std::pair<int, int>(int v)> parents;
};

// Each shape's rule as the README's table gives it.
const Rule kRules[] = {
    {"random", [](int v) { return std::make_pair(1, v - 1); }},
    {"path", [](int v) { return std::make_pair(v - 1, v - 1); }},
    {"star", [](int) { return std::make_pair(1, 1); }},
    {"binary", [](int v) { return std::make_pair(v / 2, v / 2); }},
    {"kary:3", [](int v) { return std::make_pair((v - 2) / 3 + 1, (v - 2) / 3 + 1); }},
    {"kary:1", [](int v) { return std::make_pair(v - 1, v - 1); }},
    {"deep:1", [](int v) { return std::make_pair(v - 1, v - 1); }},
    {"deep:4", [](int v) { return std::make_pair(std::max(1, v - 4), v - 1); }},
    {"caterpillar:10",
     [](int v) { return v <= 10 ? std::make_pair(v - 1, v - 1) : std::make_pair(1, 10); }},
    {"caterpillar:1", [](int) { return std::make_pair(1, 1); }},
    {"broom:10", [](int v) { return std::make_pair(std::min(v - 1, 10), std::min(v - 1, 10)); }},
    {"hubs", [](int v) { return std::make_pair(1, v - 1); }},
    {"uniform", [](int v) { return std::make_pair(1, v - 1); }},
    {"spider:7",
     [](int v) { return v <= 8 ? std::make_pair(1, 1) : std::make_pair(v - 7, v - 7); }},
};

// Every shape on a series whose sizes neither start at 1 nor divide evenly,
// about 1.5 MB, so written in several blocks from both buffers: a valid nested
// series, laid out as treegen lays out its trees, every parent within the
// shape's rule, and deep:4 drawing each of the four nodes before v.
TEST(Gen, EveryShapeFollowsItsRuleAndNests) {
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.shape);
    TempDir dir;
    const std::string file = Gen(dir, {rule.shape, "s.txt", "3", "2000", "13", "--seed", "11"});
    const Outcome check = RunTreekit(dir, {"check", "s.txt"});
    EXPECT_EQ(check.out, "s.txt: valid, 154 trees of 3 to 1992 nodes, step 13\n");
    const std::vector<int> parents = LastParents(file);
    ASSERT_EQ(parents.size(), 1993U);
    EXPECT_EQ(file, Layout(parents, Sizes(3, 2000, 13)));
    std::vector<int> offsets;
    for (int v = 2; v <= 1992; ++v) {
      const auto [least, largest] = rule.parents(v);
      EXPECT_GE(parents[v], least) << "node " << v;
      EXPECT_LE(parents[v], largest) << "node " << v;
      offsets.push_back(v - parents[v]);
    }
    if (std::string(rule.shape) == "deep:4") {
      for (int offset = 1; offset <= 4; ++offset) {
        EXPECT_NE(std::find(offsets.begin(), offsets.end(), offset), offsets.end()) << offset;
      }
    }
  }
}

// Preferential attachment: the degree of the node a new node picks is, on
// average, what a pick in proportion to degree gives (the sum of the squares
// of the degrees over their sum), about twice what a uniform pick gives.
TEST(Gen, HubsPickInProportionToDegree) {
  TempDir dir;
  const std::vector<int> parents =
      LastParents(Gen(dir, {"hubs", "h.txt", "20000", "20000", "1", "--seed", "5"}));
  std::vector<long long> degree(parents.size());
  double picked = 0;
  double proportional = 0;
  double uniform = 0;
  long long squares = 0;
  for (std::size_t v = 2; v < parents.size(); ++v) {
    if (v > 2) {
      const long long sum = 2 * static_cast<long long>(v - 2);
      picked += static_cast<double>(degree[parents[v]]);
      proportional += static_cast<double>(squares) / static_cast<double>(sum);
      uniform += static_cast<double>(sum) / static_cast<double>(v - 1);
    }
    for (const std::size_t u : {static_cast<std::size_t>(parents[v]), v}) {
      squares += 2 * degree[u] + 1;
      ++degree[u];
    }
  }
  EXPECT_NEAR(picked / proportional, 1.0, 0.05);
  EXPECT_GT(picked / uniform, 1.5);
}

// The last tree of uniform is a uniform pick among the labelled trees of n
// nodes, whose laws are known: a node is a leaf with probability
// (1 - 1/n)^(n-2), about 1/e, and node 1's degree is 1 plus a binomial count of
// n - 2 trials of 1/n, close to 1 + Poisson(1). Over 300 seeds the mean number
// of leaves must be within 5 standard errors of its expectation, and the
// degrees of node 1 must pass a chi-square test of four classes (1, 2, 3, 4 or
// more) at the 0.1 % level. A random recursive tree, for one, has about n/2
// leaves and a root of degree about ln n.
TEST(Gen, UniformEndsInAUniformLabelledTree) {
  constexpr int kNodes = 500;
  constexpr int kSeeds = 300;
  TempDir dir;
  double leaves = 0;
  std::vector<int> degrees(4);
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const std::vector<int> parents =
        LastParents(Gen(dir, {"uniform", "u.txt", "100", std::to_string(kNodes), "100", "--seed",
                              std::to_string(seed)}));
    ASSERT_EQ(parents.size(), kNodes + 1U);
    std::vector<int> degree(parents.size());
    for (int v = 2; v <= kNodes; ++v) {
      ++degree[v];
      ++degree[parents[v]];
    }
    leaves += static_cast<double>(std::count(degree.begin() + 1, degree.end(), 1));
    ++degrees[std::min(degree[1], 4) - 1];
  }
  const double leaf = std::pow(1.0 - 1.0 / kNodes, kNodes - 2);
  // A tree's leaves vary by about n e^-1 (1 - 2 e^-1) around their mean.
  const double spread = std::sqrt(kNodes * leaf * (1 - 2 * leaf));
  EXPECT_NEAR(leaves / kSeeds, kNodes * leaf, 5 * spread / std::sqrt(kSeeds));
  // P(degree 1 + j) for j = 0, 1, 2, then the rest.
  std::vector<double> expected(4);
  double term = std::pow(1.0 - 1.0 / kNodes, kNodes - 2);
  for (int j = 0; j < 3; ++j) {
    expected[j] = term;
    term *= static_cast<double>(kNodes - 2 - j) / (j + 1) / (kNodes - 1);
  }
  expected[3] = 1 - expected[0] - expected[1] - expected[2];
  double chi_square = 0;
  for (int k = 0; k < 4; ++k) {
    const double want = expected[k] * kSeeds;
    chi_square += (degrees[k] - want) * (degrees[k] - want) / want;
  }
  EXPECT_LT(chi_square, 16.27) << degrees[0] << " " << degrees[1] << " " << degrees[2] << " "
                               << degrees[3];
}

// Tree k of one series and tree j of another with the same seed are the same
// tree whenever they have the same size: node v's parent is drawn for v alone.
TEST(Gen, ASeedFixesTheSeriesWhateverItsSizes) {
  TempDir dir;
  const std::string a = Gen(dir, {"deep:3", "a.txt", "1", "500", "1", "--seed", "9"});
  EXPECT_EQ(Gen(dir, {"deep:3", "again.txt", "1", "500", "1", "--seed", "9"}), a);
  EXPECT_NE(Gen(dir, {"deep:3", "other.txt", "1", "500", "1", "--seed", "10"}), a);
  const std::string b = Gen(dir, {"deep:3", "b.txt", "37", "480", "11", "--seed", "9"});
  const Outcome from_a = RunTreekit(dir, {"extract", "a.txt", "477"});
  const Outcome from_b = RunTreekit(dir, {"extract", "b.txt", "41"});
  ASSERT_EQ(from_a.status, 0);
  EXPECT_EQ(from_b.out, from_a.out);
  EXPECT_EQ(LastParents(b), LastParents(from_a.out));
}

Launch AtFakeTime(Launch launch, const std::string& time) {
  launch.env["LD_PRELOAD"] = FAKETIME_LIBRARY;
  launch.env["FAKETIME"] = time;
  launch.env["TZ"] = "UTC";
  // AddressSanitizer wants its runtime first, before any preloaded library.
  launch.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  return launch;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Shapes whose trees no draw can change print no command for the clock's
// seed: a caterpillar whose spine is the whole tree, and a draw below 1 (deep:1,
// caterpillar:1, random of two nodes) are no choice either.
TEST(Gen, ShapesThatDrawNothingPrintNoSeedCommand) {
  TempDir dir;
  for (const char* shape : {"path", "star", "binary", "kary:3", "broom:4", "caterpillar:1",
                            "caterpillar:30", "deep:1", "spider:3"}) {
    SCOPED_TRACE(shape);
    const Outcome outcome = RunProgram(
        dir,
        AtFakeTime(TreekitLaunch({"gen", shape, "d.txt", "1", "30", "3"}), "1970-01-01 00:00:07"));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
  }
  const Outcome two = RunProgram(
      dir,
      AtFakeTime(TreekitLaunch({"gen", "random", "d.txt", "1", "2", "1"}), "1970-01-01 00:00:07"));
  EXPECT_EQ(two.err, "");
  for (const char* shape : {"random", "deep:2", "caterpillar:20", "hubs", "uniform"}) {
    SCOPED_TRACE(shape);
    const Outcome outcome = RunProgram(
        dir,
        AtFakeTime(TreekitLaunch({"gen", shape, "d.txt", "1", "30", "3"}), "1970-01-01 00:00:07"));
    EXPECT_EQ(outcome.err, "treekit gen " + std::string(shape) + " d.txt 1 30 3 --seed 7\n");
  }
}

// Without --seed the seed is the clock's seconds, and standard error gets the
// one command that writes the same file again, standard output nothing.
TEST(Gen, TheClockSeedPrintsTheCommandThatWritesTheFileAgain) {
  TempDir dir;
  const Outcome outcome =
      RunProgram(dir, AtFakeTime(TreekitLaunch({"gen", "deep:3", "d.txt", "10", "500", "7"}),
                                 "2026-12-24 20:20:06"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  ASSERT_EQ(outcome.err, "treekit gen deep:3 d.txt 10 500 7 --seed 1798143606\n");
  const std::string first = ReadFile(dir.path() + "/d.txt");
  std::vector<std::string> again = Words(outcome.err);
  again.erase(again.begin());
  again[2] = "again.txt";
  const Outcome rerun = RunTreekit(dir, again);
  EXPECT_EQ(rerun.status, 0);
  EXPECT_EQ(rerun.err, "");
  EXPECT_EQ(ReadFile(dir.path() + "/again.txt"), first);
  // A second later, another series.
  const Outcome later =
      RunProgram(dir, AtFakeTime(TreekitLaunch({"gen", "deep:3", "later.txt", "10", "500", "7"}),
                                 "2026-12-24 20:20:07"));
  EXPECT_EQ(later.err, "treekit gen deep:3 later.txt 10 500 7 --seed 1798143607\n");
  EXPECT_NE(ReadFile(dir.path() + "/later.txt"), first);
}

// Every shape drawn at random prints the command of its clock seed, and the
// command writes the same file again.
TEST(Gen, TheClockSeedCommandOfEveryRandomShape) {
  TempDir dir;
  for (const char* shape : {"random", "deep:3", "caterpillar:4", "hubs"}) {
    SCOPED_TRACE(shape);
    const Outcome outcome =
        RunProgram(dir, AtFakeTime(TreekitLaunch({"gen", shape, "c.txt", "5", "300", "13"}),
                                   "1970-01-01 00:01:40"));
    EXPECT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.err, std::string("treekit gen ") + shape + " c.txt 5 300 13 --seed 100\n");
    EXPECT_EQ(ReadFile(dir.path() + "/c.txt"),
              Gen(dir, {shape, "again.txt", "5", "300", "13", "--seed", "100"}));
    EXPECT_NE(ReadFile(dir.path() + "/c.txt"),
              Gen(dir, {shape, "other.txt", "5", "300", "13", "--seed", "101"}));
  }
}

// To standard output the series goes alone, the command to standard error; a
// FILE that a shell would split is quoted.
TEST(Gen, TheClockSeedBesideStandardOutputAndAQuotedPath) {
  TempDir dir;
  const Outcome piped = RunProgram(
      dir, AtFakeTime(TreekitLaunch({"gen", "hubs", "-", "1", "50", "1"}), "1970-01-01 00:00:07"));
  EXPECT_EQ(piped.err, "treekit gen hubs - 1 50 1 --seed 7\n");
  EXPECT_EQ(piped.out, Gen(dir, {"hubs", "h.txt", "1", "50", "1", "--seed", "7"}));
  const Outcome quoted =
      RunProgram(dir, AtFakeTime(TreekitLaunch({"gen", "random", "my trees's.txt", "5", "5", "1"}),
                                 "1970-01-01 00:00:07"));
  EXPECT_EQ(quoted.err, "treekit gen random 'my trees'\\''s.txt' 5 5 1 --seed 7\n");
  EXPECT_EQ(quoted.status, 0);
}

// A FILE that begins with - is given after --; the command printed names it
// with ./, so that it writes the same file again instead of reading an option.
TEST(Gen, TheClockSeedCommandOfAFileThatBeginsWithADash) {
  TempDir dir;
  const Outcome outcome =
      RunProgram(dir, AtFakeTime(TreekitLaunch({"gen", "random", "--", "--seed", "5", "9", "2"}),
                                 "1970-01-01 00:00:07"));
  EXPECT_EQ(outcome.status, 0);
  ASSERT_EQ(outcome.err, "treekit gen random ./--seed 5 9 2 --seed 7\n");
  const std::string first = ReadFile(dir.path() + "/--seed");
  std::vector<std::string> again = Words(outcome.err);
  again.erase(again.begin());
  const Outcome rerun = RunTreekit(dir, again);
  EXPECT_EQ(rerun.status, 0);
  EXPECT_EQ(rerun.err, "");
  EXPECT_EQ(ReadFile(dir.path() + "/--seed"), first);
  EXPECT_EQ(first, Gen(dir, {"random", "s.txt", "5", "9", "2", "--seed", "7"}));
}

// A closed standard error is no place for the file, which would otherwise
// take the free descriptor 2. A seed from the clock that cannot be told there
// is lost, so nothing is written: status 2, and FILE stays as it was. Closed
// streams still fail as closed ones do: a report that cannot be written, an
// input that cannot be read.
TEST(Gen, ClosedStandardStreamsAreNotTakenByTheFile) {
  TempDir dir;
  // The clock gives the seed: libfaketime, which would fix it, opens a
  // descriptor of its own that hides the fault.
  Launch lost = TreekitLaunch({"gen", "random", "r.txt", "1", "30", "3"});
  lost.err = Io::kClosed;
  EXPECT_EQ(RunProgram(dir, lost).status, 2);
  EXPECT_FALSE(std::ifstream(dir.path() + "/r.txt").good());
  Launch quiet = TreekitLaunch({"gen", "random", "r.txt", "1", "30", "3", "--seed", "4"});
  quiet.err = Io::kClosed;
  EXPECT_EQ(RunProgram(dir, quiet).status, 0);
  EXPECT_EQ(ReadFile(dir.path() + "/r.txt").substr(0, 11), "10\r\ntree1\r\n");
  EXPECT_EQ(RunTreekit(dir, {"check", "-q", "r.txt"}).status, 0);
  // A shape that draws nothing has no seed to lose.
  Launch path = TreekitLaunch({"gen", "path", "p.txt", "1", "30", "3"});
  path.err = Io::kClosed;
  EXPECT_EQ(RunProgram(dir, path).status, 0);
  if (std::string(PlatformUnderTest()) == "windows") return;
  Launch unread = TreekitLaunch({"check", "-"});
  unread.in = Io::kClosed;
  const Outcome no_input = RunProgram(dir, unread);
  EXPECT_EQ(no_input.err, "treekit: -: Bad file descriptor\n");
  EXPECT_EQ(no_input.status, 2);
  Launch unwritten = TreekitLaunch({"check", "r.txt"});
  unwritten.out = Io::kClosed;
  const Outcome no_output = RunProgram(dir, unwritten);
  EXPECT_EQ(no_output.err, "treekit: standard output: Bad file descriptor\n");
  EXPECT_EQ(no_output.status, 2);
}

// A standard error that takes no bytes, a full device, loses the clock's seed
// as a closed one does: the old file is left as it was.
TEST(Gen, AClockSeedThatCannotBeToldWritesNothing) {
  if (std::string(PlatformUnderTest()) == "windows") GTEST_SKIP() << "/dev/full is POSIX";
  TempDir dir;
  WriteFile(dir.path() + "/r.txt", "old");
  Launch full;
  full.program = "/bin/sh";
  full.args = {"-c", "exec \"$0\" gen uniform r.txt 1 30 3 2>/dev/full", TREEKIT_BINARY};
  EXPECT_EQ(RunProgram(dir, full).status, 2);
  EXPECT_EQ(ReadFile(dir.path() + "/r.txt"), "old");
}

std::string WriteFailure(const std::string& path) {
  return "treekit: " + path +
         ": writing failed (a full disk, the file size limit, or a reader that left); the file "
         "is left holding 0, the file of a failed run\n";
}

// Blocks of the series fit before one is cut short; the file is then "0".
TEST(Gen, AFullFileSystemInTheMiddleLeavesZero) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  const std::string mounted = dir.path() + "/full";
  ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
  const SmallFileSystem fs(mounted, "512k");
  if (!fs.error.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs.error;
  // About 1.5 MB of trees, three times what the file system holds.
  const Outcome outcome =
      RunTreekit(dir, {"gen", "random", "full/out.txt", "1", "2000", "19", "--seed", "3"});
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.err, WriteFailure("full/out.txt"));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(ReadFile(mounted + "/out.txt"), "0");
}

// A file system with room for bytes but no free inode cannot create FILE: a
// write error as a full disk is, not a path that cannot be written. Nothing is left.
TEST(Gen, NoFreeInodeIsAWriteError) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  const std::string mounted = dir.path() + "/full";
  ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
  const SmallFileSystem fs(mounted, "1m", ",nr_inodes=8");
  if (!fs.error.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs.error;
  ASSERT_GT(FillInodes(mounted), 0);
  const Outcome outcome = RunTreekit(dir, {"gen", "path", "full/out.txt", "1", "20", "1"});
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.err, "treekit: full/out.txt: no room for a new file on its file system\n");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(ReadFile(mounted + "/out.txt"), "<absent>");
}

// The file size limit, which needs no root (and stands in for a full disk under wine).
TEST(Gen, TheFileSizeLimitInTheMiddleLeavesZero) {
  TempDir dir;
  Launch launch = TreekitLaunch({"gen", "path", "out.txt", "1", "2000", "19"});
  launch.file_limit = 600000;
  const Outcome outcome = RunProgram(dir, launch);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.err, WriteFailure("out.txt"));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(ReadFile(dir.path() + "/out.txt"), "0");
}

// Under a file size limit of 0 not even "0" fits, and the message says so
// rather than promise it.
TEST(Gen, AFileSizeLimitOfZeroLeavesAnEmptyFileAndSaysSo) {
  TempDir dir;
  Launch launch = TreekitLaunch({"gen", "path", "out.txt", "1", "200", "19"});
  launch.file_limit = 0;
  // A file would hold no message either.
  launch.err = Io::kPipe;
  const Outcome outcome = RunProgram(dir, launch);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.err,
            "treekit: out.txt: writing failed (a full disk, the file size limit, or a reader that "
            "left); the file could not be reduced to 0 either\n");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(ReadFile(dir.path() + "/out.txt"), "");
}

// A reader of standard output that leaves, as stress does after the first
// tree that fails, ends gen as it ends any filter: by SIGPIPE, silently. Windows
// has no such signal, and the failed write is reported.
TEST(Gen, AReaderOfStandardOutputThatLeaves) {
  TempDir dir;
  Launch launch = TreekitLaunch({"gen", "path", "-", "1", "3000", "1"});
  launch.out = Io::kPipe;
  launch.out_limit = 1000;
  const Outcome outcome = RunProgram(dir, launch);
  if (std::string(PlatformUnderTest()) == "windows") {
    EXPECT_EQ(outcome.err,
              "treekit: standard output: writing failed (a full disk, the file size limit, or a "
              "reader that left)\n");
    EXPECT_EQ(outcome.status, 2);
  } else {
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.signal, SIGPIPE);
  }
}

// Interrupted once the file holds 100 kB of a 7 GB series, the run leaves
// "0" and ends by its signal on Linux, with STATUS_CONTROL_C_EXIT's low byte,
// 58, on Windows, where SIGINT reaches it as Ctrl-C. The same signal twice
// back to back, as timeout sends it, is a race, run thirty times: with the
// second copy let through during the first one's work, a third of the runs or
// more leave a cut-off series.
TEST(Gen, AnInterruptedRunLeavesZero) {
  const bool windows = std::string(PlatformUnderTest()) == "windows";
  const struct {
    int sig;
    int copies;
    int repeat;
  } cases[] = {{SIGINT, 1, 1}, {SIGTERM, 1, 1}, {SIGTERM, 2, 30}};
  for (const auto& c : cases) {
    if (windows && c.sig != SIGINT) continue;
    const int sig = c.sig;
    for (int run = 0; run < c.repeat; ++run) {
      SCOPED_TRACE(std::to_string(sig) + " x" + std::to_string(c.copies) + ", run " +
                   std::to_string(run));
      TempDir dir;
      const std::string path = dir.path() + "/out.txt";
      Launch launch = TreekitLaunch({"gen", "random", "out.txt", "1", "32767", "1"});
      launch.deadline_ms = 10000;
      Child child(dir.path(), launch);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      struct stat info {};
      while (std::chrono::steady_clock::now() < deadline &&
             (stat(path.c_str(), &info) != 0 || info.st_size < 100000)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      for (int k = 0; k < c.copies; ++k) child.Signal(sig);
      const Outcome outcome = child.Wait();
      EXPECT_FALSE(outcome.timed_out);
      if (windows) {
        EXPECT_EQ(outcome.status, 58);
      } else {
        EXPECT_EQ(outcome.signal, sig);
      }
      const std::string file = ReadFile(path);
      EXPECT_TRUE(file == "0") << file.size() << " bytes: " << file.substr(0, 40);
    }
  }
}

// Two long branches under node 2, not the root. Of equal length (node 2 under
// 1, 3 and 4 under 2, then every node under the node two before it), the
// diameter, 32765, climbs 16382 levels from each end to node 2; of lengths
// 25000 and 7765 (3 to 25002 a path under 2, then 25003 to 32767 another), the
// search for their meeting point starts 17235 levels apart.
TEST(Gen, StatsOfForksOfTwoLongBranchesBelowTheRoot) {
  TempDir dir;
  std::vector<int> even(32768);
  std::vector<int> uneven(32768);
  for (int v = 2; v <= 32767; ++v) {
    even[v] = v <= 4 ? (v == 2 ? 1 : 2) : v - 2;
    uneven[v] = v == 25003 ? 2 : v - 1;
  }
  WriteFile(dir.path() + "/even.txt", Layout(even, {1, 16384, 32767}));
  WriteFile(dir.path() + "/uneven.txt", Layout(uneven, {1, 16384, 32767}));
  const Outcome outcome = RunTreekit(dir, {"stats", "even.txt"});
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out,
            "tree,nodes,leaves,height,diameter,max_degree\n"
            "1,1,1,0,0,0\n"
            "2,16384,2,8192,16382,3\n"
            "3,32767,2,16384,32765,3\n");
  EXPECT_EQ(RunTreekit(dir, {"stats", "uneven.txt"}).out,
            "tree,nodes,leaves,height,diameter,max_degree\n"
            "1,1,1,0,0,0\n"
            "2,16384,1,16383,16383,2\n"
            "3,32767,2,25001,32765,3\n");
}

// The stats row of the tree of these parents, by breadth-first searches.
std::string BreadthFirstRow(const std::vector<int>& parents) {
  std::vector<std::vector<int>> lists(parents.size());
  for (std::size_t v = 2; v < parents.size(); ++v) {
    lists[v].push_back(parents[v]);
    lists[parents[v]].push_back(static_cast<int>(v));
  }
  return StatsRowOf(lists);
}

// Trees up to 28679 nodes, whose blocks outgrow a write of their own: each
// shape laid out exactly, and stats of its last tree against a search.
TEST(Gen, LargeTreesOfEveryShapeAreLaidOutAndMeasuredExactly) {
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.shape);
    TempDir dir;
    const std::string file = Gen(dir, {rule.shape, "s.txt", "7", "32767", "4096", "--seed", "2"});
    EXPECT_EQ(file, Layout(LastParents(file), Sizes(7, 32767, 4096)));
    // A last tree far larger than the one before it, which the writer's
    // buffer, sized by the trees so far, must still take whole.
    const std::string jump = Gen(dir, {rule.shape, "j.txt", "3", "32767", "32764", "--seed", "2"});
    EXPECT_TRUE(jump == Layout(LastParents(jump), Sizes(3, 32767, 32764))) << jump.size();
    const Outcome stats = RunTreekit(dir, {"stats", "s.txt", "--tree", "8"});
    EXPECT_EQ(stats.out, "tree,nodes,leaves,height,diameter,max_degree\n8," +
                             BreadthFirstRow(LastParents(file)) + "\n");
  }
}

TEST(Gen, HelpNamesTheCommandAndEveryShape) {
  TempDir dir;
  const Outcome help = RunTreekit(dir, {"gen", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: treekit gen SHAPE FILE MINSIZE MAXSIZE STEP [--seed S]\n", 0),
            0U);
  for (const char* shape : {"random", "path", "star", "binary", "kary:K", "deep:D", "caterpillar:L",
                            "broom:L", "hubs", "uniform", "spider:K"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + shape + " "), std::string::npos) << shape;
  }
  EXPECT_NE(RunTreekit(dir, {"--help"}).out.find("\n  gen "), std::string::npos);
}

// gen's series through a pipe into stress, shrunk: a program that fails on
// trees over 30 deep fails first on the tree of 36 nodes of a path grown 5 at
// a time, and shrinks to the path of 32 nodes.
TEST(Gen, APipeIntoStressFindsAndShrinksADeepTree) {
  if (std::string(PlatformUnderTest()) == "windows") {
    GTEST_SKIP() << "the pipeline runs in a POSIX shell and stresses a shell script";
  }
  TempDir dir;
  WriteFile(dir.path() + "/deep.sh",
            "awk 'NR == 3 { n = $1 } NR > 4 && NR <= 3 + n { d[NR - 3] = d[$1] + 1;"
            " if (d[NR - 3] > h) h = d[NR - 3] } END { if (h > 30) exit 1; print h }'\n");
  Launch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", std::string(TREEKIT_BINARY) + " gen path - 1 60 5 | " + TREEKIT_BINARY +
                           " stress - --shrink -- sh deep.sh"};
  const Outcome outcome = RunProgram(dir, launch);
  EXPECT_EQ(WithoutRunsAndTimes(outcome.err),
            "treekit: tree 8 of 12 fails (36 nodes): exited with status 1\n"
            "treekit:   peak memory: M MiB\n"
            "treekit: the largest tree that passed, tree 7, has 31 nodes\n"
            "treekit: shrunk tree 8 from 36 to 32 nodes in R runs, T s: exited with status 1\n"
            "treekit:   peak memory: M MiB\n"
            "treekit: searched the prefixes of tree 8 (nodes 1..m) by halving, m = 18, 27, 31, "
            "33, 32: the smallest failing has m = 32, the largest passing m = 31; then removals "
            "of whole subtrees and of single leaves\n"
            "treekit: it is 1-minimal: removing any single leaf leaves a tree that passes\n"
            "treekit: saved the shrunk tree of 32 nodes to stress-fail.txt\n");
  EXPECT_EQ(outcome.status, 1);
  // The prefix of 32 nodes of a path is the path of 32 nodes.
  EXPECT_EQ(ReadFile(dir.path() + "/stress-fail.txt"),
            Gen(dir, {"path", "p.txt", "32", "32", "1"}));
}

}  // namespace
}  // namespace treegen
