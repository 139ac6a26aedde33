// Writes that fail: onto a full file system (a small tmpfs, which only root
// can mount) and into a pipe whose reader has gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launch.h"
#include "series_check.h"

namespace treegen {
namespace {

// A tmpfs of a few pages (and of few inodes, when more options say so)
// mounted on a directory, unmounted when it goes.
struct SmallFileSystem {
  std::string path;
  std::string error;
  SmallFileSystem(std::string at, const std::string& size, const std::string& more = "")
      : path(std::move(at)) {
    const std::string options = "size=" + size + ",mode=0755" + more;
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      error = std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (error.empty()) umount2(path.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
};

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
  int files = 0;
  for (;; ++files) {
    const std::string filler = mounted + "/filler" + std::to_string(files);
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
      break;
    }
    close(fd);
  }
  ASSERT_GT(files, 0);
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
