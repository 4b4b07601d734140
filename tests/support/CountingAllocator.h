#pragma once
// Every test binary links a counting allocator: operator new, and malloc (which the C libraries such as
// Cairo, Pango and FluidSynth use), count the calls the current thread makes while a scope is open.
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
