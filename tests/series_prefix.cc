/*
 * Supplies the reports and program inputs expected from treekit's stress runs, and the text
 * helpers for comparing them. Peak memory, run counts and times vary, so the expected reports hold
 * M, R and T instead, and a real report must be masked before it can equal one.
 * WithoutRunsAndTimes finishes through WithoutPeaks, so one call masks all three.
 */
#include "series_prefix.h"

#include <sstream>

namespace treegen {

// A blank line yields an empty string, which keeps the line positions that Prefix computes in step
// with the file.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

const char kPeak[] = "treekit:   peak memory: M MiB\n";

// Sizes from 5 up to 100 by 10 give (100 - 5) / 10 + 1 = 10 trees, the last of 95 nodes; tree 4
// has 35 and tree 5 has 45.
const std::vector<std::string> kStressSeries = {"trees.txt", "5", "100", "10"};

const char kFailsFrom37[] =
    "treekit: tree 5 of 10 fails (45 nodes): exited with status 1\n"
    "treekit:   peak memory: M MiB\n"
    "treekit: the largest tree that passed, tree 4, has 35 nodes\n"
    "treekit: saved tree 5 to stress-fail.txt\n";

// The halving between 0 and 45 goes 22 passes, 33 passes, 39 fails, 36 passes, 37 fails, which
// leaves 36 and 37 adjacent.
const char kShrunkTo37[] =
    "treekit: tree 5 of 10 fails (45 nodes): exited with status 1\n"
    "treekit:   peak memory: M MiB\n"
    "treekit: the largest tree that passed, tree 4, has 35 nodes\n"
    "treekit: shrunk tree 5 from 45 to 37 nodes in R runs, T s: exited with status 1\n"
    "treekit:   peak memory: M MiB\n"
    "treekit: searched the prefixes of tree 5 (nodes 1..m) by halving, m = 22, 33, 39, 36, 37: "
    "the smallest failing has m = 37, the largest passing m = 36; then removals of whole "
    "subtrees and of single leaves\n"
    "treekit: it is 1-minimal: removing any single leaf leaves a tree that passes\n"
    "treekit: saved the shrunk tree of 37 nodes to stress-fail.txt\n";

const char kDiffersFrom35[] =
    "treekit: tree 4 of 10 fails (35 nodes): output differs from the reference's at line 2, "
    "column 1\n"
    "treekit:   program:   36\\r\n"
    "treekit:   reference: 35\\r\n"
    "treekit:   peak memory: M MiB\n"
    "treekit: the largest tree that passed, tree 3, has 25 nodes\n"
    "treekit: saved tree 4 to stress-fail.txt\n";

// Tree 1 has the edges 1-2, 1-3, 2-4 and 1-5; the shuffled ones come from
// treekit's own generator and were checked by hand to be that tree renamed.
const std::vector<ShuffledInput> kShuffledInputs = {
    {{"--as", "edges", "--no-shuffle"}, "5\n1 2\n1 3\n2 4\n1 5\n"},
    {{"--as", "edges", "--no-shuffle", "--zero-based"}, "5\n0 1\n0 2\n1 3\n0 4\n"},
    {{"--as", "parents", "--no-shuffle"}, "5\n1 1 2 1\n"},
    {{"--as", "edges", "--seed", "9"}, "5\n3 4\n2 4\n4 1\n1 5\n"},
    {{"--as", "parents", "--seed", "9", "--zero-based"}, "5\n0 0 0 3\n"},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string WithoutRunsAndTimes(const std::string& report) {
  std::string out;
  for (std::size_t at = 0; at < report.size();) {
    // A time: digits, a point, three digits and " s".
    std::size_t end = at;
    while (end < report.size() && IsDigit(report[end])) ++end;
    // The length test comes before the indexing, as the point, three digits and " s" take six
    // characters past end.
    const bool time = end > at && report.compare(end, 1, ".") == 0 && end + 6 <= report.size() &&
                      IsDigit(report[end + 1]) && IsDigit(report[end + 2]) &&
                      IsDigit(report[end + 3]) && report.compare(end + 4, 2, " s") == 0;
    const bool runs = end > at && at >= 4 && report.compare(at - 4, 4, " in ") == 0 &&
                      report.compare(end, 7, " runs, ") == 0;
    if (time || runs) {
      out += time ? "T s" : "R";
      at = time ? end + 6 : end;
    } else if (end > at) {
      // Other numbers are copied whole, so that no match can start in the middle of one.
      out.append(report, at, end - at);
      at = end;
    } else {
      out += report[at++];
    }
  }
  return WithoutPeaks(out);
}

std::string WithoutPeaks(const std::string& report) {
  std::string out;
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = at;
    while (end < report.size() && IsDigit(report[end])) ++end;
    const bool peak = end > at && (at == 0 || !IsDigit(report[at - 1])) &&
                      report.compare(end, 1, ".") == 0 && end + 6 <= report.size() &&
                      IsDigit(report[end + 1]) && report.compare(end + 2, 4, " MiB") == 0;
    if (peak) {
      out += "M";
      // Skips only the point and its one digit: "12.5 MiB" becomes "M MiB".
      at = end + 2;
    } else if (end > at) {
      out.append(report, at, end - at);
      at = end;
    } else {
      out += report[at++];
    }
  }
  return out;
}

std::string Prefix(const std::string& series, int k, int m) {
  const std::vector<std::string> lines = Lines(series);
  std::size_t at = 1;
  // A block of n nodes takes n + 5 lines: heading, node count, n node lines, "*", "0" and a blank
  // one. With 5 nodes in tree 1, tree 2 starts at index 11.
  for (int tree = 1; tree < k; ++tree) at += std::stoul(lines[at + 1]) + 5;
  std::string out = "1\r\ntree1\r\n" + std::to_string(m) + "\r\n";
  for (int v = 1; v <= m; ++v) {
    std::istringstream entries(lines[at + 1 + static_cast<std::size_t>(v)]);
    for (int u = 0; entries >> u && u != 0;) {
      // Parents are numbered below their children, so dropping neighbours above m never cuts a
      // kept node from its parent.
      if (u <= m) out += std::to_string(u) + " ";
    }
    out += "0\r\n";
  }
  return out + "*\r\n0\r\n\r\n";
}

}  // namespace treegen
