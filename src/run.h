// The run driver: the command line, the series loop and every exit.
#ifndef TREEGEN_RUN_H_
#define TREEGEN_RUN_H_

#include <cstdint>

namespace treegen {

/// The largest size, step and node number a run accepts.
constexpr int kLargestSize = 32767;

/// Reads a size argument as atoi does (white space, one sign, digits up to the
/// first non-digit); its value if that lies in 1..kLargestSize, otherwise 0.
int ParseSize(const char* text);

/// Reads a seed written as decimal digits only, 0..65535; false for anything else.
bool ParseSeed(const char* text, std::uint16_t* seed);

/// Sets MinSize, MaxSize and Step by ParseSize; whether all are valid and MinSize <= MaxSize.
bool ReadSizes(const char* min_size, const char* max_size, const char* step);

/// Runs treegen on its command line and returns the exit status of a complete
/// run; every failure exits the process directly.
int Run(int argc, char** argv);

}  // namespace treegen

#endif  // TREEGEN_RUN_H_
