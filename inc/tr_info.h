// The run state shared by the run driver, the tree builder and the tree file
// writer, and the functions they call on each other.
#ifndef TREEGEN_TR_INFO_H_
#define TREEGEN_TR_INFO_H_

#include <cstdint>

namespace treegen {

/// A node number, a node count or a tree size: 1..32767 in a valid run.
using Node = std::int16_t;

/// An open output file: a POSIX descriptor or a Windows handle, kNoFile when closed.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

/// The output path, a heap copy of the first argument.
extern char* Path;
/// The output file.
extern FileHandle lib;
/// The three sizes of the command line, fixed after start-up.
extern Node MinSize, MaxSize, Step;
/// Nodes of the current tree.
extern Node size;
/// Nodes created so far; equals size between builds.
extern Node count;
/// Tree blocks written so far.
extern Node TreeCount;
/// Neighbour lists: slot k holds node k + 1's list, null until the node exists.
extern Node** p;
/// Entries in each neighbour list.
extern Node* descC;

/// Reports "No Memory!!", waits for a key, reduces the file to "0" and exits 1.
[[noreturn]] void NoMem();
/// Reports "Write Error!!", waits for a key, reduces the file to "0" and exits 2.
[[noreturn]] void WriteError();

/// Allocates both node tables and builds the first tree of size nodes.
void CreateFirst();
/// Grows the tree of size nodes by Step attached nodes; size is left as it was.
void CreateNext();
/// Releases both node tables and the neighbour list of every node created.
void ReleaseTree();
/// Appends the current tree as the next block of the tree file.
void OutTree();

/// Seeds the generator from the low 16 bits of the clock.
void randomize();
/// Sets the generator's state to seed.
void srand(std::uint16_t seed);
/// Advances the generator and returns bits 16..30 of its new state.
int rand();
/// Draws one value and scales it to 0..n-1; 0 when n is 0 or 1.
int random(int n);

}  // namespace treegen

#endif  // TREEGEN_TR_INFO_H_
