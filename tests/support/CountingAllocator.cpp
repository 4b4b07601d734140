#include "support/CountingAllocator.h"

#include <cstddef>
#include <new>

// glibc's own entry point, under the malloc that this file replaces.
extern "C" void* __libc_malloc(std::size_t size);  // NOLINT(bugprone-reserved-identifier)

namespace {
// Plain thread-locals of the executable need no allocation themselves, so malloc may read them.
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (counting) ++allocations;
  return __libc_malloc(size);
}

// The default array, nothrow and sized forms all end here; glibc's free releases what this returns.
void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = __libc_malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

namespace testsupport {

CountAllocations::CountAllocations() {
  allocations = 0;
  counting = true;
}

CountAllocations::~CountAllocations() {
  counting = false;
}

long CountAllocations::count() const {
  return allocations;
}

}  // namespace testsupport
