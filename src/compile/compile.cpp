// The forward compile entry points and driver.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backends/arm64/arm64_compile.h"
#include "backends/avx512jit/avx512jit_compile.h"
#include "backends/x64jit/x64jit_compile.h"
#include "backends/x86asm/x86asm_compile.h"
#include "compile/backends.h"
#include "compile/cpack_processor.h"
#include "compile/forward_routines.h"
#include "compile/forward_table.h"
#include "compile/kernel_tables.h"
#include "compile/segment_compiler.h"
#include "recording/tape.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

uint64_t segmentStart(const Tape* t, uint64_t s)
{
  uint64_t total = processor::tapeEntryBytes(t);
  if (s == 0) return 0;
  uint64_t w = t->checkPoints.data[s - 1].firstChunk;
  return w < t->chunks.size ? t->chunkStarts.data[w] : total;
}

uint64_t segmentEnd(const Tape* t, uint64_t s)
{
  uint64_t total = processor::tapeEntryBytes(t);
  if (s >= t->checkPoints.size) return total;
  uint64_t w = t->checkPoints.data[s].firstChunk;
  return w < t->chunks.size ? t->chunkStarts.data[w] : total;
}

// The lane-pack path: the segment through CPackProcessor of the dialect.
int compileLanePack(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                    uint64_t end, KernelTag tag, processor::KernelKind dialect)
{
  processor::CPackProcessor proc(dialect);
  proc.bases = processor::kRoutineBases;
  processor::setDivRoutineSlotsForKind(dialect);
  int built = processor::compileSegment(proc, name, t, start, end);
  return processor::finishForwardKernel(proc, built, slot, tag);
}

// Every selector's compile path, with the kernel tag and kind it stores.
// The back-ends whose processors are not in this build have no routine
// yet; each plugs in here by its ForwardCompileRoutine.
struct ForwardRoute {
  uint32_t selector;
  ForwardCompileRoutine routine;
  KernelTag tag;
  processor::KernelKind kind;
};
const ForwardRoute kForwardRoutes[] = {
    {0, compileLanePack, 0, 0},
    {1, compileLanePack, 1, 1},
    {2, compileLanePack, 2, 2},
    {3, processor::compileSegmentAvx2Asm, 1, 3},
    {4, processor::compileSegmentAvx512Asm, 2, 4},
    {5, processor::compileSegmentAvx2Asm, 19, 5},
    {6, processor::compileSegmentAvx512Asm, 20, 6},
    {7, processor::compileSegmentArm64Asm, 7, 7},
    {8, processor::compileSegmentArm64Asm, 8, 8},
    {11, compileLanePack, 0, 17},
    {12, compileLanePack, 1, 18},
    {13, processor::compileSegmentX64Jit, 1, 11},
    {14, processor::compileSegmentAvx512Jit, 2, 19},
    {15, processor::compileSegmentArm64Jit, 7, 13},
    {16, processor::compileSegmentX64Jit, 0, 20},
    {17, processor::compileSegmentArm64Jit, 0, 21},
    {18, compileLanePack, 18, 22},
    {19, compileLanePack, 19, 23},
    {20, compileLanePack, 20, 24},
    {21, processor::compileSegmentX64Jit, 19, 12},
    {22, processor::compileSegmentAvx512Jit, 20, 25},
    {23, processor::compileSegmentArm64Jit, 8, 14},
};

const ForwardRoute* routeOf(uint32_t selector)
{
  for (const ForwardRoute& r : kForwardRoutes)
    if (r.selector == selector) return &r;
  return nullptr;
}

}  // namespace

// Back-ends whose processors are not in this build.
bool backendUnavailable(uint32_t selector)
{
  const ForwardRoute* r = routeOf(selector);
  return !r || !r->routine;
}

uint64_t compileForward(Tape* t, uint64_t first, uint64_t last, uint32_t selector)
{
  if (!hostCanCompileBackend(selector)) return 0;
  if (selector > 23 || !backendIn(kCompilableBackends, selector) || !t || last < first ||
      last > t->checkPoints.size)
    return 0;
  if (backendUnavailable(selector)) {
    noticeBackendNotBuilt(selector);
    return 0;
  }
  if (backendIn(kF32Backends, selector) && !ensureF32Shadows(t)) return 0;
  pthread_mutex_t* mutex = forwardCompileMutex();
  pthread_mutex_lock(mutex);
  ForwardKernelTable* table = forwardTableOf(t);
  const bool tableIsNew = table == nullptr;
  const uint64_t n = t->checkPoints.size;
  if (table) {
    if (table->slotCount != n + 1) {
      pthread_mutex_unlock(mutex);
      return 0;
    }
    __atomic_fetch_and(&table->noticeWord, 0x80000000u, __ATOMIC_ACQ_REL);
  } else {
    table = createForwardKernelTable(n + 1);
    if (!table) {
      abortRecording();
      pthread_mutex_unlock(mutex);
      return 0;
    }
    __atomic_store_n(&t->forwardKernels, static_cast<void*>(table), __ATOMIC_RELEASE);
  }
  const ForwardRoute* route = routeOf(selector);
  // Kernels this host cannot run are still generated (the installer says
  // why it refuses them), but the attempt is not the tape's: its slots are
  // left open, and a table made for it alone goes again, so that a selector
  // the host runs later finds the tape as it was.
  const bool hostRuns = hostSupportsBackend(selector) != 0;
  uint64_t count = 0;
  for (uint64_t s = first; s <= last; ++s) {
    ForwardKernelSlot& slot = table->slots[s];
    const uint8_t status = forwardSlotStatus(slot);
    if (status != 0) {
      if (status == 1) ++count;
      continue;
    }
    setForwardSlotStatus(slot, 2);
    uint64_t start = segmentStart(t, s), end = segmentEnd(t, s);
    char name[64];
    std::snprintf(name, sizeof name, "vorxng_seg_%llu", (unsigned long long)s);
    // Written before the routine publishes the slot.
    slot.transcendental = uint8_t(segmentUsesTranscHelpers(t, start, end));
    if (!route->routine(slot, t, name, start, end, route->tag, route->kind)) {
      if (!hostRuns) {
        slot.transcendental = 0;
        setForwardSlotStatus(slot, 0);
      }
      continue;
    }
    ++count;
  }
  if (tableIsNew && count == 0 && !hostRuns) {
    __atomic_store_n(&t->forwardKernels, static_cast<void*>(nullptr), __ATOMIC_RELEASE);
    freeForwardKernelTable(table);
  }
  pthread_mutex_unlock(mutex);
  return count;
}

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API uint64_t CVORXNG_Ctl_TapeCompile(CVORXNG_Tape* tape, uint64_t first, uint64_t last,
                                             int32_t backend)
{
  return compileForward(tape ? fromHandle(tape) : nullptr, first, last, uint32_t(backend));
}

CVORXNG_API int32_t CVORXNG_Ctl_TapeSegmentCompiled(const CVORXNG_Tape* tape, uint64_t segment)
{
  if (!tape) return 0;
  ForwardKernelTable* table = forwardTableOf(fromHandle(tape));
  if (!table || segment >= table->slotCount) return 0;
  const ForwardKernelSlot& slot = table->slots[segment];
  return forwardSlotStatus(slot) == 1 && slot.kernel.entry ? 1 : 0;
}

}  // extern "C"
