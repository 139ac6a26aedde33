// treekit convert: the trees in the formats other programs read. Every format
// takes the edges as parent and child for children 2..n in order, which the
// reader keeps as each node's parent.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands.h"
#include "format_input.h"
#include "options.h"
#include "tree_writers.h"

namespace treekit {

namespace {

struct Style {
  TreeFormat format;
  int base;  // 1, or 0 for --zero-based
  bool array;
};

// The current tree of a tree file, numbered from 1 - shift.
struct FileView {
  const TreeFile& file;
  int shift;
  int Size() const { return file.size(); }
  int Number() const { return file.number(); }
  int Parent(int v) const { return file.Parent(v); }
  int Label(int v) const { return v - shift; }
  static int NodeOfLabel(int l) { return l; }
};

void WriteTree(const TreeFile& file, const Style& style, bool first, Output* out) {
  const bool json = style.format == TreeFormat::kJson;
  if (json && style.array) *out << (first ? "  " : ",\n  ");
  WriteTreeAs(style.format, FileView{file, 1 - style.base}, out);
  if (json && !style.array) *out << "\n";
}

// What comes before the first tree and after the last: the count of trees,
// or the brackets of a JSON array.
void WriteHeading(const Style& style, int trees, Output* out) {
  if (style.format == TreeFormat::kEdges || style.format == TreeFormat::kParents)
    *out << trees << "\n";
  if (style.array) *out << "[\n";
}

// Reads the command line into style, path and only (0 for every tree); a usage error otherwise.
bool ParseCommandLine(int argc, char** argv, Style* style, const char** path, int* only) {
  const char* to = nullptr;
  const char* tree = nullptr;
  bool zero_based = false;
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv,
                    {{"--to", &to, nullptr},
                     {"--tree", &tree, nullptr},
                     {"--zero-based", nullptr, &zero_based}},
                    &operands)) {
    return false;
  }
  std::string fault;
  if (operands.size() != 1) {
    fault = "give one FILE";
  } else if (to == nullptr) {
    fault = "--to FORMAT is missing";
  } else if (!ParseTreeFormat(to, &style->format)) {
    fault = "unknown format " + Shown(to) + "; the formats are edges, parents, dot and json";
  }
  if (!fault.empty()) {
    UsageError(argv[0], fault);
    return false;
  }
  style->base = zero_based ? 0 : 1;
  *path = operands[0];
  return tree == nullptr || ParseTreeNumber(argv[0], tree, only);
}

// Whether path names a regular file, which can be read twice; not standard
// input, a pipe or a device.
bool IsRegularFile(const char* path) {
  std::error_code error;
  return std::string_view(path) != "-" &&
         std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

// Writes tree k alone, once it has been read; nothing when the file has no tree k.
int ConvertTree(const char* path, int k, Style style, TreeFile* file) {
  int status = kTrouble;
  if (!SeekTree(path, k, file, &status)) return status;
  Output out;
  WriteHeading(style, 1, &out);
  WriteTree(*file, style, true, &out);
  return out.Finish();
}

// Writes every tree as it is read. A fault ends the output where it is, with
// a JSON array closed; the count line of edges and parents then promises more
// trees than follow, which only a reader of a regular file could have known.
int ConvertAll(const char* path, Style style, TreeFile* file) {
  Output out;
  Read read = file->Next();
  for (; read == Read::kTree; read = file->Next()) {
    if (file->number() == 1) {
      style.array = style.format == TreeFormat::kJson && file->count() != 1;
      WriteHeading(style, file->count(), &out);
    }
    WriteTree(*file, style, file->number() == 1, &out);
  }
  if (read == Read::kEnd && file->count() == 0) {
    style.array = style.format == TreeFormat::kJson;
    WriteHeading(style, 0, &out);
  }
  if (style.array) out << (file->number() > 0 ? "\n]\n" : "]\n");
  const int written = out.Finish();
  return read == Read::kFault ? Report(path, file->fault()) : written;
}

// Whether the words before any "--" ask for a format file.
bool AsksForFormat(int argc, char** argv) {
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    const std::string_view word = argv[i];
    if (word == "--format" || word.substr(0, 9) == "--format=") return true;
  }
  return false;
}

}  // namespace

bool ParseTreeFormat(std::string_view name, TreeFormat* format) {
  struct Known {
    const char* name;
    TreeFormat format;
  };
  constexpr Known kFormats[] = {{"edges", TreeFormat::kEdges},
                                {"parents", TreeFormat::kParents},
                                {"dot", TreeFormat::kDot},
                                {"json", TreeFormat::kJson}};
  const Known* known = std::find_if(std::begin(kFormats), std::end(kFormats),
                                    [&](const Known& f) { return name == f.name; });
  if (known == std::end(kFormats)) return false;
  *format = known->format;
  return true;
}

int RunConvert(int argc, char** argv) {
  if (AsksOption(argc, argv, "--input")) return ConvertInput(argc, argv);
  if (AsksForFormat(argc, argv)) return RunConvertFormat(argc, argv);
  Style style{TreeFormat::kEdges, 1, false};
  const char* path = nullptr;
  int only = 0;
  if (!ParseCommandLine(argc, argv, &style, &path, &only)) return kTrouble;
  // A regular file is checked to its end first, so that a faulty one gets
  // no output at all; checking costs a fraction of converting.
  if (only == 0 && IsRegularFile(path)) {
    TreeFile whole;
    int status = kSuccess;
    if (!ReadWholeFile(path, &whole, &status)) return status;
  }
  TreeFile file;
  if (!OpenTreeFile(path, &file)) return kTrouble;
  return only != 0 ? ConvertTree(path, only, style, &file) : ConvertAll(path, style, &file);
}

}  // namespace treekit
