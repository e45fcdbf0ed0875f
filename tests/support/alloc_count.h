// Counts the calling thread's heap allocations (malloc, calloc, realloc,
// the aligned forms, and operator new through them) by taking the place of
// the C library's allocator entry points in the program. Include it in one
// source file of a program. Under AddressSanitizer or ThreadSanitizer,
// whose runtimes own these names, nothing is counted and
// allocationCounting() is false.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORXNG_TEST_ALLOC_COUNT 0
#else
#define VORXNG_TEST_ALLOC_COUNT 1
#endif

namespace testalloc {

inline __thread uint64_t allocations = 0;
inline __thread uint64_t allocatedBytes = 0;

constexpr bool allocationCounting() { return VORXNG_TEST_ALLOC_COUNT != 0; }

}  // namespace testalloc

#if VORXNG_TEST_ALLOC_COUNT
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n)
{
  ++testalloc::allocations;
  testalloc::allocatedBytes += n;
  return __libc_malloc(n);
}
void* calloc(size_t count, size_t n)
{
  ++testalloc::allocations;
  testalloc::allocatedBytes += count * n;
  return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n)
{
  ++testalloc::allocations;
  testalloc::allocatedBytes += n;
  return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n)
{
  ++testalloc::allocations;
  testalloc::allocatedBytes += n;
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n)
{
  void* p = memalign(alignment, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}
#endif
