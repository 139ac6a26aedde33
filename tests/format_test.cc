// The format file of a problem's input through the real binary: the issue's
// example formats drawn with fixed seeds (the same bytes on every platform),
// formats refused with their line and column, convert --split, and stress
// shrinking whole inputs: queries, values and weights along with the tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launch.h"
#include "series_prefix.h"

namespace treegen {
namespace {

// Opens in binary mode, so a carriage return would show up in a comparison. A file that can't be
// opened isn't reported here: it reads as the empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a program is launched to read it. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The worked series: trees of 5, 7 and 9 nodes.
const std::string kSeries = std::string(TREEGEN_TEST_DATA) + "/seed1000_5_9_2.txt";

// The four examples, each a real problem's input.
const char kValues[] = "{n}\n{values 1..1000000000}\n{edges}\n";
// The body of the repeat runs from just after {repeat q} to {end} and holds its own newline, so
// each repetition is one line. The newline after {end} adds no line of its own.
const char kQueries[] = "{n} {q=1..200000}\n{parents}\n{repeat q}{node} {node}\n{end}\n";
// The bound of q is the size of the tree, so it changes from tree to tree. The newline sits after
// the {end} of the choice but inside the repeat, so it ends the line whichever alternative was
// drawn.
const char kChoices[] =
    "{n} {q=1..n}\n{values -1e9..1e9}\n{edges}\n"
    "{repeat q}{choose}1 {node} {1..1e9}{or}2 {node}{end}\n{end}\n";
// The leading 1 is plain text, copied as it stands. A range inside {edges} puts a drawn weight at
// the end of each edge line.
const char kWeights[] = "1\n{n} {k=1..n}\n{edges 1..1000000}\n";

// Googletest builds a new fixture object for each test, so each test has its own dir_, and files
// such as input.fmt never pass from one test to another.
class FormatTest : public ::testing::Test {
 protected:
  Outcome Treekit(const std::vector<std::string>& args, int deadline_ms = 60000) {
    Launch launch;
    launch.program = TREEKIT_BINARY;
    launch.args = args;
    launch.deadline_ms = deadline_ms;
    return RunProgram(dir_, launch);
  }

  // Tree k's input of the worked series through format, with the words after it.
  Outcome Convert(const std::string& format, int k, const std::vector<std::string>& more) {
    // Each call overwrites input.fmt. A test that also passes that file to treekit itself, as the
    // split test does, has to keep using the same format or write the file again.
    WriteFile(Path("input.fmt"), format);
    std::vector<std::string> args = {"convert",   kSeries,  "--format",
                                     "input.fmt", "--tree", std::to_string(k)};
    args.insert(args.end(), more.begin(), more.end());
    return Treekit(args);
  }

  // For files that the test process itself opens. The launched programs run in dir_ and are given
  // bare names instead, which keeps the messages they print free of the directory's path.
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

  TempDir dir_;
};

// The first three rows draw for the same tree of 5 nodes. Its weights match the values of nodes 2
// to 5 on a smaller scale: 222789090 out of 1000000000 becomes 222790 out of 1000000, a thousandth
// rounded up.
TEST_F(FormatTest, TheExamplesAreDrawnTheSameEverywhere) {
  struct Case {
    const char* format;
    std::vector<std::string> options;
    const char* input;
  };
  const Case cases[] = {
      {kValues,
       {"--seed", "1"},
       "5\n436985796 222789090 110449732 498790224 305809381\n1 2\n1 3\n2 4\n4 5\n"},
      {kChoices,
       {"--seed", "1"},
       "5 3\n-779100537 -2419553 -388381240 385356885 177166834\n1 2\n1 3\n2 4\n4 5\n"
       "2 5\n2 4\n1 4 97630472\n"},
      {kWeights, {"--seed", "1"}, "1\n5 3\n1 2 222790\n1 3 110450\n2 4 498791\n4 5 305810\n"},
      // The shuffle draws first, as it always has; the values go with their nodes.
      {kValues,
       {"--seed", "1", "--shuffle", "--zero-based"},
       "5\n158491075 711232629 97630472 110525166 118576505\n4 1\n2 0\n0 4\n3 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const Outcome run = Convert(c.format, 1, c.options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.input);
    // With --seed given there is nothing to report, so standard error has to stay empty. Without
    // it the seed is printed there, as WithoutASeedTheClocksIsNamed checks.
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(FormatTest, ARepeatWritesItsCountOfLines) {
  const Outcome run = Convert(kQueries, 1, {"--seed", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The inner find gives the first newline, at 7, and the outer one the second, at 15, so the text
  // compared is the first 16 bytes: the line of n and q, then the parents of nodes 2 to 5.
  ASSERT_EQ(run.out.substr(0, run.out.find('\n', run.out.find('\n') + 1) + 1),
            "5 87398\n1 1 2 4\n");
  // The 2 stands for the line of n and q and the line of parents. A newline written for {end}
  // would make the count one too high.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2 + 87398);
  // Every query is two nodes of the tree.
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    int u = 0;
    int v = 0;
    char extra = 0;
    // The %c catches whatever follows the second number, so the result is 3 for a line with a
    // trailing space or a third number and 1 for a line with one number. Only exactly two numbers
    // give 2.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d%c", &u, &v, &extra), 2) << line;
    ASSERT_TRUE(u >= 1 && u <= 5 && v >= 1 && v <= 5) << line;
  }
}

TEST_F(FormatTest, BadFormatsAreRefusedWithTheirLineAndColumn) {
  struct Case {
    const char* format;
    const char* message;
  };
  // Lines and columns count from 1. The column points at the part at fault: in {x=1..y} the y is
  // the 7th character, hence 1:7. A missing range is reported at the closing brace, so {values}
  // gives 1:8, and a block left open at its opening brace.
  const Case cases[] = {
      {"{n\n", "1:1: a { that is not closed on its line; write {{ for a brace"},
      {"{n} }\n", "1:5: a } that closes no {; write }} for a brace"},
      {"{n}\n{q}\n", "2:2: q is used before it is bound"},
      {"{q=5..1}\n", "1:4: the range 5..1 is empty: LO is above HI"},
      {"{x=1..y}\n", "1:7: y is used before it is bound"},
      {"{n=1..3}\n", "1:2: n is a placeholder's own word, not a name"},
      {"{q=1..3} {q=1..2}\n", "1:11: q is bound already"},
      {"{n}\n {edges}\n",
       "2:2: {edges} must stand alone on its line, since its lines take "
       "that line's place"},
      {"{repeat q}\n{end}\n",
       "1:9: q must be bound by {q=LO..HI} before {repeat q}, in the same "
       "block"},
      {"{q=1..3}\n{repeat q}\n{n}\n", "2:1: {repeat} without {end}"},
      {"{n}\n{end}\n", "2:1: {end} without {repeat} or {choose}"},
      {"{choose}a{or}b\n", "1:1: {choose} without {end}"},
      {"{values}\n", "1:8: {values LO..HI} needs its LO..HI"},
      {"{values 1..2e99}\n", "1:12: \"2e99\" is not a number of 64 bits, n or a name"},
      {"{1..n*2}\n", "1:6: \"n*2\" is not n or a name with +K or -K"},
      {"{node 3}\n", "1:7: {node} takes no words"},
      {"{ }\n", "1:2: an empty placeholder {}; write {{}} for braces"},
      {"{foo-bar}\n", "1:2: {foo-bar} is not a placeholder"},
      {"{q=1..2}{repeat q}{x=1..3}{end} {x}\n", "1:34: x is used before it is bound"},
      {"{q=1..2}{repeat q}a{end}{repeat q}b{end}\n", "1:33: q counts a {repeat} already"},
      {"{tests}\n{repeat tests}{repeat tests}{n}{end}{end}\n",
       "2:23: {repeat tests} must stand outside every other block"},
      {"{q=1..2}{repeat q}{repeat tests}{n}{end}{end}\n",
       "1:27: {repeat tests} must stand outside every other block"},
      {"{n}\n{tests}\n", "2:1: {tests} needs a {repeat tests} ... {end} block"},
      {"{repeat tests}{n}\n{end}\n{repeat tests}{n}\n{end}\n",
       "3:9: a format has one {repeat tests}"},
      {"{repeat tests}{n}\n{end}\n{n}\n",
       "3:1: only text and {tests} stand outside {repeat tests}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    WriteFile(Path("bad.fmt"), c.format);
    const Outcome run = Treekit({"stress", kSeries, "--format", "bad.fmt", "--", "true"});
    // Status 2 means that stress refused its input. Status 1 is kept for a stressed program that
    // failed on a tree, so the two can't be confused.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string("treekit: stress: bad.fmt:") + c.message + "\n");
  }
}

TEST_F(FormatTest, ARangeEmptyForATreeIsRefusedBeforeItRuns) {
  struct Case {
    const char* format;
    const char* message;
  };
  // These formats parse well and fail only once the size of a tree is known: for 5 nodes 1..n-5 is
  // 1..0, which is empty, and 6 different nodes can't be picked from 5. That is why the message
  // names the tree.
  const Case cases[] = {
      {"{n} {1..n-5}\n", "1:5: the range is empty or past 64 bits for a tree of 5 nodes"},
      {"{nodes 6}\n", "1:1: {nodes K} asks for 6 different nodes of a tree of 5 nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    WriteFile(Path("bad.fmt"), c.format);
    const Outcome run =
        Treekit({"stress", kSeries, "--format", "bad.fmt", "--", "sh", "-c", "touch ran"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string("treekit: bad.fmt:") + c.message + " (tree 1)\n");
    // The stressed command would create this file, so its absence shows that the refusal came
    // before the program was started on tree 1.
    EXPECT_FALSE(std::ifstream(Path("ran")).good());
  }
}

// Each file has to equal what convert --tree writes for that tree alone under the same seed, so
// the draws for a tree must not depend on the trees written before it.
TEST_F(FormatTest, SplitWritesEveryTreesInputIntoANewDirectory) {
  WriteFile(Path("input.fmt"), kChoices);
  const Outcome split =
      Treekit({"convert", kSeries, "--format", "input.fmt", "--split", "tests", "--seed", "4"});
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(split.out, "");
  for (int k = 1; k <= 3; ++k) {
    const Outcome one = Convert(kChoices, k, {"--seed", "4"});
    EXPECT_EQ(ReadFile(Path("tests/" + std::to_string(k) + ".in")), one.out) << k;
  }
  // The series has three trees, so a fourth file would mean that the split ran past the end.
  EXPECT_FALSE(std::ifstream(Path("tests/4.in")).good());
  // The same command a second time meets the files of the first and has to refuse, rather than
  // overwrite them or mix two sets of tests.
  const Outcome again =
      Treekit({"convert", kSeries, "--format", "input.fmt", "--split", "tests", "--seed", "4"});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err,
            "treekit: convert: tests holds files already; give a new or empty directory\n");
}

TEST_F(FormatTest, WithoutASeedTheClocksIsNamed) {
  const Outcome run = Convert(kValues, 2, {});
  ASSERT_EQ(run.status, 0) << run.err;
  unsigned seed = 0;
  // The seed can't be known in advance, so it is read back from the message. Running again with it
  // must give the same bytes, which proves that the printed seed is the one that was used.
  ASSERT_EQ(std::sscanf(run.err.c_str(), "treekit: convert: drawn with seed %u;", &seed), 1)
      << run.err;
  EXPECT_EQ(Convert(kValues, 2, {"--seed", std::to_string(seed)}).out, run.out);
}

// stress with programs that fail on part of an input: the shrink hands back the whole input,
// minimal, as the program read it. Shell and Python programs, so POSIX only.
class FormatStressTest : public FormatTest {
 protected:
  // A run of treegen that made its series is expected to end with status 1, not 0. If the
  // assertion fails, googletest skips the test's body, so no test goes on without trees.txt.
  void SetUp() override {
    const Outcome made = RunTreegen(dir_, {"trees.txt", "40", "100", "20"}, "7");
    ASSERT_EQ(made.status, 1) << made.err;
  }

  // stress of the series through format with the program given as Python code.
  Outcome Stress(const std::string& format, const std::string& program,
                 const std::vector<std::string>& more = {}) {
    // The Python programs give their verdict by exit status: sys.exit(True) ends with 1, a failure
    // to stress, and sys.exit(False) with 0, a pass.
    WriteFile(Path("input.fmt"), format);
    WriteFile(Path("program.py"), program);
    std::vector<std::string> args = {"stress", "trees.txt", "--format", "input.fmt",
                                     "--seed", "3",         "--shrink"};
    args.insert(args.end(), more.begin(), more.end());
    // Everything after the -- belongs to the stressed program, so the options in more have to go
    // in before it.
    args.insert(args.end(), {"--", "python3", "program.py"});
    return Treekit(args);
  }

  // The name stress saves under when no --save is given. If nothing was saved, this returns the
  // empty string.
  std::string Saved() { return ReadFile(Path("stress-fail.txt")); }
};

TEST_F(FormatStressTest, AsEdgesAndAsParentsWriteTodaysBytes) {
  const char* formats[][2] = {{"{n}\n{edges}\n", "edges"}, {"{n}\n{parents}\n", "parents"}};
  for (const auto& [format, as] : formats) {
    SCOPED_TRACE(as);
    WriteFile(Path("input.fmt"), format);
    for (const bool shuffled : {false, true}) {
      std::vector<std::string> options = {"--seed", "9"};
      if (shuffled) options.push_back("--shuffle");
      const Outcome drawn = Convert(format, 3, options);
      ASSERT_EQ(drawn.status, 0) << drawn.err;
      // stress --as saves the input of the tree that fails: tree 3, from 9 nodes on.
      std::vector<std::string> args = {"stress", kSeries, "--as", as, "--save", "saved.txt"};
      // The defaults of the two commands are opposite: convert keeps the labels unless told
      // --shuffle, while stress shuffles unless told --no-shuffle. Each side needs its own flag to
      // write the same labels.
      if (shuffled) args.insert(args.end(), {"--seed", "9"});
      if (!shuffled) args.emplace_back("--no-shuffle");
      // The first line is n in both formats, so the test passes on 5 and 7 nodes and fails on 9,
      // which makes tree 3 the one saved.
      args.insert(args.end(), {"--", "sh", "-c", "test $(head -n 1) -lt 9"});
      const Outcome stressed = Treekit(args);
      ASSERT_EQ(stressed.status, 1) << stressed.err;
      EXPECT_EQ(ReadFile(Path("saved.txt")), drawn.out);
    }
  }
}

// The program skips n, q and the n - 1 parents, so the queries start at word 2 + n - 1. In a tree
// of one node each query names node 1 twice, so the least failing input is one node with one
// query.
TEST_F(FormatStressTest, OneFailingQueryAmongManyShrinksToOneRepetition) {
  // Fails on a query whose two nodes are one and the same.
  const Outcome run =
      Stress("{n} {q=1..1000}\n{parents}\n{repeat q}{node} {node}\n{end}\n",
             "import sys\nw = sys.stdin.read().split()\nn, q = int(w[0]), int(w[1])\n"
             "qs = w[2 + n - 1:]\n"
             "sys.exit(any(qs[2 * i] == qs[2 * i + 1] for i in range(q)))\n",
             {"--no-shuffle"});
  EXPECT_EQ(run.status, 1) << run.err;
  // The blank line in the middle is the parents line of a tree of one node, which has no parents
  // to list.
  EXPECT_EQ(Saved(), "1 1\n\n1 1\n");
  EXPECT_NE(run.err.find(" to 1 node and 1 repetition in "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("treekit: it is 1-minimal: removing any single leaf or repetition, or "
                         "lowering any drawn number by one, leaves an input that passes\n"),
            std::string::npos)
      << run.err;
}

// Lowering 1001 once more gives 1000, which passes, so the shrink has to stop exactly there. With
// one node {edges} leaves no line at all, unlike {parents}, which leaves a blank one.
TEST_F(FormatStressTest, AValueAboveABoundIsLoweredToTheBound) {
  const Outcome run = Stress("{n}\n{values 1..1000000000}\n{edges}\n",
                             "import sys\nw = sys.stdin.read().split()\nn = int(w[0])\n"
                             "sys.exit(max(map(int, w[1:1 + n])) > 1000)\n");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Saved(), "1\n1001\n");
}

// The least failing tree is a path of four nodes, whose last edge is 3 deep. That edge stops at
// 500001, as 500000 passes, while the other two fall to 1, the low end of their range. The program
// measures depth from label 1, so the labels must not be shuffled.
TEST_F(FormatStressTest, AWeightOnADeepNodeKeepsItsEdge) {
  // Fails on an edge of weight over 500000 whose lower end is 3 or more edges deep.
  const Outcome run =
      Stress("{n}\n{edges 1..1000000}\n",
             "import sys\nw = sys.stdin.read().split()\nn = int(w[0])\n"
             "e = [tuple(map(int, w[1 + 3 * i:4 + 3 * i])) for i in range(n - 1)]\n"
             "adj = {v: [] for v in range(1, n + 1)}\n"
             "for u, v, c in e:\n  adj[u].append((v, c))\n  adj[v].append((u, c))\n"
             "depth = {1: 0}\nstack = [1]\n"
             "while stack:\n  u = stack.pop()\n  for v, c in adj[u]:\n"
             "    if v not in depth:\n      depth[v] = depth[u] + 1\n      stack.append(v)\n"
             "      if depth[v] >= 3 and c > 500000: sys.exit(1)\n",
             {"--no-shuffle"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Saved(), "4\n1 2 1\n2 3 1\n3 4 500001\n");
}

// Lowering one value by one turns an even sum odd, so neighbouring candidates alternate between
// failing and passing. The result then depends on the order in which candidates are taken, and
// eight jobs must still follow the order of one.
TEST_F(FormatStressTest, JobsShrinkAsOneRunAtATimeDoes) {
  // Fails while the values of the nodes add up to an even number, from 6 nodes on.
  const std::string program =
      "import sys\nw = sys.stdin.read().split()\nn = int(w[0])\n"
      "sys.exit(n >= 6 and sum(map(int, w[1:1 + n])) % 2 == 0)\n";
  std::string reports[2];
  std::string saved[2];
  for (const int i : {0, 1}) {
    const Outcome run =
        Stress("{n}\n{values 1..1000}\n{edges}\n", program, {"--jobs", i == 0 ? "1" : "8"});
    ASSERT_EQ(run.status, 1) << run.err;
    reports[i] = run.err;
    saved[i] = Saved();
  }
  // The same report but for times and peaks of memory, the runs counted as one job counts them.
  const auto runs = [](const std::string& report) {
    // Cuts out the number before " runs, " with the space in front of it: "in 57 runs, " gives "
    // 57". The count is compared on its own because WithoutRunsAndTimes blanks it.
    const std::size_t at = report.find(" runs, ");
    return report.substr(report.rfind(' ', at - 1), at - report.rfind(' ', at - 1));
  };
  EXPECT_EQ(WithoutRunsAndTimes(reports[1]), WithoutRunsAndTimes(reports[0]));
  EXPECT_EQ(runs(reports[1]), runs(reports[0]));
  EXPECT_EQ(saved[1], saved[0]);
  EXPECT_NE(reports[0].find("it is 1-minimal"), std::string::npos) << reports[0];
}

TEST_F(FormatStressTest, ATreeThatFailsInAPackIsFoundAndShrunkAlone) {
  // Reads a count of tests, then each test's tree; fails on a tree with a node of degree
  // 4 or more.
  const std::string program =
      "import sys\nw = sys.stdin.read().split()\n"
      "t, i = int(w[0]), 1\nfor _ in range(t):\n  n = int(w[i])\n  d = {}\n"
      "  for x in w[i + 1:i + 1 + 2 * (n - 1)]: d[x] = d.get(x, 0) + 1\n"
      "  i += 1 + 2 * (n - 1)\n  if max(d.values(), default=0) >= 4: sys.exit(1)\n"
      "  print(n)\n";
  // The series starts with a tree of one node, which has no edges; the default=0 in the program
  // keeps max from raising on it, since an exception would count as a failure.
  const Outcome made = RunTreegen(dir_, {"many.txt", "1", "40", "1"}, "7");
  ASSERT_EQ(made.status, 1) << made.err;
  WriteFile(Path("input.fmt"), "{tests}\n{repeat tests}{n}\n{edges}\n{end}\n");
  WriteFile(Path("program.py"), program);
  // Stress isn't used here, as it fixes trees.txt and adds --shrink to each run, while the first
  // run below must report the failing tree without shrinking.
  const auto stress = [&](const std::vector<std::string>& more) {
    std::vector<std::string> args = {"stress", "many.txt", "--format", "input.fmt", "--seed", "2"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"--", "python3", "program.py"});
    return Treekit(args);
  };
  const Outcome alone = stress({});
  ASSERT_EQ(alone.status, 1) << alone.err;
  const std::string first_line = alone.err.substr(0, alone.err.find('\n'));
  // A failing run now says only that one of up to eight trees fails. Stress has to find which one,
  // and its first line must match that of the run with one tree at a time.
  const Outcome packed = stress({"--trees-per-run", "8", "--shrink"});
  ASSERT_EQ(packed.status, 1) << packed.err;
  // The same tree is reported, and shrunk to a star of five as an input of one test.
  EXPECT_EQ(packed.err.substr(0, packed.err.find('\n')), first_line);
  // The 1 is the count of tests and the 5 the nodes of the only tree: a centre with four leaves,
  // the least tree with a node of degree 4.
  EXPECT_EQ(Saved().substr(0, 4), "1\n5\n");
  EXPECT_NE(packed.err.find("it is 1-minimal"), std::string::npos) << packed.err;
  // The layout of --as edges has no {repeat tests}, so it can't hold several trees in one input,
  // and the option is refused.
  const Outcome refused =
      Treekit({"stress", "many.txt", "--as", "edges", "--trees-per-run", "2", "--", "true"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "treekit: stress: --trees-per-run needs a --format with {repeat tests}; see treekit "
            "stress --help\n");
}

// The leaves of an edge list "n, then u v lines": each leaf removed, the labels after it one
// lower, the rest of the lines kept in order; written apart from treekit's own moves.
std::vector<std::string> WithoutEachLeaf(const std::string& input) {
  std::istringstream in(input);
  int n = 0;
  in >> n;
  // An n that can't be read is 0, which like a single node gives no edges, and so no smaller
  // trees.
  std::vector<std::pair<int, int>> edges(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  std::map<int, int> degree;
  for (auto& [u, v] : edges) {
    in >> u >> v;
    ++degree[u];
    ++degree[v];
  }
  std::vector<std::string> smaller;
  for (const auto& [leaf, d] : degree) {
    if (d != 1) continue;
    std::string text = std::to_string(n - 1) + "\n";
    for (const auto& [u, v] : edges) {
      // Dropping the leaf's one edge and closing the gap keeps the labels 1 to n - 1. For the
      // edges 2 1, 2 3 and 2 4, removing leaf 1 leaves 1 2 and 1 3.
      if (u == leaf || v == leaf) continue;
      text +=
          std::to_string(u > leaf ? u - 1 : u) + " " + std::to_string(v > leaf ? v - 1 : v) + "\n";
    }
    smaller.push_back(text);
  }
  return smaller;
}

// Shuffling lets the removed leaf have any label, so a wrong renumbering could leave an input that
// still shrinks. Several seeds try different labellings.
TEST_F(FormatStressTest, AShuffledShrinkIsOneMinimal) {
  // Fails when some node has three neighbours or more: a star of four nodes is the least.
  const std::string program =
      "import sys\nw = sys.stdin.read().split()\nn = int(w[0])\nd = {}\n"
      "for x in w[1:]: d[x] = d.get(x, 0) + 1\n"
      "sys.exit(max(d.values(), default=0) >= 3)\n";
  for (const char* seed : {"1", "2", "3", "4", "5"}) {
    SCOPED_TRACE(seed);
    WriteFile(Path("program.py"), program);
    const Outcome run = Treekit({"stress", "trees.txt", "--as", "edges", "--seed", seed, "--shrink",
                                 "--", "python3", "program.py"});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::string saved = Saved();
    EXPECT_EQ(saved.substr(0, 2), "4\n");
    // The claim of minimality is checked here without treekit: each of the smaller trees is given
    // straight to the program, which has to pass on it. For a star of four nodes these are three
    // paths of three nodes.
    for (const std::string& smaller : WithoutEachLeaf(saved)) {
      Launch launch;
      launch.program = "/usr/bin/env";
      launch.args = {"python3", Path("program.py")};
      launch.in = Io::kFile;
      launch.input = smaller;
      EXPECT_EQ(RunProgram(dir_, launch).status, 0) << smaller;
    }
  }
}

}  // namespace
}  // namespace treegen
