// treekit seed: replays treegen's own builder for every seed against a tree of
// the file. Once the file has passed the reader's checks, tree k is any later
// tree with every list cut to its entries <= the size of tree k, so each entry
// the builder appends can be compared at once with the entry in the same place
// of the later tree, and a seed is dropped at its first difference. Most seeds
// fall within the first few draws, and hardly any survive the first tree of
// kEarlyNodes nodes, so the search of all seeds runs against that tree on a
// thread of its own while the rest of the file is read and checked; the few
// that survive are then built against the last tree.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "builder.h"
#include "commands.h"
#include "options.h"
#include "tr_info.h"

namespace treekit {

namespace {

// By the first tree of this many nodes nearly every wrong seed has drawn
// something else, and a long series comes to such a tree early.
constexpr int kEarlyNodes = 64;

// A tree's neighbour lists, node v's entries[starts[v - 1] .. starts[v]), and
// the trees of the series up to it: their number, the first one's size, the step.
struct Target {
  std::vector<int> starts;
  std::vector<int> entries;
  int first_size = 0;
  int step = 1;
  int trees = 0;
};

void ReadTarget(const TreeFile& file, Target* target) {
  target->starts.assign(1, 0);
  for (int v = 1; v <= file.size(); ++v) {
    for (const int u : file.NodeEntries(v)) target->entries.push_back(u);
    target->starts.push_back(static_cast<int>(target->entries.size()));
  }
  target->trees = file.number();
  if (file.number() > 1) target->step = file.step();
  target->first_size = file.size() - (file.number() - 1) * file.step();
}

// Whether the entries of slot's list from index from on are those of the target's.
bool Agrees(const Target& target, int slot, int from) {
  const int* const want = target.entries.data() + target.starts[slot];
  const int length = target.starts[slot + 1] - target.starts[slot];
  const treegen::Node* const list = treegen::p[slot];
  if (treegen::descC[slot] > length) return false;
  for (int j = from; j < treegen::descC[slot]; ++j) {
    if (list[j] != want[j]) return false;
  }
  return true;
}

// One slot's step of the builder, then the entries it appended: an orphan's
// place in its parent's list, and the slot's new children. Each new node's own
// first entry, its parent, follows from its place in the parent's list.
template <typename Step>
bool BuildAndCompare(const Target& target, int slot, Step step) {
  const bool orphan = treegen::p[slot] == nullptr;
  step(slot);
  if (orphan) {
    const int parent = treegen::p[slot][0] - 1;
    if (!Agrees(target, parent, treegen::descC[parent] - 1)) return false;
  }
  return Agrees(target, slot, 1);
}

// Whether the seed's first draw, made without building, can be the target's:
// the root's first children are nodes 2, 3, ... in order. A seed that draws
// more children than the run of such nodes at the head of the root's list is
// dropped for the cost of one draw, before the root's children are made, one
// allocation each. A draw within the run is left to the build: a later orphan
// of the root can extend the run, so the run's length is not the draw. Those
// builds dominate the search when the first tree is large and its root has
// many children (about half a minute for a single tree of 32767 nodes).
bool RootDrawAgrees(const Target& target, std::uint16_t seed) {
  treegen::srand(seed);
  const int children = treegen::DrawRootChildren();
  const int length = target.starts[1] - target.starts[0];
  return children <= length && (children == 0 || target.entries[children - 1] == children + 1);
}

bool Builds(const Target& target, std::uint16_t seed) {
  treegen::size = static_cast<treegen::Node>(target.first_size);
  if (!RootDrawAgrees(target, seed)) return false;
  treegen::srand(seed);
  treegen::BuildRoot();
  if (!Agrees(target, 0, 0)) return false;
  for (int i = 1; i < target.first_size; ++i) {
    if (!BuildAndCompare(target, i, treegen::BuildFirstSlot)) return false;
  }
  for (int k = 2; k <= target.trees; ++k) {
    for (int i = treegen::size; i < treegen::size + target.step; ++i) {
      if (!BuildAndCompare(target, i, treegen::BuildNextSlot)) return false;
    }
    treegen::size = static_cast<treegen::Node>(treegen::size + target.step);
  }
  return true;
}

// Whether seed makes treegen build the trees of target; leaves the builder's
// tables empty for the next seed.
bool SeedWrites(const Target& target, std::uint16_t seed) {
  const bool writes = Builds(target, seed);
  treegen::ClearTree();
  return writes;
}

// The seeds that build the trees of target, in increasing order; cut short
// once stop is set.
std::vector<std::uint16_t> Survivors(const Target& target, const std::atomic<bool>& stop) {
  std::vector<std::uint16_t> seeds;
  for (int seed = 0; seed <= 0xFFFF && !stop; ++seed) {
    if (SeedWrites(target, static_cast<std::uint16_t>(seed))) {
      seeds.push_back(static_cast<std::uint16_t>(seed));
    }
  }
  return seeds;
}

// Reads trees up to the first of kEarlyNodes nodes or more, or to the end.
Read ReadEarlyTrees(TreeFile* file) {
  Read read = file->Next();
  while (read == Read::kTree && file->size() < kEarlyNodes) read = file->Next();
  return read;
}

// Reads the rest of the file while the search against early runs on a thread
// of its own (or, where no thread can start, after it); the seeds that build
// early, cut short by a fault of the file.
std::vector<std::uint16_t> SearchWhileReading(const Target& early, TreeFile* file, Read* read) {
  std::atomic<bool> stop{false};
  std::future<std::vector<std::uint16_t>> search =
      std::async(std::launch::async | std::launch::deferred,
                 [&early, &stop] { return Survivors(early, stop); });
  while (*read == Read::kTree) *read = file->Next();
  stop = *read == Read::kFault;
  return search.get();
}

// Reads the file from its first tree of kEarlyNodes nodes, or its last, on to
// the end, and returns the seeds that write it, in increasing order, with its
// last tree in target; none after a fault of the file, which read tells.
std::vector<std::uint16_t> FindSeeds(TreeFile* file, Read* read, Target* target) {
  Target early;
  ReadTarget(*file, &early);
  // The last tree's size is not known yet, so the tables take the largest.
  treegen::MaxSize = kLargestSize;
  treegen::Step = static_cast<treegen::Node>(early.step);
  treegen::count = 1;
  treegen::AllocateTree();
  const std::vector<std::uint16_t> survivors = SearchWhileReading(early, file, read);
  std::vector<std::uint16_t> seeds;
  if (*read != Read::kFault) {
    ReadTarget(*file, target);
    treegen::Step = static_cast<treegen::Node>(target->step);
    for (const std::uint16_t seed : survivors) {
      if (SeedWrites(*target, seed)) seeds.push_back(seed);
    }
  }
  treegen::ReleaseTree();
  return seeds;
}

// The path as a POSIX shell reads it back: quoted when it holds anything but
// letters, digits and ._/-.
std::string ShellWord(const std::string& path) {
  if (!path.empty() && path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789._/-") == std::string::npos) {
    return path;
  }
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

int RunSeed(int argc, char** argv) {
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv, {}, &operands)) return kTrouble;
  if (operands.size() != 1) return UsageError(argv[0], "give one FILE");
  const char* path = operands[0];
  TreeFile file;
  if (!OpenTreeFile(path, &file)) return kTrouble;
  Read read = ReadEarlyTrees(&file);
  if (read == Read::kFault) return Report(path, file.fault());
  if (file.count() == 0) {
    std::fprintf(stderr,
                 "treekit: %s: no seed writes a file of no trees; treegen leaves one "
                 "when a run fails\n",
                 path);
    return kInvalid;
  }
  Target target;
  const std::vector<std::uint16_t> seeds = FindSeeds(&file, &read, &target);
  if (read == Read::kFault) return Report(path, file.fault());
  if (seeds.empty()) {
    std::fprintf(stderr, "treekit: %s: no seed of treegen writes this file\n", path);
    return kInvalid;
  }
  const std::string command =
      " treegen " + ShellWord(path) + " " + std::to_string(target.first_size) + " " +
      std::to_string(file.size()) + " " + std::to_string(target.step) + "\n";
  Output out;
  for (const std::uint16_t seed : seeds) out << "TREEGEN_SEED=" << seed << command;
  return out.Finish();
}

}  // namespace treekit
