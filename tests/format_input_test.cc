// Inputs of a problem read back through a format: the case table format_input.test run
// through the real binary, and the reader in process on inputs drawn through the same
// formats, which it must read back to the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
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

}  // namespace
}  // namespace treegen
