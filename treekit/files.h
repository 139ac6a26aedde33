// The services treekit takes from the operating system beyond the standard
// library. Each platform has one source file that implements them; CMake picks it.
#ifndef TREEKIT_FILES_H_
#define TREEKIT_FILES_H_

#include <cstdio>

namespace treekit {

/// Opens the file at the UTF-8 path for reading bytes; null with errno set on failure.
std::FILE* OpenForReading(const char* path);

/// Why the system would open another file than the UTF-8 path names; null when it would not.
const char* PathFault(const char* path);

/// Gives each standard stream that is closed a descriptor that fails as a
/// closed one does, so that no file opened later takes its number.
void ReserveStandardStreams();

/// Puts the standard streams in binary mode, so that CR LF and LF pass unchanged.
void UseBinaryStandardStreams();

/// Makes the console that treekit writes to, if any, show UTF-8, as the outline's
/// lines and file names are written, until treekit ends.
void ShowUtf8OnTheConsole();

/// Makes a write past the file size limit fail as a full disk fails one, where the
/// system would end treekit by a signal instead.
void FailWritesPastTheSizeLimit();

/// The errno of a write to a standard stream that has just failed, EPIPE when
/// the stream is a pipe whose reader left.
int FailedWriteError();

}  // namespace treekit

#endif  // TREEKIT_FILES_H_
