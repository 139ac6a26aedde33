// The table of treekit's commands. Each command is a row of the table in
// treekit.cc and a file of its own with its run function.
#ifndef TREEKIT_COMMANDS_H_
#define TREEKIT_COMMANDS_H_

namespace treekit {

/// One command: its name, a line for treekit --help, its usage for
/// treekit NAME --help, and its run function, which gets the words after
/// "treekit" (argv[0] is the name) and returns the exit status.
struct Command {
  const char* name;
  const char* summary;
  const char* usage;
  int (*run)(int argc, char** argv);
};

/// The commands, in the order treekit --help lists them.
extern const Command kCommands[];
/// How many rows kCommands has.
extern const int kCommandCount;

/// Runs treekit on its command line and returns the exit status.
int Main(int argc, char** argv);

/// treekit gen SHAPE FILE MINSIZE MAXSIZE STEP: writes a nested series of a shape.
int RunGen(int argc, char** argv);
/// treekit check FILE...: checks the format and the nesting of each file.
int RunCheck(int argc, char** argv);
/// treekit stats FILE: one CSV row of measures per tree.
int RunStats(int argc, char** argv);
/// treekit extract FILE K: tree K as a tree file of its own.
int RunExtract(int argc, char** argv);
/// treekit convert FILE --to FORMAT: the trees as edges, parents, dot or json.
int RunConvert(int argc, char** argv);
/// treekit convert FILE --format F: the inputs of a problem drawn through a format file.
int RunConvertFormat(int argc, char** argv);
/// treekit draw FILE: one tree as an indented outline or an SVG picture.
int RunDraw(int argc, char** argv);
/// treekit seed FILE: every treegen command that writes the file.
int RunSeed(int argc, char** argv);
/// treekit stress FILE -- PROGRAM: runs the program on each tree until one fails.
int RunStress(int argc, char** argv);

}  // namespace treekit

#endif  // TREEKIT_COMMANDS_H_
