// treekit extract: one tree as a file of its own, for a program that reads tree files.
#include <vector>

#include "commands.h"
#include "options.h"

namespace treekit {

int RunExtract(int argc, char** argv) {
  std::vector<const char*> operands;
  if (!ParseOptions(argc, argv, {}, &operands)) return kTrouble;
  if (operands.size() != 2) return UsageError(argv[0], "give FILE and K");
  int k = 0;
  if (!ParseTreeNumber(argv[0], operands[1], &k)) return kTrouble;
  TreeFile file;
  int status = kTrouble;
  if (!OpenTreeFile(operands[0], &file) || !SeekTree(operands[0], k, &file, &status)) {
    return status;
  }
  // Line by line from the reader, as AppendTreeFile lays the tree out, with no copy of it whole.
  Output out;
  out << "1\r\ntree1\r\n" << file.size() << "\r\n";
  for (int v = 1; v <= file.size(); ++v) out << file.NodeLine(v) << "\r\n";
  out << "*\r\n0\r\n\r\n";
  return out.Finish();
}

}  // namespace treekit
