// The series check reads the file through treekit's reader, which proves every
// rule of the tree file; what is left here is that the sizes are the ones asked for.
#include "series_check.h"

#include <algorithm>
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

namespace {

// The largest distance from node from, and in *far a node at that distance.
int Farthest(const std::vector<std::vector<int>>& lists, int from, int* far) {
  std::vector<int> d(lists.size(), -1);
  std::queue<int> open;
  d[from] = 0;
  for (open.push(from); !open.empty(); open.pop()) {
    *far = open.front();
    for (const int u : lists[open.front()]) {
      if (d[u] < 0) {
        d[u] = d[open.front()] + 1;
        open.push(u);
      }
    }
  }
  return d[*far];
}

}  // namespace

std::string StatsRowOf(const std::vector<std::vector<int>>& lists) {
  const int n = static_cast<int>(lists.size()) - 1;
  int leaves = 0;
  std::size_t degree = 0;
  for (int v = 1; v <= n; ++v) {
    leaves += lists[v].size() == (v > 1 ? 1U : 0U) ? 1 : 0;
    degree = std::max(degree, lists[v].size());
  }
  int far = 1;
  const int height = Farthest(lists, 1, &far);
  const int diameter = Farthest(lists, far, &far);
  return std::to_string(n) + "," + std::to_string(leaves) + "," + std::to_string(height) + "," +
         std::to_string(diameter) + "," + std::to_string(degree);
}

}  // namespace treegen
