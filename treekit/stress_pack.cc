// Several trees of the series in one run (stress --trees-per-run), for programs
// that read a count of tests and then each test: a program that pays for its
// start, as an interpreter does, pays once for many trees. A run that fails is
// taken apart by halves, each run alone, down to the first tree that fails on
// its own, which is then reported and shrunk as a one-test input.
#include <string>
#include <vector>

#include "stress.h"

namespace treekit {

std::string PackedInput(const std::vector<Failure>& pack, const Settings& settings) {
  std::vector<const ProblemInput*> tests;
  tests.reserve(pack.size());
  for (const Failure& tree : pack) tests.push_back(&tree.drawn);
  return WriteTests(settings.layout, tests, settings.zero_based);
}

std::string TreesNamed(const std::vector<Failure>& pack) {
  const std::string first = std::to_string(pack.front().number);
  if (pack.size() == 1) return "tree " + first;
  return "trees " + first + " to " + std::to_string(pack.back().number);
}

Failure FirstFailingOfPack(const Settings& settings, Judge* judge, const std::vector<Failure>& pack,
                           const Verdict& verdict) {
  std::vector<Failure> failing = pack;
  Verdict failing_verdict = verdict;
  while (failing.size() > 1) {
    const auto middle = failing.begin() + static_cast<std::ptrdiff_t>(failing.size() / 2);
    const std::vector<Failure> halves[] = {{failing.begin(), middle}, {middle, failing.end()}};
    bool found = false;
    for (const std::vector<Failure>& half : halves) {
      Verdict alone = judge->Run(0, PackedInput(half, settings), TreesNamed(half));
      if (!alone.trouble.empty() || alone.failed) {
        failing = half;
        failing_verdict = std::move(alone);
        found = true;
        break;
      }
    }
    // A failure that needs both halves, or does not show every time: the run stays whole.
    if (!found || !failing_verdict.trouble.empty()) break;
  }
  Failure tree = failing.front();
  tree.input = PackedInput(failing, settings);
  tree.verdict = std::move(failing_verdict);
  tree.run_trees = static_cast<int>(failing.size());
  return tree;
}

}  // namespace treekit
