// POSIX files are bytes already: paths pass as they are and there is no text mode.
#include "files.h"

namespace treekit {

std::FILE* OpenForReading(const char* path) { return std::fopen(path, "rb"); }

void UseBinaryStandardStreams() {}

}  // namespace treekit
