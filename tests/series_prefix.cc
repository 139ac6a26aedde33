#include "series_prefix.h"

#include <sstream>

namespace treegen {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

const std::vector<std::string> kStressSeries = {"trees.txt", "5", "100", "10"};

std::string Prefix(const std::string& series, int k, int m) {
  const std::vector<std::string> lines = Lines(series);
  std::size_t at = 1;
  for (int tree = 1; tree < k; ++tree) at += std::stoul(lines[at + 1]) + 5;
  std::string out = "1\r\ntree1\r\n" + std::to_string(m) + "\r\n";
  for (int v = 1; v <= m; ++v) {
    std::istringstream entries(lines[at + 1 + static_cast<std::size_t>(v)]);
    for (int u = 0; entries >> u && u != 0;) {
      if (u <= m) out += std::to_string(u) + " ";
    }
    out += "0\r\n";
  }
  return out + "*\r\n0\r\n\r\n";
}

}  // namespace treegen
