// treekit draw --html: one tree or a whole series as a page of its own, which
// draws it on a canvas in the browser, with zoom, search and folding.
#ifndef TREEKIT_HTML_H_
#define TREEKIT_HTML_H_

#include <string>
#include <vector>

#include "options.h"
#include "tree_file.h"

namespace treekit {

/// The most trees of a series a page steps through; a file of more gets its
/// last tree alone, and --tree K gives any other.
constexpr int kPageSeries = 1000;

/// What a page shows of the current tree of a file: sizes[0] nodes before the
/// first tree it holds (0 for a series from tree 1), then the size of each of
/// its trees, the current one last, numbered from first_number; the layout it
/// opens in; a note on what it leaves out.
struct PageOptions {
  std::vector<int> sizes;
  int first_number = 1;
  bool radial = false;
  std::string note;
};

/// Reads every tree of the file at path into file and sets page to the
/// series: all of it up to kPageSeries trees, or else the last tree with a
/// note that says so. False with *status set, the fault reported, otherwise.
bool ReadSeries(const char* path, TreeFile* file, PageOptions* page, int* status);

/// Writes the page: the trees of page.sizes, which nest in the current tree
/// of file, given as its child lists, which the page lays out and draws.
void WritePage(const TreeFile& file, const PageOptions& page, Output* out);

}  // namespace treekit

#endif  // TREEKIT_HTML_H_
