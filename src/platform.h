// The services treegen takes from the operating system. Each platform has one
// source file that implements all of them; CMake picks it.
#ifndef TREEGEN_PLATFORM_H_
#define TREEGEN_PLATFORM_H_

#include <cstddef>
#include <cstdint>

#include "tr_info.h"

namespace treegen {

/// The command line as UTF-8 words, argv[0] being the program.
char** CommandLine(int argc, char** argv);

/// Writes text to standard output at once, wherever it goes.
void ShowMessage(const char* text);

/// Waits for one key without echo; Ctrl-C counts as a key. Returns at once
/// when standard input is at its end or closed.
void WaitForKey();

/// Opens path for writing, creating it if missing and truncating it if it is
/// a regular file; kNoFile for a directory, a missing directory or an existing
/// file that is not writable, which is then left as it was.
FileHandle OpenOutput(const char* path);

/// Empties an open regular file and moves to its start; a device or a pipe is
/// left as it is. False on failure.
bool EmptyOutput(FileHandle file);

/// Writes all n bytes, retrying short and interrupted writes; false on failure.
bool WriteOutput(FileHandle file, const char* data, std::size_t n);

/// Closes the file; false if the system reports that data was lost.
bool CloseOutput(FileHandle file);

/// Seconds since 1970-01-01 00:00 UTC.
std::int64_t CalendarSeconds();

/// Milliseconds on a clock that never goes back, from an arbitrary start.
std::int64_t MonotonicMilliseconds();

/// Whether standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

/// Writes n bytes to standard error at once; failures are ignored.
void WriteStandardError(const char* data, std::size_t n);

}  // namespace treegen

#endif  // TREEGEN_PLATFORM_H_
