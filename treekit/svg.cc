// The picture: edges first, then the circles, then the numbers. Lengths are
// in pixels, written to two decimals. An edge runs from the rim of the parent
// to the rim of the child through the gap between their levels, where no
// circle reaches, so that it never passes behind a third node: in the tidy
// layout a straight line from the bottom of the parent to the top of the
// child; in the radial one out from the parent to the middle of the gap,
// along a circle about the root to the child's angle, and out to the child;
// from the root straight out.
#include "svg.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "tidy_layout.h"

namespace treekit {

namespace {

// Pixels: between neighbours on a level, between levels, a node's radius and
// the margin around the tree.
constexpr double kUnit = 28;
constexpr double kLevel = 48;
constexpr double kRadius = 12;
constexpr double kMargin = 16;
constexpr double kPi = 3.14159265358979323846;
// The numbers are written into the circles only in a picture of at most this
// many pixels each way, shown at least at half its size. A larger one is seen
// scaled down to fit or in parts, where tens of thousands of numbers would be
// specks that only cost the viewer time; the titles still name every node on
// hover.
constexpr double kReadable = 16384;
constexpr double kLeastScale = 0.5;

// Writes a length in pixels to two decimals, without trailing zeros.
void WritePixels(double pixels, Output* out) {
  long long hundredths = std::llround(pixels * 100);
  if (hundredths < 0) {
    *out << "-";
    hundredths = -hundredths;
  }
  *out << static_cast<int>(hundredths / 100);
  int fraction = static_cast<int>(hundredths % 100);
  if (fraction == 0) return;
  char digits[] = {'.', static_cast<char>('0' + fraction / 10),
                   static_cast<char>('0' + fraction % 10)};
  *out << std::string_view(digits, fraction % 10 == 0 ? 2 : 3);
}

// The style, its strokes widened by 1 / shrink to show as wide as at full
// size. Up to three digits in 9 px; a longer number in a font that keeps it
// inside its circle, a digit taken at 0.64 em wide.
void WriteStyle(double shrink, Output* out) {
  const auto stroke = [&](std::string_view rule, double pixels) {
    *out << rule << "stroke-width:";
    WritePixels(pixels / shrink, out);
    *out << "}";
  };
  *out << "<style>";
  stroke("line,path{fill:none;stroke:#666;", 1.5);
  stroke("circle{fill:#fff;stroke:#333;", 1.5);
  stroke("circle.new{fill:#f5a623;stroke:#8a4b00;", 2.5);
  stroke("line.new,path.new{stroke:#8a4b00;", 2.5);
  *out << "text{font-family:sans-serif;font-size:9px;text-anchor:middle;pointer-events:none}"
          "text.d4{font-size:7.81px}text.d5{font-size:6.25px}text.d6{font-size:5.21px}"
          "text.d7{font-size:4.46px}</style>\n";
}

// Writes name="pixels" with a space before it.
void WriteAttribute(std::string_view name, double pixels, Output* out) {
  *out << " " << name << "=\"";
  WritePixels(pixels, out);
  *out << "\"";
}

// Writes " x y", a point of a path.
void WritePoint(double x, double y, Output* out) {
  *out << " ";
  WritePixels(x, out);
  *out << " ";
  WritePixels(y, out);
}

struct Point {
  double x;
  double y;
};

// Where the nodes stand, and the size of the picture.
struct Drawing {
  std::vector<Point> at;
  std::vector<int> depth;
  double width = 0;
  double height = 0;
  // The radial layout: its centre, the gap between levels, and each node's angle.
  bool radial = false;
  Point centre{0, 0};
  double gap = 0;
  std::vector<double> angle;
};

Drawing TidyDrawing(const std::vector<Place>& places) {
  Drawing d;
  d.at.resize(places.size());
  d.depth.resize(places.size());
  int deepest = 0;
  for (std::size_t v = 1; v < places.size(); ++v) {
    d.at[v] = {kMargin + places[v].x * kUnit, kMargin + places[v].depth * kLevel};
    d.depth[v] = places[v].depth;
    d.width = std::max(d.width, places[v].x * kUnit);
    deepest = std::max(deepest, places[v].depth);
  }
  d.width += 2 * kMargin;
  d.height = deepest * kLevel + 2 * kMargin;
  return d;
}

// The tidy layout's x as the angle, clockwise from the top, its depth as the
// radius. Neighbours on a level are at least 1/(widest + 1) of a turn apart,
// so the levels are far enough apart that on the first, the closest to the
// root, such neighbours still stand a unit apart.
Drawing RadialDrawing(const std::vector<Place>& places) {
  Drawing d;
  d.radial = true;
  double widest = 0;
  int deepest = 0;
  for (std::size_t v = 1; v < places.size(); ++v) {
    widest = std::max(widest, places[v].x);
    deepest = std::max(deepest, places[v].depth);
  }
  const double turn = widest + 1;
  d.gap = widest > 0 ? std::max(kLevel, kUnit / 2 / std::sin(kPi / turn)) : kLevel;
  const double outer = deepest * d.gap;
  d.centre = {kMargin + outer, kMargin + outer};
  d.width = d.height = 2 * (kMargin + outer);
  d.at.resize(places.size());
  d.depth.resize(places.size());
  d.angle.resize(places.size());
  for (std::size_t v = 1; v < places.size(); ++v) {
    const double a = 2 * kPi * places[v].x / turn - kPi / 2;
    const double r = places[v].depth * d.gap;
    d.at[v] = {d.centre.x + r * std::cos(a), d.centre.y + r * std::sin(a)};
    d.depth[v] = places[v].depth;
    d.angle[v] = a;
  }
  return d;
}

// " class=\"new\"" for a node the tree added, nothing for another.
std::string_view ClassOf(int v, int first_new) { return v >= first_new ? " class=\"new\"" : ""; }

void WriteLine(const Drawing& d, int v, int c, int first_new, Output* out) {
  *out << "<line" << ClassOf(c, first_new);
  WriteAttribute("x1", d.at[v].x, out);
  WriteAttribute("y1", d.at[v].y + kRadius, out);
  WriteAttribute("x2", d.at[c].x, out);
  WriteAttribute("y2", d.at[c].y - kRadius, out);
  *out << "/>\n";
}

// The point at radius r and angle a about the centre.
void WritePolar(const Drawing& d, double r, double a, Output* out) {
  WritePoint(d.centre.x + r * std::cos(a), d.centre.y + r * std::sin(a), out);
}

// An edge of the root is a ray, the others go round through the middle of the gap.
void WriteArcEdge(const Drawing& d, int v, int c, int first_new, Output* out) {
  const double inner = d.depth[v] * d.gap;
  if (d.depth[v] == 0) {
    *out << "<path" << ClassOf(c, first_new) << " d=\"M";
    WritePolar(d, kRadius, d.angle[c], out);
    *out << " L";
    WritePolar(d, d.gap - kRadius, d.angle[c], out);
    *out << "\"/>\n";
    return;
  }
  const double middle = inner + d.gap / 2;
  const double turn = d.angle[c] - d.angle[v];
  *out << "<path" << ClassOf(c, first_new) << " d=\"M";
  WritePolar(d, inner + kRadius, d.angle[v], out);
  *out << " L";
  WritePolar(d, middle, d.angle[v], out);
  *out << " A";
  WritePoint(middle, middle, out);
  *out << " 0 " << (std::abs(turn) > kPi ? 1 : 0) << " " << (turn >= 0 ? 1 : 0);
  WritePolar(d, middle, d.angle[c], out);
  *out << " L";
  WritePolar(d, inner + d.gap - kRadius, d.angle[c], out);
  *out << "\"/>\n";
}

void WriteEdges(const ChildLists& tree, const Drawing& d, int first_new, Output* out) {
  *out << "<g id=\"edges\">\n";
  for (int v = 1; v <= tree.size(); ++v) {
    for (int i = tree.begin[v]; i < tree.begin[v + 1]; ++i) {
      if (d.radial) {
        WriteArcEdge(d, v, tree.child[i], first_new, out);
      } else {
        WriteLine(d, v, tree.child[i], first_new, out);
      }
    }
  }
  *out << "</g>\n";
}

void WriteNodes(const Drawing& d, int first_new, Output* out) {
  *out << "<g id=\"nodes\">\n";
  for (int v = 1; v < static_cast<int>(d.at.size()); ++v) {
    *out << "<circle" << ClassOf(v, first_new);
    WriteAttribute("cx", d.at[v].x, out);
    WriteAttribute("cy", d.at[v].y, out);
    WriteAttribute("r", kRadius, out);
    *out << "><title>" << v << "</title></circle>\n";
  }
  *out << "</g>\n";
}

// The baseline of a number sits 0.36 of its font size below the centre, which
// centres the digits' height. Numbers of four digits and more have a class of
// their own that makes the font smaller.
void WriteLabels(const Drawing& d, Output* out) {
  *out << "<g id=\"labels\">\n";
  for (int v = 1; v < static_cast<int>(d.at.size()); ++v) {
    const std::size_t digits = std::to_string(v).size();
    const double size = digits <= 3 ? 9 : 20 / (0.64 * static_cast<double>(digits));
    *out << "<text";
    if (digits > 3) *out << " class=\"d" << static_cast<int>(digits) << "\"";
    WriteAttribute("x", d.at[v].x, out);
    WriteAttribute("y", d.at[v].y + 0.36 * size, out);
    *out << ">" << v << "</text>\n";
  }
  *out << "</g>\n";
}

// How much the picture is scaled to fit the box of options, 1 without one.
double FitScale(const Drawing& d, const SvgOptions& options) {
  double scale = 0;
  if (options.fit_width > 0) scale = options.fit_width / d.width;
  if (options.fit_height > 0) {
    const double tall = options.fit_height / d.height;
    scale = scale > 0 ? std::min(scale, tall) : tall;
  }
  return scale > 0 ? scale : 1;
}

}  // namespace

void WriteSvg(const TreeFile& file, const SvgOptions& options, Output* out) {
  const ChildLists tree = ReadChildLists(file);
  const std::vector<Place> places = TidyLayout(tree);
  const Drawing d = options.radial ? RadialDrawing(places) : TidyDrawing(places);
  const int first_new = options.highlight_new ? file.previous_size() + 1 : file.size() + 1;
  const double scale = FitScale(d, options);
  *out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  WriteAttribute("width", d.width * scale, out);
  WriteAttribute("height", d.height * scale, out);
  *out << " viewBox=\"0 0";
  WritePoint(d.width, d.height, out);
  *out << "\">\n<title>tree" << file.number() << "</title>\n";
  WriteStyle(std::min(scale, 1.0), out);
  *out << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  WriteEdges(tree, d, first_new, out);
  WriteNodes(d, first_new, out);
  const bool readable = std::max(d.width, d.height) * scale <= kReadable && scale >= kLeastScale;
  if (readable) WriteLabels(d, out);
  *out << "</svg>\n";
}

}  // namespace treekit
