/*
 * Draws, writes and shrinks problem inputs whose layout is a nest of items, keeping what was drawn
 * in Draws nested just like the format's blocks. DrawInput fixes the tree, labels and edge order,
 * then Drawer fills one Drawn an item; Writer goes through the same blocks and turns them into
 * text with no randomness. The shrinking moves build a changed input and finish in Settle, which
 * brings dependent counts into line and checks the ranges again. Drawing, writing and walking each
 * keep an array of bound slots filled in written order, so a bound or count sees the latest number
 * bound to its slot.
 */
#include "problem_input.h"

#include <charconv>
#include <functional>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "tree_file.h"

namespace treekit {

namespace {

// Index 0 of a tree is unused, so a tree of n nodes has n + 1 entries.
int Size(const Parents& tree) { return static_cast<int>(tree.size()) - 1; }

// The numbers bound to the slots so far, as a walk in written order sees them.
using Env = std::vector<std::int64_t>;

// A bound's value, false when it passes 64 bits.
bool Evaluate(const Bound& bound, int n, const Env& env, std::int64_t* value) {
  // A bound is a base plus an offset: with n = 5, a kSize bound of value -1 gives 4; a kName bound
  // of value 2 whose slot holds 7 gives 9. The slot must have been bound earlier in the walk, else
  // it still holds its starting 0.
  switch (bound.kind) {
    case Bound::Kind::kNumber:
      *value = bound.value;
      return true;
    case Bound::Kind::kSize:
      return !__builtin_add_overflow(std::int64_t{n}, bound.value, value);
    case Bound::Kind::kName:
      break;
  }
  return !__builtin_add_overflow(env[static_cast<std::size_t>(bound.slot)], bound.value, value);
}

bool EvaluateRange(const Range& range, int n, const Env& env, std::int64_t* low,
                   std::int64_t* high) {
  // An empty range counts as a failure just like an overflow, so callers that get true may rely on
  // low <= high.
  return Evaluate(range.low, n, env, low) && Evaluate(range.high, n, env, high) && *low <= *high;
}

bool InRange(const Range& range, int n, const Env& env, std::int64_t value) {
  std::int64_t low = 0;
  std::int64_t high = 0;
  return EvaluateRange(range, n, env, &low, &high) && low <= value && value <= high;
}

std::vector<int> NodeOfLabel(const ProblemInput& input) {
  // Inverts the label permutation: labels 2, 3, 1 of nodes 1, 2, 3 give nodes 3, 1, 2 for labels
  // 1, 2, 3. Entry 0 stays 0, which WithoutNodes uses to skip it.
  std::vector<int> node(input.label.size(), 0);
  for (std::size_t v = 1; v < input.label.size(); ++v) node[input.label[v]] = static_cast<int>(v);
  return node;
}

// The new label of each node 0..n: its own, or with random a random order of the labels
// first..n (Fisher-Yates from the top), as the shuffle of stress has always drawn it.
std::vector<int> Labels(int n, int first, Random* random) {
  std::vector<int> label(static_cast<std::size_t>(n) + 1);
  std::iota(label.begin(), label.end(), 0);
  // Each step swaps v with a place in first..v, so labels below first stay put: with n = 4 and
  // first = 2, v = 4 picks from 2..4, v = 3 from 2..3, and label[1] stays 1. A null random leaves
  // every node its own number.
  for (int v = n; random != nullptr && v > first; --v) {
    const int u =
        first + static_cast<int>(Below(random, static_cast<std::uint32_t>(v - first + 1)));
    std::swap(label[static_cast<std::size_t>(v)], label[static_cast<std::size_t>(u)]);
  }
  return label;
}

// The edge order and ends: by child node, shuffled and turned as stress always drew them.
void ShuffleEdges(Random* random, ProblemInput* input) {
  std::vector<int>& order = input->edge_order;
  // The shuffle must come before the turning, and the turning must follow the shuffled order: each
  // call takes the next numbers of random, so another order of calls would give other inputs for
  // the same seed.
  for (std::size_t i = order.size(); i > 1; --i) {
    std::swap(order[i - 1], order[Below(random, static_cast<std::uint32_t>(i))]);
  }
  for (const int child : order) input->flipped[child] = Below(random, 2) == 1 ? 1 : 0;
}

const char* const kEmptyRange = "is empty";

// Fills the Draws of a format from random, item by item in written order. The tree, labels and
// edge order of input must be final before it is built, since the constructor takes n_ and
// node_of_label_ from them. It stops at the first item that fails, leaving the reason in *error
// and the draws half filled.
class Drawer {
 public:
  Drawer(const InputFormat& format, ProblemInput* input, Random* random, DrawError* error)
      : format_(format),
        input_(input),
        random_(random),
        error_(error),
        n_(Size(input->tree)),
        node_of_label_(NodeOfLabel(*input)),
        env_(static_cast<std::size_t>(format.slots), 0) {}

  bool DrawBlock(const Block& block, Draws* draws) {
    // Sized once before the loop, so the address handed to DrawItem stays good while nested blocks
    // are filled.
    draws->resize(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
      if (!DrawItem(block[i], &(*draws)[i])) return false;
    }
    return true;
  }

 private:
  bool Fail(const Item& item, const std::string& what) {
    error_->place = item.place;
    error_->what = what;
    return false;
  }

  bool DrawNumber(const Item& item, const Range& range, std::int64_t* value) {
    std::int64_t low = 0;
    std::int64_t high = 0;
    if (!EvaluateRange(range, n_, env_, &low, &high)) {
      return Fail(item, std::string("the range ") + kEmptyRange +
                            " or past 64 bits for a tree of " + Counted(n_, "node"));
    }
    // The width is taken in unsigned arithmetic because high - low may not fit a signed 64-bit
    // number. For -3..4 the width is 7, a number from 0..7 is drawn, and adding it to low gives
    // -3..4.
    const std::uint64_t width = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    *value =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + Below64(random_, width + 1));
    return true;
  }

  // K different labels in drawn order, as nodes: rejection while K is at most half of n,
  // else the first K of a Fisher-Yates shuffle.
  bool DrawNodeSet(const Item& item, const NodeSet& set, Drawn* drawn) {
    std::int64_t k = 0;
    if (!Evaluate(set.count, n_, env_, &k) || k < 0 || k > n_) {
      return Fail(item, "{nodes K} asks for " + std::to_string(k) +
                            " different nodes of a tree of " + Counted(n_, "node"));
    }
    const auto n = static_cast<std::uint32_t>(n_);
    // For n = 5, K = 2 takes this branch and K = 3 the shuffle. Here fewer than half the labels
    // are taken at every try, so a try succeeds more often than not; K = 0 draws nothing.
    if (2 * k <= n_) {
      std::unordered_set<std::uint32_t> taken;
      while (static_cast<std::int64_t>(drawn->list.size()) < k) {
        const std::uint32_t label = 1 + Below(random_, n);
        // The drawn label is stored as its node, so the set stays right when WithoutNodes gives
        // out new labels.
        if (taken.insert(label).second) drawn->list.push_back(node_of_label_[label]);
      }
      return true;
    }
    std::vector<int> labels(n);
    std::iota(labels.begin(), labels.end(), 1);
    // Only the first K places are settled: step i picks from the places i..n-1, which hold just
    // the labels not yet used, so no label comes twice.
    for (std::int64_t i = 0; i < k; ++i) {
      const auto j =
          static_cast<std::size_t>(i) + Below(random_, n - static_cast<std::uint32_t>(i));
      std::swap(labels[static_cast<std::size_t>(i)], labels[j]);
      drawn->list.push_back(node_of_label_[labels[static_cast<std::size_t>(i)]]);
    }
    return true;
  }

  bool DrawRepeat(const Item& item, const Repeat& repeat, Drawn* drawn) {
    // The count is whatever the slot holds now, so the Bind that sets it must have been drawn
    // before this item.
    const std::int64_t count = env_[static_cast<std::size_t>(repeat.slot)];
    // Checked before the resize, so a negative or huge count ends in an error message and not in
    // an enormous allocation.
    if (count < 0 || count > kMostRepetitions) {
      return Fail(item, repeat.name + " = " + std::to_string(count) +
                            " is not a count of repetitions from 0 to " +
                            std::to_string(kMostRepetitions));
    }
    drawn->blocks.resize(static_cast<std::size_t>(count));
    for (Draws& repetition : drawn->blocks) {
      if (!DrawBlock(repeat.body, &repetition)) return false;
    }
    return true;
  }

  bool DrawItem(const Item& item, Drawn* drawn) {
    const auto& part = item.part;
    // Unweighted edges match no branch below and end in the final return with nothing drawn, as
    // fixed text does. Their empty list is how NumbersOf and Renumber tell them from weighted
    // ones.
    if (const auto* edges = std::get_if<Edges>(&part); edges != nullptr && edges->weighted) {
      drawn->list.assign(input_->tree.size(), 0);
      // Weights are drawn in the order the edges are written but stored by child node, so they
      // stay with their edge whatever the order is. Entries 0 and 1 stay 0, as the root has no
      // edge to a parent.
      for (const int child : input_->edge_order) {
        if (!DrawNumber(item, edges->weight, &drawn->list[child])) return false;
      }
    } else if (const auto* values = std::get_if<Values>(&part)) {
      drawn->list.assign(input_->tree.size(), 0);
      // Drawn in label order, the order WriteItem prints, and stored by node.
      for (int label = 1; label <= n_; ++label) {
        if (!DrawNumber(item, values->range, &drawn->list[node_of_label_[label]])) return false;
      }
    } else if (const auto* bind = std::get_if<Bind>(&part)) {
      if (!DrawNumber(item, bind->range, &drawn->number)) return false;
      // Must be set before the next item is drawn, since later ranges, node counts and repeats
      // read this slot.
      env_[static_cast<std::size_t>(bind->slot)] = drawn->number;
    } else if (const auto* number = std::get_if<Number>(&part)) {
      return DrawNumber(item, number->range, &drawn->number);
    } else if (std::holds_alternative<Node>(part)) {
      drawn->number = node_of_label_[1 + Below(random_, static_cast<std::uint32_t>(n_))];
    } else if (const auto* set = std::get_if<NodeSet>(&part)) {
      return DrawNodeSet(item, *set, drawn);
    } else if (const auto* repeat = std::get_if<std::shared_ptr<Repeat>>(&part)) {
      return DrawRepeat(item, **repeat, drawn);
    } else if (const auto* choose = std::get_if<std::shared_ptr<Choose>>(&part)) {
      const auto& alternatives = (*choose)->alternatives;
      drawn->number = Below(random_, static_cast<std::uint32_t>(alternatives.size()));
      // A choice holds a single block, that of the alternative taken, so its repetition index in a
      // Path is 0.
      drawn->blocks.resize(1);
      return DrawBlock(alternatives[static_cast<std::size_t>(drawn->number)], &drawn->blocks[0]);
    }
    return true;
  }

  const InputFormat& format_;
  ProblemInput* input_;
  Random* random_;
  DrawError* error_;
  int n_;
  std::vector<int> node_of_label_;
  Env env_;
};

// Appends one input to a string, following the same blocks in the same order as Drawer. Its slots
// start at 0 and are bound again from the stored numbers as they are written, so a Writer serves
// one input and one pass.
class Writer {
 public:
  Writer(const ProblemInput& input, bool zero_based, int slots, std::string* out, int tests = 1)
      : input_(input),
        tests_(tests),
        shift_(zero_based ? 1 : 0),
        n_(Size(input.tree)),
        node_of_label_(NodeOfLabel(input)),
        env_(static_cast<std::size_t>(slots), 0),
        out_(out) {}

  void WriteBlock(const Block& block, const Draws& draws) {
    for (std::size_t i = 0; i < block.size(); ++i) WriteItem(block[i], draws[i]);
  }

 private:
  void Put(std::int64_t value) {
    // The longest 64-bit number, -9223372036854775808, takes 20 characters, so the conversion
    // cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_->append(digits, end);
  }
  // The one place where a node becomes what the program reads: its label, less 1 when labels count
  // from 0.
  void PutLabel(int node) { Put(input_.label[node] - shift_); }

  void WriteEdges(const Edges& edges, const Drawn& drawn) {
    for (const int child : input_.edge_order) {
      int first = input_.tree[child];
      int second = child;
      // Only the printed order of the ends changes; the weight is still looked up by child.
      if (input_.flipped[child] != 0) std::swap(first, second);
      PutLabel(first);
      *out_ += ' ';
      PutLabel(second);
      if (edges.weighted) {
        *out_ += ' ';
        Put(drawn.list[child]);
      }
      *out_ += '\n';
    }
  }

  void WriteParents(const ParentList& parents) {
    // With a root word the list starts at label 1 and the word stands in the root's place; without
    // one it starts at label 2, which fits a root labelled 1. For nodes 2 and 3 under root 1, each
    // labelled by its own number, the word "r" gives "r 1 1" and no word gives "1 1".
    const bool all = !parents.root_word.empty();
    for (int label = all ? 1 : 2; label <= n_; ++label) {
      if (label > (all ? 1 : 2)) *out_ += ' ';
      const int node = node_of_label_[label];
      if (node == 1) {
        *out_ += parents.root_word;
      } else {
        PutLabel(input_.tree[node]);
      }
    }
  }

  void WriteItem(const Item& item, const Drawn& drawn) {
    const auto& part = item.part;
    if (const auto* text = std::get_if<Text>(&part)) {
      *out_ += text->text;
    } else if (std::holds_alternative<TreeSize>(part)) {
      Put(n_);
    } else if (std::holds_alternative<TestCount>(part)) {
      Put(tests_);
    } else if (const auto* edges = std::get_if<Edges>(&part)) {
      WriteEdges(*edges, drawn);
    } else if (const auto* parents = std::get_if<ParentList>(&part)) {
      WriteParents(*parents);
    } else if (std::holds_alternative<Values>(part)) {
      for (int label = 1; label <= n_; ++label) {
        if (label > 1) *out_ += ' ';
        Put(drawn.list[node_of_label_[label]]);
      }
    } else if (const auto* bind = std::get_if<Bind>(&part)) {
      // Binds the slot again for the Name items after it; inside a repetition each pass overwrites
      // the number of the one before.
      env_[static_cast<std::size_t>(bind->slot)] = drawn.number;
      Put(drawn.number);
    } else if (const auto* name = std::get_if<Name>(&part)) {
      Put(env_[static_cast<std::size_t>(name->slot)]);
    } else if (std::holds_alternative<Number>(part)) {
      Put(drawn.number);
    } else if (std::holds_alternative<Node>(part)) {
      PutLabel(static_cast<int>(drawn.number));
    } else if (std::holds_alternative<NodeSet>(part)) {
      for (std::size_t i = 0; i < drawn.list.size(); ++i) {
        if (i > 0) *out_ += ' ';
        PutLabel(static_cast<int>(drawn.list[i]));
      }
    } else if (const auto* repeat = std::get_if<std::shared_ptr<Repeat>>(&part)) {
      for (const Draws& repetition : drawn.blocks) WriteBlock((*repeat)->body, repetition);
    } else if (const auto* choose = std::get_if<std::shared_ptr<Choose>>(&part)) {
      WriteBlock((*choose)->alternatives[static_cast<std::size_t>(drawn.number)], drawn.blocks[0]);
    }
  }

  const ProblemInput& input_;
  int tests_;
  int shift_;
  int n_;
  std::vector<int> node_of_label_;
  Env env_;
  std::string* out_;
};

// What comes before or after the block of {repeat tests}: text and {tests}.
void WriteAround(const Block& block, int tests, std::string* out) {
  // Items of other kinds are passed over, as there is no single input here to take their data
  // from.
  for (const Item& item : block) {
    if (const auto* text = std::get_if<Text>(&item.part)) *out += text->text;
    if (std::holds_alternative<TestCount>(item.part)) *out += std::to_string(tests);
  }
}

// The block that a Repeat's repetition or a Choose's alternative holds.
const Block& InnerBlock(const Item& item, const Drawn& drawn) {
  if (const auto* repeat = std::get_if<std::shared_ptr<Repeat>>(&item.part)) {
    return (*repeat)->body;
  }
  // The item must be a Repeat or a Choose, as HasBlocks tells; for another kind std::get throws.
  const auto& choose = std::get<std::shared_ptr<Choose>>(item.part);
  return choose->alternatives[static_cast<std::size_t>(drawn.number)];
}

bool HasBlocks(const Item& item) {
  return std::holds_alternative<std::shared_ptr<Repeat>>(item.part) ||
         std::holds_alternative<std::shared_ptr<Choose>>(item.part);
}

// Visits every item of a block in written order, and the blocks inside, with the slots as
// bound before it: visit(item, drawn, path, slots), drawn const when draws is.
template <class DrawsType, class Visit>
void Walk(const Block& block, DrawsType* draws, Path* path, Env* env, const Visit& visit) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    const Item& item = block[i];
    auto& drawn = (*draws)[i];
    // A path takes turns between item and block index: {2, 0, 1} is item 1 in block 0 of item 2.
    // So the path of an item has odd length.
    path->push_back(static_cast<int>(i));
    // The visit comes before the slot is set, so a Bind's range is checked without its own number,
    // and a number that the visit changes is the one then bound.
    visit(item, drawn, *path, *env);
    if (const auto* bind = std::get_if<Bind>(&item.part)) {
      (*env)[static_cast<std::size_t>(bind->slot)] = drawn.number;
    }
    // The blocks are entered after the visit, which lets Settle correct the counts inside them
    // first. Slots bound in a block keep their numbers after it ends, as they do in Drawer and
    // Writer.
    if (HasBlocks(item)) {
      for (std::size_t r = 0; r < drawn.blocks.size(); ++r) {
        path->push_back(static_cast<int>(r));
        Walk(InnerBlock(item, drawn), &drawn.blocks[r], path, env, visit);
        path->pop_back();
      }
    }
    path->pop_back();
  }
}

template <class InputType, class Visit>
void WalkInput(const InputFormat& format, InputType* input, const Visit& visit) {
  Path path;
  // The walk's slots start at 0 as in Drawer. A const input makes each visited Drawn const, so the
  // counting and listing functions cannot change it.
  Env env(static_cast<std::size_t>(format.slots), 0);
  Walk(format.items, &input->draws, &path, &env, visit);
}

// Sets the count of each repeat from its repetitions and cuts a {nodes K} to K, then
// checks every number against its range: whether input is a valid input of format.
bool Settle(const InputFormat& format, ProblemInput* input) {
  const int n = Size(input->tree);
  bool valid = true;
  // Gives the Bind that counts a Repeat, standing before it in the same block, the number of
  // repetitions left: when 2 of 5 are taken out, it becomes 3. The new count must still pass the
  // Bind's range in the walk below.
  const auto settle_block = [](const Block& block, Draws* draws) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      const auto* repeat = std::get_if<std::shared_ptr<Repeat>>(&block[i].part);
      if (repeat == nullptr) continue;
      for (std::size_t j = 0; j < i; ++j) {
        const auto* bind = std::get_if<Bind>(&block[j].part);
        if (bind != nullptr && bind->slot == (*repeat)->slot) {
          (*draws)[j].number = static_cast<std::int64_t>((*draws)[i].blocks.size());
        }
      }
    }
  };
  // The top block is settled before the walk, because its first Bind may count a Repeat further
  // on.
  settle_block(format.items, &input->draws);
  WalkInput(format, input, [&](const Item& item, auto& drawn, const Path&, const Env& env) {
    const auto& part = item.part;
    if (HasBlocks(item)) {
      // Inner blocks are settled when their item is visited, just before Walk goes into them and
      // binds their slots.
      for (Draws& inner : drawn.blocks) settle_block(InnerBlock(item, drawn), &inner);
    }
    if (const auto* edges = std::get_if<Edges>(&part); edges != nullptr && edges->weighted) {
      // Starts at 2 because node 1 has no edge to a parent; after its old parent was removed, a
      // new root may still carry a weight here that is never written.
      for (int v = 2; v <= n; ++v) valid = valid && InRange(edges->weight, n, env, drawn.list[v]);
    } else if (const auto* values = std::get_if<Values>(&part)) {
      for (int v = 1; v <= n; ++v) valid = valid && InRange(values->range, n, env, drawn.list[v]);
    } else if (const auto* bind = std::get_if<Bind>(&part)) {
      valid = valid && InRange(bind->range, n, env, drawn.number);
    } else if (const auto* number = std::get_if<Number>(&part)) {
      valid = valid && InRange(number->range, n, env, drawn.number);
    } else if (const auto* set = std::get_if<NodeSet>(&part)) {
      std::int64_t k = 0;
      // K may have shrunk with the tree or with a slot, and then the first K nodes stay. If K has
      // grown beyond the list the input is invalid, as no new nodes are drawn here.
      valid = valid && Evaluate(set->count, n, env, &k) && k >= 0 && k <= n &&
              static_cast<std::int64_t>(drawn.list.size()) >= k;
      if (valid) drawn.list.resize(static_cast<std::size_t>(k));
    }
  });
  return valid && (!format.root_is_one || input->label[1] == 1);
}

// Renumbers what was drawn after nodes were removed; true when the block itself (not a
// repetition inside it, which goes) still names a removed node.
bool Renumber(const Block& block, Draws* draws, const std::vector<int>& new_of_old) {
  bool names_removed = false;
  // new_of_old gives 0 for a removed node, which is how a number that names one is noticed.
  const auto renumber = [&](std::int64_t* node) {
    *node = new_of_old[static_cast<std::size_t>(*node)];
    names_removed = names_removed || *node == 0;
  };
  const int n = static_cast<int>(new_of_old.size()) - 1;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const Item& item = block[i];
    Drawn& drawn = (*draws)[i];
    if (std::holds_alternative<Edges>(item.part) || std::holds_alternative<Values>(item.part)) {
      if (drawn.list.empty()) continue;
      std::vector<std::int64_t> kept;
      kept.reserve(drawn.list.size());
      // Fills the unused index 0. Nodes left keep their order and are numbered from 1 without
      // gaps, so each pushed entry lands at its node's new number.
      kept.push_back(0);
      for (int v = 1; v <= n; ++v) {
        if (new_of_old[v] != 0) kept.push_back(drawn.list[v]);
      }
      drawn.list = std::move(kept);
    } else if (std::holds_alternative<Node>(item.part)) {
      renumber(&drawn.number);
    } else if (std::holds_alternative<NodeSet>(item.part)) {
      for (std::int64_t& node : drawn.list) renumber(&node);
    } else if (std::holds_alternative<std::shared_ptr<Repeat>>(item.part)) {
      std::vector<Draws> kept;
      for (Draws& repetition : drawn.blocks) {
        // A repetition that names a removed node is dropped, and this is not passed up. Settle
        // then lowers the count to match.
        if (!Renumber(InnerBlock(item, drawn), &repetition, new_of_old)) {
          kept.push_back(std::move(repetition));
        }
      }
      drawn.blocks = std::move(kept);
    } else if (std::holds_alternative<std::shared_ptr<Choose>>(item.part)) {
      // A Choose cannot drop its only block, so a removed node inside it counts against the block
      // around it: that repetition goes, or at the top level the whole move fails.
      names_removed =
          Renumber(InnerBlock(item, drawn), &drawn.blocks[0], new_of_old) || names_removed;
    }
  }
  return names_removed;
}

template <class InputType>
auto* DrawnAt(InputType* input, const Path& path) {
  // Follows the path two steps at a time, an item and then one of its blocks: {2, 0, 1} gives
  // draws[2].blocks[0][1]. An empty path gives null, and indexes are not checked, so the path must
  // come from an input of the same shape.
  auto* draws = &input->draws;
  decltype(&(*draws)[0]) drawn = nullptr;
  for (std::size_t i = 0; i < path.size(); i += 2) {
    drawn = &(*draws)[static_cast<std::size_t>(path[i])];
    if (i + 1 < path.size()) draws = &drawn->blocks[static_cast<std::size_t>(path[i + 1])];
  }
  return drawn;
}

}  // namespace

Random SeriesRandom(std::uint32_t seed, int number) {
  // The product wraps at 32 bits, and the factor is odd, so under one seed different numbers give
  // different starting values. Number 0 starts from seed itself.
  return SeededRandom(seed ^ (static_cast<std::uint32_t>(number) * 0x9E3779B9U));
}

bool DrawInput(const InputFormat& format, const Parents& tree, Random* random, bool shuffle,
               ProblemInput* input, DrawError* error) {
  const int n = Size(tree);
  input->tree = tree;
  // A format whose root must be 1 shuffles only the labels from 2 up. Without shuffle nothing is
  // taken from random here, so the items get its first numbers.
  input->label = Labels(n, format.root_is_one ? 2 : 1, shuffle ? random : nullptr);
  input->edge_order.clear();
  for (int v = 2; v <= n; ++v) input->edge_order.push_back(v);
  input->flipped.assign(tree.size(), 0);
  if (shuffle && format.has_edges) ShuffleEdges(random, input);
  // Clears what an earlier draw left, since DrawNodeSet appends to its list and counts what is
  // already there.
  input->draws.clear();
  return Drawer(format, input, random, error).DrawBlock(format.items, &input->draws);
}

std::string TreeFileOf(const Parents& tree) {
  const int n = Size(tree);
  std::vector<std::vector<int>> children(static_cast<std::size_t>(n) + 1);
  // Going through v upwards puts each node's children in increasing order.
  for (int v = 2; v <= n; ++v) children[tree[v]].push_back(v);
  std::string out = "1\r\ntree1\r\n" + std::to_string(n) + "\r\n";
  for (int v = 1; v <= n; ++v) {
    // A line holds the parent, the children and a closing 0; the root has no parent to write. For
    // nodes 2 and 3 under node 1 the lines are "2 3 0", "1 0" and "1 0".
    if (v > 1) out += std::to_string(tree[v]) + " ";
    for (const int child : children[v]) out += std::to_string(child) + " ";
    out += "0\r\n";
  }
  return out + "*\r\n0\r\n\r\n";
}

std::string WriteInput(const InputFormat& format, const ProblemInput& input, bool zero_based) {
  // A tree file is written by node number, so the labels, the edge order and zero_based play no
  // part in it.
  if (format.tree_file) return TreeFileOf(input.tree);
  return WriteTests(format, {&input}, zero_based);
}

std::string WriteTests(const InputFormat& format, const std::vector<const ProblemInput*>& tests,
                       bool zero_based) {
  std::string out;
  const int count = static_cast<int>(tests.size());
  WriteAround(format.before, count, &out);
  for (const ProblemInput* input : tests) {
    // A new Writer for every test, so no slot keeps a number from the test before.
    Writer(*input, zero_based, format.slots, &out, count).WriteBlock(format.items, input->draws);
  }
  WriteAround(format.after, count, &out);
  return out;
}

int NodeCount(const ProblemInput& input) { return Size(input.tree); }

std::int64_t RepetitionCount(const InputFormat& format, const ProblemInput& input) {
  std::int64_t count = 0;
  WalkInput(format, &input, [&](const Item& item, auto& drawn, const Path&, const Env&) {
    if (std::holds_alternative<std::shared_ptr<Repeat>>(item.part)) {
      count += static_cast<std::int64_t>(drawn.blocks.size());
    }
  });
  return count;
}

std::vector<Path> RepeatsOf(const InputFormat& format, const ProblemInput& input) {
  std::vector<Path> repeats;
  WalkInput(format, &input, [&](const Item& item, const auto&, const Path& path, const Env&) {
    if (std::holds_alternative<std::shared_ptr<Repeat>>(item.part)) {
      repeats.push_back(path);
    }
  });
  return repeats;
}

std::vector<NumberPlace> NumbersOf(const InputFormat& format, const ProblemInput& input) {
  std::vector<NumberPlace> numbers;
  const std::vector<int> node_of_label = NodeOfLabel(input);
  const int n = Size(input.tree);
  WalkInput(format, &input, [&](const Item& item, auto& drawn, const Path& path, const Env&) {
    const auto& part = item.part;
    const auto* bind = std::get_if<Bind>(&part);
    // A Bind that counts a Repeat is left out because Settle sets it from the repetitions;
    // lowering it takes WithoutRepetitions.
    if ((bind != nullptr && !bind->counts_repeat) || std::holds_alternative<Number>(part)) {
      numbers.push_back(NumberPlace{path, -1});
    } else if (std::holds_alternative<Values>(part)) {
      for (int label = 1; label <= n; ++label) {
        numbers.push_back(NumberPlace{path, node_of_label[label]});
      }
    } else if (std::holds_alternative<Edges>(part) && !drawn.list.empty()) {
      for (const int child : input.edge_order) numbers.push_back(NumberPlace{path, child});
    }
  });
  return numbers;
}

int RepetitionsAt(const ProblemInput& input, const Path& path) {
  return static_cast<int>(DrawnAt(&input, path)->blocks.size());
}

std::int64_t NumberAt(const ProblemInput& input, const NumberPlace& place) {
  const Drawn* drawn = DrawnAt(&input, place.path);
  return place.index < 0 ? drawn->number : drawn->list[static_cast<std::size_t>(place.index)];
}

std::int64_t LowAt(const InputFormat& format, const ProblemInput& input, const NumberPlace& place) {
  std::int64_t low = 0;
  const int n = Size(input.tree);
  WalkInput(format, &input, [&](const Item& item, const auto&, const Path& path, const Env& env) {
    if (path != place.path) return;
    const auto& part = item.part;
    const Range* range = nullptr;
    if (const auto* bind = std::get_if<Bind>(&part)) range = &bind->range;
    if (const auto* number = std::get_if<Number>(&part)) range = &number->range;
    if (const auto* values = std::get_if<Values>(&part)) range = &values->range;
    if (const auto* edges = std::get_if<Edges>(&part)) range = &edges->weight;
    // When the low end passes 64 bits the number itself is returned, which leaves no room to lower
    // it. The slots are those bound before this item, so a low end that names an earlier number
    // follows its present value.
    if (range != nullptr && !Evaluate(range->low, n, env, &low)) low = NumberAt(input, place);
  });
  return low;
}

bool WithoutNodes(const InputFormat& format, const ProblemInput& input,
                  const std::vector<char>& removed, ProblemInput* smaller) {
  const int n = Size(input.tree);
  // Removed nodes keep 0 here, as does index 0. smaller must be another object than input, whose
  // tree and labels are read while those of smaller are being reset.
  std::vector<int> new_of_old(input.tree.size(), 0);
  int kept = 0;
  int roots = 0;
  for (int v = 1; v <= n; ++v) {
    if (removed[v] != 0) continue;
    new_of_old[v] = ++kept;
    // Counts the nodes left that have no parent left; more than one means the rest falls apart
    // into several trees. With 2 and 3 under 1 and 4 under 2, removing 1 and 3 leaves only node 2
    // as a root, while removing 1 alone leaves 2 and 3.
    roots += v == 1 || removed[input.tree[v]] != 0 ? 1 : 0;
  }
  if (kept == 0 || roots != 1) return false;
  smaller->tree.assign(static_cast<std::size_t>(kept) + 1, 0);
  smaller->label.assign(static_cast<std::size_t>(kept) + 1, 0);
  smaller->flipped.assign(static_cast<std::size_t>(kept) + 1, 0);
  for (int v = 2; v <= n; ++v) {
    // Parents have smaller numbers than their children, so the one root left is the smallest node
    // left and becomes node 1, with parent 0.
    if (new_of_old[v] != 0) smaller->tree[new_of_old[v]] = new_of_old[input.tree[v]];
  }
  int next_label = 0;
  // Goes through the nodes by old label, so the order of labels is kept: labels 2, 5 and 7 become
  // 1, 2 and 3.
  for (const int v : NodeOfLabel(input)) {
    if (v != 0 && new_of_old[v] != 0) smaller->label[new_of_old[v]] = ++next_label;
  }
  smaller->edge_order.clear();
  for (const int child : input.edge_order) {
    // The second test drops the edge from the new root up to its removed parent.
    if (new_of_old[child] == 0 || new_of_old[input.tree[child]] == 0) continue;
    smaller->edge_order.push_back(new_of_old[child]);
    smaller->flipped[new_of_old[child]] = input.flipped[child];
  }
  smaller->draws = input.draws;
  // Runs before Settle, which needs node data indexed by the new numbers and the repetitions
  // already dropped.
  if (Renumber(format.items, &smaller->draws, new_of_old)) return false;
  return Settle(format, smaller);
}

bool WithoutRepetitions(const InputFormat& format, const ProblemInput& input, const Path& path,
                        int first, int count, ProblemInput* smaller) {
  *smaller = input;
  std::vector<Draws>& blocks = DrawnAt(smaller, path)->blocks;
  // first and count must lie within the repetitions there are, as RepetitionsAt gives them. On
  // false, smaller still holds the changed copy, so only a true result makes it usable.
  blocks.erase(blocks.begin() + first, blocks.begin() + first + count);
  return Settle(format, smaller);
}

bool WithNumber(const InputFormat& format, const ProblemInput& input, const NumberPlace& place,
                std::int64_t value, ProblemInput* changed) {
  *changed = input;
  Drawn* drawn = DrawnAt(changed, place.path);
  (place.index < 0 ? drawn->number : drawn->list[static_cast<std::size_t>(place.index)]) = value;
  // Lowering a bound number can push a later one out of a range that names it. Settle then turns
  // the change down and does not adjust the other number, though it does cut a node set whose K
  // became smaller.
  return Settle(format, changed);
}

}  // namespace treekit
