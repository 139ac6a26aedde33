// The inputs of treekit stress in the program's own format: a tree file, or
// the layout of a format file (--as edges and --as parents are two such
// layouts), drawn and shuffled from the seed and the tree's number by
// treekit's own generator, so that one seed gives the same inputs everywhere.
#include <string>

#include "options.h"
#include "random.h"
#include "stress.h"

namespace treekit {

Parents ParentsOf(const TreeFile& file) {
  Parents tree(static_cast<std::size_t>(file.size()) + 1, 0);
  for (int v = 2; v <= file.size(); ++v) tree[v] = file.Parent(v);
  return tree;
}

bool DrawTreeInput(const Parents& tree, int number, const Settings& settings, ProblemInput* input,
                   std::string* fault) {
  Random random = SeriesRandom(settings.seed, number);
  DrawError error;
  if (DrawInput(settings.layout, tree, &random, settings.shuffle, input, &error)) return true;
  *fault = FormatMessage(settings.format_path, error) + " (tree " + std::to_string(number) + ")";
  return false;
}

std::string BytesOf(const ProblemInput& input, const Settings& settings) {
  return WriteInput(settings.layout, input, settings.zero_based);
}

bool Seeded(const Settings& settings) { return settings.shuffle || !settings.format_path.empty(); }

}  // namespace treekit
