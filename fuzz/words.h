// The input of both fuzz targets: the command line's four words and, when
// present, a TREEGEN_SEED text, separated by NUL bytes.
#ifndef TREEGEN_FUZZ_WORDS_H_
#define TREEGEN_FUZZ_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace treegen {

/// PATH, MINSIZE, MAXSIZE, STEP (empty if missing), then the seed text after a fourth NUL.
std::vector<std::string> ReadWords(const std::uint8_t* data, std::size_t size);

/// Prints what failed to standard error and aborts, so that libFuzzer keeps the input.
void Require(bool holds, const char* what);

}  // namespace treegen

#endif  // TREEGEN_FUZZ_WORDS_H_
