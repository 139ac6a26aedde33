// treekit seed: replays treegen's own builder for every seed against the
// file's last tree. Once the file has passed the reader's checks, tree k is the
// last tree with every list cut to its entries <= the size of tree k, so each
// entry the builder appends can be compared at once with the entry in the same
// place of the last tree, and a seed is dropped at its first difference.
// Most seeds fall within the first few draws.
#include <cstdio>
#include <string>
#include <vector>

#include "builder.h"
#include "commands.h"
#include "options.h"
#include "tr_info.h"

namespace treekit {

namespace {

// The last tree's neighbour lists: node v's are entries[starts[v - 1] .. starts[v]).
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
  target->trees = file.count();
  if (file.count() > 1) target->step = file.step();
  target->first_size = file.size() - (file.count() - 1) * file.step();
}

// Whether the entries of slot's list from index from on are those of the last tree.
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

bool SeedWrites(const Target& target, std::uint16_t seed) {
  treegen::srand(seed);
  treegen::size = static_cast<treegen::Node>(target.first_size);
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
  Read read = Read::kTree;
  while (read == Read::kTree) read = file.Next();
  if (read == Read::kFault) return Report(path, file.fault());
  if (file.count() == 0) {
    std::fprintf(stderr,
                 "treekit: %s: no seed writes a file of no trees; treegen leaves one "
                 "when memory runs out\n",
                 path);
    return kInvalid;
  }
  Target target;
  ReadTarget(file, &target);
  treegen::MinSize = static_cast<treegen::Node>(target.first_size);
  treegen::MaxSize = static_cast<treegen::Node>(file.size());
  treegen::Step = static_cast<treegen::Node>(target.step);
  treegen::count = 1;
  treegen::AllocateTree();
  const std::string command =
      " treegen " + ShellWord(path) + " " + std::to_string(target.first_size) + " " +
      std::to_string(file.size()) + " " + std::to_string(target.step) + "\n";
  Output out;
  bool found = false;
  for (int seed = 0; seed <= 0xFFFF; ++seed) {
    if (SeedWrites(target, static_cast<std::uint16_t>(seed))) {
      out << "TREEGEN_SEED=" << seed << command;
      found = true;
    }
    treegen::ClearTree();
  }
  treegen::ReleaseTree();
  if (!found) {
    std::fprintf(stderr, "treekit: %s: no seed of treegen writes this file\n", path);
    return kInvalid;
  }
  return out.Finish();
}

}  // namespace treekit
