// Running out of memory at any allocation of a run, in process.
#include "memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "in_process.h"
#include "launch.h"
#include "series_check.h"

namespace treegen {
namespace {

TEST(OutOfMemoryDeathTest, EveryFailedAllocationLeavesTheFailureFile) {
  TempDir dir;
  const std::string path = dir.path() + "/out.txt";
  const std::string out = dir.path() + "/stdout.txt";
  const std::vector<std::string> words{"treegen", path, "3", "20", "4"};
  setenv("TREEGEN_SEED", "3", 1);
  const long before = AllocationsMade();
  ASSERT_EQ(RunInProcess(words), 1);
  const long allocations = AllocationsMade() - before;
  ASSERT_EQ(CheckSeries(ReadFile(path), 3, 20, 4), "");
  for (long k = 1; k <= allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations));
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
          RedirectStandardStreams(out);
          FailAllocationAt(AllocationsMade() + k);
          RunInProcess(words);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(ReadFile(out), "No Memory!!");
    // The first allocation copies the path, before the file is opened.
    EXPECT_EQ(ReadFile(path), k == 1 ? "<absent>" : "0");
  }
  unsetenv("TREEGEN_SEED");
}

// Under a umask that takes away every write bit the file is created read-only;
// it must still end as "0", though it could not be opened for writing again.
TEST(OutOfMemoryDeathTest, FileCreatedReadOnlyStillEndsAsZero) {
  TempDir dir;
  const std::string path = dir.path() + "/out.txt";
  const std::string out = dir.path() + "/stdout.txt";
  setenv("TREEGEN_SEED", "3", 1);
  EXPECT_EXIT(
      {
        RedirectStandardStreams(out);
        umask(0222);
        // Past the first trees of the series, which has hundreds of allocations.
        FailAllocationAt(AllocationsMade() + 100);
        RunInProcess({"treegen", path, "1", "200", "7"});
      },
      testing::ExitedWithCode(1), "");
  unsetenv("TREEGEN_SEED");
  EXPECT_EQ(ReadFile(out), "No Memory!!");
  EXPECT_EQ(ReadFile(path), "0");
}

}  // namespace
}  // namespace treegen
