// Arbitrary bytes through treekit's reader. Nothing it is given may crash it
// or read out of bounds; every tree it accepts must come out of AppendTreeFile
// as a tree file that the reader accepts again, with the same node lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tree_file.h"

namespace treekit {
namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

// The current tree written as a file of its own reads back as the same tree.
void CheckRewritten(const TreeFile& file) {
  std::string rewritten;
  AppendTreeFile(file, file.size(), &rewritten);
  TreeFile again;
  again.OpenMemory(rewritten);
  Require(again.Next() == Read::kTree && again.size() == file.size());
  for (int v = 1; v <= file.size(); ++v) Require(again.NodeLine(v) == file.NodeLine(v));
  Require(again.Next() == Read::kEnd);
}

}  // namespace
}  // namespace treekit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using treekit::Read;
  treekit::TreeFile file;
  file.OpenMemory(std::string_view(reinterpret_cast<const char*>(data), size));
  Read read = file.Next();
  for (; read == Read::kTree; read = file.Next()) treekit::CheckRewritten(file);
  treekit::Require(read == Read::kEnd || !file.fault().what.empty());
  return 0;
}
