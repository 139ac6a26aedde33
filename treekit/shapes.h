// The shapes of treekit gen. Every shape gives node v >= 2 a parent p < v by
// a rule of its own, drawn in the order v = 2, 3, ..., so each tree of a
// series is the one before it with nodes added. A seed fixes the whole series
// whatever its sizes, but for uniform, whose walk runs over the nodes of the
// last tree, so that its series depend on that size too.
#ifndef TREEKIT_SHAPES_H_
#define TREEKIT_SHAPES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "random.h"

namespace treekit {

/// The shapes, as the README's table defines them.
enum class ShapeKind {
  kRandom,
  kPath,
  kStar,
  kBinary,
  kKary,
  kDeep,
  kCaterpillar,
  kBroom,
  kHubs,
  kUniform,
  kSpider
};

/// A shape and its parameter (K, D or L; 0 for a shape without one).
struct Shape {
  ShapeKind kind = ShapeKind::kRandom;
  int parameter = 0;
};

/// Reads a SHAPE word such as "deep:3"; false with *error set to what is wrong.
bool ParseShape(std::string_view text, Shape* shape, std::string* error);

/// The shape's word as ParseShape reads it: "deep:3".
std::string ShapeName(const Shape& shape);

/// Whether the trees of the shape up to n nodes depend on the seed: whether
/// some draw has more than one choice.
bool DependsOnSeed(const Shape& shape, int n);

/// The parents of nodes 2..n, (*parents)[v] for v, drawn from random where the shape draws.
void DrawParents(const Shape& shape, int n, Random* random, std::vector<int>* parents);

}  // namespace treekit

#endif  // TREEKIT_SHAPES_H_
