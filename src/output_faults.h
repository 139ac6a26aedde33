// The test seam of the output file, shared by the platforms' WriteOutput and
// CloseOutput, so that a test can make any one write or the close fail.
#ifndef TREEGEN_OUTPUT_FAULTS_H_
#define TREEGEN_OUTPUT_FAULTS_H_

namespace treegen {

/// Counts a write of the output, raises the signal the seam asks for at it, and
/// tells whether the seam wants it to fail.
bool WriteShouldFail();

/// Whether the seam wants a close of the output to report lost data.
bool CloseShouldFail();

}  // namespace treegen

#endif  // TREEGEN_OUTPUT_FAULTS_H_
