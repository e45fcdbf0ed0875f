// The debugger pointer map: a lock-free list of per-thread entries that
// tells an outside debugger where each recording thread's address maps are,
// and a shortcut to the one entry that matters when one thread records.
#include "recording/debugger_map.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "recording/recorder.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

extern "C" {
CVORXNG_API CVORXNG_DbgPtrMapEntry* CVORXNG_dbg_ptr_map_head = nullptr;
CVORXNG_API uint32_t* CVORXNG_dbg_ptr_map_sole = nullptr;
}

namespace vorxNG {

static_assert(sizeof(CVORXNG_DbgPtrMapEntry) == 64, "debugger-map entries are 64 bytes");
static_assert(offsetof(CVORXNG_DbgPtrMapEntry, state) == 8, "state at offset 8");
static_assert(offsetof(CVORXNG_DbgPtrMapEntry, layout) == 12, "layout at offset 12");
static_assert(offsetof(CVORXNG_DbgPtrMapEntry, mapStride) == 40, "map stride at offset 40");
static_assert(offsetof(CVORXNG_DbgPtrMapEntry, mapBase) == 48, "map base at offset 48");
static_assert(offsetof(CVORXNG_DbgPtrMapEntry, next) == 56, "next at offset 56");

CVORXNG_DbgPtrMapEntry dbgPtrMapSlots[kDbgPtrMapSlotCount];
uint32_t dbgPtrMapClaimed = 0;
int32_t dbgPtrMapSlotless = 0;

namespace {

// Statically initialised and never destroyed: threads may still register
// or withdraw while the process runs its exit handlers.
pthread_mutex_t dbgPtrMapMutex = PTHREAD_MUTEX_INITIALIZER;

// The layout of the address maps (eight maps chosen by the low three address
// bits, 4096 entries of 16 bytes, pages of 2^17 cells of 8 bytes indexed by
// the address bits above bit 2) as the debugger reads it.
constexpr uint32_t kLayout[7] = {8, uint32_t(kMapEntries), 17, 16, 8, 8, 3};
static_assert(sizeof(AddressMap::Entry) == 16, "address-map entries are 16 bytes");
static_assert(kShadowPageBytes == (uint64_t(1) << 17) * 8, "pages hold 2^17 cells");

// The kernel's id of the calling thread, which is what debuggers show. Asked
// of the kernel once per thread: after some time in client code a system
// call costs microseconds, and every start writes the id. A fork child's
// one thread has an id of its own, so the handler forgets the parent's.
thread_local uint64_t threadIdCache = 0;
void forgetThreadId() { threadIdCache = 0; }
struct ThreadIdForkHandler {
  ThreadIdForkHandler() { pthread_atfork(nullptr, nullptr, forgetThreadId); }
} threadIdForkHandler;

uint64_t hostThreadId()
{
  if (!threadIdCache) threadIdCache = uint64_t(syscall(SYS_gettid));
  return threadIdCache;
}

CVORXNG_DbgPtrMapEntry* const kNoSlot = reinterpret_cast<CVORXNG_DbgPtrMapEntry*>(1);

CVORXNG_DbgPtrMapEntry* ownEntry() { return static_cast<CVORXNG_DbgPtrMapEntry*>(tls.dbgEntry); }

// Under the mutex: the sole pointer names the one entry with a map base,
// provided no recording thread is without a slot.
void recomputeSoleEntry()
{
  uint32_t withMap = 0;
  CVORXNG_DbgPtrMapEntry* last = nullptr;
  for (CVORXNG_DbgPtrMapEntry* e = __atomic_load_n(&CVORXNG_dbg_ptr_map_head, __ATOMIC_ACQUIRE); e;
       e = e->next) {
    if (__atomic_load_n(&e->mapBase, __ATOMIC_ACQUIRE)) {
      ++withMap;
      last = e;
    }
  }
  uint32_t* sole = (withMap == 1 && dbgPtrMapSlotless == 0) ? &last->state : nullptr;
  __atomic_store_n(&CVORXNG_dbg_ptr_map_sole, sole, __ATOMIC_RELEASE);
}

void recomputeLocked()
{
  pthread_mutex_lock(&dbgPtrMapMutex);
  recomputeSoleEntry();
  pthread_mutex_unlock(&dbgPtrMapMutex);
}

// Claims a slot and pushes it onto the list; null when all are taken.
CVORXNG_DbgPtrMapEntry* claimSlot()
{
  uint32_t index = __atomic_load_n(&dbgPtrMapClaimed, __ATOMIC_ACQUIRE);
  for (;;) {
    if (index >= kDbgPtrMapSlotCount) return nullptr;
    if (__atomic_compare_exchange_n(&dbgPtrMapClaimed, &index, index + 1, false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
      break;
  }
  CVORXNG_DbgPtrMapEntry* slot = &dbgPtrMapSlots[index];
  slot->threadId = hostThreadId();
  slot->state = 1;
  __atomic_store_n(&slot->mapBase, nullptr, __ATOMIC_RELEASE);
  CVORXNG_DbgPtrMapEntry* head = __atomic_load_n(&CVORXNG_dbg_ptr_map_head, __ATOMIC_ACQUIRE);
  do {
    slot->next = head;
  } while (!__atomic_compare_exchange_n(&CVORXNG_dbg_ptr_map_head, &head, slot, false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
  return slot;
}

}  // namespace

void registerDebuggerMap(Recorder* recorder)
{
  if (!recorder) return;
  if (!tls.dbgEntry) {
    CVORXNG_DbgPtrMapEntry* slot = claimSlot();
    tls.dbgEntry = slot ? static_cast<void*>(slot) : static_cast<void*>(kNoSlot);
  }
  CVORXNG_DbgPtrMapEntry* e = ownEntry();
  if (e != kNoSlot) {
    for (int i = 0; i < 7; ++i) e->layout[i] = kLayout[i];
    e->mapStride = sizeof(AddressMap);
    e->threadId = hostThreadId();
    __atomic_store_n(&CVORXNG_dbg_ptr_map_sole, nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&e->mapBase, static_cast<void*>(&recorder->addressMaps[0]),
                     __ATOMIC_RELEASE);
    recomputeLocked();
    return;
  }
  pthread_mutex_lock(&dbgPtrMapMutex);
  if (!tls.dbgSlotless) {
    tls.dbgSlotless = 1;
    ++dbgPtrMapSlotless;
  }
  recomputeSoleEntry();
  pthread_mutex_unlock(&dbgPtrMapMutex);
}

void unregisterDebuggerMap()
{
  if (tls.dbgSlotless) {
    pthread_mutex_lock(&dbgPtrMapMutex);
    tls.dbgSlotless = 0;
    --dbgPtrMapSlotless;
    recomputeSoleEntry();
    pthread_mutex_unlock(&dbgPtrMapMutex);
  }
  CVORXNG_DbgPtrMapEntry* e = ownEntry();
  if (e && e != kNoSlot) {
    __atomic_store_n(&e->mapBase, nullptr, __ATOMIC_RELEASE);
    recomputeLocked();
  }
}

}  // namespace vorxNG
