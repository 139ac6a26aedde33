// treekit extract: one tree as a file of its own, for a program that reads tree files.
#include <string>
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
  std::string text;
  AppendTreeFile(file, file.size(), &text);
  Output out;
  out << text;
  return out.Finish();
}

}  // namespace treekit
