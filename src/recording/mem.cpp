#include "recording/mem.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

bool memFailureArmed() { return failCountdown >= 0; }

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

// The large blocks a thread gave back, kept (oldest first out) for its next
// ones: a recording opens a chunk at every checkpoint, and a fresh block for
// each would cost a mapping and page faults for every few entries; sealing
// copies each such chunk to a block of its used size, which a tape per call
// frees again (the heap would trim and fault those in at every sealing). The
// blocks kept are bounded in number and in the bytes they had written (their
// resident part). The list lives on the heap: the library's thread-locals
// share the small static TLS block that a dynamically loaded library gets.
struct SpareBlocks {
  static constexpr int kBlocks = 128;
  static constexpr size_t kTouchedBudget = size_t(16) << 20;
  struct Block {
    void* p;
    size_t bytes, touched;
  };
  Block blocks[kBlocks];
  int count;
  size_t touched;
};
// The thread's list, made at its first use and freed when the thread ends.
// A tape may be freed after that (by a thread-local's destructor, or a static
// one of the main thread): the plain pointer then says that blocks are freed
// at once.
SpareBlocks* const kSparesGone = reinterpret_cast<SpareBlocks*>(uintptr_t(1));
thread_local SpareBlocks* spareList = nullptr;

void releaseThreadSpares()
{
  SpareBlocks* spares = spareList;
  spareList = kSparesGone;
  if (!spares || spares == kSparesGone) return;
  for (int i = 0; i < spares->count; ++i) std::free(spares->blocks[i].p);
  std::free(spares);
}
ThreadEndHook spareHook = {releaseThreadSpares, 0, {}};

// The thread's list, or null when it has none (any more, or cannot have one).
SpareBlocks* threadSpares(bool create)
{
  SpareBlocks* s = spareList;
  if (s == kSparesGone) return nullptr;
  if (s || !create) return s;
  if (!armThreadEnd(spareHook)) return nullptr;
  s = static_cast<SpareBlocks*>(std::calloc(1, sizeof(SpareBlocks)));
  spareList = s;
  return s;
}

pthread_mutex_t threadEndMutex = PTHREAD_MUTEX_INITIALIZER;

void runThreadEndHook(void* hook) { static_cast<ThreadEndHook*>(hook)->release(); }

}  // namespace

void memFreeLarge(void* p, size_t bytes, size_t touched)
{
  if (!p) return;
  SpareBlocks* s = threadSpares(true);
  if (!s || touched > SpareBlocks::kTouchedBudget) {
    std::free(p);
    return;
  }
  // Oldest first out: blocks of sizes the thread no longer asks for make
  // room for the ones it gives back now.
  int drop = 0;
  size_t kept = s->touched;
  while (drop < s->count && (s->count - drop == SpareBlocks::kBlocks ||
                             kept + touched > SpareBlocks::kTouchedBudget)) {
    std::free(s->blocks[drop].p);
    kept -= s->blocks[drop].touched;
    ++drop;
  }
  if (drop) {
    std::memmove(s->blocks, s->blocks + drop, size_t(s->count - drop) * sizeof(SpareBlocks::Block));
    s->count -= drop;
    s->touched = kept;
  }
  s->blocks[s->count++] = SpareBlocks::Block{p, bytes, touched};
  s->touched += touched;
}

bool armThreadEnd(ThreadEndHook& hook)
{
  uint32_t state = __atomic_load_n(&hook.state, __ATOMIC_ACQUIRE);
  if (state == 0) {
    pthread_mutex_lock(&threadEndMutex);
    state = hook.state;
    if (state == 0) {
      state = pthread_key_create(&hook.key, runThreadEndHook) == 0 ? 1 : 2;
      __atomic_store_n(&hook.state, state, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&threadEndMutex);
  }
  if (state != 1) return false;
  if (pthread_getspecific(hook.key)) return true;
  return pthread_setspecific(hook.key, &hook) == 0;
}

// The key goes with the library, so that no thread ending later calls into
// unloaded code.
ThreadEndHook::~ThreadEndHook()
{
  if (__atomic_load_n(&state, __ATOMIC_ACQUIRE) == 1) pthread_key_delete(key);
}

void* memAllocLarge(size_t bytes)
{
  if (memInjectedFailure()) return nullptr;
  if (SpareBlocks* s = threadSpares(false)) {
    for (int i = s->count - 1; i >= 0; --i) {
      if (s->blocks[i].bytes != bytes) continue;
      void* p = s->blocks[i].p;
      s->touched -= s->blocks[i].touched;
      std::memmove(s->blocks + i, s->blocks + i + 1, size_t(s->count - i - 1) * sizeof(SpareBlocks::Block));
      --s->count;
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
