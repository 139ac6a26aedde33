// treekit draw --svg: a tree as an SVG picture, laid out by TidyLayout or
// around the root by RadialLayout.
#ifndef TREEKIT_SVG_H_
#define TREEKIT_SVG_H_

#include "options.h"
#include "tree_file.h"

namespace treekit {

/// How a picture is drawn: the new nodes marked, the layout, and the box of
/// pixels it is scaled into (0 for no bound that way).
struct SvgOptions {
  bool highlight_new = false;
  bool radial = false;
  int fit_width = 0;
  int fit_height = 0;
};

/// Writes the current tree of file to out as an SVG document: a circle with a
/// title per node, an edge from the rim of the parent to the rim of the child
/// that passes no other circle, the numbers inside the circles in a picture
/// large enough to read them; with highlight_new the nodes past
/// previous_size() are marked.
void WriteSvg(const TreeFile& file, const SvgOptions& options, Output* out);

}  // namespace treekit

#endif  // TREEKIT_SVG_H_
