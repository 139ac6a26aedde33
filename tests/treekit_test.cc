// treekit as its users meet it: the real binary in a fresh directory, exact
// bytes, messages and exit statuses. Under wine treekit.exe runs instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case_table.h"
#include "launch.h"
#include "series_check.h"

namespace treegen {
namespace {

const std::string kData = TREEGEN_TEST_DATA;
const std::string kWorked = kData + "/seed1000_5_9_2.txt";

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

Outcome RunTreekit(const TempDir& dir, const std::vector<std::string>& args,
                   const std::string& input = "") {
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = args;
  launch.in = Io::kPipe;
  launch.input = input;
  return RunProgram(dir, launch);
}

// Runs treekit on a copy of a file of tests/data named trees.txt.
Outcome RunOnCopy(const TempDir& dir, const std::string& data,
                  const std::vector<std::string>& args) {
  WriteFile(dir.path() + "/trees.txt", ReadFile(kData + "/" + data));
  return RunTreekit(dir, args);
}

// The first position of old at or after the start of line (from 1).
std::size_t FindFromLine(const std::string& text, int line, const std::string& old) {
  std::size_t at = 0;
  for (int k = 1; k < line; ++k) at = text.find('\n', at) + 1;
  return text.find(old, at);
}

void Edit(const std::vector<std::string>& edit, std::string* text) {
  ASSERT_EQ(edit.size(), 3U) << "edit: LINE OLD NEW";
  const std::size_t at = FindFromLine(*text, std::stoi(edit[0]), edit[1]);
  ASSERT_NE(at, std::string::npos) << "the edit finds nothing to change";
  text->replace(at, edit[1].size(), edit[2]);
}

void ReplaceAll(const std::string& from, const std::string& to, std::string* text) {
  for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at)) {
    text->replace(at, from.size(), to);
    at += to.size();
  }
}

// The file of a case: its base or input, with its changes made.
std::string CaseFile(const Case& c) {
  std::string text =
      c.fields.count("base") != 0 ? ReadFile(kData + "/" + c.Word("base")) : c.Word("input");
  if (c.fields.count("edit") != 0) Edit(c.fields.at("edit"), &text);
  if (c.fields.count("replace-all") != 0) {
    const std::vector<std::string>& words = c.fields.at("replace-all");
    ReplaceAll(words.at(0), words.at(1), &text);
  }
  if (c.fields.count("keep-lines") != 0) {
    text.resize(FindFromLine(text, std::stoi(c.Word("keep-lines")) + 1, ""));
  }
  return text;
}

// The words of a field, @FILE being the case's file.
std::vector<std::string> Command(const Case& c, const std::string& key) {
  std::vector<std::string> args = c.fields.at(key);
  std::replace(args.begin(), args.end(), std::string("@FILE"), std::string("trees.txt"));
  return args;
}

void RunCase(const Case& c) {
  TempDir dir;
  WriteFile(dir.path() + "/trees.txt", CaseFile(c));
  if (c.fields.count("before") != 0) {
    const Outcome before = RunTreekit(dir, Command(c, "before"));
    ASSERT_EQ(before.status, 0) << before.err;
  }
  std::vector<std::string> args = {"check", "trees.txt"};
  if (c.fields.count("args") != 0) args = Command(c, "args");
  const Outcome outcome = RunTreekit(dir, args);
  std::string err = c.Word("stderr");
  if (c.fields.count("message") != 0) {
    err = "treekit: trees.txt:" + c.Word("line") + ": " + c.Word("message") + "\n";
  }
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.err, err);
  EXPECT_EQ(outcome.out, c.Word("stdout"));
  EXPECT_EQ(outcome.status, std::stoi(c.Word("status")));
  if (c.fields.count("file") != 0) {
    EXPECT_EQ(ReadFile(dir.path() + "/trees.txt"), c.Word("file"));
  }
}

TEST(Treekit, EveryCaseOfTheTable) {
  const std::string table = kData + "/../treekit.test";
  const std::vector<Case> cases =
      ReadCaseTable(table, {"base", "input", "edit", "replace-all", "keep-lines", "args", "status",
                            "line", "message", "stderr", "stdout", "platform", "before", "file"});
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    if (c.Word("platform", PlatformUnderTest()) != PlatformUnderTest()) continue;
    SCOPED_TRACE(table + ":" + std::to_string(c.line));
    RunCase(c);
  }
}

// The first line of text longer than a terminal of 80 columns shows
// without wrapping, or "" when every line fits.
std::string LineWiderThanATerminal(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 80) return line;
  }
  return "";
}

TEST(Treekit, HelpVersionAndCommandHelp) {
  TempDir dir;
  const Outcome help = RunTreekit(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: treekit COMMAND [ARGUMENT...]\n", 0), 0U);
  EXPECT_EQ(LineWiderThanATerminal(help.out), "");
  for (const char* command :
       {"gen", "check", "stats", "extract", "convert", "draw", "seed", "stress"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    const Outcome usage = RunTreekit(dir, {command, "--help"});
    EXPECT_EQ(usage.status, 0) << command;
    EXPECT_EQ(usage.out.rfind(std::string("Usage: treekit ") + command + " ", 0), 0U) << command;
    EXPECT_EQ(LineWiderThanATerminal(usage.out), "") << command;
    EXPECT_EQ(usage.err, "");
    const Outcome version = RunTreekit(dir, {command, "--version"});
    EXPECT_EQ(version.out, "treekit " TREEGEN_VERSION "\n") << command;
    EXPECT_EQ(version.status, 0) << command;
  }
  const Outcome version = RunTreekit(dir, {"--version"});
  EXPECT_EQ(version.out, "treekit " TREEGEN_VERSION "\n");
  EXPECT_EQ(version.status, 0);
}

TEST(Treekit, CheckReportsEveryFileAndTheWorstStatus) {
  TempDir dir;
  WriteFile(dir.path() + "/a.txt", ReadFile(kData + "/seed42_2_40_3.txt"));
  WriteFile(dir.path() + "/b.txt", "1\r\ntree2\r\n");
  const Outcome outcome = RunTreekit(dir, {"check", "a.txt", "b.txt", "c.txt"});
  EXPECT_EQ(outcome.out, "a.txt: valid, 13 trees of 2 to 38 nodes, step 3\n");
  EXPECT_EQ(outcome.err,
            "treekit: b.txt:2: expected tree1, found \"tree2\"\n"
            "treekit: c.txt: No such file or directory\n");
  EXPECT_EQ(outcome.status, 2);
}

// The status is the worst of the files, whichever comes first: valid (0),
// not valid (1), missing (2).
TEST(Treekit, CheckGivesTheWorstStatusInAnyOrder) {
  TempDir dir;
  WriteFile(dir.path() + "/a.txt", ReadFile(kWorked));
  WriteFile(dir.path() + "/b.txt", "1\r\ntree2\r\n");
  const std::map<std::string, int> status = {{"a.txt", 0}, {"b.txt", 1}, {"c.txt", 2}};
  for (const std::vector<std::string>& files :
       std::vector<std::vector<std::string>>{{"b.txt", "a.txt"},
                                             {"a.txt", "b.txt"},
                                             {"c.txt", "a.txt"},
                                             {"b.txt", "c.txt", "a.txt"},
                                             {"c.txt", "b.txt"}}) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), files.begin(), files.end());
    int worst = 0;
    for (const std::string& file : files) worst = std::max(worst, status.at(file));
    const Outcome outcome = RunTreekit(dir, args);
    EXPECT_EQ(outcome.status, worst) << files[0] << " first of " << files.size();
    const bool valid = std::find(files.begin(), files.end(), "a.txt") != files.end();
    EXPECT_EQ(outcome.out, valid ? "a.txt: valid, 3 trees of 5 to 9 nodes, step 2\n" : "");
  }
}

// Output that cannot be written, a full disk here, is an I/O error of every
// command, reported once, whatever the command's own status.
TEST(Treekit, OutputThatCannotBeWrittenIsAnIoError) {
  if (std::string(PlatformUnderTest()) == "windows") {
    GTEST_SKIP() << "the shell's redirection to /dev/full starts the Linux binary";
  }
  TempDir dir;
  WriteFile(dir.path() + "/trees.txt", ReadFile(kWorked));
  WriteFile(dir.path() + "/bad.txt", "1\r\ntree2\r\n");
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"check", "trees.txt"},
                                             {"check", "bad.txt", "trees.txt"},
                                             {"stats", "trees.txt"},
                                             {"extract", "trees.txt", "2"},
                                             {"convert", "trees.txt", "--to", "json"},
                                             {"draw", "trees.txt"},
                                             {"seed", "trees.txt"},
                                             {"--help"},
                                             {"check", "--version"}}) {
    Launch launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", "exec \"$0\" \"$@\" > /dev/full", TREEKIT_BINARY};
    launch.args.insert(launch.args.end(), words.begin(), words.end());
    const Outcome outcome = RunProgram(dir, launch);
    const std::string faults = words.size() > 1 && words[1] == "bad.txt"
                                   ? "treekit: bad.txt:2: expected tree1, found \"tree2\"\n"
                                   : "";
    EXPECT_EQ(outcome.err, faults + "treekit: standard output: No space left on device\n")
        << words[0];
    EXPECT_EQ(outcome.status, 2) << words[0];
  }
  Launch quiet;
  quiet.program = "/bin/sh";
  quiet.args = {"-c", "exec \"$0\" check -q trees.txt > /dev/full", TREEKIT_BINARY};
  const Outcome nothing_written = RunProgram(dir, quiet);
  EXPECT_EQ(nothing_written.err, "");
  EXPECT_EQ(nothing_written.status, 0);
  // With standard output closed, a report is lost too, and nothing else is.
  Launch closed;
  closed.program = TREEKIT_BINARY;
  closed.out = Io::kClosed;
  for (const bool q : {false, true}) {
    closed.args = {"check", q ? "-q" : "trees.txt", "trees.txt"};
    const Outcome outcome = RunProgram(dir, closed);
    EXPECT_EQ(outcome.err, q ? "" : "treekit: standard output: Bad file descriptor\n");
    EXPECT_EQ(outcome.status, q ? 0 : 2);
  }
}

// A reader of standard output that leaves ends a command as any filter: by
// SIGPIPE, silently. Windows has no such signal, and the failed write is
// reported by what it is, not by the C runtime's EINVAL for a closed pipe.
TEST(Treekit, AReaderOfStandardOutputThatLeaves) {
  TempDir dir;
  // Megabytes of output, far more than a pipe holds.
  ASSERT_EQ(RunTreekit(dir, {"gen", "star", "trees.txt", "32767", "32767", "1"}).status, 0);
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"convert", "trees.txt", "--to", "json"}, {"draw", "trees.txt", "--svg"}}) {
    Launch launch;
    launch.program = TREEKIT_BINARY;
    launch.args = words;
    launch.out = Io::kPipe;
    launch.out_limit = 1000;
    const Outcome outcome = RunProgram(dir, launch);
    if (std::string(PlatformUnderTest()) == "windows") {
      EXPECT_EQ(outcome.err, "treekit: standard output: Broken pipe\n") << words[0];
      EXPECT_EQ(outcome.status, 2) << words[0];
    } else {
      EXPECT_EQ(outcome.err, "") << words[0];
      EXPECT_EQ(outcome.signal, SIGPIPE) << words[0];
    }
  }
}

TEST(Treekit, CheckReadsStandardInput) {
  TempDir dir;
  const Outcome written = RunTreegen(dir, {"-", "1", "100", "1"}, "5");
  ASSERT_EQ(written.status, 1);
  const Outcome outcome = RunTreekit(dir, {"check", "-"}, written.out);
  EXPECT_EQ(outcome.out, "-: valid, 100 trees of 1 to 100 nodes, step 1\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

// Every series of the test data: treekit agrees with treegen's own check.
TEST(Treekit, CheckAcceptsEverySeriesTreegenWrote) {
  for (const char* name : {"seed1000_5_9_2.txt", "seed3_60_60_1.txt", "seed42_2_40_3.txt",
                           "seed65535_500_1500_499.txt", "seed7_1_200_7.txt"}) {
    TempDir dir;
    const Outcome outcome = RunOnCopy(dir, name, {"check", "-q", "trees.txt"});
    EXPECT_EQ(outcome.status, 0) << name << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

// A path of over 300 characters, written by treegen and read back by treekit:
// on Windows both take such a path in its long form.
TEST(Treekit, ReadsASeriesAtAPathOfThreeHundredCharacters) {
  TempDir dir;
  const std::string level(100, 'd');
  const std::string deep = dir.path() + "/" + level + "/" + level;
  std::filesystem::create_directories(deep);
  const std::string path = deep + "/" + std::string(100, 'f') + ".txt";
  ASSERT_GT(path.size(), 300U);
  ASSERT_EQ(RunTreegen(dir, {path, "5", "9", "2"}, "1000").status, 1);
  const Outcome outcome = RunTreekit(dir, {"check", "-q", path});
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

constexpr char kHeader[] = "tree,nodes,leaves,height,diameter,max_degree\n";

// Worked out by hand: tree 1 is 3-1-2-4-5, tree 2 adds 6 under 4 and 7 under
// 5, tree 3 adds 8 under 1 and 9 under 6.
TEST(Treekit, StatsOfTheWorkedSeries) {
  TempDir dir;
  const Outcome all = RunOnCopy(dir, "seed1000_5_9_2.txt", {"stats", "trees.txt"});
  EXPECT_EQ(all.out, std::string(kHeader) + "1,5,2,3,4,2\n2,7,3,4,5,3\n3,9,4,4,5,3\n");
  EXPECT_EQ(all.status, 0);
  const Outcome one = RunOnCopy(dir, "seed1000_5_9_2.txt", {"stats", "trees.txt", "--tree", "2"});
  EXPECT_EQ(one.out, std::string(kHeader) + "2,7,3,4,5,3\n");
  EXPECT_EQ(one.status, 0);
}

// One node, then the longest path away from the root: 5-3-2-4-6 under 1-2.
TEST(Treekit, StatsOfAOneNodeTreeAndADiameterBesideTheRoot) {
  TempDir dir;
  WriteFile(dir.path() + "/trees.txt",
            "2\r\ntree1\r\n1\r\n0\r\n*\r\n0\r\n\r\n"
            "tree2\r\n6\r\n2 0\r\n1 3 4 0\r\n2 5 0\r\n2 6 0\r\n3 0\r\n4 0\r\n*\r\n0\r\n\r\n");
  const Outcome outcome = RunTreekit(dir, {"stats", "trees.txt"});
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, std::string(kHeader) + "1,1,1,0,0,0\n2,6,2,3,4,3\n");
}

using Lists = std::vector<std::vector<int>>;

// The neighbour lists of each tree of a file, from the node lines.
std::vector<Lists> ReadTrees(const std::string& file) {
  std::istringstream in(file);
  std::string line;
  std::getline(in, line);
  std::vector<Lists> trees(std::stoi(line));
  for (Lists& tree : trees) {
    std::getline(in, line);
    std::getline(in, line);
    tree.resize(std::stoi(line) + 1);
    for (std::size_t v = 1; v < tree.size(); ++v) {
      std::getline(in, line);
      std::istringstream words(line);
      for (int u = 0; words >> u && u != 0;) tree[v].push_back(u);
    }
    for (int skip = 0; skip < 3; ++skip) std::getline(in, line);
  }
  return trees;
}

// The rows of stats, each worked out by breadth-first searches.
std::string BreadthFirstStats(const std::string& file) {
  std::string rows = kHeader;
  int k = 0;
  for (const Lists& tree : ReadTrees(file))
    rows += std::to_string(++k) + "," + StatsRowOf(tree) + "\n";
  return rows;
}

TEST(Treekit, StatsAgreeWithABreadthFirstSearchOfEveryTree) {
  for (const char* name : {"seed42_2_40_3.txt", "seed7_1_200_7.txt", "seed3_60_60_1.txt"}) {
    TempDir dir;
    const Outcome outcome = RunOnCopy(dir, name, {"stats", "trees.txt"});
    EXPECT_EQ(outcome.out, BreadthFirstStats(ReadFile(kData + "/" + name))) << name;
    EXPECT_EQ(outcome.status, 0);
  }
}

// Tree 1 of a seeded series is what treegen writes for the first size alone.
TEST(Treekit, ExtractWritesTheTreeAsTreegenDoes) {
  TempDir dir;
  ASSERT_EQ(RunTreegen(dir, {dir.path() + "/alone.txt", "5", "5", "1"}, "1000").status, 1);
  const Outcome first = RunOnCopy(dir, "seed1000_5_9_2.txt", {"extract", "trees.txt", "1"});
  EXPECT_EQ(first.out, ReadFile(dir.path() + "/alone.txt"));
  EXPECT_EQ(first.status, 0);
  const Outcome last = RunOnCopy(dir, "seed1000_5_9_2.txt", {"extract", "trees.txt", "3"});
  EXPECT_EQ(last.out,
            "1\r\ntree1\r\n9\r\n2 3 8 0\r\n1 4 0\r\n1 0\r\n2 5 6 0\r\n4 7 0\r\n4 9 0\r\n5 0\r\n"
            "1 0\r\n6 0\r\n*\r\n0\r\n\r\n");
  const Outcome single = RunOnCopy(dir, "seed11_1000_1000_1.txt", {"extract", "trees.txt", "1"});
  EXPECT_EQ(single.out, ReadFile(kData + "/seed11_1000_1000_1.txt"));
}

TEST(Treekit, ConvertTheWorkedSeries) {
  TempDir dir;
  const std::string edges =
      "3\n5\n1 2\n1 3\n2 4\n4 5\n7\n1 2\n1 3\n2 4\n4 5\n4 6\n5 7\n"
      "9\n1 2\n1 3\n2 4\n4 5\n4 6\n5 7\n1 8\n6 9\n";
  EXPECT_EQ(RunOnCopy(dir, "seed1000_5_9_2.txt", {"convert", "trees.txt", "--to", "edges"}).out,
            edges);
  EXPECT_EQ(RunOnCopy(dir, "seed1000_5_9_2.txt", {"convert", "trees.txt", "--to=parents"}).out,
            "3\n5\n1 1 2 4\n7\n1 1 2 4 4 5\n9\n1 1 2 4 4 5 1 6\n");
  EXPECT_EQ(RunOnCopy(dir, "seed1000_5_9_2.txt",
                      {"convert", "trees.txt", "--to", "edges", "--tree", "1", "--zero-based"})
                .out,
            "1\n5\n0 1\n0 2\n1 3\n3 4\n");
  EXPECT_EQ(
      RunOnCopy(dir, "seed1000_5_9_2.txt", {"convert", "trees.txt", "--to", "dot", "--tree", "1"})
          .out,
      "graph tree1 {\n  1 -- 2;\n  1 -- 3;\n  2 -- 4;\n  4 -- 5;\n}\n");
  EXPECT_EQ(
      RunOnCopy(dir, "seed1000_5_9_2.txt", {"convert", "trees.txt", "--to", "json", "--tree", "1"})
          .out,
      "{\"directed\": false, \"multigraph\": false, \"graph\": {\"name\": \"tree1\"}, \"nodes\": "
      "[{\"id\": 1}, {\"id\": 2}, {\"id\": 3}, {\"id\": 4}, {\"id\": 5}], \"links\": "
      "[{\"source\": 1, \"target\": 2}, {\"source\": 1, \"target\": 3}, {\"source\": 2, "
      "\"target\": 4}, {\"source\": 4, \"target\": 5}], \"edges\": "
      "[{\"source\": 1, \"target\": 2}, {\"source\": 1, \"target\": 3}, {\"source\": 2, "
      "\"target\": 4}, {\"source\": 4, \"target\": 5}]}\n");
}

// From a pipe, convert writes as it reads: at a fault in tree 3 the JSON
// array of trees 1 and 2 is closed, and the count line of edges promises 3.
TEST(Treekit, ConvertFromAPipeClosesWhatItOpened) {
  TempDir dir;
  std::string faulty = ReadFile(kWorked);
  faulty.replace(faulty.rfind("2 5 6 0"), 7, "2 6 5 0");
  const std::string message =
      "treekit: -:29: node 4's line \"2 6 5 0\" does not begin with its line of tree 2, so tree "
      "3 does not contain tree 2\n";
  std::string trees[2];
  for (int k = 0; k < 2; ++k) {
    trees[k] = RunOnCopy(dir, "seed1000_5_9_2.txt",
                         {"convert", "trees.txt", "--to", "json", "--tree", std::to_string(k + 1)})
                   .out;
    trees[k].pop_back();
  }
  const Outcome json = RunTreekit(dir, {"convert", "-", "--to", "json"}, faulty);
  EXPECT_EQ(json.out, "[\n  " + trees[0] + ",\n  " + trees[1] + "\n]\n");
  EXPECT_EQ(json.err, message);
  EXPECT_EQ(json.status, 1);
  const Outcome edges = RunTreekit(dir, {"convert", "-", "--to", "edges"}, faulty);
  EXPECT_EQ(edges.out, "3\n5\n1 2\n1 3\n2 4\n4 5\n7\n1 2\n1 3\n2 4\n4 5\n4 6\n5 7\n");
  EXPECT_EQ(edges.status, 1);
}

bool Have(const std::string& command) {
  return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// networkx loads every tree of the array as a tree with the file's edges, by
// the plain call: Debian's python3-networkx (2.8) reads "links", networkx 3.6
// and later "edges". Every python3 that has networkx takes part: the one on
// PATH and the system's.
TEST(Treekit, JsonLoadsInNetworkx) {
  std::vector<std::string> pythons;
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (std::system((std::string(python) + " -c 'import networkx' 2>/dev/null").c_str()) == 0) {
      pythons.emplace_back(python);
    }
  }
  if (pythons.empty()) GTEST_SKIP() << "python3 with networkx (python3-networkx) is not installed";
  TempDir dir;
  const Outcome json =
      RunOnCopy(dir, "seed42_2_40_3.txt", {"convert", "trees.txt", "--to", "json"});
  ASSERT_EQ(json.status, 0);
  WriteFile(dir.path() + "/trees.json", json.out);
  const Outcome edges =
      RunOnCopy(dir, "seed42_2_40_3.txt", {"convert", "trees.txt", "--to", "edges"});
  WriteFile(dir.path() + "/edges.txt", edges.out);
  WriteFile(dir.path() + "/load.py",
            "import json, sys, networkx as nx\n"
            "data = json.load(open(sys.argv[1]))\n"
            "words = open(sys.argv[2]).read().split()\n"
            "at = 1\n"
            "for tree in data:\n"
            "    g = nx.node_link_graph(tree)\n"
            "    n = int(words[at]); at += 1\n"
            "    want = {tuple(sorted((int(words[at + 2 * i]), int(words[at + 2 * i + 1]))))\n"
            "            for i in range(n - 1)}\n"
            "    at += 2 * (n - 1)\n"
            "    got = {tuple(sorted(e)) for e in g.edges()}\n"
            "    assert nx.is_tree(g) and g.number_of_nodes() == n and got == want, tree\n"
            "print(len(data))\n");
  for (const std::string& python : pythons) {
    const std::string run = python + " " + dir.path() + "/load.py " + dir.path() + "/trees.json " +
                            dir.path() + "/edges.txt > " + dir.path() + "/count.txt";
    ASSERT_EQ(std::system(run.c_str()), 0) << python;
    EXPECT_EQ(ReadFile(dir.path() + "/count.txt"), "13\n") << python;
  }
}

TEST(Treekit, DotRendersWithGraphviz) {
  if (!Have("dot")) GTEST_SKIP() << "graphviz (dot) is not installed";
  TempDir dir;
  const Outcome dot = RunOnCopy(dir, "seed7_1_200_7.txt", {"convert", "trees.txt", "--to", "dot"});
  ASSERT_EQ(dot.status, 0);
  WriteFile(dir.path() + "/trees.dot", dot.out);
  const std::string run = "dot -Tsvg " + dir.path() + "/trees.dot > " + dir.path() + "/trees.svg";
  ASSERT_EQ(std::system(run.c_str()), 0);
  const std::string svg = ReadFile(dir.path() + "/trees.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("<title>tree29</title>"), std::string::npos);
}

TEST(Treekit, DrawTheWorkedSeries) {
  TempDir dir;
  EXPECT_EQ(RunOnCopy(dir, "seed1000_5_9_2.txt", {"draw", "trees.txt"}).out,
            "1\n"
            "\u251c\u2500\u2500 2\n"
            "\u2502   \u2514\u2500\u2500 4\n"
            "\u2502       \u2514\u2500\u2500 5\n"
            "\u2514\u2500\u2500 3\n");
  EXPECT_EQ(
      RunOnCopy(dir, "seed1000_5_9_2.txt", {"draw", "trees.txt", "--tree", "3", "--ascii"}).out,
      "1\n"
      "|-- 2\n"
      "|   `-- 4\n"
      "|       |-- 5\n"
      "|       |   `-- 7\n"
      "|       `-- 6\n"
      "|           `-- 9\n"
      "|-- 3\n"
      "`-- 8\n");
}

// At a terminal the outline's letters show as they are; under wine at a
// console, whose code page is an OEM one unless treekit makes it UTF-8.
TEST(Treekit, DrawAtATerminalShowsTheOutlinesLetters) {
  TempDir dir;
  WriteFile(dir.path() + "/trees.txt", ReadFile(kData + "/seed1000_5_9_2.txt"));
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"draw", "trees.txt"};
  launch.in = Io::kTerminal;
  launch.out = Io::kTerminal;
  launch.err = Io::kTerminal;
  launch.deadline_ms = 15000;
  const Outcome drawn = RunProgram(dir, launch);
  EXPECT_EQ(drawn.status, 0);
  for (const char* letters : {"\u251c\u2500\u2500", "\u2502", "\u2514\u2500\u2500"}) {
    EXPECT_NE(drawn.terminal.find(letters), std::string::npos) << drawn.terminal;
  }
}

// A file of one tree in which node v (v >= 2) has the parent parent[v].
std::string OneTreeFile(const std::vector<int>& parent) {
  const std::size_t n = parent.size() - 1;
  std::vector<std::string> lines(n + 1);
  for (std::size_t v = 2; v <= n; ++v) {
    lines[v] = std::to_string(parent[v]) + " ";
    lines[parent[v]] += std::to_string(v) + " ";
  }
  std::string file = "1\r\ntree1\r\n" + std::to_string(n) + "\r\n";
  for (std::size_t v = 1; v <= n; ++v) file += lines[v] + "0\r\n";
  return file + "*\r\n0\r\n\r\n";
}

std::vector<int> PathParents(int n) {
  std::vector<int> parent(n + 1);
  for (int v = 2; v <= n; ++v) parent[v] = v - 1;
  return parent;
}

// The width attribute of a picture.
double PictureWidth(const std::string& svg) {
  const std::size_t at = svg.find(" width=\"");
  return at == std::string::npos ? -1 : std::stod(svg.substr(at + 8));
}

// How a picture is drawn beyond --svg: its layout, and the box of --fit ("" for none).
struct Look {
  std::string layout = "tidy";
  std::string fit;
};

// The width and the height in the header of a PNG image.
std::pair<int, int> PngSize(const std::string& png) {
  if (png.size() < 24 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n") return {-1, -1};
  const auto word = [&](std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i)
      value = value * 256 + static_cast<unsigned char>(png[i]);
    return value;
  };
  return {word(16), word(20)};
}

// Draws tree k of name in dir as a picture and checks it with svg_check.py,
// nodes first_new and on marked new (--highlight-new when not past the
// tree), the numbers written or not as labels says; then renders it with
// rsvg-convert: a large picture scaled down to fit 2000 pixels, a fitted one
// at the size it gives, which must be that of its box. Returns the SVG.
std::string CheckPicture(const TempDir& dir, const std::string& name, int k, int first_new,
                         bool labels, bool highlight, const Look& look = {}) {
  std::vector<std::string> args = {"draw", name, "--tree", std::to_string(k), "--svg"};
  if (highlight) args.emplace_back("--highlight-new");
  if (look.layout != "tidy") args.insert(args.end(), {"--layout", look.layout});
  if (!look.fit.empty()) args.insert(args.end(), {"--fit", look.fit});
  const Outcome drawn = RunTreekit(dir, args);
  EXPECT_EQ(drawn.err, "");
  EXPECT_EQ(drawn.status, 0);
  const std::string picture = dir.path() + "/picture.svg";
  WriteFile(picture, drawn.out);
  const std::string check = "python3 " + kData + "/../svg_check.py " + picture + " " + dir.path() +
                            "/" + name + " " + std::to_string(k) + " " + std::to_string(first_new) +
                            (labels ? " 1 " : " 0 ") + look.layout + " " +
                            (look.fit.empty() ? "0" : look.fit) + " > " + dir.path() + "/nodes.txt";
  EXPECT_EQ(std::system(check.c_str()), 0) << name << " tree " << k << " " << look.layout;
  if (Have("rsvg-convert")) {
    const bool large = look.fit.empty() && drawn.out.size() > 100000;
    const std::string render = "rsvg-convert " + std::string(large ? "-w 2000 -h 2000 -a " : "") +
                               picture + " -o " + dir.path() + "/picture.png";
    EXPECT_EQ(std::system(render.c_str()), 0) << name << " tree " << k;
    const auto [width, height] = PngSize(ReadFile(dir.path() + "/picture.png"));
    EXPECT_GT(width, 0) << name << " tree " << k;
    if (!look.fit.empty()) {
      // One side fills the box; rsvg-convert rounds the other up.
      const std::size_t by = look.fit.find('x');
      const bool wide = width == std::stoi(look.fit.substr(0, by));
      const bool tall = by != std::string::npos && height == std::stoi(look.fit.substr(by + 1));
      EXPECT_TRUE(wide || tall) << name << " tree " << k << ": " << width << "x" << height;
      EXPECT_LE(width, std::stoi(look.fit.substr(0, by)));
      if (by != std::string::npos) {
        EXPECT_LE(height, std::stoi(look.fit.substr(by + 1)));
      }
    }
  }
  return drawn.out;
}

// Every tree of the worked series, with and without its new nodes marked (in
// tree 1 every node is new), a tree of 197 nodes and a lone node.
TEST(Treekit, DrawSvgOfSmallTrees) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  WriteFile(dir.path() + "/trees.txt", ReadFile(kWorked));
  CheckPicture(dir, "trees.txt", 1, 6, true, false);
  CheckPicture(dir, "trees.txt", 1, 1, true, true);
  CheckPicture(dir, "trees.txt", 2, 6, true, true);
  CheckPicture(dir, "trees.txt", 3, 8, true, true);
  CheckPicture(dir, "trees.txt", 3, 10, true, false);
  WriteFile(dir.path() + "/series.txt", ReadFile(kData + "/seed7_1_200_7.txt"));
  CheckPicture(dir, "series.txt", 29, 191, true, true);
  WriteFile(dir.path() + "/one.txt", "1\r\ntree1\r\n1\r\n0\r\n*\r\n0\r\n\r\n");
  CheckPicture(dir, "one.txt", 1, 1, true, true);
}

// The picture in the README is what draw writes for the worked series' third tree.
TEST(Treekit, DrawSvgIsTheReadmePicture) {
  TempDir dir;
  const Outcome drawn = RunOnCopy(dir, "seed1000_5_9_2.txt",
                                  {"draw", "trees.txt", "--tree", "3", "--svg", "--highlight-new"});
  EXPECT_EQ(drawn.out, ReadFile(kData + "/../../docs/tree3.svg"));
  EXPECT_EQ(drawn.status, 0);
}

// librsvg draws the worked tree at the size the picture gives: 102 by 224 pixels.
TEST(Treekit, DrawSvgRendersWithLibrsvg) {
  if (!Have("rsvg-convert")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  TempDir dir;
  const Outcome drawn = RunOnCopy(dir, "seed1000_5_9_2.txt",
                                  {"draw", "trees.txt", "--tree", "3", "--svg", "--highlight-new"});
  WriteFile(dir.path() + "/tree3.svg", drawn.out);
  const std::string render =
      "rsvg-convert " + dir.path() + "/tree3.svg -o " + dir.path() + "/tree3.png";
  ASSERT_EQ(std::system(render.c_str()), 0);
  const std::string png = ReadFile(dir.path() + "/tree3.png");
  ASSERT_GE(png.size(), 24U);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The width and the height of the image header, big-endian.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x66\0\0\0\xe0", 8));
}

// A path too deep for any recursion, and one short enough for its numbers; a
// star exactly as wide as its 16000 leaves a unit apart.
TEST(Treekit, DrawSvgOfPathsAndAStar) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  WriteFile(dir.path() + "/short.txt", OneTreeFile(PathParents(300)));
  CheckPicture(dir, "short.txt", 1, 301, true, false);
  WriteFile(dir.path() + "/path.txt", OneTreeFile(PathParents(32767)));
  CheckPicture(dir, "path.txt", 1, 1, false, true);
  WriteFile(dir.path() + "/star.txt", OneTreeFile(std::vector<int>(16002, 1)));
  const std::string star = CheckPicture(dir, "star.txt", 1, 16002, false, false);
  EXPECT_EQ(PictureWidth(star), 15999 * 28 + 2 * 16);
}

// treegen's largest trees: seed 1's, and seed 2's, whose node 2 has 16167 children.
TEST(Treekit, DrawSvgOfTreegensLargestTrees) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  for (const char* seed : {"1", "2"}) {
    TempDir dir;
    ASSERT_EQ(
        RunTreegen(dir, {"--buffered", dir.path() + "/large.txt", "32767", "32767", "1"}, seed)
            .status,
        1);
    CheckPicture(dir, "large.txt", 1, 32768, false, false);
  }
}

// The radial layout of the same small trees: the root in the middle, each
// level one gap further out, the edges round the root between the levels.
TEST(Treekit, DrawSvgRadialOfSmallTrees) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  const Look radial{"radial", ""};
  WriteFile(dir.path() + "/trees.txt", ReadFile(kWorked));
  CheckPicture(dir, "trees.txt", 1, 6, true, false, radial);
  CheckPicture(dir, "trees.txt", 3, 8, true, true, radial);
  WriteFile(dir.path() + "/series.txt", ReadFile(kData + "/seed7_1_200_7.txt"));
  CheckPicture(dir, "series.txt", 29, 191, true, true, radial);
  WriteFile(dir.path() + "/one.txt", "1\r\ntree1\r\n1\r\n0\r\n*\r\n0\r\n\r\n");
  CheckPicture(dir, "one.txt", 1, 1, true, true, radial);
  // A fan of 300 leaves, whose first level stands far enough out to hold them.
  WriteFile(dir.path() + "/fan.txt", OneTreeFile(std::vector<int>(302, 1)));
  CheckPicture(dir, "fan.txt", 1, 302, true, false, radial);
}

// Four- and five-digit numbers stay inside their circles: a complete binary
// tree of 1023 nodes, and 100 paths of 101 nodes under one root, 10101 nodes
// in a picture small enough for its numbers.
TEST(Treekit, DrawSvgNumbersOfFiveDigitsFitTheirCircles) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  std::vector<int> binary(1024);
  for (int v = 2; v <= 1023; ++v) binary[v] = v / 2;
  WriteFile(dir.path() + "/binary.txt", OneTreeFile(binary));
  CheckPicture(dir, "binary.txt", 1, 1024, true, false);
  std::vector<int> paths(10102);
  for (int v = 2; v <= 10101; ++v) paths[v] = v <= 101 ? 1 : v - 100;
  WriteFile(dir.path() + "/paths.txt", OneTreeFile(paths));
  CheckPicture(dir, "paths.txt", 1, 10102, true, false);
}

// --fit scales every picture into its box, as librsvg renders it: treegen's
// largest tree, a path, a star, the worked series and one node, both layouts.
TEST(Treekit, DrawSvgFitsEveryTreeIntoItsBox) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  ASSERT_EQ(
      RunTreegen(dir, {"--buffered", dir.path() + "/large.txt", "32767", "32767", "1"}, "1").status,
      1);
  WriteFile(dir.path() + "/path.txt", OneTreeFile(PathParents(32767)));
  WriteFile(dir.path() + "/star.txt", OneTreeFile(std::vector<int>(16002, 1)));
  WriteFile(dir.path() + "/trees.txt", ReadFile(kWorked));
  WriteFile(dir.path() + "/one.txt", "1\r\ntree1\r\n1\r\n0\r\n*\r\n0\r\n\r\n");
  for (const char* layout : {"tidy", "radial"}) {
    for (const char* fit : {"1600x1000", "700x900"}) {
      CheckPicture(dir, "large.txt", 1, 32768, false, false, {layout, fit});
      CheckPicture(dir, "path.txt", 1, 32768, false, false, {layout, fit});
      CheckPicture(dir, "star.txt", 1, 16002, false, false, {layout, fit});
      CheckPicture(dir, "trees.txt", 3, 8, true, true, {layout, fit});
      CheckPicture(dir, "one.txt", 1, 2, true, false, {layout, fit});
    }
    // A width alone, for pictures whose height then stays within what librsvg takes.
    CheckPicture(dir, "trees.txt", 3, 8, true, true, {layout, "1200"});
    CheckPicture(dir, "one.txt", 1, 2, true, false, {layout, "1200"});
  }
}

// The page of draw --html: treekit/draw_page.html with the tree in place of
// its mark, as the child lists of the last tree and the sizes of the series.
std::string Page(const std::string& tree) {
  std::string page = ReadFile(kData + "/../../treekit/draw_page.html");
  return page.replace(page.find("@TREE@"), 6, tree);
}

TEST(Treekit, DrawHtmlHoldsTheSeries) {
  TempDir dir;
  const Outcome series = RunOnCopy(dir, "seed1000_5_9_2.txt", {"draw", "trees.txt", "--html"});
  EXPECT_EQ(series.out, Page("{\"first\":1,\"layout\":\"tidy\",\"note\":\"\",\"sizes\":[0,5,7,9],"
                             "\"count\":[3,1,0,2,1,1,0,0,0],\"child\":[2,3,8,4,5,6,7,9]}"));
  EXPECT_EQ(series.err, "");
  EXPECT_EQ(series.status, 0);
  const Outcome alone =
      RunOnCopy(dir, "seed1000_5_9_2.txt",
                {"draw", "trees.txt", "--html", "--tree", "2", "--layout", "radial"});
  EXPECT_EQ(alone.out, Page("{\"first\":2,\"layout\":\"radial\",\"note\":\"\",\"sizes\":[5,7],"
                            "\"count\":[2,1,0,2,1,0,0],\"child\":[2,3,4,5,6,7]}"));
  EXPECT_EQ(alone.status, 0);
}

// A series of more trees than a page steps through gives its last tree alone, and says so.
TEST(Treekit, DrawHtmlOfALongSeriesHoldsItsLastTree) {
  TempDir dir;
  ASSERT_EQ(RunTreegen(dir, {"--buffered", dir.path() + "/long.txt", "1", "1001", "1"}, "5").status,
            1);
  const Outcome page = RunTreekit(dir, {"draw", "long.txt", "--html"});
  EXPECT_EQ(page.status, 0);
  const std::string data =
      "{\"first\":1001,\"layout\":\"tidy\",\"note\":\"This file holds 1001 trees, more than the "
      "1000 a page steps through: here is the last one alone. treekit draw FILE --html --tree K "
      "shows tree K.\",\"sizes\":[1000,1001],\"count\":[";
  EXPECT_NE(page.out.find(data), std::string::npos) << page.out.substr(0, 200);
}

TEST(Treekit, SeedFindsAKnownSeed) {
  TempDir dir;
  const Outcome outcome = RunOnCopy(dir, "seed1000_5_9_2.txt", {"seed", "trees.txt"});
  EXPECT_EQ(outcome.out, "TREEGEN_SEED=1000 treegen trees.txt 5 9 2\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

// The printed command, pasted into a POSIX shell, writes the file again under
// its own name: quoted, and with ./ before a name treegen would take for an
// option. Standard input, "-", gives treegen -, which writes the same bytes
// to standard output.
TEST(Treekit, SeedCommandsRewriteFilesOfAnyName) {
  if (std::string(PlatformUnderTest()) == "windows") {
    GTEST_SKIP() << "the commands run in a POSIX shell, which starts the Linux treegen";
  }
  TempDir dir;
  const std::string series = ReadFile(kWorked);
  const std::string bin = std::filesystem::path(TREEGEN_BINARY).parent_path().string();
  const std::map<std::string, std::string> printed = {
      {"a b.txt", "'a b.txt'"},
      {"it's.txt", "'it'\\''s.txt'"},
      {"--buffered", "./--buffered"},
      {"-", "-"},
      {"./-", "./-"},
      {"-x 1 1 1", "'./-x 1 1 1'"},
      {"say \"hi\"\n$(echo no) `x` *.txt", "'say \"hi\"\n$(echo no) `x` *.txt'"},
      {"back\\slash ~ #.txt", "'back\\slash ~ #.txt'"}};
  for (const auto& [name, word] : printed) {
    const bool input = name == "-";
    if (!input) WriteFile(dir.path() + "/" + name, series);
    const Outcome seed = RunTreekit(dir, {"seed", "--", name}, input ? series : "");
    const std::string line = "TREEGEN_SEED=1000 treegen " + word + " 5 9 2";
    ASSERT_EQ(seed.out, line + "\n") << name;
    if (!input) std::filesystem::remove(dir.path() + "/" + name);
    WriteFile(dir.path() + "/paste.sh", line + "\n");
    Launch paste;
    paste.program = "/bin/sh";
    paste.args = {"paste.sh"};
    paste.env["PATH"] = bin + ":/usr/bin:/bin";
    const Outcome pasted = RunProgram(dir, paste);
    EXPECT_EQ(pasted.status, 1) << name << ": " << pasted.out << pasted.err;
    EXPECT_EQ(input ? pasted.out : ReadFile(dir.path() + "/" + name), series) << name;
  }
}

// A file treegen wrote from the clock once; its seed was the low 16 bits of
// the time, 36226, and its MAXSIZE, 40, shows as the last tree's size.
TEST(Treekit, SeedFindsAPinnedClockSeed) {
  TempDir dir;
  const Outcome outcome = RunOnCopy(dir, "treekit/clock_3_40_4.txt", {"seed", "trees.txt"});
  EXPECT_EQ(outcome.out, "TREEGEN_SEED=36226 treegen trees.txt 3 39 4\n");
  EXPECT_EQ(outcome.status, 0);
}

// Every command seed prints writes the file again, byte for byte.
TEST(Treekit, SeedOfAFreshClockSeededFileRewritesIt) {
  TempDir dir;
  const std::string path = dir.path() + "/trees.txt";
  ASSERT_EQ(RunTreegen(dir, {path, "20", "300", "35"}, nullptr).status, 1);
  const Outcome outcome = RunTreekit(dir, {"seed", "trees.txt"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::istringstream lines(outcome.out);
  int commands = 0;
  for (std::string line; std::getline(lines, line); ++commands) {
    const std::string prefix = "TREEGEN_SEED=";
    ASSERT_EQ(line.rfind(prefix, 0), 0U) << line;
    const std::size_t space = line.find(' ');
    ASSERT_EQ(line.substr(space), " treegen trees.txt 20 300 35") << line;
    const std::string again = dir.path() + "/again.txt";
    const std::string seed = line.substr(prefix.size(), space - prefix.size());
    ASSERT_EQ(RunTreegen(dir, {again, "20", "300", "35"}, seed.c_str()).status, 1);
    EXPECT_EQ(ReadFile(again), ReadFile(path)) << line;
  }
  EXPECT_GE(commands, 1);
}

}  // namespace
}  // namespace treegen
