// One input of a problem as a format lays it out: the tree with its labels
// and edge order, and everything drawn for it, kept item by item beside the
// format. It is drawn once, written as often as asked, and made smaller only
// by the moves below, which keep every value with its node or edge and every
// label in its order, so a shrunk input is the drawn one with parts taken out.
#ifndef TREEKIT_PROBLEM_INPUT_H_
#define TREEKIT_PROBLEM_INPUT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "input_format.h"
#include "random.h"
#include "shrink.h"

namespace treekit {

struct Drawn;

/// What was drawn for the items of one block, item by item.
using Draws = std::vector<Drawn>;

/// What was drawn for one item.
struct Drawn {
  /// Bind and Number: the number; Node: the node; Choose: the alternative taken.
  std::int64_t number = 0;
  /// Values: the value of each node, by node (index 0 unused); weighted Edges: the weight
  /// of each node's edge to its parent, by node; NodeSet: the nodes, in written order.
  std::vector<std::int64_t> list;
  /// Repeat: one Draws a repetition; Choose: the Draws of the alternative taken.
  std::vector<Draws> blocks;
};

/// A drawn input. Nodes are known by number 1..n, node 1 the root and each parent
/// smaller than its child; the program sees them by label.
struct ProblemInput {
  /// The parent of each node, as Parents.
  Parents tree;
  /// The label of each node, 1..n (index 0 unused).
  std::vector<int> label;
  /// The edges in the order the edge list writes them, each by its child node.
  std::vector<int> edge_order;
  /// By child node: whether the edge is written child first.
  std::vector<char> flipped;
  /// What was drawn for the format's items.
  Draws draws;
};

/// Why an input could not be drawn: the item's place and the reason.
using DrawError = FormatError;

/// The most repetitions one {repeat} writes.
constexpr std::int64_t kMostRepetitions = 10000000;

/// The generator of tree number of a series drawn from seed: each tree has its own, so
/// the order in which trees are drawn does not matter.
Random SeriesRandom(std::uint32_t seed, int number);

/// Draws an input of format for tree from random: with shuffle the labels and the edge
/// order and ends first, as the shuffle of stress always drew them, then every item in
/// the order it is written. False with *error set when a range is empty for this tree.
bool DrawInput(const InputFormat& format, const Parents& tree, Random* random, bool shuffle,
               ProblemInput* input, DrawError* error);

/// The tree file of tree, each node's children in increasing order.
std::string TreeFileOf(const Parents& tree);

/// The bytes of input as format writes them, labels from 0 with zero_based.
std::string WriteInput(const InputFormat& format, const ProblemInput& input, bool zero_based);

/// The bytes of a packed format's input of several tests, one a tree: what comes before
/// and after its {repeat tests} block once, with {tests} the number of inputs.
std::string WriteTests(const InputFormat& format, const std::vector<const ProblemInput*>& tests,
                       bool zero_based);

/// The nodes of input.
int NodeCount(const ProblemInput& input);

/// The repetitions of input, of every {repeat} at every depth.
std::int64_t RepetitionCount(const InputFormat& format, const ProblemInput& input);

/// Where a {repeat} of an input stands: item, repetition, item, ... down to it.
using Path = std::vector<int>;

/// Where a drawn number stands: the item's path, and for a list its index (else -1).
struct NumberPlace {
  Path path;
  int index = -1;
};

/// The {repeat} items of input in written order, outer ones before those inside them.
std::vector<Path> RepeatsOf(const InputFormat& format, const ProblemInput& input);

/// The numbers of input that a shrink may lower: values, weights, and drawn numbers but
/// the counts of repeats, in written order.
std::vector<NumberPlace> NumbersOf(const InputFormat& format, const ProblemInput& input);

/// The number of repetitions of the {repeat} at path.
int RepetitionsAt(const ProblemInput& input, const Path& path);

/// The number at place.
std::int64_t NumberAt(const ProblemInput& input, const NumberPlace& place);
/// The low end of the range of the number at place, evaluated on input as it stands.
std::int64_t LowAt(const InputFormat& format, const ProblemInput& input, const NumberPlace& place);

/// input without the nodes marked in removed (by node), which must leave a tree: the
/// labels left close up in order, the edges keep their order and ends, data goes with its
/// node or edge, and a repetition that names a removed node goes with it. False when the
/// result is not a valid input of format.
bool WithoutNodes(const InputFormat& format, const ProblemInput& input,
                  const std::vector<char>& removed, ProblemInput* smaller);

/// input without repetitions first..first+count-1 of the {repeat} at path; false when the
/// result is not a valid input of format.
bool WithoutRepetitions(const InputFormat& format, const ProblemInput& input, const Path& path,
                        int first, int count, ProblemInput* smaller);

/// input with value at place; false when the result is not a valid input of format.
bool WithNumber(const InputFormat& format, const ProblemInput& input, const NumberPlace& place,
                std::int64_t value, ProblemInput* changed);

}  // namespace treekit

#endif  // TREEKIT_PROBLEM_INPUT_H_
