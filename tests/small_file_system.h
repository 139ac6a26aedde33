// A small tmpfs for the tests of a full disk, Linux only and for root.
#ifndef TREEGEN_TESTS_SMALL_FILE_SYSTEM_H_
#define TREEGEN_TESTS_SMALL_FILE_SYSTEM_H_

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace treegen {

/// A tmpfs of a few pages mounted on a directory, unmounted when it goes;
/// error holds why it could not be mounted.
struct SmallFileSystem {
  std::string path;
  std::string error;
  SmallFileSystem(std::string at, const std::string& size) : path(std::move(at)) {
    const std::string options = "size=" + size + ",mode=0755";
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

}  // namespace treegen

#endif  // TREEGEN_TESTS_SMALL_FILE_SYSTEM_H_
