// A library that a test preloads into treekit: the moment a call creates a
// file named as RAISE_AT_CREATE says, it raises SIGTERM, once, as a signal
// from outside might come then. It shows whether a file that treekit creates
// only for a moment (to see that it can be written) is left by a signal.
// The calls are defined here without <fcntl.h> and <stdio.h>, whose own
// declarations name the parameters otherwise; a FILE* passes as the pointer
// it is.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool raised = false;

// Whether path names the file to watch and does not exist yet.
bool Watched(const char* path) {
  const char* name = std::getenv("RAISE_AT_CREATE");
  if (raised || name == nullptr || path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash == nullptr ? path : slash + 1, name) == 0 && access(path, F_OK) != 0;
}

void RaiseIfMade(bool watched, const char* path) {
  if (!watched || access(path, F_OK) != 0) return;
  raised = true;
  raise(SIGTERM);
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const auto mode = static_cast<mode_t>(va_arg(rest, int));
  va_end(rest);
  const bool watched = Watched(path);
  const int fd = Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
  RaiseIfMade(watched, path);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const auto mode = static_cast<mode_t>(va_arg(rest, int));
  va_end(rest);
  const bool watched = Watched(path);
  const int fd = Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
  RaiseIfMade(watched, path);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const auto mode = static_cast<mode_t>(va_arg(rest, int));
  va_end(rest);
  const bool watched = Watched(path);
  const int fd = Next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
  RaiseIfMade(watched, path);
  return fd;
}

void* fopen(const char* path, const char* mode) {
  const bool watched = Watched(path);
  void* file = Next<void* (*)(const char*, const char*)>("fopen")(path, mode);
  RaiseIfMade(watched, path);
  return file;
}

void* fopen64(const char* path, const char* mode) {
  const bool watched = Watched(path);
  void* file = Next<void* (*)(const char*, const char*)>("fopen64")(path, mode);
  RaiseIfMade(watched, path);
  return file;
}

}  // extern "C"
