// treekit stress --battery: a judge's set of tests made in memory, so that a
// user need not know which shapes to write. Each series grows one tree from a
// few nodes up to the largest size, and every tree of a series contains the
// one before it, as in a file. All series are run first up to 100 nodes,
// where most faults show fast and small, then up to the largest size.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "shapes.h"
#include "stress.h"
#include "tr_info.h"

namespace treekit {

namespace {

// The largest trees of the first round of series.
constexpr int kFirstRound = 100;

// A series of the battery: its name and sizes, and its largest tree.
struct Series {
  std::string name;
  std::vector<int> sizes;
  Parents tree;
};

// Sizes from 1 up to max, each about a quarter larger than the one before: 1, 2, ..., 8,
// 10, 12, 15, 18, 22, ..., and max last.
std::vector<int> GrowingSizes(int max) {
  std::vector<int> sizes;
  for (int n = 1; n < max; n = std::max(n + 1, n * 5 / 4)) sizes.push_back(n);
  sizes.push_back(max);
  return sizes;
}

// treegen's random series of sizes 1, 1 + step, ... up to max (at most its own largest
// size), built by treegen's own builder from a seed of 16 bits.
Series TreegenSeries(int max, std::uint32_t seed) {
  max = std::min(max, 32767);
  const int step = std::max(1, max / 32);
  Series series;
  for (int n = 1; n <= max; n += step) series.sizes.push_back(n);
  const int last = series.sizes.back();
  series.name = "treegen seed " + std::to_string(seed & 0xFFFF) + " step " + std::to_string(step);
  treegen::srand(static_cast<std::uint16_t>(seed));
  treegen::MinSize = 1;
  treegen::MaxSize = static_cast<treegen::Node>(last);
  treegen::Step = static_cast<treegen::Node>(step);
  treegen::size = 1;
  treegen::count = 1;
  treegen::CreateFirst();
  while (treegen::size + step <= last) {
    treegen::CreateNext();
    treegen::size = static_cast<treegen::Node>(treegen::size + step);
  }
  // The first entry of each node's list but the root's is its parent.
  series.tree.assign(static_cast<std::size_t>(last) + 1, 0);
  for (int v = 2; v <= last; ++v) series.tree[v] = treegen::p[v - 1][0];
  treegen::ReleaseTree();
  return series;
}

// The series of gen's shape word up to max nodes, drawn from seed.
Series ShapeSeries(const std::string& word, int max, std::uint32_t seed) {
  Series series;
  Shape shape;
  std::string error;
  ParseShape(word, &shape, &error);
  series.name = word;
  series.sizes = GrowingSizes(max);
  Random random = SeededRandom(seed);
  DrawParents(shape, max, &random, &series.tree);
  return series;
}

// The shape words of the battery for trees of up to max nodes, in their order.
std::vector<std::string> ShapeWords(int max) {
  const std::string half = std::to_string(std::max(1, max / 2));
  return {"random", "path", "deep:2",  "deep:10", "caterpillar:" + half, "broom:" + half, "star",
          "binary", "hubs", "uniform", "spider:3"};
}

// Series number index of the round up to max: treegen's first, then gen's shapes; each
// draws from a seed of its own made from the run's.
Series MakeSeries(int index, int max, std::uint32_t seed) {
  const std::uint32_t own = seed ^ (static_cast<std::uint32_t>(index + 1) * 0x9E3779B9U);
  if (index == 0) return TreegenSeries(max, own);
  return ShapeSeries(ShapeWords(max)[static_cast<std::size_t>(index - 1)], max, own);
}

int SeriesCount() { return 1 + static_cast<int>(ShapeWords(1).size()); }

// The series as the report names it: "deep:2, 1 to 100 nodes".
std::string Label(const Series& series) {
  return series.name + ", " + std::to_string(series.sizes.front()) + " to " +
         Nodes(series.sizes.back());
}

// OUT for the failing tree of series under --keep-going: the series in OUT's name, before
// its extension, so that one failure does not replace another.
std::string SaveOf(const std::string& save, const Series& series) {
  if (save == "-") return save;
  std::string tag =
      series.name.substr(0, series.name.find(' ')) + "-" + std::to_string(series.sizes.back());
  std::replace(tag.begin(), tag.end(), ':', '-');
  const std::size_t slash = save.find_last_of("/\\");
  const std::size_t dot = save.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return has_extension ? save.substr(0, dot) + "." + tag + save.substr(dot) : save + "." + tag;
}

// The prefixes of the series' tree at its sizes, as the inputs of the program.
TreeSource TreesOf(const Series& series, const Settings& settings) {
  std::size_t next = 0;
  return [&series, &settings, next](Failure* tree) mutable {
    if (next == series.sizes.size()) return false;
    const int size = series.sizes[next];
    tree->number = static_cast<int>(next) + 1;
    tree->count = static_cast<int>(series.sizes.size());
    tree->size = size;
    tree->previous_size = next == 0 ? 0 : series.sizes[next - 1];
    Parents prefix(series.tree.begin(), series.tree.begin() + size + 1);
    if (DrawTreeInput(std::move(prefix), tree->number, settings, &tree->drawn,
                      &tree->verdict.trouble)) {
      tree->input = BytesOf(tree->drawn, settings);
    }
    ++next;
    return true;
  };
}

// A row of the table that --keep-going ends with.
struct Row {
  std::string series;
  int trees = 0;
  std::string result;
  std::string shrunk;
};

int SayTable(const std::vector<Row>& rows) {
  int width = 6;
  for (const Row& row : rows) width = std::max(width, static_cast<int>(row.series.size()));
  std::string text;
  char line[512];
  std::snprintf(line, sizeof line, "%-*s  %5s  %-30s  %s\n", width, "series", "trees", "result",
                "shrunk");
  text += line;
  for (const Row& row : rows) {
    std::snprintf(line, sizeof line, "%-*s  %5d  %-30s  %s", width, row.series.c_str(), row.trees,
                  row.result.c_str(), row.shrunk.c_str());
    std::string shown = line;
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    text += shown + "\n";
  }
  std::fputs(text.c_str(), stdout);
  return FlushStandardOutput() ? kSuccess : kTrouble;
}

// Runs one series, reports a failure and shrinks it; the exit status, with its row.
int RunOne(const Settings& settings, Judge* judge, Progress* progress, const Series& series,
           SeriesResult* slowest, std::string* slowest_series, Row* row) {
  const SeriesResult result = RunTrees(settings, judge, progress, TreesOf(series, settings));
  row->series = Label(series);
  row->trees = result.status == kSuccess ? result.count : result.failure.number;
  if (!result.failure.verdict.trouble.empty()) {
    Say(result.failure.verdict.trouble + " (series " + Label(series) + ")");
    return kTrouble;
  }
  if (result.status == kSuccess) {
    row->result = "passes";
    if (slowest->slowest_tree == 0 || result.slowest_us > slowest->slowest_us) {
      *slowest = result;
      *slowest_series = Label(series);
    }
    return kSuccess;
  }
  Say("the battery's series " + Label(series) + " finds a failure; --battery --seed " +
      std::to_string(settings.seed) + " runs the same battery again");
  row->result = "fails at tree " + std::to_string(result.failure.number) + " (" +
                Nodes(result.failure.size) + ")";
  int shrunk = result.failure.size;
  const int status = ConfirmAndShrink(settings, judge, progress, result, &shrunk);
  if (settings.shrink) row->shrunk = Nodes(shrunk);
  return status;
}

}  // namespace

int RunBattery(const Settings& settings, Judge* judge, Progress* progress) {
  std::vector<int> rounds = {std::min(kFirstRound, settings.max_size)};
  if (settings.max_size > kFirstRound) rounds.push_back(settings.max_size);
  std::vector<Row> rows;
  SeriesResult slowest;
  std::string slowest_series;
  int worst = kSuccess;
  for (const int max : rounds) {
    for (int index = 0; index < SeriesCount(); ++index) {
      const Series series = MakeSeries(index, max, settings.seed);
      Settings own = settings;
      if (settings.keep_going) own.save = SaveOf(settings.save, series);
      Row row;
      const int status = RunOne(own, judge, progress, series, &slowest, &slowest_series, &row);
      rows.push_back(row);
      if (status == kTrouble) return kTrouble;
      worst = std::max(worst, status);
      if (status != kSuccess && !settings.keep_going) return status;
    }
  }
  if (settings.keep_going) return std::max(worst, SayTable(rows));
  std::string text = "all " + std::to_string(rows.size()) + " series of the battery pass, 1 to " +
                     Nodes(settings.max_size) + "\n";
  text += "the slowest run: tree " + std::to_string(slowest.slowest_tree) + " of " +
          slowest_series + " (" + Nodes(slowest.slowest_size) + "), " + Seconds(slowest.slowest_us);
  if (slowest.slowest_peak > 0) text += ", peak memory " + Mebibytes(slowest.slowest_peak);
  text += "\nthe battery's seed: " + std::to_string(settings.seed) + "\n";
  std::fputs(text.c_str(), stdout);
  return FlushStandardOutput() ? kSuccess : kTrouble;
}

}  // namespace treekit
