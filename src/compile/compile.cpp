// The forward compile entry points and driver.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compile/backends.h"
#include "compile/cpack_processor.h"
#include "compile/forward_table.h"
#include "compile/regemu/pack_emu.h"
#include "compile/segment_compiler.h"
#include "recording/tape.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace processor {

namespace {
int divlessCache = -1;
int transcRegEmuCache = -1;
thread_local uint64_t divSlots[3] = {0, 0, 0};

int cachedSwitch(int* cache, const char* name)
{
  int v = __atomic_load_n(cache, __ATOMIC_RELAXED);
  if (v >= 0) return v != 0 ? 1 : 0;
  const char* s = std::getenv(name);
  v = (s && s[0] == '1') ? 1 : 0;
  __atomic_store_n(cache, v, __ATOMIC_RELAXED);
  return v;
}
}  // namespace

int divlessEnabled() { return cachedSwitch(&divlessCache, "VORXNG_DIVLESS"); }
void setDivless(int value) { __atomic_store_n(&divlessCache, value, __ATOMIC_RELAXED); }
int transcRegEmuEnabled() { return cachedSwitch(&transcRegEmuCache, "VORXNG_TRANSC_REG_EMU"); }
void setTranscRegEmu(int value) { __atomic_store_n(&transcRegEmuCache, value, __ATOMIC_RELAXED); }

void setDivRoutineSlots(uint64_t base, uint64_t scratchA, uint64_t scratchB)
{
  divSlots[0] = base;
  divSlots[1] = scratchA;
  divSlots[2] = scratchB;
}

const TranscRoutineBases kRoutineBases = {1, 81, 181, 373, 473, 1249, 5413, 5713, 5609, 5953, 8};

}  // namespace processor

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

bool isTranscOpcode(uint64_t op)
{
  return op == 5 || op == 18 || op == 20 || (op >= 21 && op <= 34) || op == 60 || op == 61 ||
         op == 63;
}

// The lane-pack path: generate, build, load, and move into the slot.
int compileLanePack(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                    uint64_t end, uint8_t dialect, KernelTag tag)
{
  processor::CPackProcessor proc(dialect);
  proc.bases = processor::kRoutineBases;
  processor::setDivRoutineSlots(5953, 232, 253);
  int ok = 0;
  if (processor::compileSegment(proc, name, t, start, end) && !proc.unsupported) {
    processor::CompiledKernel record = proc.takeKernel();
    if (processor::install(record)) {
      slot.kernel.moveAssign(record);
      slot.tag = tag;
      slot.status = 1;
      ok = 1;
    }
    record.destroy();
  }
  return ok;
}

struct LanePackRoute {
  uint32_t selector;
  uint8_t dialect;
  KernelTag tag;
};
const LanePackRoute kLanePackRoutes[] = {
    {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {11, 17, 0}, {12, 18, 1},
};

}  // namespace

int segmentUsesTranscHelpers(const Tape* t, uint64_t start, uint64_t end)
{
  processor::EntryCursor c = processor::cursorAt(t, start);
  while (c.next(end))
    if (isTranscOpcode(c.op)) return 1;
  if (!processor::divlessEnabled()) return 0;
  c = processor::cursorAt(t, start);
  while (c.next(end))
    if (c.op == 3 || c.op == 19 || c.op == 64) return 1;
  return 0;
}

// Back-ends whose processors are not part of this build, and the
// single-precision lane-pack dialects whose bodies are not yet in the header.
bool backendUnavailable(uint32_t selector)
{
  switch (selector) {
    case 3: case 4: case 5: case 6: case 7: case 8: case 13: case 14: case 15: case 16:
    case 17: case 21: case 22: case 23: return true;
    default: return false;
  }
}

uint64_t compileForward(Tape* t, uint64_t first, uint64_t last, uint32_t selector)
{
  if (!hostCanCompileBackend(selector)) return 0;
  if (selector > 23 || !backendIn(kCompilableBackends, selector) || !t || last < first ||
      last > t->checkPoints.size)
    return 0;
  if (backendUnavailable(selector)) {
    noticeBackendNeedsCpu(selector, backendIn(kArm64Backends, selector) ? "AArch64"
                                                                        : "a processor of this build");
    return 0;
  }
  if (backendIn(kF32Backends, selector)) return 0;
  pthread_mutex_t* mutex = forwardCompileMutex();
  pthread_mutex_lock(mutex);
  ForwardKernelTable* table = forwardTableOf(t);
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
    t->forwardKernels = table;
  }
  const LanePackRoute* route = nullptr;
  for (const LanePackRoute& r : kLanePackRoutes)
    if (r.selector == selector) route = &r;
  uint64_t count = 0;
  for (uint64_t s = first; s <= last; ++s) {
    ForwardKernelSlot& slot = table->slots[s];
    if (slot.status != 0) {
      if (slot.status == 1) ++count;
      continue;
    }
    slot.status = 2;
    uint64_t start = segmentStart(t, s), end = segmentEnd(t, s);
    char name[64];
    std::snprintf(name, sizeof name, "vorxng_seg_%llu", (unsigned long long)s);
    if (!route || !compileLanePack(slot, t, name, start, end, route->dialect, route->tag)) continue;
    slot.transcendental = uint8_t(segmentUsesTranscHelpers(t, start, end));
    ++count;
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
  return slot.status == 1 && slot.kernel.entry ? 1 : 0;
}

}  // extern "C"
