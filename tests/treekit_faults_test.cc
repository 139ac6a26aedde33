// treekit's writes failing or interrupted, in process, through the seam of the
// platform layer: each of gen's failures leaves the failure file "0" and
// status 2, and an interruption of stress's save leaves the saved tree whole;
// and every command's writes past the file size limit, through the binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "in_process.h"
#include "launch.h"
#include "platform.h"
#include "series_check.h"
#include "series_prefix.h"

namespace treegen {
namespace {

// Runs a command of treekit on words, words[0] being its name, and exits with its status.
[[noreturn]] void ExitWith(int (*command)(int, char**), std::vector<std::string> words) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::exit(command(static_cast<int>(words.size()), argv.data()));
}

[[noreturn]] void ExitWithGen(std::vector<std::string> words) {
  ExitWith(treekit::RunGen, std::move(words));
}

std::string WriteFailure(const std::string& path) {
  return "treekit: " + path +
         ": writing failed (a full disk, the file size limit, or a reader that left); the file "
         "is left holding 0, the file of a failed run\n";
}

// The series, 1.67 MB, goes out in writes of 256 KiB and less than one block
// more, so in six writes at least: failing any of the first five fails the run
// at its start or in its middle, and a seam set past the last write fails none.
TEST(GenFaultDeathTest, EveryFailedWriteLeavesTheFailureFile) {
  TempDir dir;
  const std::string path = dir.path() + "/out.txt";
  const std::string out = dir.path() + "/stderr.txt";
  const std::vector<std::string> words{"gen", "random", path, "1", "2000", "13", "--seed", "4"};
  for (const long k : {1L, 2L, 3L, 4L, 5L, 100L}) {
    SCOPED_TRACE("write " + std::to_string(k));
    EXPECT_EXIT(
        {
          RedirectStandardStreams(out);
          FailOutputAt(k, false);
          ExitWithGen(words);
        },
        testing::ExitedWithCode(k < 100 ? 2 : 0), "");
    EXPECT_EQ(ReadFile(out), k < 100 ? WriteFailure(path) : "");
    EXPECT_EQ(ReadFile(path).size(), k < 100 ? 1U : 1668879U);
    if (k < 100) {
      EXPECT_EQ(ReadFile(path), "0");
    }
  }
}

// Data lost at the close: the closed file is opened again by its path to be reduced.
TEST(GenFaultDeathTest, FailedCloseLeavesTheFailureFile) {
  TempDir dir;
  const std::string path = dir.path() + "/out.txt";
  const std::string out = dir.path() + "/stderr.txt";
  EXPECT_EXIT(
      {
        RedirectStandardStreams(out);
        FailOutputAt(0, true);
        ExitWithGen({"gen", "path", path, "3", "20", "4"});
      },
      testing::ExitedWithCode(2), "");
  EXPECT_EQ(ReadFile(out),
            "treekit: " + path +
                ": data was lost when the file was closed; the file is left holding 0, the file "
                "of a failed run\n");
  EXPECT_EQ(ReadFile(path), "0");
}

// A signal that comes as the saved tree is written ends stress once the
// write is done: the save holds the whole failing tree, or, in a shrink, the
// whole of a smaller failing tree. Each save is one write, the first the
// failing tree of the series.
TEST(StressSaveDeathTest, InterruptionDuringTheSaveLeavesItWhole) {
  TempDir dir;
  const std::string trees = dir.path() + "/trees.txt";
  const std::string saved = dir.path() + "/saved.txt";
  const std::string script = dir.path() + "/from-ten";
  std::ofstream(script) << "#!/bin/sh\n[ \"$(sed -n 3p | tr -d '\\r')\" -lt 10 ]\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const struct {
    const char* shrink;
    long write;
    int sig;
  } cases[] = {{"", 1, SIGINT}, {"", 1, SIGTERM}, {"--shrink", 3, SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shrink) + " write " + std::to_string(c.write));
    ASSERT_EXIT(ExitWithGen({"gen", "path", trees, "3000", "3000", "1"}),
                testing::ExitedWithCode(0), "");
    std::remove(saved.c_str());
    std::vector<std::string> words{"stress", trees, "--save", saved, "--", script};
    if (*c.shrink != '\0') words.insert(words.begin() + 2, c.shrink);
    EXPECT_EXIT(
        {
          RedirectStandardStreams(dir.path() + "/stderr.txt");
          // As from a terminal, even when the suite runs with SIGINT ignored.
          signal(c.sig, SIG_DFL);
          RaiseAtOutput(c.write, c.sig);
          ExitWith(treekit::RunStress, words);
        },
        testing::KilledBySignal(c.sig), "");
    const std::string kept = ReadFile(saved);
    if (*c.shrink == '\0') {
      EXPECT_TRUE(kept == ReadFile(trees)) << kept.size() << " bytes";
    } else {
      // A file of one tree: "1", "tree1", then its size.
      const std::size_t at = kept.find("tree1\r\n");
      const int nodes = at == std::string::npos ? 0 : std::atoi(kept.c_str() + at + 7);
      EXPECT_GE(nodes, 10);
      EXPECT_LT(nodes, 3000);
      EXPECT_EQ(CheckSeries(kept, nodes, nodes, 1), "") << kept.size() << " bytes";
    }
  }
}

// Writes past the file size limit (ulimit -f) fail as on a full disk, in
// every command: status 2 and the message of a write error, never the death
// of SIGXFSZ. A failure file holds "0", stress's OUT keeps the file that was
// there, and its temporary directory goes.
TEST(FileSizeLimit, EveryCommandReportsAWriteError) {
  if (std::string(PlatformUnderTest()) == "windows") {
    GTEST_SKIP() << "Windows has no file size limit of this kind";
  }
  TempDir dir;
  const auto treekit = [&dir](const std::vector<std::string>& args, long long limit) {
    Launch launch;
    launch.program = TREEKIT_BINARY;
    launch.args = args;
    launch.file_limit = limit;
    launch.env["TMPDIR"] = dir.path() + "/tmp";
    launch.deadline_ms = 20000;
    return RunProgram(dir, launch);
  };
  ASSERT_EQ(treekit({"gen", "random", "trees.txt", "1", "500", "1", "--seed", "3"}, -1).status, 0);
  ASSERT_EQ(treekit({"gen", "path", "one.txt", "300", "300", "1"}, -1).status, 0);
  std::filesystem::create_directory(dir.path() + "/tmp");
  std::ofstream(dir.path() + "/o.txt") << "old";
  const std::string output = "treekit: standard output: File too large\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"gen", "path", "-", "1", "3000", "1"},
       "treekit: standard output: writing failed (a full disk, the file size limit, or a reader "
       "that left)\n"},
      {{"gen", "path", "g.txt", "1", "3000", "1"},
       "treekit: g.txt: writing failed (a full disk, the file size limit, or a reader that left); "
       "the file is left holding 0, the file of a failed run\n"},
      {{"convert", "trees.txt", "--to", "edges"}, output},
      {{"convert", "trees.txt", "--to", "parents"}, output},
      {{"convert", "trees.txt", "--to", "dot"}, output},
      {{"convert", "trees.txt", "--to", "json"}, output},
      {{"draw", "trees.txt", "--tree", "400"}, output},
      {{"draw", "trees.txt", "--tree", "400", "--svg"}, output},
      {{"extract", "trees.txt", "400"}, output},
      {{"stats", "trees.txt"}, output},
      {{"stress", "--help"}, output},
      {{"stress", "one.txt", "--save", "o.txt", "--", "false"},
       "treekit: tree 1 of 1 fails (300 nodes): exited with status 1\n"
       "treekit:   peak memory: M MiB\n"
       "treekit: no tree passed\n"
       "treekit: cannot write o.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
    const Outcome run = treekit(c.args, 1024);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(WithoutPeaks(run.err), c.err);
  }
  EXPECT_EQ(ReadFile(dir.path() + "/g.txt"), "0");
  EXPECT_EQ(ReadFile(dir.path() + "/o.txt"), "old");
  const Outcome by_file = treekit({"stress", "one.txt", "--", "cat", "{}"}, 1024);
  EXPECT_EQ(by_file.signal, 0);
  EXPECT_EQ(by_file.status, 2);
  EXPECT_EQ(by_file.err.rfind("treekit: cannot write the temporary file ", 0), 0U) << by_file.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/tmp"));
}

}  // namespace
}  // namespace treegen
