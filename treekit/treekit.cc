// The command table and the dispatch of treekit's command line.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "files.h"
#include "options.h"
#include "platform.h"

namespace treekit {

// Dispatch looks a command up here by name and PrintHelp lists the rows in this order, so a new
// row adds the command to both. The values are positional: the name, the summary, the usage and
// the function to run. The summary shares one line of the help with the name. The usage is written
// as it stands, so it must end with its own line end, and a percent sign in it needs no doubling.
// The options and limits described here are text only: a change in a Run function has to be
// carried over by hand.
const Command kCommands[] = {
    {"gen", "write a nested series of paths, stars, deep trees and other shapes",
     "Usage: treekit gen SHAPE FILE MINSIZE MAXSIZE STEP [--seed S]\n"
     "Writes a tree file as treegen lays one out: a first tree of MINSIZE nodes, then\n"
     "STEP more at a time while at most MAXSIZE; FILE - is standard output. Node v\n"
     "gets a parent p < v by the shape's rule, so each tree contains the one before:\n"
     "  random         uniform among 1..v-1\n"
     "  path           v-1\n"
     "  star           1\n"
     "  binary         v/2, a complete binary tree\n"
     "  kary:K         (v-2)/K + 1, a complete K-ary tree\n"
     "  deep:D         uniform among the D nodes before v (deep:1 is a path)\n"
     "  caterpillar:L  v-1 up to L (the spine), then uniform among 1..L\n"
     "  broom:L        v-1 up to L (the handle), then L\n"
     "  hubs           in proportion to degree (preferential attachment)\n"
     "  uniform        the node a random walk on the last tree's nodes came from\n"
     "                 when it first reached v: a uniform labelled tree at the end\n"
     "  spider:K       1 up to K+1 (the legs' first nodes), then v-K\n"
     "--seed S (0 to 4294967295) fixes the random shapes; without it the seed is the\n"
     "clock, and standard error gets the command that writes the same file again.\n"
     "A failed or interrupted run leaves FILE holding 0, or empty where not even 0\n"
     "fits (a disk full before the run, ulimit -f 0). Exit status: 0 written;\n"
     "2 wrong usage, a FILE that cannot be written or a write error.\n",
     RunGen},
    {"check", "check the format and the nesting of the trees of each file",
     "Usage: treekit check [-q|--quiet] FILE...\n"
     "       treekit check [-q] --format F|--as edges|parents [--lenient]\n"
     "                     [--zero-based] INPUT...\n"
     "Checks every rule of the tree file, one fixed step between the sizes and each\n"
     "tree containing the one before, and stops at a file's first fault, naming its\n"
     "line. Prints one line per valid file; -q prints nothing. The exit status is\n"
     "the worst of the files. Whether treegen wrote a file is what seed tells.\n"
     "--format reads each INPUT as the format file F lays a problem's input out\n"
     "(--as names stress's formats): valid, with its nodes and repetitions, or its\n"
     "first fault with line and column: text not F's, a number out of its range, a\n"
     "count that its repetitions do not match, edges or parents that are not a tree.\n"
     "Blanks and line ends are F's own; --lenient takes any run of them between\n"
     "tokens. --zero-based: the nodes are numbered from 0.\n",
     RunCheck},
    {"stats", "one CSV row per tree: nodes, leaves, height, diameter, max_degree",
     "Usage: treekit stats FILE [--tree K]\n"
     "       treekit stats --input INPUT --format F|--as edges|parents\n"
     "                     [--lenient] [--zero-based]\n"
     "Writes tree,nodes,leaves,height,diameter,max_degree rows, one per tree, or\n"
     "only tree K's. --input: the row of the tree of a problem's input, read as\n"
     "check --format reads it.\n",
     RunStats},
    {"extract", "write tree K as a tree file of its own",
     "Usage: treekit extract FILE K\n"
     "Writes tree K as a tree file of its own in treegen's format, CR LF included:\n"
     "the count line 1 and the block as tree1. For K = 1 these are the bytes that\n"
     "treegen writes for the first size alone.\n",
     RunExtract},
    {"convert", "write the trees as edges, parents, dot or json",
     "Usage: treekit convert FILE --to edges|parents|dot|json [--tree K]\n"
     "                       [--zero-based]\n"
     "       treekit convert FILE --format F (--tree K | --split DIR) [--seed S]\n"
     "                       [--shuffle] [--zero-based]\n"
     "       treekit convert --input INPUT --format F|--as edges|parents\n"
     "                       --to FORMAT [--lenient] [--zero-based]\n"
     "edges: T, then per tree n and its n-1 \"parent child\" lines; parents: T, then\n"
     "per tree n and the parents of nodes 2..n on one line; dot: a Graphviz graph per\n"
     "tree; json: node-link JSON, an object for one tree, an array for several, the\n"
     "edges under both \"links\" and \"edges\". --zero-based numbers the nodes from 0.\n"
     "Lines end in LF. A regular file is checked to its end before anything is\n"
     "written; from a pipe a fault ends the output, a JSON array closed.\n"
     "--format F writes tree K's input laid out by the format file F, drawn from the\n"
     "seed as stress draws it (the clock's, printed, without --seed); --split DIR\n"
     "writes every tree's as DIR/K.in, in a new or empty DIR. --input writes the\n"
     "tree of a problem's input, read as check --format reads it, as tree 1, with\n"
     "the input's labels (from 0 with --zero-based).\n",
     RunConvert},
    {"draw", "draw one tree as an outline, an SVG picture or a page to explore",
     "Usage: treekit draw FILE [--tree K] [--ascii]\n"
     "       treekit draw FILE [--tree K] --svg [--highlight-new] [--layout L]\n"
     "                                          [--fit W[xH]]\n"
     "       treekit draw FILE [--tree K] --html [--layout L] > tree.html\n"
     "       treekit draw --input INPUT --format F|--as edges|parents [--ascii]\n"
     "                    [--lenient] [--zero-based]\n"
     "Draws tree K (1 by default) with node 1 at the top and the children in list\n"
     "order; --ascii draws with |-- and `-- in place of box-drawing characters.\n"
     "--svg writes an SVG picture instead: a circle per node titled with its number,\n"
     "an edge per child that passes no other circle; --highlight-new marks the nodes\n"
     "tree K added to tree K-1; --fit scales it into W (by H) pixels.\n"
     "--html writes one self-contained page to open in a browser: zoom, pan, search,\n"
     "fold, and a slider through the series (without --tree, up to 1000 trees).\n"
     "  --layout tidy|radial   levels by depth (default), or rings about the root\n"
     "--input draws the outline of the tree of a problem's input, read as check\n"
     "--format reads it, its root at the top, with the labels of the input.\n",
     RunDraw},
    {"seed", "print every treegen command that writes the file byte for byte",
     "Usage: treekit seed FILE\n"
     "Replays treegen's draws for all 65536 seeds and prints, one a line, each\n"
     "TREEGEN_SEED=S treegen FILE MIN MAX STEP that writes the file, FILE quoted\n"
     "for a POSIX shell; exit status 1 when none does.\n",
     RunSeed},
    {"stress", "run a program on each tree and save the smallest that breaks it",
     "Usage: treekit stress FILE [options] -- PROGRAM [ARG...]\n"
     "       treekit stress --input INPUT [options] -- PROGRAM [ARG...]\n"
     "       treekit stress --battery [--max-size N] [--keep-going] [options]\n"
     "                      -- PROGRAM [ARG...]\n"
     "Runs PROGRAM on tree 1, 2, ... of FILE, each given in the --as format on its\n"
     "standard input or, where an ARG holds {}, in a temporary file of that path. A\n"
     "tree fails when the program exits with a status other than 0, is ended by a\n"
     "signal, runs past --timeout twice, or its output is rejected: with --ref, by\n"
     "--compare; with --checker, by a status of the checker other than 0 and 3. The\n"
     "first failing tree is reported and saved to OUT, exactly as the program read it.\n"
     "  --as tree|edges|parents  tree file (default), n and n-1 \"u v\" lines, or n\n"
     "                           and the parents of 2..n\n"
     "  --format F               the input laid out by the format file F: the tree\n"
     "                           among values, weights, queries ({n}, {edges}, ...)\n"
     "  --zero-based             number the nodes from 0 (edges, parents)\n"
     "  --shuffle, --seed S      rename the nodes, reorder the edges (edges, parents\n"
     "                           and formats: the default), from seed S or the\n"
     "                           clock; with --format the seed also fixes the draws\n"
     "  --no-shuffle             the file's own labels and order\n"
     "  --timeout SECONDS|Nx     each run's limit, 10 by default, 0 for none; Nx: N\n"
     "                           times the reference's time on the input, and 10 ms\n"
     "  --ref COMMAND            shell command whose output is the expected one\n"
     "  --compare tokens|exact|numbers:EPS  the same tokens (default), bytes, or\n"
     "                           tokens with numbers within an error EPS (as 1e-6)\n"
     "  --checker COMMAND        shell command given the paths of the input, output\n"
     "                           and the reference's output; status 0 accepts, 3 is\n"
     "                           its own failure, others reject\n"
     "  --ref-timeout SECONDS    the limit of the reference and checker (ten times\n"
     "                           --timeout's; 10 with Nx)\n"
     "  --memory SIZE            the address space of each run, as 256M or 1G\n"
     "  --stack SIZE             the stack of each run: 256M, or --memory if smaller\n"
     "  --confirm N              run a failing tree N more times (2) to tell whether\n"
     "                           it fails every time\n"
     "  --jobs N                 N runs at once, the shrink's too; 0 for one per core\n"
     "                           (1 by default)\n"
     "  --trees-per-run K        K trees of the series in each run, through a\n"
     "                           format's {repeat tests} ... {end}\n"
     "  --shrink                 shrink the failing tree to a 1-minimal one\n"
     "  --shrink-runs N          stop the shrink after N runs (2000)\n"
     "  --save OUT               where the failing input goes (stress-fail.txt)\n"
     "  --input INPUT            run on INPUT alone, read through --format or --as\n"
     "                           edges|parents as check reads it, and shrink it as a\n"
     "                           drawn input; one that the format refuses is not run\n"
     "  --lenient                read INPUT taking any run of blanks and line ends\n"
     "                           between tokens\n"
     "--battery runs, in place of FILE, treegen's random series and gen's random,\n"
     "path, deep:2, deep:10, caterpillar, broom, star, binary, hubs, uniform and\n"
     "spider:3, each from 1 node up to 100, then up to --max-size N (1000000), from\n"
     "--seed; it stops at the first failure, or with --keep-going runs all and ends\n"
     "with their table.\n"
     "Exit status: 0 every tree passes, 1 a tree fails, 2 wrong usage, a file that\n"
     "cannot be read, or a program, reference or checker that cannot judge.\n",
     RunStress},
};

// Derived from the array, so it follows when a row is added or removed; with the eight rows above
// it is 8. The division works only where the whole array type is visible, not through a pointer to
// the first row. PrintHelp and Dispatch both use it as the bound of their loops.
const int kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

namespace {

// Writes to standard output and reports no failure of its own: Dispatch returns kSuccess after it,
// and Main's last call has the final word on the status.
void PrintHelp() {
  // This text is a printf format, unlike the usages in the table, so a literal percent sign added
  // here would have to be written twice. The same holds for the closing text below.
  std::printf(
      "Usage: treekit COMMAND [ARGUMENT...]\n"
      "Writes, checks, describes, converts and draws tree files in treegen's format,\n"
      "and runs a program on their trees.\n\n"
      "Commands:\n");
  for (int i = 0; i < kCommandCount; ++i) {
    // The name is padded on the right to eight columns so that the summaries line up: "gen" gets
    // five blanks and "convert" one, before the blank that separates the columns. A name longer
    // than eight letters would be printed whole and push its own summary out of line.
    std::printf("  %-8s %s\n", kCommands[i].name, kCommands[i].summary);
  }
  // The statuses are spelled out as plain numbers here, not taken from kSuccess and kTrouble, so
  // this text has to be kept in step with those constants and with what the commands return.
  std::printf(
      "\ntreekit COMMAND --help describes a command. FILE - is standard input (for\n"
      "gen, standard output).\n"
      "Exit status: 0 success; 1 a file that is not valid (for seed: no seed writes\n"
      "it; for stress: a tree fails); 2 wrong usage, a tree K the file does not\n"
      "have, or an I/O error.\n");
}

// Serves both "treekit --version" and "treekit COMMAND --version", so the two print the same line.
// The macro must expand to a string, as it is passed for %s.
void PrintVersion() { std::printf("treekit %s\n", TREEKIT_VERSION); }

// Whether the words after the command hold one of the two words, before any "--".
bool Asks(int argc, char** argv, const char* word, const char* other) {
  // Element 0 is the command's own name, hence the start at 1. The bound is tested before the word
  // is read, since argv[argc] is a null pointer that strcmp must not get. Stopping at "--" leaves
  // the words of a program under test to that program: for "stress t.txt -- prog --help" the loop
  // ends at i = 2 and the answer is false, so stress runs and prog gets its --help.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    // Whole words are compared, wherever they stand before the "--", so help is found after other
    // arguments too, as in "gen path --help", although that line lacks the rest of what gen needs.
    if (std::strcmp(argv[i], word) == 0 || std::strcmp(argv[i], other) == 0) return true;
  }
  return false;
}

// Runs what the words ask for and returns the exit status.
int Dispatch(int argc, char** argv) {
  // Must come before argv[1] is read below: without a command that element is the closing null
  // pointer, or lies past the end when argc is 0.
  if (argc < 2) {
    std::fprintf(stderr, "treekit: no command; see treekit --help\n");
    return kTrouble;
  }
  const char* word = argv[1];
  // The program's own options count only as the first word and are tried before the table. After a
  // command's name the same words are left to Asks, which answers for that command.
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
    PrintHelp();
    return kSuccess;
  }
  if (std::strcmp(word, "--version") == 0) {
    PrintVersion();
    return kSuccess;
  }
  // A plain search in table order that takes the exact name only: no abbreviations and no other
  // case, so "Gen" or "conv" falls through to the message at the end. Once a name matches, every
  // path returns, so at most one command runs.
  for (int i = 0; i < kCommandCount; ++i) {
    const Command& command = kCommands[i];
    if (std::strcmp(word, command.name) != 0) continue;
    // Dropping the program's name makes the command's name element 0, as Asks expects: "treekit
    // seed -h" has argc 3 and is passed on as 2 words, "seed" and "-h". The question is put before
    // the command runs, so "gen path out.txt 1 9 2 --help" prints the usage and leaves out.txt
    // untouched.
    if (Asks(argc - 1, argv + 1, "--help", "-h")) {
      // Written with fputs because the usage is text and not a format, and because puts would add
      // a second line end.
      std::fputs(command.usage, stdout);
      return kSuccess;
    }
    // There is no short form of --version, so the same word fills both places. Help is asked for
    // first: a line with both words gets the usage.
    if (Asks(argc - 1, argv + 1, "--version", "--version")) {
      PrintVersion();
      return kSuccess;
    }
    // The command sees the same shifted words, its own name first and its arguments from 1, and
    // its result becomes the exit status handed back to Main.
    return command.run(argc - 1, argv + 1);
  }
  // Reached by any first word that is neither in the table nor one of the options above, an
  // unknown option such as "--foo" included. The message goes to standard error, which keeps
  // standard output free of it.
  std::fprintf(stderr, "treekit: %s is not a command; see treekit --help\n", word);
  return kTrouble;
}

}  // namespace

// Standard output is checked here, once for every command: a report or a
// conversion that could not be written is an I/O error.
int Main(int argc, char** argv) {
  // The calls from here to Dispatch prepare the process for whichever command is chosen, so they
  // have to precede it: the commands start reading and writing as soon as it is entered.
  ReserveStandardStreams();
  FailWritesPastTheSizeLimit();
  // Takes the address of argc and returns argv, so both may change together. Dispatch must get
  // this pair, not the one Main was called with, or the count and the words could disagree.
  argv = treegen::CommandLine(&argc, argv);
  // On Windows a stream in text mode writes each LF as CR LF, which would alter the bytes of
  // extract's tree files and the LF lines of convert. The mode therefore has to be settled before
  // a command writes anything.
  UseBinaryStandardStreams();
  ShowUtf8OnTheConsole();
  // The argument is evaluated first, so the command has returned, with its output written or still
  // buffered, before the stream is finished. A full disk may show only when the buffer is flushed,
  // which is why this comes after the last write. Help, version and usage errors take the same way
  // out. A command has to return its status for this to happen: one that called exit would skip
  // it.
  return FinishStandardOutput(Dispatch(argc, argv));
}

}  // namespace treekit
