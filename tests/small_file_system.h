// A tmpfs of a few pages, and of few inodes when asked, mounted on a directory
// for the tests of full file systems. Only root can mount one.
#ifndef TREEGEN_TESTS_SMALL_FILE_SYSTEM_H_
#define TREEGEN_TESTS_SMALL_FILE_SYSTEM_H_

#include <string>

namespace treegen {

/// A tmpfs mounted at path while it lives; error says why the mount failed, empty if it did not.
struct SmallFileSystem {
  std::string path;
  std::string error;
  /// Mounts a tmpfs of size ("16k", "1m") at `at`; more adds mount options (",nr_inodes=8").
  SmallFileSystem(std::string at, const std::string& size, const std::string& more = "");
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
};

/// Creates empty files in dir until the file system refuses one for want of room; their count.
int FillInodes(const std::string& dir);

}  // namespace treegen

#endif  // TREEGEN_TESTS_SMALL_FILE_SYSTEM_H_
