// The picture: edges first, so that the circles cover their ends, then the
// circles, then the numbers. Lengths are in pixels, written to two decimals.
#include "svg.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "tidy_layout.h"

namespace treekit {

namespace {

// Pixels: between neighbours on a level, between levels, a node's radius and
// the margin around the tree.
constexpr double kUnit = 28;
constexpr double kLevel = 48;
constexpr double kRadius = 10;
constexpr double kMargin = 16;
// The numbers are written into the circles only in a picture of at most this
// many pixels each way. A larger one is seen scaled down to fit or in parts,
// where tens of thousands of numbers would be specks that only cost the
// viewer time; the titles still name every node on hover.
constexpr double kReadable = 16384;

constexpr std::string_view kStyle =
    "<style>"
    "line{stroke:#666;stroke-width:1.5}"
    "circle{fill:#fff;stroke:#333;stroke-width:1.5}"
    "circle.new{fill:#f5a623;stroke:#8a4b00;stroke-width:2.5}"
    "line.new{stroke:#8a4b00;stroke-width:2.5}"
    "text{font-family:sans-serif;font-size:9px;text-anchor:middle;pointer-events:none}"
    "</style>\n";

// Writes a length in pixels to two decimals, without trailing zeros.
void WritePixels(double pixels, Output* out) {
  const long long hundredths = std::llround(pixels * 100);
  *out << static_cast<int>(hundredths / 100);
  int fraction = static_cast<int>(hundredths % 100);
  if (fraction == 0) return;
  char digits[] = {'.', static_cast<char>('0' + fraction / 10),
                   static_cast<char>('0' + fraction % 10)};
  *out << std::string_view(digits, fraction % 10 == 0 ? 2 : 3);
}

// Writes name="pixels" with a space before it.
void WriteAttribute(std::string_view name, double pixels, Output* out) {
  *out << " " << name << "=\"";
  WritePixels(pixels, out);
  *out << "\"";
}

struct Point {
  double x;
  double y;
};

std::vector<Point> Pixels(const std::vector<Place>& places) {
  std::vector<Point> points(places.size());
  for (std::size_t v = 1; v < places.size(); ++v) {
    points[v] = {kMargin + places[v].x * kUnit, kMargin + places[v].depth * kLevel};
  }
  return points;
}

// " class=\"new\"" for a node the tree added, nothing for another.
std::string_view ClassOf(int v, int first_new) { return v >= first_new ? " class=\"new\"" : ""; }

void WriteEdges(const ChildLists& tree, const std::vector<Point>& at, int first_new, Output* out) {
  *out << "<g id=\"edges\">\n";
  for (int v = 1; v <= tree.size(); ++v) {
    for (int i = tree.begin[v]; i < tree.begin[v + 1]; ++i) {
      const int c = tree.child[i];
      *out << "<line" << ClassOf(c, first_new);
      WriteAttribute("x1", at[v].x, out);
      WriteAttribute("y1", at[v].y, out);
      WriteAttribute("x2", at[c].x, out);
      WriteAttribute("y2", at[c].y, out);
      *out << "/>\n";
    }
  }
  *out << "</g>\n";
}

void WriteNodes(const std::vector<Point>& at, int first_new, Output* out) {
  *out << "<g id=\"nodes\">\n";
  for (int v = 1; v < static_cast<int>(at.size()); ++v) {
    *out << "<circle" << ClassOf(v, first_new);
    WriteAttribute("cx", at[v].x, out);
    WriteAttribute("cy", at[v].y, out);
    WriteAttribute("r", kRadius, out);
    *out << "><title>" << v << "</title></circle>\n";
  }
  *out << "</g>\n";
}

// The baseline of a number sits a third of the font size below the centre.
void WriteLabels(const std::vector<Point>& at, Output* out) {
  *out << "<g id=\"labels\">\n";
  for (int v = 1; v < static_cast<int>(at.size()); ++v) {
    *out << "<text";
    WriteAttribute("x", at[v].x, out);
    WriteAttribute("y", at[v].y + 3, out);
    *out << ">" << v << "</text>\n";
  }
  *out << "</g>\n";
}

}  // namespace

void WriteSvg(const TreeFile& file, bool highlight_new, Output* out) {
  const ChildLists tree = ReadChildLists(file);
  const std::vector<Place> places = TidyLayout(tree);
  double widest = 0;
  int deepest = 0;
  for (std::size_t v = 1; v < places.size(); ++v) {
    widest = std::max(widest, places[v].x);
    deepest = std::max(deepest, places[v].depth);
  }
  const double width = widest * kUnit + 2 * kMargin;
  const double height = deepest * kLevel + 2 * kMargin;
  const int first_new = highlight_new ? file.previous_size() + 1 : file.size() + 1;
  const std::vector<Point> at = Pixels(places);
  *out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  WriteAttribute("width", width, out);
  WriteAttribute("height", height, out);
  *out << " viewBox=\"0 0 ";
  WritePixels(width, out);
  *out << " ";
  WritePixels(height, out);
  *out << "\">\n<title>tree" << file.number() << "</title>\n" << kStyle;
  *out << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  WriteEdges(tree, at, first_new, out);
  WriteNodes(at, first_new, out);
  if (width <= kReadable && height <= kReadable) WriteLabels(at, out);
  *out << "</svg>\n";
}

}  // namespace treekit
