// What the commands share to read an input of a problem through a format:
// the format from a file or --as, the input from a file or standard input,
// and each fault reported with its file, line and column.
#ifndef TREEKIT_FORMAT_INPUT_H_
#define TREEKIT_FORMAT_INPUT_H_

#include <string>

#include "format_reader.h"
#include "input_format.h"
#include "problem_input.h"

namespace treekit {

/// The format of --format PATH or --as NAME (edges, parents), one of them given;
/// false with the refusal reported (a usage error names command) and *status set.
bool LoadFormat(const char* command, const char* path, const char* as, InputFormat* format,
                int* status);

/// Reads the input at path ("-": standard input) into text and through format, the format's
/// file being format_path; false with the fault reported ("treekit: PATH:LINE:COLUMN: why",
/// "treekit: COMMAND: F:LINE:COLUMN: why" for the format) and *status set: kInvalid for a
/// fault of the input, kTrouble for one of the format or of reading.
bool LoadInput(const char* command, const char* path, const InputFormat& format,
               const char* format_path, const ReadOptions& options, std::string* text,
               ProblemInput* input, int* status);

/// check --format: each input checked; the worst status.
int CheckInputs(int argc, char** argv);

/// draw, stats and convert --input: the tree of one input as the command shows a tree file's.
int DrawInput(int argc, char** argv);
int StatsInput(int argc, char** argv);
int ConvertInput(int argc, char** argv);

/// Whether the words after the command hold the option name (or name=...), before any "--".
bool AsksOption(int argc, char** argv, const char* name);

}  // namespace treekit

#endif  // TREEKIT_FORMAT_INPUT_H_
