// The inputs of treekit stress in the program's own format: a tree file, or
// the layout of a format file (--as edges and --as parents are two such
// layouts), drawn and shuffled from the seed and the tree's number by
// treekit's own generator, so that one seed gives the same inputs everywhere.
#include <string>

#include "random.h"
#include "stress.h"

namespace treekit {

namespace {

// Each tree of the series is drawn by a generator of its own, so the order in
// which runs go does not matter.
Random TreeRandom(std::uint32_t seed, int number) {
  return SeededRandom(seed ^ (static_cast<std::uint32_t>(number) * 0x9E3779B9U));
}

}  // namespace

Parents ParentsOf(const TreeFile& file) {
  Parents tree(static_cast<std::size_t>(file.size()) + 1, 0);
  for (int v = 2; v <= file.size(); ++v) tree[v] = file.Parent(v);
  return tree;
}

bool DrawTreeInput(const Parents& tree, int number, const Settings& settings, ProblemInput* input,
                   std::string* fault) {
  Random random = TreeRandom(settings.seed, number);
  DrawError error;
  if (DrawInput(settings.layout, tree, &random, settings.shuffle, input, &error)) return true;
  *fault = settings.format_path + ":" + std::to_string(error.place.line) + ":" +
           std::to_string(error.place.column) + ": " + error.what;
  return false;
}

std::string BytesOf(const ProblemInput& input, const Settings& settings) {
  return WriteInput(settings.layout, input, settings.zero_based);
}

bool Seeded(const Settings& settings) { return settings.shuffle || !settings.format_path.empty(); }

}  // namespace treekit
