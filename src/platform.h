// The services treegen takes from the operating system. Each platform has one
// source file that implements all of them; CMake picks it.
#ifndef TREEGEN_PLATFORM_H_
#define TREEGEN_PLATFORM_H_

#include <cstddef>
#include <cstdint>

#include "tr_info.h"

namespace treegen {

/// The three standard streams.
enum class Stream { kInput, kOutput, kError };

/// The command line as UTF-8 words, (*argv)[0] being the program; *argc becomes their number.
char** CommandLine(int* argc, char** argv);

/// Makes a pipe whose reader left, or a file grown past the size limit, fail the write
/// instead of ending the process.
void KeepWritesFromEndingTheProcess();

/// From now on an interruption (Ctrl-C, Ctrl-Break, a closed terminal or console, and on POSIX
/// every signal from outside whose default ends the process) restores the terminal, calls
/// cleanup once, with every other interruption held off, and ends the process as the
/// interruption would have. cleanup may only call EmptyOutput, WriteOutput, WriteStream and
/// IsForegroundTerminal.
void OnInterrupt(void (*cleanup)());

/// Whether stream is a terminal (a console on Windows).
bool IsTerminal(Stream stream);

/// Whether stream is a terminal at which this process runs in the foreground (its process
/// group is the terminal's foreground group), the only place it may draw, wait for a key or
/// change the terminal's mode; on Windows, whether stream is a console.
bool IsForegroundTerminal(Stream stream);

/// Whether the terminal that stream is erases by ANSI sequences (ESC [ J), rather than only
/// by blanks written over what it shows.
bool TerminalTakesEscapes(Stream stream);

/// The width in columns of the terminal that stream is; 0 when it is none or does not tell.
int TerminalColumns(Stream stream);

/// Writes n bytes to standard output or error at once; failures are ignored.
void WriteStream(Stream stream, const char* data, std::size_t n);

/// Waits for one key press at the terminal of standard input, without echo; Ctrl-C and any
/// other key count, keys typed before the wait do not, and what is typed or pasted with the
/// key is dropped until the input stays quiet a moment. Returns at once, reading nothing,
/// when standard input is not a terminal at which this process runs in the foreground.
void WaitForKey();

/// The usage's lines on how a run ends when the reader of - leaves or it is interrupted.
extern const char kEndingsUsage[];

/// How an open of the output went.
enum class Opened { kOpen, kRefused, kNoRoom };

/// Opens path for writing, creating it if missing and truncating it if it is a regular file,
/// and stores the file in *file before any old content is touched (a new file with
/// interruptions held off until then), so that an interruption's cleanup finds *file set
/// whenever the file at path is no longer what it was. kRefused (a directory, a missing
/// directory, an existing file that is not writable) and kNoRoom (a file system without room
/// for a new file) leave *file kNoFile and an existing file as it was.
Opened OpenOutputInto(const char* path, FileHandle* file);

/// The file OpenOutputInto opens, for a caller with no interruption to prepare for; kNoFile
/// when it is refused.
inline FileHandle OpenOutput(const char* path) {
  FileHandle file = kNoFile;
  OpenOutputInto(path, &file);
  return file;
}

/// Standard output as the file to write, exactly as it is: never reopened or truncated.
FileHandle StandardOutputFile();

/// Empties an open regular file and moves to its start; a device or a pipe is
/// left as it is. False on failure.
bool EmptyOutput(FileHandle file);

/// Writes all n bytes, retrying short and interrupted writes; false on failure.
bool WriteOutput(FileHandle file, const char* data, std::size_t n);

/// Whether the last WriteOutput that failed found the reader of its pipe gone.
bool OutputReaderLeft();

/// Ends the process as a writer into a pipe whose reader left ends: by SIGPIPE on POSIX,
/// which the shell reports as status 141, and with status 141 on Windows or where the
/// process was started with SIGPIPE ignored.
[[noreturn]] void EndAsReaderLeft();

/// Closes the file; false if the system reports that data was lost.
bool CloseOutput(FileHandle file);

/// Test seam: makes the k-th WriteOutput from now fail (counting from 1; 0 never) and,
/// when close_fails, every CloseOutput report lost data after closing.
void FailOutputAt(long k, bool close_fails);

/// Test seam: the k-th WriteOutput from now (counting from 1; 0 never) raises sig before it writes.
void RaiseAtOutput(long k, int sig);

/// Seconds since 1970-01-01 00:00 UTC.
std::int64_t CalendarSeconds();

/// Milliseconds on a clock that never goes back, from an arbitrary start.
std::int64_t MonotonicMilliseconds();

}  // namespace treegen

#endif  // TREEGEN_PLATFORM_H_
