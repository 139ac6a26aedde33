// A structural check of a whole tree file and the distances of a tree, shared by
// the tests of the binary.
#ifndef TREEGEN_TESTS_SERIES_CHECK_H_
#define TREEGEN_TESTS_SERIES_CHECK_H_

#include <string>
#include <vector>

namespace treegen {

/// Checks that file is the series of trees treegen writes for these sizes:
/// count line, block numbering and node counts, every block a tree stored in
/// both directions with parents before children, each tree containing the one
/// before it, CRLF line ends. Returns "" or a description of the first fault.
std::string CheckSeries(const std::string& file, int min_size, int max_size, int step);

/// The largest distance in edges from node from in tree (lists of neighbours,
/// node 0 unused), by breadth-first search; *far, when given, gets a node that far.
int Farthest(const std::vector<std::vector<int>>& tree, int from, int* far = nullptr);

/// The whole content of a file, or "<absent>" when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace treegen

#endif  // TREEGEN_TESTS_SERIES_CHECK_H_
