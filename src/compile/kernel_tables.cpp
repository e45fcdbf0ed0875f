#include "compile/kernel_tables.h"

#include <cstdlib>
#include <cstring>

#include "recording/mem.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

void freeForwardKernelTable(void* table) { memFree(table); }
void freeReverseKernelTable(void* table) { memFree(table); }

// No kernel compiler fills the tables yet: a tape never holds a usable
// table, every lookup finds no installed kernel and no notice bit is taken.

int forwardKernelTableValid(const Tape*) { return 0; }

ForwardKernelRef forwardKernelLookup(const Tape*, uint64_t)
{
  ForwardKernelRef ref;
  std::memset(&ref, 0, sizeof ref);
  return ref;
}

int forwardKernelNoticeOnce(const Tape*, uint32_t, uint8_t* neverDispatched)
{
  if (neverDispatched) *neverDispatched = 0;
  return 0;
}

void forwardKernelMarkDispatched(const Tape*) {}

int reverseKernelTableValid(const Tape*) { return 0; }

uint64_t reverseKernelInstalledCount(const Tape*) { return 0; }

ReverseKernelRef reverseKernelLookup(const Tape*, uint64_t)
{
  ReverseKernelRef ref;
  std::memset(&ref, 0, sizeof ref);
  return ref;
}

int reverseKernelNoticeOnce(const Tape*, uint32_t, uint8_t* neverDispatched)
{
  if (neverDispatched) *neverDispatched = 0;
  return 0;
}

void reverseKernelMarkDispatched(const Tape*) {}

int reverseSegStateView(const Tape*, SegmentStateView*) { return 0; }

namespace processor {

namespace {
int fastConstDivCache = -1;
}

int fastConstDivEnabled()
{
  int v = __atomic_load_n(&fastConstDivCache, __ATOMIC_RELAXED);
  if (v >= 0) return v;
  const char* s = std::getenv("VORXNG_FAST_CONST_DIV");
  v = (s && s[0] == '1') ? 1 : 0;
  __atomic_store_n(&fastConstDivCache, v, __ATOMIC_RELAXED);
  return v;
}

}  // namespace processor
}  // namespace vorxNG
