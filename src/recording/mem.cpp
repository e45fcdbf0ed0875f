#include "recording/mem.h"

#include <sys/mman.h>

#include <cstdlib>

#include "vorxNG/apiNG"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {
// Allocations still to succeed before the armed failure; -1 when disarmed.
__thread int64_t failCountdown = -1;
}  // namespace

bool memInjectedFailure()
{
  if (failCountdown < 0) return false;
  if (failCountdown == 0) {
    failCountdown = -1;
    return true;
  }
  --failCountdown;
  return false;
}

void* memAlloc(size_t bytes)
{
  if (memInjectedFailure()) return nullptr;
  return std::malloc(bytes ? bytes : 1);
}

void* memCalloc(size_t count, size_t bytes)
{
  if (memInjectedFailure()) return nullptr;
  return std::calloc(count ? count : 1, bytes ? bytes : 1);
}

namespace {
constexpr size_t kHugePage = size_t(2) << 20;

// Large blocks are filled sequentially: advise the kernel to back their
// aligned interior with huge pages, which makes first touches far cheaper.
void adviseHuge(void* p, size_t bytes)
{
  if (bytes < 2 * kHugePage) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
}  // namespace

void* memRealloc(void* p, size_t bytes)
{
  if (memInjectedFailure()) return nullptr;
  void* q = std::realloc(p, bytes ? bytes : 1);
  if (q) adviseHuge(q, bytes);
  return q;
}

void memFree(void* p) { std::free(p); }

void* memAllocLarge(size_t bytes)
{
  if (bytes < kHugePage) return memAlloc(bytes);
  if (memInjectedFailure()) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, kHugePage, bytes) != 0) return nullptr;
  madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

void* memMap(size_t bytes)
{
  if (memInjectedFailure()) return nullptr;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void memUnmap(void* p, size_t bytes)
{
  if (p) munmap(p, bytes);
}

}  // namespace vorxNG

extern "C" CVORXNG_API void CVORXNG_Ctl_Test_FailAllocation(int64_t n)
{
  vorxNG::failCountdown = n < 0 ? -1 : n;
}
