// Arbitrary bytes as a format file. Nothing may crash the lexer or the
// parser, a refusal names a place inside the text, and a format that parses
// is drawn for a small tree, written, and taken apart by each move of the
// shrink, every result a valid input that can be written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "input_format.h"
#include "problem_input.h"

namespace treekit {
namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

// Whether a repeat of block may be drawn more than a few times, which would make a run
// of the target slow without reaching more code.
bool RepeatsMuch(const Block& block) {
  for (const Item& item : block) {
    if (const auto* bind = std::get_if<Bind>(&item.part); bind != nullptr && bind->counts_repeat) {
      const Bound& high = bind->range.high;
      if (high.kind != Bound::Kind::kNumber || high.value > 20) return true;
    }
    if (const auto* repeat = std::get_if<std::shared_ptr<Repeat>>(&item.part)) {
      if (RepeatsMuch((*repeat)->body)) return true;
    }
    if (const auto* choose = std::get_if<std::shared_ptr<Choose>>(&item.part)) {
      for (const Block& alternative : (*choose)->alternatives) {
        if (RepeatsMuch(alternative)) return true;
      }
    }
  }
  return false;
}

void TakeApart(const InputFormat& format, const ProblemInput& input) {
  ProblemInput smaller;
  const int n = NodeCount(input);
  for (int v = 1; v <= n; ++v) {
    std::vector<char> removed(input.tree.size(), 0);
    removed[v] = 1;
    if (WithoutNodes(format, input, removed, &smaller)) WriteInput(format, smaller, true);
  }
  for (const Path& path : RepeatsOf(format, input)) {
    if (RepetitionsAt(input, path) > 0 && WithoutRepetitions(format, input, path, 0, 1, &smaller)) {
      WriteInput(format, smaller, false);
    }
  }
  for (const NumberPlace& place : NumbersOf(format, input)) {
    const std::int64_t low = LowAt(format, input, place);
    if (WithNumber(format, input, place, low, &smaller)) WriteInput(format, smaller, false);
  }
}

}  // namespace
}  // namespace treekit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace treekit;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  InputFormat format;
  FormatError error;
  if (!ParseInputFormat(text, &format, &error)) {
    Require(error.place.line >= 1 && error.place.column >= 1 && !error.what.empty());
    return 0;
  }
  if (RepeatsMuch(format.items)) return 0;
  const Parents tree = {0, 0, 1, 1, 2, 3, 3};
  for (const bool shuffle : {false, true}) {
    Random random = SeriesRandom(7, 1);
    ProblemInput input;
    if (!DrawInput(format, tree, &random, shuffle, &input, &error)) continue;
    WriteInput(format, input, false);
    TakeApart(format, input);
  }
  return 0;
}
