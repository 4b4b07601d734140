#pragma once
// Every test binary links a counting allocator: while a scope is open, it counts the blocks the current
// thread allocates through operator new, malloc, calloc, realloc, memalign, posix_memalign and
// aligned_alloc (the C libraries such as Cairo, Pango and FluidSynth use all of them). Under a sanitizer
// it counts through the sanitizer's allocation hook, so the allocation tests run there too; TSan's hook
// misses the aligned forms, which the counter's own test then reports.
namespace testsupport {

class CountAllocations {
 public:
  CountAllocations();
  ~CountAllocations();
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;

  long count() const;  // allocations on this thread since the scope opened
};

}  // namespace testsupport
