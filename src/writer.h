// The tree file writer beyond OutTree: the pieces of the file that the run
// driver writes itself, the node line formatter, the choice between a write
// per line and writes in blocks, and the counts of what reached the file.
#ifndef TREEGEN_WRITER_H_
#define TREEGEN_WRITER_H_

#include <cstddef>
#include <cstdint>

namespace treegen {

/// The least a write of the block mode holds, but for the last write of a run.
constexpr std::size_t kBlockBytes = std::size_t{256} * 1024;

/// Chooses for the runs from now on: each line written at its end (false, the default), or
/// blocks of kBlockBytes or more, one write each, of whole lines (true).
void WriteInBlocks(bool blocks);

/// Bytes of the tree file written so far.
std::uint64_t BytesWritten();

/// Lines of the tree file written so far.
std::int64_t LinesWritten();

/// Lines of the block of a tree of n nodes: heading, node count, n node lines, "*", "0", "".
std::int64_t BlockLines(int n);

/// Writes the count line, the number of tree blocks that follow; a run's first write.
void WriteCountLine(int trees);

/// Formats slot's node line without its line end at out, which must have room
/// for six bytes per entry and one more, and returns the end of the line.
char* FormatNodeLine(int slot, char* out);

/// Writes the whole content of a failure file, "0" with no line end.
void WriteFailureFile();

}  // namespace treegen

#endif  // TREEGEN_WRITER_H_
