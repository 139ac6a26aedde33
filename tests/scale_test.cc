// treekit on trees of a million nodes, the largest a tree file may hold, far
// beyond treegen's 32767: a path and a random tree through every command,
// each checked against a count of the test's own, and uniform's leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "launch.h"
#include "series_check.h"

namespace treegen {
namespace {

constexpr int kNodes = 1000000;

Outcome RunTreekit(const TempDir& dir, const std::vector<std::string>& args) {
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = args;
  return RunProgram(dir, launch);
}

// The parents of nodes 2..n of a file of one tree, [v] for node v: the first
// entry of each node line.
std::vector<int> ParentsOf(const std::string& file) {
  std::vector<int> parents(2, 0);
  // Past the count line, the heading, the node count and node 1's line.
  std::size_t at = 0;
  for (int line = 0; line < 4; ++line) at = file.find("\r\n", at) + 2;
  while (file.compare(at, 3, "*\r\n") != 0) {
    parents.push_back(std::stoi(file.substr(at, file.find(' ', at) - at)));
    at = file.find("\r\n", at) + 2;
  }
  return parents;
}

std::string StatsRow(const std::vector<int>& parents) {
  std::vector<std::vector<int>> lists(parents.size());
  for (std::size_t v = 2; v < parents.size(); ++v) {
    lists[v].push_back(parents[v]);
    lists[parents[v]].push_back(static_cast<int>(v));
  }
  return StatsRowOf(lists);
}

std::size_t Count(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

class Scale : public ::testing::TestWithParam<const char*> {};

// gen writes the tree; check takes it with the note that treegen writes no
// such tree and seed refuses it; stats agrees with breadth-first searches;
// extract gives the file back; convert gives every parent; draw --svg draws
// every node; stress feeds the whole tree to a program, and a recursion limit
// of a judge's kind fails on the path alone.
TEST_P(Scale, AMillionNodesThroughEveryCommand) {
  const std::string shape = GetParam();
  TempDir dir;
  const Outcome gen =
      RunTreekit(dir, {"gen", shape, "big.txt", "1000000", "1000000", "1", "--seed", "3"});
  ASSERT_EQ(gen.status, 0) << gen.err;
  const std::string file = ReadFile(dir.path() + "/big.txt");
  const std::vector<int> parents = ParentsOf(file);
  ASSERT_EQ(parents.size(), kNodes + 1U);
  for (int v = 2; v <= kNodes; ++v) ASSERT_LT(parents[v], v) << v;

  EXPECT_EQ(RunTreekit(dir, {"check", "big.txt"}).out,
            "big.txt: valid, 1 tree of 1000000 nodes; larger than treegen writes (32767 nodes at "
            "most)\n");
  const Outcome seed = RunTreekit(dir, {"seed", "big.txt"});
  EXPECT_EQ(seed.status, 1);
  EXPECT_EQ(seed.err,
            "treekit: big.txt: no treegen command writes this file: its last tree has 1000000 "
            "nodes, and treegen writes 32767 at most\n");
  EXPECT_EQ(RunTreekit(dir, {"stats", "big.txt"}).out,
            "tree,nodes,leaves,height,diameter,max_degree\n1," + StatsRow(parents) + "\n");
  EXPECT_EQ(RunTreekit(dir, {"extract", "big.txt", "1"}).out, file);

  std::string want = "1\n1000000\n";
  for (int v = 2; v <= kNodes; ++v) want += std::to_string(parents[v]) + (v < kNodes ? " " : "\n");
  EXPECT_EQ(RunTreekit(dir, {"convert", "big.txt", "--to", "parents"}).out, want);

  const Outcome svg = RunTreekit(dir, {"draw", "big.txt", "--svg"});
  EXPECT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(Count(svg.out, "<circle "), static_cast<std::size_t>(kNodes));
  EXPECT_EQ(Count(svg.out, "<line "), static_cast<std::size_t>(kNodes - 1));

  if (std::string(PlatformUnderTest()) == "windows") return;
  const Outcome copied = RunTreekit(dir, {"stress", "big.txt", "--", "sh", "-c", "cat > got.txt"});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(ReadFile(dir.path() + "/got.txt"), file);
  // Fails on a node deeper than 100000, as a recursion on a judge's stack would.
  const std::string deep =
      "awk -F ' ' 'NR == 3 { n = $1 } NR > 4 && NR <= 3 + n { d[NR - 3] = d[$1] + 1;"
      " if (d[NR - 3] > 100000) { print \"too deep\" > \"/dev/stderr\"; exit 1 } }'";
  const Outcome walked = RunTreekit(dir, {"stress", "big.txt", "--", "sh", "-c", deep});
  if (shape == "path") {
    EXPECT_EQ(walked.status, 1);
    EXPECT_EQ(walked.err.substr(0, walked.err.find('\n', walked.err.find('\n') + 1) + 1),
              "too deep\ntreekit: tree 1 of 1 fails (1000000 nodes): exited with status 1\n");
  } else {
    EXPECT_EQ(walked.status, 0) << walked.err;
  }
}

INSTANTIATE_TEST_SUITE_P(PathAndRandom, Scale, ::testing::Values("path", "random"));

// The leaves of a uniform labelled tree of n nodes are n (1 - 1/n)^(n-2) on
// average, about n/e, give or take sqrt(n e^-1 (1 - 2 e^-1)), some 310 here:
// gen's last tree of a million nodes must be within five of those of it.
TEST(Scale, UniformHasAboutNOverELeaves) {
  TempDir dir;
  const Outcome gen =
      RunTreekit(dir, {"gen", "uniform", "u.txt", "1000000", "1000000", "1", "--seed", "11"});
  ASSERT_EQ(gen.status, 0) << gen.err;
  const std::vector<int> parents = ParentsOf(ReadFile(dir.path() + "/u.txt"));
  ASSERT_EQ(parents.size(), kNodes + 1U);
  std::vector<int> degree(parents.size());
  for (int v = 2; v <= kNodes; ++v) {
    ++degree[v];
    ++degree[parents[v]];
  }
  const auto leaves = static_cast<double>(std::count(degree.begin() + 1, degree.end(), 1));
  const double mean = kNodes * std::pow(1.0 - 1.0 / kNodes, kNodes - 2);
  const double leaf = std::exp(-1.0);
  EXPECT_NEAR(leaves, mean, 5 * std::sqrt(kNodes * leaf * (1 - 2 * leaf)));
}

}  // namespace
}  // namespace treegen
