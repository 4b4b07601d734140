#include "support/CountingAllocator.h"

#include <cerrno>
#include <cstddef>
#include <new>

// A sanitizer brings its own allocator and must see every block, so under one the counter listens to
// its allocation hook; elsewhere this file puts itself in front of glibc's allocator.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define KEYFALL_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer)
#define KEYFALL_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {
// Plain thread-locals of the executable need no allocation themselves, so the allocator may read them.
thread_local bool counting = false;
thread_local long allocations = 0;

void count() {
  if (counting) ++allocations;
}
}  // namespace

#ifdef KEYFALL_SANITIZER_ALLOCATOR

// NOLINTBEGIN(bugprone-reserved-identifier): the sanitizer runtime's own interface
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
// NOLINTEND(bugprone-reserved-identifier)

namespace {
// The runtime calls the hook for every block it hands out: new, malloc, calloc, realloc and the aligned
// forms alike. It takes no null hook, hence the empty one for free.
[[maybe_unused]] const bool hooked =
    __sanitizer_install_malloc_and_free_hooks([](const volatile void*, std::size_t) { count(); },
                                              [](const volatile void*) {}) != 0;
}  // namespace

#else

// NOLINTBEGIN(bugprone-reserved-identifier): glibc's own entry points, under the ones this file replaces
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);
// NOLINTEND(bugprone-reserved-identifier)

// glibc's free releases what each of these returns.
extern "C" void* malloc(std::size_t size) {
  count();
  return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t n, std::size_t size) {
  count();
  return __libc_calloc(n, size);
}

extern "C" void* realloc(void* block, std::size_t size) {
  count();
  return __libc_realloc(block, size);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  count();
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

// The default array, nothrow and sized forms all end here; the aligned forms end in aligned_alloc.
void* operator new(std::size_t size) {
  count();
  if (void* p = __libc_malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

#endif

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
