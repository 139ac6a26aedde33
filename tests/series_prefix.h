// The series that the tests of treekit stress run over, the prefixes of its
// trees worked out from the file's own lines, apart from treekit's code, and
// the reports that the same failures give on every platform.
#ifndef TREEGEN_TESTS_SERIES_PREFIX_H_
#define TREEGEN_TESTS_SERIES_PREFIX_H_

#include <string>
#include <vector>

namespace treegen {

/// The arguments of the stress tests' series: trees of 5, 15, ..., 95 nodes, a STEP of 10.
extern const std::vector<std::string> kStressSeries;

/// The lines of a file with CR LF line ends, without them.
std::vector<std::string> Lines(const std::string& text);

/// Nodes 1..m of tree k of a series, each list cut to its entries <= m, as a tree file of its own.
std::string Prefix(const std::string& series, int k, int m);

/// report with every time in seconds ("0.125 s") as "T s" and the runs of a shrink as R,
/// which are the shrinker's to lower, and the peaks as WithoutPeaks gives them.
std::string WithoutRunsAndTimes(const std::string& report);
/// report with each amount of memory, such as 3.1 MiB, as M MiB.
std::string WithoutPeaks(const std::string& report);

/// The line of a failing run's peak memory as WithoutPeaks gives it.
extern const char kPeak[];

/// The report of a program that fails from 37 nodes on, as WithoutPeaks gives it.
extern const char kFailsFrom37[];
/// The same, run with --shrink, as WithoutRunsAndTimes gives it.
extern const char kShrunkTo37[];
/// The report of a program whose output is one too many from 35 nodes on, as WithoutPeaks
/// gives it.
extern const char kDiffersFrom35[];

/// The input that stress gives a program for tree 1 of the series with these options.
struct ShuffledInput {
  std::vector<std::string> options;
  const char* input;
};

/// Inputs in each format, plain and shuffled, the same on every platform.
extern const std::vector<ShuffledInput> kShuffledInputs;

}  // namespace treegen

#endif  // TREEGEN_TESTS_SERIES_PREFIX_H_
