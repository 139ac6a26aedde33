// Inputs of a problem read back through a format: the case table format_input.test run
// through the real binary, and the reader in process on inputs drawn through the same
// formats, which it must read back to the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "case_table.h"
#include "format_reader.h"
#include "input_format.h"
#include "launch.h"
#include "problem_input.h"
#include "random.h"

namespace treegen {
namespace {

const std::map<std::string, std::string> kExamples = {
    {"example1", "{n}\n{values 1..1000000000}\n{edges}\n"},
    {"example2", "{n} {q=1..200000}\n{parents}\n{repeat q}{node} {node}\n{end}\n"},
    {"example3",
     "{n} {q=1..n}\n{values -1e9..1e9}\n{edges}\n"
     "{repeat q}{choose}1 {node} {1..1e9}{or}2 {node}{end}\n{end}\n"},
    {"example4", "1\n{n} {k=1..n}\n{edges 1..1000000}\n"},
};

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

void RunCase(const Case& c) {
  TempDir dir;
  const std::string format = c.Word("format");
  WriteFile(dir.path() + "/f.txt", kExamples.count(format) != 0 ? kExamples.at(format) : format);
  WriteFile(dir.path() + "/in.txt", c.Word("input"));
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"check", "--format", "f.txt", "in.txt"};
  if (c.fields.count("args") != 0) launch.args = c.fields.at("args");
  launch.deadline_ms = 20000;
  const Outcome outcome = RunProgram(dir, launch);
  std::string err = c.Word("stderr");
  if (c.fields.count("message") != 0) {
    err = "treekit: in.txt:" + c.Word("where") + ": " + c.Word("message") + "\n";
  }
  EXPECT_EQ(outcome.err, err);
  EXPECT_EQ(outcome.out, c.Word("stdout"));
  EXPECT_EQ(outcome.status, std::stoi(c.Word("status")));
}

TEST(FormatInput, EveryCaseOfTheTable) {
  const std::string table = TREEGEN_TEST_DATA "/../format_input.test";
  const std::vector<Case> cases = ReadCaseTable(
      table, {"format", "input", "args", "status", "where", "message", "stderr", "stdout"});
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(table + ":" + std::to_string(c.line));
    RunCase(c);
  }
}

// A random tree of n nodes, each parent smaller than its child.
treekit::Parents RandomTree(int n, treekit::Random* random) {
  treekit::Parents tree(static_cast<std::size_t>(n) + 1, 0);
  for (int v = 2; v <= n; ++v) {
    tree[v] = 1 + static_cast<int>(treekit::Below(random, static_cast<std::uint32_t>(v - 1)));
  }
  return tree;
}

// Every blank and line end of text as another run of them, as a lenient reader takes it.
std::string Loosened(const std::string& text) {
  std::string loose;
  for (const char c : text) {
    if (c == ' ') {
      loose += " \t ";
    } else if (c == '\n') {
      loose += "\r\n\n";
    } else {
      loose += c;
    }
  }
  return loose;
}

// Drawn inputs of every example, shuffled or not, from 0 or 1, read back strictly and
// leniently: the same bytes written again, and nodes numbered with parents first.
TEST(FormatInput, DrawnInputsReadBackToTheirBytes) {
  treekit::Random random = treekit::SeededRandom(7);
  for (const auto& [name, text] : kExamples) {
    treekit::InputFormat format;
    treekit::FormatError error;
    ASSERT_TRUE(treekit::ParseInputFormat(text, &format, &error)) << error.what;
    for (int round = 0; round < 60; ++round) {
      SCOPED_TRACE(name + " round " + std::to_string(round));
      const int n = 1 + static_cast<int>(treekit::Below(&random, round < 30 ? 6 : 80));
      treekit::ProblemInput drawn;
      ASSERT_TRUE(treekit::DrawInput(format, RandomTree(n, &random), &random, round % 2 == 1,
                                     &drawn, &error))
          << error.what;
      const bool zero_based = round % 3 == 0;
      const std::string bytes = treekit::WriteInput(format, drawn, zero_based);
      for (const bool lenient : {false, true}) {
        treekit::ProblemInput read;
        treekit::ReadFault fault;
        ASSERT_TRUE(treekit::ReadInput(format, lenient ? Loosened(bytes) : bytes,
                                       treekit::ReadOptions{lenient, zero_based}, &read, &fault))
            << fault.place.line << ":" << fault.place.column << ": " << fault.what << "\n"
            << bytes;
        EXPECT_EQ(treekit::WriteInput(format, read, zero_based), bytes);
        ASSERT_EQ(read.tree.size(), drawn.tree.size());
        for (int v = 2; v <= n; ++v) EXPECT_LT(read.tree[v], v);
      }
    }
  }
}

// stress --input, with shell scripts for programs, which treekit.exe under wine cannot start.
class StressOwnInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(PlatformUnderTest()) == "windows") GTEST_SKIP() << "the programs are scripts";
  }

  void Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  Outcome Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input = "", Io in = Io::kNull) {
    Launch launch;
    launch.program = program;
    launch.args = args;
    launch.in = in;
    launch.input = input;
    launch.deadline_ms = 60000;
    return RunProgram(dir_, launch);
  }

  std::string Read(const std::string& name) {
    std::ifstream in(dir_.path() + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  TempDir dir_;
};

// An edge list without leaf: its labels closed up, as the shrink removes one.
std::string WithoutLeaf(const std::vector<std::pair<int, int>>& edges, int n, int leaf) {
  std::string text = std::to_string(n - 1) + "\n";
  for (const auto& [u, v] : edges) {
    if (u == leaf || v == leaf) continue;
    text += std::to_string(u - (u > leaf ? 1 : 0)) + " " + std::to_string(v - (v > leaf ? 1 : 0)) +
            "\n";
  }
  return text;
}

// A failing edge list from outside, a program that fails on a node of degree 3, shrinks
// to the smallest such tree, a star of 4 nodes, and no leaf of it can go.
TEST_F(StressOwnInput, EdgeListFromOutsideShrinksToAOneMinimalTree) {
  Script("degree3",
         "awk 'NR > 1 { d[$1]++; d[$2]++ } END { for (v in d) if (d[v] >= 3) exit 1 }'\n");
  std::string input = "40\n";
  for (int v = 2; v <= 40; ++v) {
    const int parent = v == 31 || v == 35 ? 20 : v - 1;
    input += v % 2 == 0 ? std::to_string(v) + " " + std::to_string(parent)
                        : std::to_string(parent) + " " + std::to_string(v);
    input += "\n";
  }
  std::ofstream(dir_.path() + "/in.txt", std::ios::binary) << input;
  const Outcome run = Run(TREEKIT_BINARY, {"stress", "--input", "in.txt", "--as", "edges",
                                           "--shrink", "--save", "out.txt", "--", "./degree3"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err.rfind("treekit: in.txt fails (40 nodes): exited with status 1\n", 0), 0U)
      << run.err;
  EXPECT_NE(run.err.find("it is 1-minimal"), std::string::npos) << run.err;
  const std::string saved = Read("out.txt");
  std::istringstream words(saved);
  int n = 0;
  words >> n;
  EXPECT_EQ(n, 4) << saved;
  std::vector<std::pair<int, int>> edges(static_cast<std::size_t>(std::max(n - 1, 0)));
  std::vector<int> degree(static_cast<std::size_t>(n) + 1, 0);
  for (auto& [u, v] : edges) {
    words >> u >> v;
    ++degree[u];
    ++degree[v];
  }
  EXPECT_EQ(Run(dir_.path() + "/degree3", {}, saved, Io::kPipe).status, 1);
  for (int leaf = 1; leaf <= n; ++leaf) {
    if (degree[leaf] != 1) continue;
    EXPECT_EQ(Run(dir_.path() + "/degree3", {}, WithoutLeaf(edges, n, leaf), Io::kPipe).status, 0)
        << "leaf " << leaf << " of\n"
        << saved;
  }
}

// An input with queries, one of which fails, shrinks to that query alone, with candidates
// run two at a time.
TEST_F(StressOwnInput, InputWithQueriesShrinksToOneQuery) {
  std::ofstream(dir_.path() + "/f.txt") << kExamples.at("example2");
  Script("same", "awk 'NR > 2 && $1 == $2 { bad = 1 } END { exit bad }'\n");
  std::string input = "12 30\n1 1 2 3 3 5 6 7 8 8 10\n";
  for (int q = 1; q <= 30; ++q) {
    const int u = 1 + q % 12;
    input += std::to_string(u) + " " + std::to_string(q == 17 ? u : 1 + (q + 5) % 12) + "\n";
  }
  const Outcome run = Run(
      TREEKIT_BINARY,
      {"stress", "--input", "-", "--format", "f.txt", "--shrink", "--jobs", "2", "--", "./same"},
      input, Io::kPipe);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("(12 nodes, 30 repetitions) to 1 node and 1 repetition"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Read("stress-fail.txt"), "1 1\n\n1 1\n");
}

// An input that passes is reported so; one that does not match the format is refused
// before anything runs, as check refuses it.
TEST_F(StressOwnInput, PassingInputPassesAndAFaultyOneIsNotRun) {
  Script("mark", "touch ran; cat >/dev/null\n");
  std::ofstream(dir_.path() + "/good.txt") << "4\n1 2\n2 3\n3 4\n";
  const Outcome pass =
      Run(TREEKIT_BINARY, {"stress", "--input", "good.txt", "--as", "edges", "--", "./mark"});
  EXPECT_EQ(pass.status, 0) << pass.err;
  EXPECT_EQ(pass.out.rfind("good.txt passes (4 nodes), ", 0), 0U) << pass.out;
  std::remove((dir_.path() + "/ran").c_str());
  std::ofstream(dir_.path() + "/bad.txt") << "4\n1 2\n2 3\n3 3\n";
  const Outcome bad =
      Run(TREEKIT_BINARY, {"stress", "--input", "bad.txt", "--as", "edges", "--", "./mark"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "treekit: bad.txt:4:1: the edge 3 3 is a self-loop\n");
  EXPECT_FALSE(std::ifstream(dir_.path() + "/ran").good());
  const Outcome lenient = Run(TREEKIT_BINARY, {"stress", "--input", "good.txt", "--as", "edges",
                                               "--lenient", "--", "./mark"});
  EXPECT_EQ(lenient.status, 0) << lenient.err;
}

}  // namespace
}  // namespace treegen
