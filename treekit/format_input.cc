// check --format, and draw, stats and convert --input: an input of a problem
// read through its format, checked or shown as its tree, with the labels the
// input gives its nodes.
#include "format_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "format_reader.h"
#include "input_format.h"
#include "options.h"
#include "outline.h"
#include "tree_writers.h"

namespace treekit {

namespace {

void Say(const std::string& text) { std::fprintf(stderr, "treekit: %s\n", text.c_str()); }

std::string At(const char* path, TextPlace place) {
  return std::string(path) + ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
}

// What a valid input holds: "a tree of 5 nodes, 3 repetitions of q".
std::string Summary(const InputSummary& summary) {
  std::string text = "a tree of " + Counted(summary.nodes, "node");
  if (summary.tests > 0) {
    text =
        std::to_string(summary.tests) + " tests, trees of " +
        (summary.least_nodes == summary.nodes ? "" : std::to_string(summary.least_nodes) + " to ") +
        Counted(summary.nodes, "node");
  }
  for (const auto& [name, count] : summary.repetitions) {
    text += ", " + std::to_string(count) + (count == 1 ? " repetition" : " repetitions") + " of " +
            name;
  }
  return text;
}

// Reports a fault of the input at path, or of the format at format_path, which is named
// with the command as a format that cannot be parsed is; the status.
int ReportFault(const char* command, const char* path, const char* format_path,
                const ReadFault& fault) {
  if (!fault.in_format) {
    Say(At(path, fault.place) + ": " + fault.what);
    return kInvalid;
  }
  Say(std::string(command) + ": " + At(format_path != nullptr ? format_path : "--as", fault.place) +
      ": " + fault.what);
  return kTrouble;
}

// The options every command of an input takes.
struct InputWords {
  const char* input = nullptr;
  const char* format = nullptr;
  const char* as = nullptr;
  bool lenient = false;
  bool zero_based = false;
};

// Reads the input of words through its format; false with *status set when it is refused.
bool LoadWords(const char* command, const InputWords& words, ProblemInput* input, int* status) {
  InputFormat format;
  if (!LoadFormat(command, words.format, words.as, &format, status)) return false;
  std::string text;
  return LoadInput(command, words.input, format, words.format,
                   ReadOptions{words.lenient, words.zero_based}, &text, input, status);
}

// stats of one tree: nodes are numbered with each parent before its child, so one pass
// from the last node up gives every height below a node and the longest path through it.
void WriteStats(const Parents& tree, Output* out) {
  const int n = static_cast<int>(tree.size()) - 1;
  std::vector<int> children(tree.size(), 0);
  std::vector<int> depth(tree.size(), 0);
  std::vector<int> below(tree.size(), 0);
  int height = 0;
  int max_degree = 0;
  for (int v = 2; v <= n; ++v) {
    depth[v] = depth[tree[v]] + 1;
    height = std::max(height, depth[v]);
    ++children[tree[v]];
  }
  int diameter = 0;
  for (int v = n; v >= 2; --v) {
    const int parent = tree[v];
    diameter = std::max(diameter, below[parent] + below[v] + 1);
    below[parent] = std::max(below[parent], below[v] + 1);
  }
  int leaves = 0;
  for (int v = 1; v <= n; ++v) {
    leaves += children[v] == 0 ? 1 : 0;
    max_degree = std::max(max_degree, children[v] + (v > 1 ? 1 : 0));
  }
  *out << "tree,nodes,leaves,height,diameter,max_degree\n"
       << "1," << n << "," << leaves << "," << height << "," << diameter << "," << max_degree
       << "\n";
}

// The label of each node, numbered from base.
std::vector<int> LabelsFrom(const ProblemInput& input, int base) {
  std::vector<int> labels = input.label;
  for (int& label : labels) label += base - 1;
  return labels;
}

// The tree of an input by its labels, numbered from base, as tree 1.
struct InputView {
  InputView(const ProblemInput& input, int base)
      : input(input), label(LabelsFrom(input, base)), node(input.label.size(), 0) {
    for (std::size_t v = 1; v < input.label.size(); ++v) {
      node[input.label[v]] = static_cast<int>(v);
    }
  }
  int Size() const { return NodeCount(input); }
  static int Number() { return 1; }
  int Parent(int v) const { return input.tree[v]; }
  int Label(int v) const { return label[v]; }
  int NodeOfLabel(int l) const { return node[l]; }
  const ProblemInput& input;
  std::vector<int> label;
  std::vector<int> node;
};

// The tree of input by its labels, numbered from base, as convert --tree 1 writes a tree.
void WriteConverted(const ProblemInput& input, TreeFormat format, int base, Output* out) {
  if (format == TreeFormat::kEdges || format == TreeFormat::kParents) *out << "1\n";
  WriteTreeAs(format, InputView(input, base), out);
  if (format == TreeFormat::kJson) *out << "\n";
}

// The usage fault of the words of an input, or "".
std::string CheckWords(const InputWords& words) {
  if (words.input == nullptr) return "--input INPUT is missing";
  if ((words.format == nullptr) == (words.as == nullptr)) return "give one of --format and --as";
  return "";
}

// The fault of the words and operands of a command that reads --input, empty when none.
std::string InputFault(const InputWords& words, const std::vector<const char*>& operands) {
  std::string fault = CheckWords(words);
  if (fault.empty() && !operands.empty()) return "--input INPUT takes the place of FILE";
  return fault;
}

// Checks the words and operands of a command that reads --input and reads the input; false
// with *status set, and the fault reported, when it cannot.
bool LoadChecked(const char* command, const InputWords& words,
                 const std::vector<const char*>& operands, ProblemInput* input, int* status) {
  const std::string fault = InputFault(words, operands);
  if (!fault.empty()) {
    *status = UsageError(command, fault);
    return false;
  }
  return LoadWords(command, words, input, status);
}

}  // namespace

bool LoadFormat(const char* command, const char* path, const char* as, InputFormat* format,
                int* status) {
  *status = kTrouble;
  if (path != nullptr) return LoadInputFormat(command, path, format);
  const std::string_view name = as != nullptr ? as : "";
  if ((name == "edges" || name == "parents") && BuiltInFormat(name, format)) return true;
  UsageError(command, "unknown format " + Shown(as) + "; --as takes edges or parents");
  return false;
}

bool LoadInput(const char* command, const char* path, const InputFormat& format,
               const char* format_path, const ReadOptions& options, std::string* text,
               ProblemInput* input, int* status) {
  std::string why;
  if (!ReadTextFile(path, text, &why)) {
    Say(std::string(path) + ": " + why);
    *status = kTrouble;
    return false;
  }
  ReadFault fault;
  if (ReadInput(format, *text, options, input, &fault)) return true;
  *status = ReportFault(command, path, format_path, fault);
  return false;
}

bool AsksOption(int argc, char** argv, const char* name) {
  const std::size_t length = std::strlen(name);
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strncmp(argv[i], name, length) == 0 &&
        (argv[i][length] == '\0' || argv[i][length] == '=')) {
      return true;
    }
  }
  return false;
}

int CheckInputs(int argc, char** argv) {
  bool quiet = false;
  InputWords words;
  std::vector<const char*> paths;
  if (!ParseOptions(argc, argv,
                    {{"-q", nullptr, &quiet},
                     {"--quiet", nullptr, &quiet},
                     {"--format", &words.format, nullptr},
                     {"--as", &words.as, nullptr},
                     {"--lenient", nullptr, &words.lenient},
                     {"--zero-based", nullptr, &words.zero_based}},
                    &paths)) {
    return kTrouble;
  }
  if (paths.empty()) return UsageError(argv[0], "no INPUT given");
  if (words.format != nullptr && words.as != nullptr) {
    return UsageError(argv[0], "give one of --format and --as");
  }
  InputFormat format;
  int status = kTrouble;
  if (!LoadFormat(argv[0], words.format, words.as, &format, &status)) return status;
  status = kSuccess;
  for (const char* path : paths) {
    std::string text;
    std::string why;
    InputSummary summary;
    ReadFault fault;
    int result = kSuccess;
    if (!ReadTextFile(path, &text, &why)) {
      Say(std::string(path) + ": " + why);
      result = kTrouble;
    } else if (!CheckInput(format, text, ReadOptions{words.lenient, words.zero_based}, &summary,
                           &fault)) {
      result = ReportFault(argv[0], path, words.format, fault);
    } else if (!quiet) {
      std::printf("%s: valid, %s\n", path, Summary(summary).c_str());
    }
    status = std::max(status, result);
    FlushStandardOutput();
  }
  return status;
}

int DrawInput(int argc, char** argv) {
  InputWords words;
  bool ascii = false;
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv,
                    {{"--input", &words.input, nullptr},
                     {"--format", &words.format, nullptr},
                     {"--as", &words.as, nullptr},
                     {"--lenient", nullptr, &words.lenient},
                     {"--zero-based", nullptr, &words.zero_based},
                     {"--ascii", nullptr, &ascii}},
                    &operands)) {
    return kTrouble;
  }
  ProblemInput input;
  int status = kTrouble;
  if (!LoadChecked(argv[0], words, operands, &input, &status)) return status;
  Output out;
  WriteOutline(input.tree, LabelsFrom(input, words.zero_based ? 0 : 1), ascii, &out);
  return out.Finish();
}

int StatsInput(int argc, char** argv) {
  InputWords words;
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv,
                    {{"--input", &words.input, nullptr},
                     {"--format", &words.format, nullptr},
                     {"--as", &words.as, nullptr},
                     {"--lenient", nullptr, &words.lenient},
                     {"--zero-based", nullptr, &words.zero_based}},
                    &operands)) {
    return kTrouble;
  }
  ProblemInput input;
  int status = kTrouble;
  if (!LoadChecked(argv[0], words, operands, &input, &status)) return status;
  Output out;
  WriteStats(input.tree, &out);
  return out.Finish();
}

int ConvertInput(int argc, char** argv) {
  InputWords words;
  const char* to_word = nullptr;
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv,
                    {{"--input", &words.input, nullptr},
                     {"--format", &words.format, nullptr},
                     {"--as", &words.as, nullptr},
                     {"--lenient", nullptr, &words.lenient},
                     {"--zero-based", nullptr, &words.zero_based},
                     {"--to", &to_word, nullptr}},
                    &operands)) {
    return kTrouble;
  }
  TreeFormat to = TreeFormat::kEdges;
  std::string fault = InputFault(words, operands);
  if (fault.empty() && to_word == nullptr) fault = "--to FORMAT is missing";
  if (fault.empty() && !ParseTreeFormat(to_word, &to)) {
    fault = "unknown format " + Shown(to_word) + "; the formats are edges, parents, dot and json";
  }
  if (!fault.empty()) return UsageError(argv[0], fault);
  ProblemInput input;
  int status = kTrouble;
  if (!LoadWords(argv[0], words, &input, &status)) return status;
  const int base = words.zero_based ? 0 : 1;
  if (to == TreeFormat::kParents && input.label[1] != 1) {
    Say(std::string(words.input) + ": the root is node " +
        std::to_string(input.label[1] - 1 + base) +
        ", and --to parents writes the parents of the nodes but the first");
    return kTrouble;
  }
  Output out;
  WriteConverted(input, to, base, &out);
  return out.Finish();
}

}  // namespace treekit
