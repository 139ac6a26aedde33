// treekit gen's writes and its close failing, in process, through the seam of
// the platform layer: each leaves the failure file "0" and status 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "in_process.h"
#include "launch.h"
#include "platform.h"
#include "series_check.h"

namespace treegen {
namespace {

// Runs treekit gen on words, words[0] being "gen", and exits with its status.
[[noreturn]] void ExitWithGen(std::vector<std::string> words) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::exit(treekit::RunGen(static_cast<int>(words.size()), argv.data()));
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

}  // namespace
}  // namespace treegen
