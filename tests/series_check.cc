// The series check reads the file through treekit's reader, which proves every
// rule of the tree file; what is left here is that the sizes are the ones asked for.
#include "series_check.h"

#include <fstream>
#include <queue>
#include <sstream>

#include "tree_file.h"

namespace treegen {

std::string CheckSeries(const std::string& file, int min_size, int max_size, int step) {
  treekit::TreeFile reader;
  reader.OpenMemory(file);
  const int trees = (max_size - min_size) / step + 1;
  while (true) {
    const treekit::Read read = reader.Next();
    if (read == treekit::Read::kFault) {
      return "line " + std::to_string(reader.fault().line) + ": " + reader.fault().what;
    }
    if (reader.count() != trees) {
      return "the count line says " + std::to_string(reader.count()) + " trees, not " +
             std::to_string(trees);
    }
    if (read == treekit::Read::kEnd) return "";
    const int n = min_size + (reader.number() - 1) * step;
    if (reader.size() != n) {
      return "tree " + std::to_string(reader.number()) + " has " + std::to_string(reader.size()) +
             " nodes, not " + std::to_string(n);
    }
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<absent>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

int Farthest(const std::vector<std::vector<int>>& tree, int from, int* far) {
  std::vector<int> d(tree.size(), -1);
  std::queue<int> open;
  d[from] = 0;
  int last = from;
  for (open.push(from); !open.empty(); open.pop()) {
    last = open.front();
    for (const int u : tree[last]) {
      if (d[u] < 0) {
        d[u] = d[last] + 1;
        open.push(u);
      }
    }
  }
  if (far != nullptr) *far = last;
  return d[last];
}

}  // namespace treegen
