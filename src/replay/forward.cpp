// Forward replay: the entry points, the broadcast of record-time values, the
// per-kind segment drivers with their compiled-kernel dispatch, and the
// notices a replay prints when compiled kernels cannot be used.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "replay/replay.h"
#include "replay/workspace_kinds.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

// ---------------------------------------------------------------------------
// Record-time values
// ---------------------------------------------------------------------------

void broadcastRecordTimeValues(const Tape* t, void* const* v, int32_t kind)
{
  const uint64_t lanes = kKindLanes[kind];
  const bool f32 = (kind & 1) != 0;
  for (uint64_t i = 0; i < t->recordedValues.size; ++i) {
    const RecordedValue& rv = t->recordedValues.data[i];
    uint32_t bank = bankOf(rv.slot);
    // Only LIVE banks are written: bank 0 is the constant pool, the frozen
    // banks may be the tape's shared planes, and banks 4, 12 and 14 are one
    // 64-bit cell per slot (4 and 12 carry the kernels' constant table and
    // scratch plane).
    if (!(bank & kBankLive) || !v[bank]) continue;
    uint64_t slot = indexOf(rv.slot);
    uint64_t n = processor::bankIsPerLane(bank) ? lanes : 1;
    uint64_t first = slot * n;
    uint8_t* base = static_cast<uint8_t*>(v[bank]);
    if ((bank & 10) == 8) {
      uint8_t b = rv.value != 0.0;
      for (uint64_t l = 0; l < n; ++l) base[first + l] = b;
    } else if (!f32) {
      for (uint64_t l = 0; l < n; ++l) std::memcpy(base + 8 * (first + l), &rv.value, 8);
    } else if ((bank & 10) == 10) {  // integer bank: the low 32 bits
      uint32_t low = uint32_t(doubleBits(rv.value));
      for (uint64_t l = 0; l < n; ++l) std::memcpy(base + 4 * (first + l), &low, 4);
    } else {
      float f = float(rv.value);
      for (uint64_t l = 0; l < n; ++l) std::memcpy(base + 4 * (first + l), &f, 4);
    }
  }
}

void markTouchedPlanesStale(uint8_t* const* touched)
{
  if (!touched) return;
  for (int k = 0; k < 16; ++k)
    if (touched[k]) touched[k][0] = 2;
}

// ---------------------------------------------------------------------------
// Notices
// ---------------------------------------------------------------------------

namespace {

uint8_t transcNoticeOnce = 0;
uint32_t backendMismatchCounts[2][32];

struct TagName {
  uint32_t tag;
  const char* shortName;
  const char* longName;
};
const TagName kTagNames[] = {
    {0, "scalar-f64", "scalar-f64 (CVORXNG_WS_ScalarF64, 1 lane)"},
    {1, "avx2-f64", "avx2-f64 (CVORXNG_WS_Avx2F64, 4 lanes)"},
    {2, "avx512-f64", "avx512-f64 (CVORXNG_WS_Avx512F64, 8 lanes)"},
    {7, "arm64-f64", "arm64-f64 (CVORXNG_WS_Arm64F64, 2 lanes)"},
    {8, "arm64-f32", "arm64-f32 (CVORXNG_WS_Arm64F32, 4 lanes)"},
    {18, "scalar-f32", "scalar-f32 (CVORXNG_WS_ScalarF32, 1 lane)"},
    {19, "avx2-f32", "avx2-f32 (CVORXNG_WS_Avx2F32, 8 lanes)"},
    {20, "avx512-f32", "avx512-f32 (CVORXNG_WS_Avx512F32, 16 lanes)"},
};

// Short and long name of a tag; unknown tags are formatted into `buffer`.
void tagNames(uint32_t tag, char* buffer, const char** shortName, const char** longName)
{
  for (const TagName& n : kTagNames) {
    if (n.tag == tag) {
      *shortName = n.shortName;
      *longName = n.longName;
      return;
    }
  }
  std::snprintf(buffer, 48, "backend dispatch tag %u", tag);
  *shortName = *longName = buffer;
}

}  // namespace

bool quietBackendMismatch()
{
  const char* s = std::getenv("VORXNG_QUIET_BACKEND_MISMATCH");
  return s && s[0] != '\0' && s[0] != '0';
}

void reportTranscTablesMissing()
{
  if (__atomic_exchange_n(&transcNoticeOnce, uint8_t(1), __ATOMIC_ACQ_REL) & 1) return;
  std::fputs(
      "[vorx] compiled transcendental kernels were NOT dispatched: the replay value table carries "
      "no bank-4 constant table / bank-12 scratch plane (v[4]/v[12] null).\n[vorx] Those segments "
      "replay on the interpreter: identical results, slower. Cause: a hand-built bank table, or a "
      "client binary built against vorx-ng headers older than 2.10.0. Rebuild the client, or set "
      "v[4] = CVORXNG_Ctl_TranscConstTable() and allocate CVORXNG_Ctl_TapeTranscScratchRows(tape) "
      "rows for v[12].\n",
      stderr);
}

void reportBackendMismatch(uint32_t kernelTag, uint32_t workspaceTag, uint32_t direction,
                           uint8_t neverDispatched)
{
  char kBuf[48], wBuf[48];
  const char *kShort, *kLong, *wShort, *wLong;
  tagNames(kernelTag, kBuf, &kShort, &kLong);
  tagNames(workspaceTag, wBuf, &wShort, &wLong);
  const char* dir = direction == 0 ? "FORWARD" : "REVERSE";
  uint32_t* counter = &backendMismatchCounts[direction & 1][workspaceTag & 31];
  if (__atomic_load_n(counter, __ATOMIC_RELAXED) > 4) return;
  uint32_t p = __atomic_fetch_add(counter, 1u, __ATOMIC_RELAXED);
  if (p > 4) return;
  if (p == 0) {
    const char* tail =
        neverDispatched
            ? "and SLOWER than never compiling, because the compile ran and its output is unused."
            : "at interpreter speed. (Another drive of this tape DID dispatch these kernels, so the "
              "compile is not wasted - this workspace kind simply cannot use it.)";
    const char* hint =
        workspaceTag == 0
            ? " (CVORXNG_Ctl_HostScalarJitBackend() in C++, or compile('jit-scalar') in Python)"
            : " (see CVORXNG_CompileBackend in apiNG for the selectors that store under that tag)";
    std::fprintf(stderr,
                 "[vorx] this tape has compiled %s kernels for %s, but this replay drives %s - the "
                 "tags do not match, so every segment INTERPRETED: same numbers, %s\n[vorx] Fix "
                 "either side: replay on the %s workspace kind, which the kernels already match - "
                 "or, for a workspace of THIS kind, choose the backend at the tape's FIRST "
                 "compile%s. Recompiling a tape that is already compiled does NOT help: a segment "
                 "that is not untried is never re-emitted, and compile() still returns a non-zero "
                 "kernel count. Interpreting on a mismatch is defined behaviour, not an error - "
                 "only this notice is new. Reported once per (tape, workspace kind); silence it "
                 "with VORXNG_QUIET_BACKEND_MISMATCH=1.\n",
                 dir, kLong, wLong, tail, kShort, hint);
  } else if (p < 4) {
    std::fprintf(stderr,
                 "[vorx] again: compiled %s kernels for %s, replay drives %s - interpreting. See "
                 "the first backend-mismatch notice above.\n",
                 dir, kShort, wShort);
  } else {
    std::fprintf(stderr,
                 "[vorx] further %s backend-mismatch notices for the %s workspace kind are "
                 "suppressed for the rest of this process.\n",
                 dir, wShort);
  }
  std::fflush(stderr);
}

void finishKernelDispatch(const Tape* t, uint32_t direction, KernelTag tag, uint8_t usedCompiled,
                          uint32_t firstForeign)
{
  if (usedCompiled) {
    if (direction == 0) forwardKernelMarkDispatched(t);
    else reverseKernelMarkDispatched(t);
    return;
  }
  if (firstForeign == 255) return;
  uint8_t never = 0;
  int fresh = direction == 0 ? forwardKernelNoticeOnce(t, tag, &never)
                             : reverseKernelNoticeOnce(t, tag, &never);
  if (fresh && !quietBackendMismatch()) reportBackendMismatch(firstForeign, tag, direction, never);
}

// ---------------------------------------------------------------------------
// Drivers
// ---------------------------------------------------------------------------

namespace {

inline void runKernel(processor::KernelFn entry, const processor::KernelFn* chunks, uint64_t count,
                      void* const* v, void* const* d)
{
  if (chunks && count >= 2) {
    for (uint64_t i = 0; i < count; ++i) chunks[i](v, d);
  } else {
    entry(v, d);
  }
}

template <int Kind>
void forwardSegmentsT(const Tape* t, void* const* v, void* const* d, uint64_t first, uint64_t last,
                      CVORXNG_ReplayStats* result)
{
  using K = KindTraits<Kind>;
  const uint64_t n = lastSegment(t);
  if (t->printMarks.size || !forwardKernelTableValid(t)) {
    if (result) result->forwardUsedCompiled = 0;
    if (first > last || last > n) return;
    K::forward(t, v, segmentStartChunk(t, first), segmentEndChunk(t, last));
    return;
  }
  uint8_t usedAny = 0;
  uint32_t firstForeign = 255;
  for (uint64_t s = first; s <= last; ++s) {
    ForwardKernelRef ref = forwardKernelLookup(t, s);
    if (ref.entry && ref.tag != K::tag && firstForeign == 255) firstForeign = ref.tag;
    if (ref.entry && ref.tag == K::tag) {
      if (!(ref.usesTranscendental && (!v[4] || !v[12]))) {
        runKernel(ref.entry, ref.chunkEntries, ref.entryCount, v, d);
        usedAny = 1;
        continue;
      }
      reportTranscTablesMissing();
    }
    if (s <= n) K::forward(t, v, segmentStartChunk(t, s), segmentEndChunk(t, s));
  }
  if (result) result->forwardUsedCompiled = usedAny;
  finishKernelDispatch(t, 0, K::tag, usedAny, firstForeign);
}

}  // namespace

void forwardSegmentsScalarF64(const Tape* t, void* const* v, void* const* d, uint64_t first,
                              uint64_t last, CVORXNG_ReplayStats* result)
{
  forwardSegmentsT<CVORXNG_WS_ScalarF64>(t, v, d, first, last, result);
}
void forwardSegmentsAvx2F64(const Tape* t, void* const* v, void* const* d, uint64_t first,
                            uint64_t last, CVORXNG_ReplayStats* result)
{
  forwardSegmentsT<CVORXNG_WS_Avx2F64>(t, v, d, first, last, result);
}
void forwardSegmentsAvx512F64(const Tape* t, void* const* v, void* const* d, uint64_t first,
                              uint64_t last, CVORXNG_ReplayStats* result)
{
  forwardSegmentsT<CVORXNG_WS_Avx512F64>(t, v, d, first, last, result);
}
void forwardSegmentsArm64F64(const Tape* t, void* const* v, void* const* d, uint64_t first,
                             uint64_t last, CVORXNG_ReplayStats* result)
{
  forwardSegmentsT<CVORXNG_WS_Arm64F64>(t, v, d, first, last, result);
}

bool forwardSegments(int32_t kind, const Tape* t, void* const* v, void* const* d, uint64_t first,
                     uint64_t last, CVORXNG_ReplayStats* result)
{
  switch (kind) {
    case CVORXNG_WS_ScalarF64: forwardSegmentsScalarF64(t, v, d, first, last, result); return true;
    case CVORXNG_WS_Avx2F64: forwardSegmentsAvx2F64(t, v, d, first, last, result); return true;
    case CVORXNG_WS_Avx512F64: forwardSegmentsAvx512F64(t, v, d, first, last, result); return true;
    case CVORXNG_WS_Arm64F64: forwardSegmentsArm64F64(t, v, d, first, last, result); return true;
    case CVORXNG_WS_ScalarF32:
      forwardSegmentsT<CVORXNG_WS_ScalarF32>(t, v, d, first, last, result);
      return true;
    case CVORXNG_WS_Avx2F32:
      forwardSegmentsT<CVORXNG_WS_Avx2F32>(t, v, d, first, last, result);
      return true;
    case CVORXNG_WS_Avx512F32:
      forwardSegmentsT<CVORXNG_WS_Avx512F32>(t, v, d, first, last, result);
      return true;
    case CVORXNG_WS_Arm64F32:
      forwardSegmentsT<CVORXNG_WS_Arm64F32>(t, v, d, first, last, result);
      return true;
    default: return false;
  }
}

void forwardRangeOfCoveredTable(const Tape* t, void* const* v, void* const* d, int32_t kind,
                                uint64_t first, uint64_t last, CVORXNG_ReplayStats* result)
{
  if (!replayKindSupported(kind) || first > last || last > lastSegment(t)) return;
  broadcastRecordTimeValues(t, v, kind);
  forwardSegments(kind, t, v, d, first, last, result);
}

}  // namespace vorxNG

using namespace vorxNG;

namespace {

void forwardWhole(const CVORXNG_Tape* tape, void* const* v, void* const* d,
                  uint8_t* const* touched, int32_t kind, CVORXNG_ReplayStats* result)
{
  if (!tape || !v || !replayKindSupported(kind)) return;
  const Tape* t = fromHandle(tape);
  if (!valueTableCoversTape(t, v)) return;
  broadcastRecordTimeValues(t, v, kind);
  forwardSegments(kind, t, v, d, 0, lastSegment(t), result);
  markTouchedPlanesStale(touched);
}

void forwardRange(const CVORXNG_Tape* tape, void* const* v, void* const* d, int32_t kind,
                  uint64_t first, uint64_t last, CVORXNG_ReplayStats* result)
{
  if (!tape || !v) return;
  const Tape* t = fromHandle(tape);
  if (!valueTableCoversTape(t, v)) return;
  forwardRangeOfCoveredTable(t, v, d, kind, first, last, result);
}

}  // namespace

extern "C" {

CVORXNG_API void CVORXNG_Ctl_Forward(const CVORXNG_Tape* tape, void* const* v, void* const* d,
                                     uint8_t* const* touched, CVORXNG_ReplayStats* result)
{
  forwardWhole(tape, v, d, touched, CVORXNG_WS_ScalarF64, result);
}

CVORXNG_API void CVORXNG_Ctl_ForwardRange(const CVORXNG_Tape* tape, void* const* v,
                                          void* const* d, uint8_t* const* touched,
                                          uint64_t first, uint64_t last,
                                          CVORXNG_ReplayStats* result)
{
  forwardRange(tape, v, d, CVORXNG_WS_ScalarF64, first, last, result);
}

CVORXNG_API void CVORXNG_Ctl_ForwardWS(const CVORXNG_Tape* tape, void* const* v, void* const* d,
                                       uint8_t* const* touched, int32_t kind,
                                       CVORXNG_ReplayStats* result)
{
  forwardWhole(tape, v, d, touched, kind, result);
}

CVORXNG_API void CVORXNG_Ctl_ForwardRangeWS(const CVORXNG_Tape* tape, void* const* v,
                                            void* const* d, uint8_t* const* touched,
                                            int32_t kind, uint64_t first, uint64_t last,
                                            CVORXNG_ReplayStats* result)
{
  forwardRange(tape, v, d, kind, first, last, result);
}

#define VORXNG_STAT(name, field, type)                                  \
  CVORXNG_API type name(const CVORXNG_ReplayStats* stats)               \
  {                                                                     \
    return stats ? stats->field : 0;                                    \
  }
VORXNG_STAT(CVORXNG_Ctl_WSLastForwardUsedCompiled, forwardUsedCompiled, uint8_t)
VORXNG_STAT(CVORXNG_Ctl_WSLastReverseUsedCompiled, reverseUsedCompiled, uint8_t)
VORXNG_STAT(CVORXNG_Ctl_WSLastReversePrecondViolations, reversePrecondViolations, uint64_t)
VORXNG_STAT(CVORXNG_Ctl_WSLastReverseSegsRun, reverseSegsRun, uint64_t)
VORXNG_STAT(CVORXNG_Ctl_WSLastReverseSegsSkipped, reverseSegsSkipped, uint64_t)
VORXNG_STAT(CVORXNG_Ctl_WSLastForwardSegsRun, forwardSegsRun, uint64_t)
VORXNG_STAT(CVORXNG_Ctl_WSLastForwardSegsSkipped, forwardSegsSkipped, uint64_t)
#undef VORXNG_STAT

}  // extern "C"
