// The command table and the dispatch of treekit's command line.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "files.h"
#include "options.h"
#include "platform.h"

namespace treekit {

const Command kCommands[] = {
    {"check", "prove that each file is a tree file treegen could have written",
     "Usage: treekit check [-q] FILE...\n"
     "Checks every rule of the tree file and stops at a file's first fault, naming\n"
     "its line. Prints one line per valid file; -q prints nothing.\n",
     RunCheck},
    {"stats", "one CSV row per tree: nodes, leaves, height, diameter, max_degree",
     "Usage: treekit stats FILE [--tree K]\n"
     "Writes tree,nodes,leaves,height,diameter,max_degree rows, one per tree, or\n"
     "only tree K's.\n",
     RunStats},
    {"extract", "write tree K as a tree file of its own",
     "Usage: treekit extract FILE K\n"
     "Writes tree K as a file of one tree, byte for byte as treegen writes it.\n",
     RunExtract},
    {"convert", "write the trees as edges, parents, dot or json",
     "Usage: treekit convert FILE --to edges|parents|dot|json [--tree K] [--zero-based]\n"
     "edges: T, then per tree n and its n-1 \"parent child\" lines; parents: T, then\n"
     "per tree n and the parents of nodes 2..n on one line; dot: a Graphviz graph per\n"
     "tree; json: node-link JSON, an object for one tree, an array for several.\n"
     "--zero-based numbers the nodes from 0. Lines end in LF.\n",
     RunConvert},
    {"draw", "draw one tree as an indented outline",
     "Usage: treekit draw FILE [--tree K] [--ascii]\n"
     "Draws tree K (1 by default) with node 1 at the top and the children in list\n"
     "order; --ascii draws with |-- and `-- in place of box-drawing characters.\n",
     RunDraw},
    {"seed", "print every treegen command that writes the file byte for byte",
     "Usage: treekit seed FILE\n"
     "Tries all 65536 seeds with treegen's own builder and prints, one a line, each\n"
     "TREEGEN_SEED=S treegen FILE MIN MAX STEP that writes the file; exit status 1\n"
     "when none does.\n",
     RunSeed},
    {"stress", "run a program on each tree and save the smallest that breaks it",
     "Usage: treekit stress FILE [options] -- PROGRAM [ARG...]\n"
     "Runs PROGRAM on tree 1, 2, ... of FILE, each given in the --as format on its\n"
     "standard input or, where an ARG holds {}, in a temporary file of that path. A\n"
     "tree fails when the program exits with a status other than 0, is ended by a\n"
     "signal, runs past --timeout twice, or its output is rejected: with --ref, output\n"
     "other than the reference's; with --checker, a checker status other than 0. The\n"
     "first failing tree is reported and saved to OUT, exactly as the program read it.\n"
     "  --as tree|edges|parents  tree file (default), n and n-1 \"u v\" lines, or n\n"
     "                           and the parents of 2..n; --zero-based numbers from 0\n"
     "  --shuffle, --seed S      rename the nodes and reorder the edges (edges, parents)\n"
     "  --timeout SECONDS        each run's limit, 10 by default, 0 for none\n"
     "  --ref COMMAND            shell command whose output is the expected one\n"
     "  --checker COMMAND        shell command given the paths of the input, the output\n"
     "                           and the reference's output; status 0 accepts\n"
     "  --ref-timeout SECONDS    the limit of the reference and checker (--timeout's)\n"
     "  --jobs N                 N runs at once, 0 for one per core (1 by default)\n"
     "  --shrink                 shrink the failing tree to a 1-minimal one\n"
     "  --shrink-runs N          stop the shrink after N runs (2000)\n"
     "  --save OUT               where the failing input goes (stress-fail.txt)\n"
     "Exit status: 0 every tree passes, 1 a tree fails, 2 wrong usage, a file that\n"
     "cannot be read, or a program, reference or checker that cannot judge.\n",
     RunStress},
};

const int kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

namespace {

void PrintHelp() {
  std::printf(
      "Usage: treekit COMMAND [ARGUMENT...]\n"
      "Checks, describes and converts the tree files that treegen writes.\n\n"
      "Commands:\n");
  for (int i = 0; i < kCommandCount; ++i) {
    std::printf("  %-8s %s\n", kCommands[i].name, kCommands[i].summary);
  }
  std::printf(
      "\ntreekit COMMAND --help describes a command. FILE - is standard input.\n"
      "Exit status: 0 success; 1 a file that is not valid (for seed: no seed writes\n"
      "it); 2 wrong usage or an I/O error.\n");
}

// Whether the words after the command ask for its usage, before any "--".
bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

}  // namespace

int Main(int argc, char** argv) {
  argv = treegen::CommandLine(&argc, argv);
  UseBinaryStandardStreams();
  if (argc < 2) {
    std::fprintf(stderr, "treekit: no command; see treekit --help\n");
    return kTrouble;
  }
  const char* word = argv[1];
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
    PrintHelp();
    return kSuccess;
  }
  if (std::strcmp(word, "--version") == 0) {
    std::printf("treekit %s\n", TREEKIT_VERSION);
    return kSuccess;
  }
  for (int i = 0; i < kCommandCount; ++i) {
    const Command& command = kCommands[i];
    if (std::strcmp(word, command.name) != 0) continue;
    if (AsksForHelp(argc - 1, argv + 1)) {
      std::fputs(command.usage, stdout);
      return kSuccess;
    }
    return command.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "treekit: %s is not a command; see treekit --help\n", word);
  return kTrouble;
}

}  // namespace treekit
