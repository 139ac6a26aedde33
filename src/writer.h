// The parts of the tree file that the run driver writes itself.
#ifndef TREEGEN_WRITER_H_
#define TREEGEN_WRITER_H_

namespace treegen {

/// Writes the count line, the number of tree blocks that follow.
void WriteCountLine(int trees);

/// Writes the whole content of a failure file, "0" with no line end.
bool WriteFailureFile();

}  // namespace treegen

#endif  // TREEGEN_WRITER_H_
