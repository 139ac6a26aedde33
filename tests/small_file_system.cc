/*
 * Mounts a tmpfs for an object's lifetime, and uses up a file system's inodes with empty files.
 */
#include "small_file_system.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace treegen {

SmallFileSystem::SmallFileSystem(std::string at, const std::string& size, const std::string& more)
    : path(std::move(at)) {
  // more is appended as it stands, so unless empty it must begin with a comma.
  const std::string options = "size=" + size + ",mode=0755" + more;
  if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    error = std::strerror(errno);
  }
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH lets the unmount go through even while files there are open.
  if (error.empty()) umount2(path.c_str(), MNT_DETACH);
}

int FillInodes(const std::string& dir) {
  int files = 0;
  for (;; ++files) {
    const std::string filler = dir + "/filler" + std::to_string(files);
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // ENOSPC at filler3 means 3 files were made; another error, such as EEXIST from a leftover
    // filler0, gives -1.
    if (fd < 0) return errno == ENOSPC ? files : -1;
    close(fd);
  }
}

}  // namespace treegen
