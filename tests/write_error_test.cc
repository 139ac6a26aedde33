// Writes that fail: onto a full file system (a small tmpfs, which only root
// can mount) and into a pipe whose reader has gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launch.h"
#include "series_check.h"
#include "small_file_system.h"

namespace treegen {
namespace {

TEST(WriteError, FullFileSystemLeavesTheFailureFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const struct {
    const char* what;
    const char* size;
    std::size_t filler;
    bool buffered;
    const char* file;
  } cases[] = {
      // Truncating the cut-off series frees room for the one byte "0".
      {"the series alone fills it", "16k", 0, false, "0"},
      // Another file holds every page, so even "0" cannot be written.
      {"another file fills it", "16k", 16384, false, ""},
      // Blocks of the series fit before one is cut short; the block held
      // then is dropped, not written after the "0".
      {"--buffered: a block in the middle of the series fills it", "256k", 0, true, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string mounted = dir.path() + "/full";
    ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
    const SmallFileSystem fs(mounted, c.size);
    if (!fs.error.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs.error;
    if (c.filler > 0)
      std::ofstream(mounted + "/filler", std::ios::binary) << std::string(c.filler, 'x');
    // About 600 kB of trees, far more than the file system holds.
    std::vector<std::string> args{mounted + "/out.txt", "1", "2000", "37"};
    if (c.buffered) args.insert(args.begin(), "--buffered");
    const Outcome outcome = RunTreegen(dir, args, "3");
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.out, "Write Error!!");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(ReadFile(mounted + "/out.txt"), c.file);
  }
}

// A file system with room for bytes but no free inode cannot create the file:
// that is a write error, as a full disk is, not a wrong path. Nothing is left.
TEST(WriteError, NoFreeInodeIsAWriteError) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  const std::string mounted = dir.path() + "/full";
  ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
  const SmallFileSystem fs(mounted, "1m", ",nr_inodes=8");
  if (!fs.error.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs.error;
  ASSERT_GT(FillInodes(mounted), 0);
  const Outcome outcome = RunTreegen(dir, {mounted + "/out.txt", "1", "20", "1"}, "3");
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.out, "Write Error!!");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(ReadFile(mounted + "/out.txt"), "<absent>");
}

// A pipe whose reader reads a little and leaves: the write fails, and the run
// says so instead of ending by SIGPIPE.
TEST(WriteError, ReaderOfAPipeLeaving) {
  TempDir dir;
  const std::string fifo = dir.path() + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader([&fifo] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char start[10];
    EXPECT_GT(read(fd, start, sizeof start), 0);
    close(fd);
  });
  const Outcome outcome = RunTreegen(dir, {fifo, "1", "2000", "37"}, "3");
  reader.join();
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.out, "Write Error!!");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 2);
}

}  // namespace
}  // namespace treegen
