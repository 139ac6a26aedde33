#include "shapes.h"

#include <algorithm>
#include <cstdint>

#include "options.h"
#include "tree_file.h"

namespace treekit {

namespace {

struct ShapeWord {
  const char* name;
  ShapeKind kind;
  // The letter of the shape's parameter, or 0 for a shape without one.
  char parameter;
};

constexpr ShapeWord kShapeWords[] = {
    {"random", ShapeKind::kRandom, 0},
    {"path", ShapeKind::kPath, 0},
    {"star", ShapeKind::kStar, 0},
    {"binary", ShapeKind::kBinary, 0},
    {"kary", ShapeKind::kKary, 'K'},
    {"deep", ShapeKind::kDeep, 'D'},
    {"caterpillar", ShapeKind::kCaterpillar, 'L'},
    {"broom", ShapeKind::kBroom, 'L'},
    {"hubs", ShapeKind::kHubs, 0},
};

constexpr char kShapeList[] =
    "the shapes are random, path, star, binary, kary:K, deep:D, caterpillar:L, broom:L and hubs";

const ShapeWord& WordOf(ShapeKind kind) {
  return *std::find_if(std::begin(kShapeWords), std::end(kShapeWords),
                       [kind](const ShapeWord& word) { return word.kind == kind; });
}

// Node v's parent drawn uniformly among first..v-1.
int UniformBefore(int first, int v, Random* random) {
  return first + static_cast<int>(Below(random, static_cast<std::uint32_t>(v - first)));
}

// Preferential attachment: node v's parent is a uniform pick among the two
// ends of every edge so far, so a node is picked in proportion to its degree.
// Node 2 has no edge to pick from and goes under node 1 without a draw.
void DrawHubs(int n, Random* random, std::vector<int>* parents) {
  std::vector<int> ends;
  ends.reserve(2 * static_cast<std::size_t>(n));
  for (int v = 2; v <= n; ++v) {
    int parent = 1;
    if (!ends.empty()) {
      parent = ends[Below(random, static_cast<std::uint32_t>(ends.size()))];
    }
    (*parents)[v] = parent;
    ends.push_back(parent);
    ends.push_back(v);
  }
}

// The parent of node v >= 2 by the rule of a shape other than hubs.
int ParentOf(const Shape& shape, int v, Random* random) {
  const int k = shape.parameter;
  switch (shape.kind) {
    case ShapeKind::kRandom:
      return UniformBefore(1, v, random);
    case ShapeKind::kPath:
      return v - 1;
    case ShapeKind::kStar:
      return 1;
    case ShapeKind::kBinary:
      return v / 2;
    case ShapeKind::kKary:
      return (v - 2) / k + 1;
    case ShapeKind::kDeep:
      return UniformBefore(std::max(1, v - k), v, random);
    case ShapeKind::kCaterpillar:
      return v <= k ? v - 1 : UniformBefore(1, k + 1, random);
    case ShapeKind::kBroom:
      return v <= k ? v - 1 : k;
    case ShapeKind::kHubs:
      break;
  }
  return 1;
}

}  // namespace

bool ParseShape(std::string_view text, Shape* shape, std::string* error) {
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const auto* const word =
      std::find_if(std::begin(kShapeWords), std::end(kShapeWords),
                   [name](const ShapeWord& candidate) { return name == candidate.name; });
  if (word == std::end(kShapeWords)) {
    *error = "unknown shape " + Shown(text) + "; " + kShapeList;
    return false;
  }
  shape->kind = word->kind;
  shape->parameter = 0;
  const std::string letter(1, word->parameter);
  if (word->parameter == 0) {
    if (colon == std::string_view::npos) return true;
    *error = std::string(name) + " takes no parameter, but " + std::string(text) + " gives one";
    return false;
  }
  if (colon == std::string_view::npos || colon + 1 == text.size()) {
    *error = std::string(name) + " needs its " + letter + ", as in " + std::string(name) + ":3 (" +
             letter + " from 1 to " + std::to_string(kLargestSize) + ")";
    return false;
  }
  std::uint64_t parameter = 0;
  if (!ParseDecimal(text.substr(colon + 1), 1, kLargestSize, &parameter)) {
    *error = "the " + letter + " of " + Shown(text) + " is not a number from 1 to " +
             std::to_string(kLargestSize);
    return false;
  }
  shape->parameter = static_cast<int>(parameter);
  return true;
}

std::string ShapeName(const Shape& shape) {
  const ShapeWord& word = WordOf(shape.kind);
  if (word.parameter == 0) return word.name;
  return std::string(word.name) + ":" + std::to_string(shape.parameter);
}

bool IsRandom(const Shape& shape) {
  switch (shape.kind) {
    case ShapeKind::kRandom:
    case ShapeKind::kDeep:
    case ShapeKind::kCaterpillar:
    case ShapeKind::kHubs:
      return true;
    default:
      return false;
  }
}

void DrawParents(const Shape& shape, int n, Random* random, std::vector<int>* parents) {
  parents->assign(static_cast<std::size_t>(n) + 1, 0);
  if (shape.kind == ShapeKind::kHubs) {
    DrawHubs(n, random, parents);
    return;
  }
  for (int v = 2; v <= n; ++v) (*parents)[v] = ParentOf(shape, v, random);
}

}  // namespace treekit
