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
    {"uniform", ShapeKind::kUniform, 0},
    {"spider", ShapeKind::kSpider, 'K'},
};

constexpr char kShapeList[] =
    "the shapes are random, path, star, binary, kary:K, deep:D, caterpillar:L, broom:L, hubs, "
    "uniform and spider:K";

// Every ShapeKind needs a row in kShapeWords, since the search result is dereferenced without a
// check for the end.
const ShapeWord& WordOf(ShapeKind kind) {
  return *std::find_if(std::begin(kShapeWords), std::end(kShapeWords),
                       [kind](const ShapeWord& word) { return word.kind == kind; });
}

// Node v's parent drawn uniformly among first..v-1.
int UniformBefore(int first, int v, Random* random) {
  // Needs v > first: otherwise the bound is zero or wraps around as unsigned.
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
    // Added after the draw, so v cannot become its own parent. With nodes 2 and 3 both under 1,
    // ends is 1, 2, 1, 3, and node 4 goes under node 1 in two cases of four.
    ends.push_back(parent);
    ends.push_back(v);
  }
}

// A random walk on the complete graph of n nodes, from node 1: each step goes
// to one of the other n - 1 nodes, uniformly. A node is numbered when the
// walk first reaches it and hangs under the node the walk came from, which
// makes the tree a uniform pick among the n^(n-2) labelled trees (Aldous and
// Broder's construction of a uniform spanning tree). A step's draw below
// n - 1 stands for the nodes not yet reached, all alike, then for those
// reached but the walk's own, in increasing order. The walk takes about
// n ln n steps in all.
void DrawUniform(int n, Random* random, std::vector<int>* parents) {
  const auto others = static_cast<std::uint32_t>(n - 1);
  int at = 1;
  for (int reached = 1; reached < n;) {
    const auto unreached = static_cast<std::uint32_t>(n - reached);
    const std::uint32_t pick = Below(random, others);
    if (pick < unreached) {
      ++reached;
      (*parents)[reached] = at;
      at = reached;
    } else {
      const int v = 1 + static_cast<int>(pick - unreached);
      at = v < at ? v : v + 1;
    }
  }
}

// The parent of node v >= 2 by the rule of a shape other than hubs and uniform.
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
    case ShapeKind::kSpider:
      // Nodes 2..k + 1 start the legs; each later node goes on the leg of the node k before it.
      return v <= k + 1 ? 1 : v - k;
    case ShapeKind::kHubs:
    case ShapeKind::kUniform:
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

// A draw below 1 has one outcome: deep:1, caterpillar:1 and random's node 2
// draw, but nothing depends on it; so does a caterpillar whose spine is the whole tree.
bool DependsOnSeed(const Shape& shape, int n) {
  switch (shape.kind) {
    case ShapeKind::kRandom:
    case ShapeKind::kHubs:
    case ShapeKind::kUniform:
      return n >= 3;
    case ShapeKind::kDeep:
      return shape.parameter >= 2 && n >= 3;
    case ShapeKind::kCaterpillar:
      return shape.parameter >= 2 && n > shape.parameter;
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
  if (shape.kind == ShapeKind::kUniform) {
    DrawUniform(n, random, parents);
    return;
  }
  for (int v = 2; v <= n; ++v) (*parents)[v] = ParentOf(shape, v, random);
}

}  // namespace treekit
