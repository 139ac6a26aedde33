#include "memory.h"

#include <cstdlib>

#include "tr_info.h"

namespace treegen {

namespace {

long allocations_made = 0;
long fail_at = 0;

// Counts the allocation and tells whether the test seam wants it to fail.
bool ShouldFail() { return ++allocations_made == fail_at; }

}  // namespace

void* Reallocate(void* block, std::size_t bytes) {
  void* resized = ShouldFail() ? nullptr : std::realloc(block, bytes);
  if (resized == nullptr) NoMem();
  return resized;
}

void* AllocateZeroed(std::size_t n, std::size_t element_size) {
  void* block = ShouldFail() ? nullptr : std::calloc(n, element_size);
  if (block == nullptr) NoMem();
  return block;
}

void Release(void* block) { std::free(block); }

long AllocationsMade() { return allocations_made; }

void FailAllocationAt(long k) { fail_at = k; }

}  // namespace treegen
