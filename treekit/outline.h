// treekit draw's outline: a tree drawn the way tree(1) draws folders.
#ifndef TREEKIT_OUTLINE_H_
#define TREEKIT_OUTLINE_H_

#include <vector>

#include "options.h"
#include "problem_input.h"

namespace treekit {

/// Writes tree to out as an outline, node 1 at the top and every node's children below it
/// in increasing order, each shown as label[v]; ascii draws with |-- and `--.
void WriteOutline(const Parents& tree, const std::vector<int>& label, bool ascii, Output* out);

}  // namespace treekit

#endif  // TREEKIT_OUTLINE_H_
