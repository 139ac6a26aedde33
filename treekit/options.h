// What the commands share: their options, their messages and exit statuses,
// opening a tree file and buffered standard output.
#ifndef TREEKIT_OPTIONS_H_
#define TREEKIT_OPTIONS_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "input_format.h"
#include "tree_file.h"

namespace treekit {

/// Exit statuses: success, a file that is not valid, wrong usage or an I/O error.
constexpr int kSuccess = 0;
constexpr int kInvalid = 1;
constexpr int kTrouble = 2;

/// An option: its name ("--tree") and where it goes, value for one that takes
/// a value, flag for one that does not.
struct Option {
  const char* name;
  const char** value;
  bool* flag;
};

/// Sorts argv[1..argc) into options and operands; "-" is an operand, "--"
/// ends the options, "--name=value" works too. On an unknown option or a
/// missing value it reports a usage error and returns false.
bool ParseOptions(int argc, char** argv, std::initializer_list<Option> options,
                  std::vector<const char*>* operands);

/// path as one word of a POSIX shell that a program takes for a path: quoted
/// when the shell would change it, with ./ before a name that begins with -.
std::string ShellPath(const std::string& path);

/// Reports "treekit: COMMAND: text" with a pointer to COMMAND --help; returns kTrouble.
int UsageError(const char* command, const std::string& text);

/// A word of the command line as a message shows it: as it is, or "" when it is empty.
std::string Shown(std::string_view word);

/// Reads text as decimal digits without a leading zero (but for 0 itself) into value; false
/// when it is not such a number from low to high.
bool ParseDecimal(std::string_view text, std::uint64_t low, std::uint64_t high,
                  std::uint64_t* value);

/// Reads a tree number, 1..32767, into k; reports a usage error and returns false otherwise.
bool ParseTreeNumber(const char* command, const char* text, int* k);

/// Reports fault as "treekit: PATH:LINE: what" and returns its status, kInvalid or kTrouble.
int Report(const char* path, const Fault& fault);

/// Opens path in file, reporting the failure; false then.
bool OpenTreeFile(const char* path, TreeFile* file);

/// Reports that path holds no tree k but only count trees; returns kTrouble.
int NoSuchTree(const char* path, int k, int count);

/// Opens path in file and reads it to its end, reporting the failure or the
/// file's fault; false then, with *status set.
bool ReadWholeFile(const char* path, TreeFile* file, int* status);

/// Reads the trees of file up to tree k, reporting a fault or a k beyond the
/// file; false then, with *status set.
bool SeekTree(const char* path, int k, TreeFile* file, int* status);

/// Reads the whole file at path (UTF-8) into text, for a small file such as a format
/// file; false with *why set (the system's reason) when it cannot be read.
bool ReadTextFile(const std::string& path, std::string* text, std::string* why);

/// "F:LINE:COLUMN: what" for a fault of the format file F.
std::string FormatMessage(const std::string& path, const FormatError& error);

/// Reads and parses the format file at path for command; false when it cannot be read
/// or is refused, which is reported as "treekit: COMMAND: F:LINE:COLUMN: what".
bool LoadInputFormat(const char* command, const std::string& path, InputFormat* format);

/// Flushes stdout; false when a write to it has failed, now or before.
bool FlushStandardOutput();

/// Flushes and closes stdout; when a write to it failed, now or before,
/// reports that once and returns kTrouble (or a worse status), else status.
int FinishStandardOutput(int status);

/// Standard output through a buffer of its own. A write that fails shows in
/// the error indicator of stdout, which FinishStandardOutput reports.
class Output {
 public:
  Output() { text_.reserve(kFlushAt + kFlushAt / 2); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  /// Appends bytes.
  Output& operator<<(std::string_view bytes) {
    text_ += bytes;
    if (text_.size() >= kFlushAt) Flush();
    return *this;
  }
  /// Appends a number in decimal.
  Output& operator<<(int value);
  /// Hands what is buffered to stdout.
  void Flush();
  /// Writes out the rest; kSuccess, or kTrouble when a write failed.
  int Finish();

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  std::string text_;
};

}  // namespace treekit

#endif  // TREEKIT_OPTIONS_H_
