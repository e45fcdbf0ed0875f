// The reverse compile entry points and driver: under the reverse-compile
// mutex, the tape's reverse kernel table, analysis and segment state are made
// to exist, and every segment of the range not yet attempted is compiled from
// the last to the first.
#include <pthread.h>

#include "backends/x64jit/x64jit_compile.h"
#include "backends/arm64/arm64_compile.h"
#include "backends/avx512jit/avx512jit_compile.h"
#include "backends/x86asm/x86asm_compile.h"
#include "compile/backends.h"
#include "compile/forward_routines.h"
#include "compile/forward_table.h"
#include "compile/reverse_segment_compiler.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace processor {

namespace {

using ReverseSegmentRoutine = int (*)(const Tape*, ReverseKernelTable*, uint64_t, BankMarkSet*,
                                      BankMarkSet*, const SegmentState*, uint64_t, KernelTag,
                                      uint8_t);

struct ReverseRoute {
  uint32_t selector;
  uint8_t dialect;
  KernelTag tag;
  ReverseSegmentRoutine routine;
};
int lanePack(const Tape* t, ReverseKernelTable* table, uint64_t s, BankMarkSet* a, BankMarkSet* c,
             const SegmentState* st, uint64_t bytes, KernelTag tag, uint8_t dialect)
{
  return compileReverseSegment<CPackProcessor>(t, table, s, a, c, st, bytes, tag, dialect);
}
constexpr ReverseSegmentRoutine kLanePack = lanePack;
// The arm64 routines installed into the slot (no record out).
int arm64Jit(const Tape* t, ReverseKernelTable* table, uint64_t s, BankMarkSet* a, BankMarkSet* c,
             const SegmentState* st, uint64_t bytes, KernelTag tag, uint8_t kind)
{
  return compileReverseSegmentArm64Jit(t, table, s, a, c, st, bytes, tag, kind);
}
int arm64Asm(const Tape* t, ReverseKernelTable* table, uint64_t s, BankMarkSet* a, BankMarkSet* c,
             const SegmentState* st, uint64_t bytes, KernelTag tag, uint8_t kind)
{
  return compileReverseSegmentArm64Asm(t, table, s, a, c, st, bytes, tag, kind);
}
// The lane-pack selectors, double and single precision, the x86 assembly
// selectors, the x86-64 JIT, AVX-512 JIT and arm64 ones (the dialect is the
// processor's kernel kind).
const ReverseRoute kReverseRoutes[] = {
    {0, 0, 0, kLanePack},
    {1, 1, 1, kLanePack},
    {2, 2, 2, kLanePack},
    {3, 3, 1, compileReverseSegmentAvx2Asm},
    {4, 4, 2, compileReverseSegmentAvx512Asm},
    {5, 5, 19, compileReverseSegmentAvx2Asm},
    {6, 6, 20, compileReverseSegmentAvx512Asm},
    {7, 7, 7, arm64Asm},
    {8, 8, 8, arm64Asm},
    {11, 17, 0, kLanePack},
    {12, 18, 1, kLanePack},
    {13, 11, 1, compileReverseSegmentX64Jit},
    {14, 19, 2, compileReverseSegmentAvx512Jit},
    {15, 13, 7, arm64Jit},
    {16, 20, 0, compileReverseSegmentX64Jit},
    {17, 21, 0, arm64Jit},
    {18, 22, 18, kLanePack},
    {19, 23, 19, kLanePack},
    {20, 24, 20, kLanePack},
    {21, 12, 19, compileReverseSegmentX64Jit},
    {22, 25, 20, compileReverseSegmentAvx512Jit},
    {23, 14, 8, arm64Jit},
};

}  // namespace

uint64_t compileReverseRange(Tape* t, uint64_t first, uint64_t last, uint32_t selector)
{
  const ReverseRoute* route = nullptr;
  for (const ReverseRoute& r : kReverseRoutes)
    if (r.selector == selector) route = &r;
  pthread_mutex_t* mutex = reverseCompileMutex();
  pthread_mutex_lock(mutex);
  uint64_t count = 0;
  ReverseKernelTable* table = obtainReverseKernelTable(t);
  if (table) {
    __atomic_fetch_and(&table->notices, 0x80000000u, __ATOMIC_ACQ_REL);
    if (!table->analysis) table->analysis = buildReverseAnalysis(t);
  }
  if (table && table->analysis && completeReverseKernelTable(t, table) &&
      !table->analysis->refuse && route &&
      (!backendIn(kF32Backends, selector) || ensureF32Shadows(t))) {
    const SegmentState* state = __atomic_load_n(&table->state, __ATOMIC_ACQUIRE);
    const uint64_t bytes = t->opBytes;
    BankMarkSet accumulated, createdHere;
    std::memset(&createdHere, 0, sizeof createdHere);
    bool marks = BankMarkSet::create(&accumulated, t) && BankMarkSet::create(&createdHere, t);
    // As forward: kernels the host cannot run leave their slots open.
    const bool hostRuns = hostSupportsBackend(selector) != 0;
    if (marks) {
      for (uint64_t s = last + 1; s-- > first;) {
        ReverseKernelSlot& slot = table->slots[s];
        if (__atomic_load_n(&slot.status, __ATOMIC_ACQUIRE) != 0) continue;
        const int installed = route->routine(t, table, s, &accumulated, &createdHere, state, bytes,
                                             route->tag, route->dialect);
        count += uint64_t(installed);
        if (!installed && !hostRuns) __atomic_store_n(&slot.status, uint8_t(0), __ATOMIC_SEQ_CST);
      }
    }
    BankMarkSet::destroy(&accumulated);
    BankMarkSet::destroy(&createdHere);
  }
  pthread_mutex_unlock(mutex);
  fireCarriedStateNotice(t);
  return count;
}

}  // namespace processor

namespace {

// The gates the forward entry points apply too.
bool reverseSelectorPasses(uint32_t selector)
{
  if (!hostCanCompileBackend(selector)) return false;
  if (selector > 23 || !backendIn(kCompilableBackends, selector)) return false;
  if (backendUnavailable(selector)) {
    noticeBackendNotBuilt(selector);
    return false;
  }
  return true;
}

}  // namespace

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API int64_t CVORXNG_Ctl_TapeCompileReverse(CVORXNG_Tape* tape, uint32_t backend)
{
  if (!tape || !reverseSelectorPasses(backend)) return 0;
  Tape* t = fromHandle(tape);
  return int64_t(processor::compileReverseRange(t, 0, t->checkPoints.size, backend));
}

CVORXNG_API int64_t CVORXNG_Ctl_TapeCompileReverseRange(CVORXNG_Tape* tape, uint64_t first,
                                                        uint64_t last, uint32_t backend)
{
  if (!tape || !reverseSelectorPasses(backend)) return 0;
  Tape* t = fromHandle(tape);
  if (first > last || last > t->checkPoints.size) return 0;
  return int64_t(processor::compileReverseRange(t, first, last, backend));
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeCompileAll(CVORXNG_Tape* tape, int32_t backend)
{
  if (!tape) return 0;
  Tape* t = fromHandle(tape);
  const uint64_t n = t->checkPoints.size;
  uint64_t count = CVORXNG_Ctl_TapeCompile(tape, 0, n, backend);
  const uint32_t selector = uint32_t(backend);
  if (selector > 23 || !backendIn(kCompilableBackends, selector)) return count;
  CVORXNG_Ctl_TapeCompileReverse(tape, selector);
  for (uint64_t s = 0; s <= n; ++s)
    if (reverseKernelLookup(t, s).entry) ++count;
  return count;
}

}  // extern "C"
