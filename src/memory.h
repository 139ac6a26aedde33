// Every block treegen allocates comes from here, so that a failure always
// ends in NoMem and a test can make any one allocation fail.
#ifndef TREEGEN_MEMORY_H_
#define TREEGEN_MEMORY_H_

#include <cstddef>

namespace treegen {

/// Resizes block (null for a new one) to bytes; never returns null.
void* Reallocate(void* block, std::size_t bytes);

/// A new block of n zero-filled elements of the given size; never null.
void* AllocateZeroed(std::size_t n, std::size_t element_size);

/// Releases a block from Reallocate or AllocateZeroed.
void Release(void* block);

/// Allocations made so far by this process.
long AllocationsMade();

/// Makes the k-th allocation of this process fail (counting from 1); 0 never.
void FailAllocationAt(long k);

}  // namespace treegen

#endif  // TREEGEN_MEMORY_H_
