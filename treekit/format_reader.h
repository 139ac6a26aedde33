// The reader of a problem's input: the text of an input read back through the
// format that writes it, into the ProblemInput that writing it through the
// format gives back, byte for byte when the input is read strictly. It checks
// every rule the format implies (numbers in their ranges, counts that match
// their repetitions, a tree) and names the first fault with its line and column.
#ifndef TREEKIT_FORMAT_READER_H_
#define TREEKIT_FORMAT_READER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input_format.h"
#include "problem_input.h"

namespace treekit {

/// How an input is read.
struct ReadOptions {
  /// Any run of blanks and line ends between tokens, in place of the format's own.
  bool lenient = false;
  /// The labels are written from 0.
  bool zero_based = false;
};

/// Why an input was refused: the place in the input, or in the format file when the
/// format itself cannot be read back (in_format), and the reason.
struct ReadFault {
  TextPlace place;
  std::string what;
  bool in_format = false;
};

/// Reads text as format lays an input out. The nodes are numbered by a breadth-first walk
/// from the root (label 1 for {edges} and {parents}, the node whose parent is ROOT for
/// {parents ROOT}), children in written order; labels, the edge order and ends are kept.
/// False with *fault set at the first fault.
bool ReadInput(const InputFormat& format, std::string_view text, const ReadOptions& options,
               ProblemInput* input, ReadFault* fault);

/// What a check of an input found: its nodes (the least and the most of its tests), its
/// tests (0 for a format without {repeat tests}), and the repetitions of each {repeat} by
/// name in written order.
struct InputSummary {
  int least_nodes = 0;
  int nodes = 0;
  std::int64_t tests = 0;
  std::vector<std::pair<std::string, std::int64_t>> repetitions;
};

/// Reads text as ReadInput does, keeping only its summary, in memory for one tree at a
/// time; a format of {repeat tests} reads a test per repetition, each with its own tree.
bool CheckInput(const InputFormat& format, std::string_view text, const ReadOptions& options,
                InputSummary* summary, ReadFault* fault);

}  // namespace treekit

#endif  // TREEKIT_FORMAT_READER_H_
