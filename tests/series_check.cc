#include "series_check.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace treegen {

namespace {

using List = std::vector<int>;

// Splits the file at CRLF; false if a CR or LF stands anywhere else.
bool SplitLines(const std::string& file, std::vector<std::string>* lines) {
  std::size_t start = 0;
  while (start < file.size()) {
    const std::size_t end = file.find("\r\n", start);
    if (end == std::string::npos) return false;
    const std::string line = file.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    lines->push_back(line);
    start = end + 2;
  }
  return true;
}

// Reads "a b c 0" or "0" into its entries; false for anything else.
bool ParseNodeLine(const std::string& line, List* entries) {
  std::size_t at = 0;
  while (true) {
    const std::size_t space = line.find(' ', at);
    const std::string word = line.substr(at, space == std::string::npos ? space : space - at);
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return false;
    if (word.size() > 1 && word[0] == '0') return false;
    if (space == std::string::npos) return word == "0";
    if (word == "0") return false;
    entries->push_back(std::stoi(word));
    at = space + 1;
  }
}

// Every node but the root lists a smaller parent first and is listed back by it;
// every later entry is a child that lists this node first.
std::string CheckTree(const std::vector<List>& tree) {
  const int n = static_cast<int>(tree.size());
  long entries = 0;
  for (int v = 1; v <= n; ++v) {
    const List& list = tree[v - 1];
    entries += static_cast<long>(list.size());
    if (v > 1 && (list.empty() || list[0] >= v)) return "node " + std::to_string(v) + ": no parent";
    for (std::size_t j = (v > 1 ? 1 : 0); j < list.size(); ++j) {
      const int child = list[j];
      if (child <= v || child > n || tree[child - 1].empty() || tree[child - 1][0] != v) {
        return "node " + std::to_string(v) + ": child " + std::to_string(child) + " not a child";
      }
    }
    if (v > 1) {
      const List& parent = tree[list[0] - 1];
      const bool listed =
          std::find(parent.begin() + (list[0] > 1 ? 1 : 0), parent.end(), v) != parent.end();
      if (!listed) return "node " + std::to_string(v) + ": missing from its parent's list";
    }
  }
  if (entries != 2L * (n - 1)) return "not n - 1 edges";
  return "";
}

// The previous tree's lists must be prefixes of this tree's.
std::string CheckGrowth(const std::vector<List>& before, const std::vector<List>& after) {
  for (std::size_t v = 0; v < before.size(); ++v) {
    const List& old = before[v];
    const List& now = after[v];
    if (now.size() < old.size() || !std::equal(old.begin(), old.end(), now.begin())) {
      return "node " + std::to_string(v + 1) + " changed its earlier neighbours";
    }
  }
  return "";
}

}  // namespace

std::string CheckSeries(const std::string& file, int min_size, int max_size, int step) {
  std::vector<std::string> lines;
  if (!SplitLines(file, &lines)) return "a line does not end in CRLF";
  const int trees = (max_size - min_size) / step + 1;
  if (lines.empty() || lines[0] != std::to_string(trees)) return "wrong count line";
  std::size_t at = 1;
  std::vector<List> previous;
  for (int k = 1; k <= trees; ++k) {
    const int n = min_size + (k - 1) * step;
    const std::string block = "block " + std::to_string(k) + ": ";
    if (lines.size() < at + n + 5) return block + "file ends early";
    if (lines[at] != "tree" + std::to_string(k)) return block + "wrong heading";
    if (lines[at + 1] != std::to_string(n)) return block + "wrong node count";
    std::vector<List> tree(n);
    for (int v = 0; v < n; ++v) {
      if (!ParseNodeLine(lines[at + 2 + v], &tree[v])) return block + "bad node line";
    }
    at += 2 + n;
    if (lines[at] != "*" || lines[at + 1] != "0" || !lines[at + 2].empty()) {
      return block + "bad block end";
    }
    at += 3;
    std::string fault = CheckTree(tree);
    if (fault.empty()) fault = CheckGrowth(previous, tree);
    if (!fault.empty()) return block + fault;
    previous.swap(tree);
  }
  if (at != lines.size()) return "lines after the last block";
  return "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<absent>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace treegen
