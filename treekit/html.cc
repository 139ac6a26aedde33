// The page is treekit/draw_page.html, carried in the binary as kDrawPage. The
// tree goes into it where the page has @TREE@, as JSON: the children of each
// node of the last tree in list order, a count per node and then all of them
// in one list, and the sizes of the trees. An earlier tree of a series is the
// last one cut to its first nodes, as a tree file nests them, so the series
// costs one number a tree.
#include "html.h"

#include <cstddef>
#include <string_view>

#include "tidy_layout.h"

namespace treekit {

extern const unsigned char kDrawPage[];
extern const std::size_t kDrawPage_size;

namespace {

constexpr std::string_view kMark = "@TREE@";

// The page's text, as the build embedded it: its bytes read as the text they are.
std::string_view Page() { return {reinterpret_cast<const char*>(kDrawPage), kDrawPage_size}; }

void WriteList(std::string_view name, const std::vector<int>& values, std::size_t from,
               std::size_t to, Output* out) {
  *out << ",\"" << name << "\":[";
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) *out << ",";
    *out << values[i];
  }
  *out << "]";
}

// The note goes in as a JSON string as it is: it holds no quote, backslash or
// control character.
void WriteData(const TreeFile& file, const PageOptions& page, Output* out) {
  const ChildLists tree = ReadChildLists(file);
  std::vector<int> count(tree.size() + 1);
  for (int v = 1; v <= tree.size(); ++v) count[v] = tree.begin[v + 1] - tree.begin[v];
  *out << "{\"first\":" << page.first_number << ",\"layout\":\""
       << (page.radial ? "radial" : "tidy") << "\",\"note\":\"" << page.note << "\"";
  WriteList("sizes", page.sizes, 0, page.sizes.size(), out);
  WriteList("count", count, 1, count.size(), out);
  WriteList("child", tree.child, 0, tree.child.size(), out);
  *out << "}";
}

}  // namespace

bool ReadSeries(const char* path, TreeFile* file, PageOptions* page, int* status) {
  page->sizes = {0};
  for (Read read = file->Next(); read != Read::kEnd; read = file->Next()) {
    if (read == Read::kFault) {
      *status = Report(path, file->fault());
      return false;
    }
    page->sizes.push_back(file->size());
  }
  if (file->number() == 0) {
    *status = NoSuchTree(path, 1, 0);
    return false;
  }
  if (file->number() > kPageSeries) {
    page->sizes = {file->previous_size(), file->size()};
    page->first_number = file->number();
    page->note = "This file holds " + std::to_string(file->number()) + " trees, more than the " +
                 std::to_string(kPageSeries) +
                 " a page steps through: here is the last one alone. treekit draw FILE "
                 "--html --tree K shows tree K.";
  }
  return true;
}

void WritePage(const TreeFile& file, const PageOptions& page, Output* out) {
  const std::string_view text = Page();
  const std::size_t at = text.find(kMark);
  *out << text.substr(0, at);
  WriteData(file, page, out);
  *out << text.substr(at + kMark.size());
}

}  // namespace treekit
