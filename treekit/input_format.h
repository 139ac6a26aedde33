// The format file of a problem's input: text written as it stands, with
// placeholders in braces for the tree, the data drawn for it and the counts
// that go with them. It is read by a lexer (format_lexer.cc) into tokens and
// by a parser (format_parser.cc) into one structure per placeholder; the same
// parsed format writes an input (problem_input.cc), reads one back and shrinks
// one, so the three can never disagree about the layout.
#ifndef TREEKIT_INPUT_FORMAT_H_
#define TREEKIT_INPUT_FORMAT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace treekit {

/// A place in the format file: its line and column, both from 1.
struct TextPlace {
  int line = 1;
  int column = 1;
};

/// Why a format file was refused, and where.
struct FormatError {
  TextPlace place;
  std::string what;
};

/// One end of a range: a number, n (the tree's size) or a bound name, plus an offset.
struct Bound {
  enum class Kind { kNumber, kSize, kName };
  Kind kind = Kind::kNumber;
  /// The number itself (kNumber) or the offset (+K, -K) of n or of the name.
  std::int64_t value = 0;
  /// The slot of the name (kName), as Bind numbers them.
  int slot = -1;
};

/// LO..HI, both ends included.
struct Range {
  Bound low;
  Bound high;
};

/// Text written as it stands.
struct Text {
  std::string text;
};
/// {n}: the number of nodes.
struct TreeSize {};
/// {edges} and {edges LO..HI}: n - 1 lines "u v", or "u v w" with a weight drawn per edge.
struct Edges {
  bool weighted = false;
  Range weight;
};
/// {parents} (nodes 2..n, the root is node 1) and {parents ROOT} (every node, the root's
/// parent written as the word ROOT).
struct ParentList {
  /// The word written for the root's parent; empty for {parents}.
  std::string root_word;
};
/// {values LO..HI}: one value drawn per node, in label order.
struct Values {
  Range range;
};
/// {NAME=LO..HI}: a number drawn, written, and bound to the slot.
struct Bind {
  std::string name;
  int slot = -1;
  Range range;
  /// Whether the number is the count of a {repeat NAME} of the same block, and so is
  /// written from the repetitions that are there.
  bool counts_repeat = false;
};
/// {NAME}: the number bound to the slot.
struct Name {
  std::string name;
  int slot = -1;
};
/// {LO..HI}: a number drawn.
struct Number {
  Range range;
};
/// {tests}: the number of tests, each a tree with its data, in one input.
struct TestCount {};
/// {node}: a node drawn uniformly.
struct Node {};
/// {nodes K}: K different nodes, separated by spaces.
struct NodeSet {
  Bound count;
};

struct Repeat;
struct Choose;

/// One placeholder, or a run of text, with where it stands in the format file.
struct Item {
  std::variant<Text, TreeSize, Edges, ParentList, Values, Bind, Name, Number, Node, NodeSet,
               TestCount, std::shared_ptr<Repeat>, std::shared_ptr<Choose>>
      part;
  TextPlace place;
};

/// A sequence of items: the whole format, a repeated block, an alternative.
using Block = std::vector<Item>;

/// {repeat NAME} ... {end}: the block, as many times as the slot's number.
struct Repeat {
  std::string name;
  int slot = -1;
  Block body;
};
/// {choose} A {or} B ... {end}: one of the alternatives, each as likely.
struct Choose {
  std::vector<Block> alternatives;
};

/// A parsed format file.
struct InputFormat {
  /// The items of one test: the whole format, or the block of {repeat tests}.
  Block items;
  /// Whether the format holds {repeat tests} ... {end}, a block per test, with text and
  /// {tests} only before and after it.
  bool packed = false;
  /// What comes before and after the block of {repeat tests}.
  Block before;
  Block after;
  /// How many name slots Bind gives out.
  int slots = 0;
  /// The tree file of treegen (stress --as tree) in place of items.
  bool tree_file = false;
  /// Whether an {edges} item writes the edge list, whose order a shuffle draws.
  bool has_edges = false;
  /// Whether a {parents} item without ROOT needs the root to be node 1.
  bool root_is_one = false;
};

/// Parses text, the whole format file; false with *error set when it is refused.
bool ParseInputFormat(std::string_view text, InputFormat* format, FormatError* error);

/// The format of stress --as NAME: tree, edges ("{n}\n{edges}\n") or parents
/// ("{n}\n{parents}\n"); false for another name.
bool BuiltInFormat(std::string_view name, InputFormat* format);

}  // namespace treekit

#endif  // TREEKIT_INPUT_FORMAT_H_
