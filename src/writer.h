// The tree file writer beyond OutTree: the pieces of the file that the run
// driver writes itself, the node line formatter and the byte count.
#ifndef TREEGEN_WRITER_H_
#define TREEGEN_WRITER_H_

#include <cstdint>

namespace treegen {

/// Bytes of the tree file written so far.
std::uint64_t BytesWritten();

/// Lines of the tree file written so far.
std::int64_t LinesWritten();

/// Lines of the block of a tree of n nodes: heading, node count, n node lines, "*", "0", "".
std::int64_t BlockLines(int n);

/// Writes the count line, the number of tree blocks that follow.
void WriteCountLine(int trees);

/// Formats slot's node line without its line end at out, which must have room
/// for six bytes per entry and one more, and returns the end of the line.
char* FormatNodeLine(int slot, char* out);

/// Writes the whole content of a failure file, "0" with no line end.
void WriteFailureFile();

}  // namespace treegen

#endif  // TREEGEN_WRITER_H_
