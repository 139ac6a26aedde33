// treekit draw --svg: a tree as an SVG picture, laid out by TidyLayout.
#ifndef TREEKIT_SVG_H_
#define TREEKIT_SVG_H_

#include "options.h"
#include "tree_file.h"

namespace treekit {

/// Writes the current tree of file to out as an SVG document: a circle with a
/// title per node, a line per edge, the numbers as text in a picture small
/// enough to read; with highlight_new the nodes past previous_size() are marked.
void WriteSvg(const TreeFile& file, bool highlight_new, Output* out);

}  // namespace treekit

#endif  // TREEKIT_SVG_H_
