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
}  // namespace

void memAdviseHuge(void* p, size_t bytes)
{
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* memRealloc(void* p, size_t bytes)
{
  if (memInjectedFailure()) return nullptr;
  // No huge-page advice here: a growing table is zeroed up to its doubled
  // length at once, and a fresh huge page costs far more to fault in than
  // the small pages the table would have touched.
  return std::realloc(p, bytes ? bytes : 1);
}

void memFree(void* p) { std::free(p); }

namespace {

// The large blocks a thread gave back, kept for its next ones: a recording
// opens a chunk at every checkpoint, and a fresh block for each would cost a
// mapping and page faults for every few entries. The blocks kept are bounded
// in number and in the bytes they had written (their resident part). The
// list lives on the heap: the library's thread-locals share the small static
// TLS block that a dynamically loaded library gets.
struct SpareBlocks {
  static constexpr int kBlocks = 64;
  static constexpr size_t kTouchedBudget = size_t(16) << 20;
  struct Block {
    void* p;
    size_t bytes, touched;
  };
  Block blocks[kBlocks];
  int count;
  size_t touched;
};
struct SpareBlocksHolder {
  SpareBlocks* spares = nullptr;
  ~SpareBlocksHolder()
  {
    if (!spares) return;
    for (int i = 0; i < spares->count; ++i) std::free(spares->blocks[i].p);
    std::free(spares);
  }
};
thread_local SpareBlocksHolder spareBlocks;

}  // namespace

void memFreeLarge(void* p, size_t bytes, size_t touched)
{
  if (!p) return;
  SpareBlocks* s = spareBlocks.spares;
  if (!s) s = spareBlocks.spares = static_cast<SpareBlocks*>(std::calloc(1, sizeof(SpareBlocks)));
  if (s && s->count < SpareBlocks::kBlocks && s->touched + touched <= SpareBlocks::kTouchedBudget) {
    s->blocks[s->count++] = SpareBlocks::Block{p, bytes, touched};
    s->touched += touched;
    return;
  }
  std::free(p);
}

void* memAllocLarge(size_t bytes)
{
  if (memInjectedFailure()) return nullptr;
  if (SpareBlocks* s = spareBlocks.spares) {
    for (int i = s->count - 1; i >= 0; --i) {
      if (s->blocks[i].bytes != bytes) continue;
      void* p = s->blocks[i].p;
      s->touched -= s->blocks[i].touched;
      s->blocks[i] = s->blocks[--s->count];
      return p;
    }
  }
  if (bytes < kHugePage) return std::malloc(bytes ? bytes : 1);
  void* p = nullptr;
  if (posix_memalign(&p, kHugePage, bytes) != 0) return nullptr;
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
