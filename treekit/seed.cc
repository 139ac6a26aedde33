// treekit seed: replays treegen's random draws for every seed against the
// last tree of the file, without building anything. Every tree of a series
// grows the one before by appending to neighbour lists, so the last tree's
// lists, in file order, are the appends of the whole run in turn: each draw
// says what it appends and where, and is compared at once with the file.
//
// A draw of d children gives a node the consecutive numbers after the newest
// node, appended to its list; an orphan's draw appends the orphan's number to
// the list of the parent drawn. With each list's length so far and, for every
// place in a list, how many consecutive numbers begin there, either is one
// comparison: a seed is dropped at its first draw that differs from the file,
// and nearly every wrong seed differs within its first few draws. The order
// of the draws is that of treegen's builder (CreateFirst and CreateNext),
// draw for draw.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "options.h"
#include "tr_info.h"

namespace treekit {

namespace {

// The last tree's neighbour lists, node v's entries[starts[v - 1] ..
// starts[v]); runs[j], how many consecutive numbers entries[j],
// entries[j] + 1, ... follow one another from j on within its list; and the
// series up to the tree: the number of trees, the first one's size, the step.
struct Target {
  std::vector<int> starts;
  std::vector<int> entries;
  std::vector<int> runs;
  int first_size = 0;
  int step = 1;
  int trees = 0;
};

void ReadTarget(const TreeFile& file, Target* target) {
  target->starts.assign(1, 0);
  target->entries.clear();
  for (int v = 1; v <= file.size(); ++v) {
    for (const int u : file.NodeEntries(v)) target->entries.push_back(u);
    target->starts.push_back(static_cast<int>(target->entries.size()));
  }
  target->runs.assign(target->entries.size(), 1);
  for (int v = 1; v <= file.size(); ++v) {
    for (int j = target->starts[v] - 2; j >= target->starts[v - 1]; --j) {
      if (target->entries[j + 1] == target->entries[j] + 1)
        target->runs[j] = target->runs[j + 1] + 1;
    }
  }
  target->trees = file.number();
  if (file.number() > 1) target->step = file.step();
  target->first_size = file.size() - (file.number() - 1) * file.step();
}

// One seed's run of draws against the target. Slot i holds node i + 1, as in
// treegen's tables; the lengths of the lists live in filled, valid where
// stamp holds the current seed's mark, so that no seed clears them: a node
// that exists and has no mark holds its parent alone, and the root nothing.
class Replay {
 public:
  explicit Replay(const Target& target)
      : target_(target), stamp_(target.starts.size(), 0), filled_(target.starts.size(), 0) {}

  // Whether seed makes treegen write the file of target.
  bool Writes(std::uint16_t seed) {
    treegen::srand(seed);
    ++mark_;
    count_ = 1;
    int size = target_.first_size;
    if (!Children(0, size / 2)) return false;
    for (int i = 1; i < size; ++i) {
      if (!Slot(i, i, size)) return false;
    }
    for (int k = 2; k <= target_.trees; ++k) {
      for (int i = size; i < size + target_.step; ++i) {
        if (!Slot(i, size, size + target_.step)) return false;
      }
      size += target_.step;
    }
    return true;
  }

 private:
  int Filled(int slot) const {
    if (stamp_[slot] == mark_) return filled_[slot];
    return slot == 0 ? 0 : 1;
  }

  // Whether slot's list goes on with how_many consecutive numbers from first;
  // if so they are appended.
  bool Append(int slot, int first, int how_many) {
    const int filled = Filled(slot);
    const int at = target_.starts[slot] + filled;
    if (at >= target_.starts[slot + 1] || target_.entries[at] != first ||
        target_.runs[at] < how_many) {
      return false;
    }
    stamp_[slot] = mark_;
    filled_[slot] = filled + how_many;
    return true;
  }

  // The draw of a number of children below bound, for the slot.
  bool Children(int slot, int bound) {
    const int children = treegen::random(bound);
    if (children == 0) return true;
    if (!Append(slot, count_ + 1, children)) return false;
    count_ += children;
    return true;
  }

  // Slot i of a tree that grows to total nodes: an orphan's parent drawn
  // below parents when the node does not exist yet, then its children.
  bool Slot(int i, int parents, int total) {
    if (count_ == i) {
      if (!Append(treegen::random(parents), i + 1, 1)) return false;
      ++count_;
    }
    return Children(i, (total - count_) / 2);
  }

  const Target& target_;
  std::vector<std::uint32_t> stamp_;
  std::vector<int> filled_;
  std::uint32_t mark_ = 0;
  int count_ = 1;
};

// The seeds that write the file of target, in increasing order.
std::vector<std::uint16_t> FindSeeds(const Target& target) {
  Replay replay(target);
  std::vector<std::uint16_t> seeds;
  for (int seed = 0; seed <= 0xFFFF; ++seed) {
    if (replay.Writes(static_cast<std::uint16_t>(seed))) {
      seeds.push_back(static_cast<std::uint16_t>(seed));
    }
  }
  return seeds;
}

}  // namespace

int RunSeed(int argc, char** argv) {
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv, {}, &operands)) return kTrouble;
  if (operands.size() != 1) return UsageError(argv[0], "give one FILE");
  const char* path = operands[0];
  TreeFile file;
  int status = kSuccess;
  if (!ReadWholeFile(path, &file, &status)) return status;
  if (file.count() == 0) {
    std::fprintf(stderr,
                 "treekit: %s: no seed writes a file of no trees; treegen leaves one "
                 "when a run fails\n",
                 path);
    return kInvalid;
  }
  // treegen's sizes end at 32767 nodes, so no seed needs trying.
  if (file.size() > kTreegenLargest) {
    std::fprintf(stderr,
                 "treekit: %s: no treegen command writes this file: its last tree has %d nodes, "
                 "and treegen writes %d at most\n",
                 path, file.size(), kTreegenLargest);
    return kInvalid;
  }
  Target target;
  ReadTarget(file, &target);
  const std::vector<std::uint16_t> seeds = FindSeeds(target);
  if (seeds.empty()) {
    std::fprintf(stderr, "treekit: %s: no seed of treegen writes this file\n", path);
    return kInvalid;
  }
  const std::string command =
      " treegen " + ShellPath(path) + " " + std::to_string(target.first_size) + " " +
      std::to_string(file.size()) + " " + std::to_string(target.step) + "\n";
  Output out;
  for (const std::uint16_t seed : seeds) out << "TREEGEN_SEED=" << seed << command;
  return out.Finish();
}

}  // namespace treekit
