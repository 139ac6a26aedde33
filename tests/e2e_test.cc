// The treegen binary as its users meet it: arguments in, exact bytes, messages
// and exit statuses out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "case_table.h"
#include "launch.h"
#include "series_check.h"

namespace treegen {
namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Checks the output file against the case's "file" field.
void CheckFile(const Case& c, const std::string& path, const std::string& existing) {
  const std::vector<std::string>& file = c.fields.at("file");
  const std::string content = ReadFile(path);
  if (file[0] == "absent") {
    EXPECT_EQ(content, "<absent>");
  } else if (file[0] == "unchanged") {
    EXPECT_EQ(content, existing);
  } else if (file[0] == "series") {
    ASSERT_EQ(file.size(), 4U);
    EXPECT_EQ(CheckSeries(content, std::stoi(file[1]), std::stoi(file[2]), std::stoi(file[3])), "");
  } else {
    ASSERT_EQ(file[0], "any") << "unknown file expectation";
  }
}

void RunCase(const Case& c) {
  TempDir dir;
  const std::string path = dir.path() + "/out.txt";
  std::vector<std::string> args;
  for (const std::string& word : c.fields.at("args")) {
    args.push_back(Replace(Replace(word, "@PATH", path), "@DIR", dir.path()));
  }
  const std::string existing = c.Word("existing", "<absent>");
  if (c.fields.count("existing") != 0) WriteFile(path, existing);
  if (c.fields.count("mode") != 0) chmod(path.c_str(), std::stoi(c.Word("mode"), nullptr, 8));
  const std::string seed = c.Word("seed");
  const Outcome outcome =
      RunTreegen(dir, args, c.fields.count("seed") != 0 ? seed.c_str() : nullptr);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.out, Replace(c.Word("stdout"), "@VERSION", TREEGEN_VERSION));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, std::stoi(c.Word("status")));
  CheckFile(c, path, existing);
}

TEST(Exits, EveryCaseOfTheTable) {
  const std::string table = std::string(TREEGEN_TEST_DATA) + "/../exits.test";
  const std::vector<Case> cases = ReadCaseTable(table);
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    if (c.Word("platform", PlatformUnderTest()) != PlatformUnderTest()) continue;
    SCOPED_TRACE(table + ":" + std::to_string(c.line));
    RunCase(c);
  }
}

TEST(Exits, HelpGoesToStandardOutputWithNoKeyWait) {
  for (const char* word : {"--help", "-h", "/?"}) {
    TempDir dir;
    const Outcome outcome = RunTreegen(dir, {word}, nullptr);
    EXPECT_EQ(outcome.status, 0) << word;
    EXPECT_EQ(outcome.out.rfind("Usage: treegen PATH MINSIZE MAXSIZE STEP\n", 0), 0U) << word;
    EXPECT_NE(outcome.out.find("TREEGEN_SEED"), std::string::npos) << word;
  }
}

TEST(Exits, ClosedStandardInputEndsTheKeyWait) {
  TempDir dir;
  const Outcome outcome = RunTreegen(dir, {"x"}, nullptr, Input::kClosed);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.out, "Few Arguments!!");
  EXPECT_EQ(outcome.status, 0);
}

// Runs that wait for a key; @DIR is the run's directory.
const struct {
  std::vector<std::string> args;
  std::string message;
  int status;
} kKeyCases[] = {
    {{"only-one"}, "Few Arguments!!", 0},
    {{"@DIR", "5", "9", "2"}, "Wrong Path!!", 1},
};

std::vector<std::string> InDir(const TempDir& dir, const std::vector<std::string>& words) {
  std::vector<std::string> args;
  args.reserve(words.size());
  for (const std::string& word : words) args.push_back(Replace(word, "@DIR", dir.path()));
  return args;
}

TEST(Exits, KeyThroughAPipeEndsTheWait) {
  for (const auto& c : kKeyCases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    const KeyOutcome run = RunTreegenWithKey(dir, InDir(dir, c.args), 'k');
    EXPECT_TRUE(run.waited) << "ended before the key";
    EXPECT_EQ(run.outcome.signal, 0);
    EXPECT_EQ(run.outcome.out, c.message);
    EXPECT_EQ(run.outcome.err, "");
    EXPECT_EQ(run.outcome.status, c.status);
  }
}

// Any key ends the wait at once, unechoed. Under wine the terminal is a
// console, read with ReadConsoleW; Ctrl-C there arrives as a signal, so only
// the terminal test of the Linux binary types Ctrl-C.
TEST(Exits, OrdinaryKeyAtATerminalEndsTheWait) {
  for (const auto& c : kKeyCases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    const KeyOutcome run = RunTreegenAtTerminal(dir, InDir(dir, c.args), 'k');
    EXPECT_TRUE(run.waited) << "ended before the key";
    EXPECT_EQ(run.outcome.signal, 0);
    EXPECT_NE(run.outcome.out.find(c.message), std::string::npos) << run.outcome.out;
    EXPECT_EQ(run.outcome.out.find('k'), std::string::npos) << "the key was echoed";
    EXPECT_EQ(run.outcome.status, c.status);
  }
}

// On Windows the words arrive as UTF-16 and the path goes to the wide API, so
// no letter outside the ANSI code page is lost (Z:\...\some dir\trées 木.txt).
TEST(Series, PathWithSpacesAndLettersOfAnyScript) {
  TempDir dir;
  const std::string folder = dir.path() + "/some dir";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/tr\u00e9es \u6728.txt";
  const Outcome outcome = RunTreegen(dir, {path, "5", "9", "2"}, "1000");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReadFile(path), ReadFile(std::string(TREEGEN_TEST_DATA) + "/seed1000_5_9_2.txt"));
}

// A link whose target does not exist yet is followed, and the target created.
TEST(Links, DanglingLinkGetsItsTargetCreated) {
  TempDir dir;
  const std::string link = dir.path() + "/link.txt";
  ASSERT_EQ(symlink("target.txt", link.c_str()), 0);
  const Outcome outcome = RunTreegen(dir, {link, "5", "9", "2"}, "1000");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReadFile(dir.path() + "/target.txt"),
            ReadFile(std::string(TREEGEN_TEST_DATA) + "/seed1000_5_9_2.txt"));
}

// Runs a seeded series into out.txt of dir and returns the file.
std::string Series(const TempDir& dir, const char* seed, const std::vector<std::string>& sizes) {
  std::vector<std::string> args{dir.path() + "/out.txt"};
  args.insert(args.end(), sizes.begin(), sizes.end());
  const Outcome outcome = RunTreegen(dir, args, seed);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  return ReadFile(dir.path() + "/out.txt");
}

// The worked series, and files that were checked once against an independent
// model of the random choice: between them every bound of a draw matters.
TEST(Series, SeededSeriesByteForByte) {
  const struct {
    const char* seed;
    std::vector<std::string> sizes;
  } cases[] = {
      {"1000", {"5", "9", "2"}},     {"7", {"1", "200", "7"}}, {"3", {"60", "60", "1"}},
      {"11", {"1000", "1000", "1"}}, {"42", {"2", "40", "3"}}, {"65535", {"500", "1500", "499"}},
  };
  for (const auto& c : cases) {
    const std::string name = std::string("seed") + c.seed + "_" + c.sizes[0] + "_" + c.sizes[1] +
                             "_" + c.sizes[2] + ".txt";
    SCOPED_TRACE(name);
    const std::string expected = ReadFile(std::string(TREEGEN_TEST_DATA) + "/" + name);
    ASSERT_NE(expected, "<absent>");
    TempDir dir;
    EXPECT_EQ(Series(dir, c.seed, c.sizes), expected);
  }
}

TEST(Series, FirstBlockOfTheWorkedSeries) {
  TempDir dir;
  const std::string file = Series(dir, "1000", {"5", "9", "2"});
  const char* lines[] = {"3", "tree1", "5", "2 3 0", "1 4 0", "1 0", "2 5 0", "4 0", "*", "0", ""};
  std::string expected;
  for (const char* line : lines) expected += std::string(line) + "\r\n";
  EXPECT_EQ(file.substr(0, expected.size()), expected);
}

TEST(Series, SmallestTreesExactly) {
  const struct {
    const char* min;
    const char* file;
  } cases[] = {
      {"1", "1\r\ntree1\r\n1\r\n0\r\n*\r\n0\r\n\r\n"},
      {"2", "1\r\ntree1\r\n2\r\n2 0\r\n1 0\r\n*\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    EXPECT_EQ(Series(dir, "17", {c.min, c.min, "1"}), c.file) << c.min;
  }
}

TEST(Series, StructureOverSeedsAndSizes) {
  const struct {
    const char* seed;
    int min, max, step;
  } cases[] = {
      {"0", 1, 1, 1},
      {"1", 1, 2, 1},
      {"2", 2, 2, 5},
      {"3", 3, 3, 1},
      {"42", 5, 9, 3},
      {"9", 1, 300, 1},
      {"7", 1, 2000, 37},
      {"65535", 100, 101, 1},
      {"8", 40, 1000, 960},
      {"11", 30000, 32767, 2767},
      {"12345", 16000, 32767, 8000},
      {"5", 32767, 32767, 1},
      {"6", 100, 32767, 32767},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string file =
        Series(dir, c.seed, {std::to_string(c.min), std::to_string(c.max), std::to_string(c.step)});
    EXPECT_EQ(CheckSeries(file, c.min, c.max, c.step), "")
        << "seed " << c.seed << ": " << c.min << ' ' << c.max << ' ' << c.step;
  }
}

TEST(Series, OneSeedOneFile) {
  TempDir first;
  TempDir second;
  TempDir other;
  const std::vector<std::string> sizes{"10", "400", "13"};
  const std::string file = Series(first, "4242", sizes);
  EXPECT_EQ(Series(second, "4242", sizes), file);
  EXPECT_NE(Series(other, "4243", sizes), file);
}

}  // namespace
}  // namespace treegen
