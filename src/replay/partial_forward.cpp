// Forward replays that do less, or other, than a full forward: the partial
// forward that re-runs only the segments depending on changed slots, and the
// interpreted forward that forces one intermediate to a given value.
#include <cstring>

#include "compile/segment_state.h"
#include "compile/reverse_analysis.h"
#include "replay/replay.h"
#include "recording/mem.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

bool partialKind(int32_t kind)
{
  return kind == CVORXNG_WS_ScalarF64 || kind == CVORXNG_WS_Avx2F64 || kind == CVORXNG_WS_Arm64F64;
}

// The segment a slot was created in: the greatest i with start[i] <= pos.
uint64_t birthSegment(const SegmentStateView& view, uint64_t pos)
{
  uint64_t lo = 0, hi = view.segmentCount;
  while (hi - lo > 1) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (view.segmentStarts[mid] > pos) hi = mid;
    else lo = mid;
  }
  return lo;
}

void fullForward(const CVORXNG_Tape* tape, void* const* v, void* const* d,
                 uint8_t* const* touched, int32_t kind, CVORXNG_ReplayStats* result)
{
  if (result) {
    result->forwardSegsRun = lastSegment(fromHandle(tape)) + 1;
    result->forwardSegsSkipped = 0;
  }
  CVORXNG_Ctl_ForwardWS(tape, v, d, touched, kind, result);
}

}  // namespace

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API int32_t CVORXNG_Ctl_TapeBuildSegLists(const CVORXNG_Tape* tape)
{
  if (!tape) return 0;
  SegmentStateView view;
  std::memset(&view, 0, sizeof view);
  return segStateSnapshot(fromHandle(tape), &view);
}

CVORXNG_API void CVORXNG_Ctl_ForwardPartialWS(const CVORXNG_Tape* tape, void* const* v,
                                              void* const* d, uint8_t* const* touched,
                                              int32_t kind, const uint64_t* changed,
                                              uint64_t count, CVORXNG_ReplayStats* result)
{
  if (!tape || !v) return;
  if (!changed) count = 0;
  const Tape* t = fromHandle(tape);
  if (!valueTableCoversTape(t, v)) return;
  SegmentStateView view;
  if (!partialKind(kind) || !segStateSnapshot(t, &view) || t->printMarks.size) {
    fullForward(tape, v, d, touched, kind, result);
    return;
  }
  uint8_t* dirty = static_cast<uint8_t*>(memCalloc(view.segmentCount ? view.segmentCount : 1, 1));
  if (!dirty) {
    abortRecording();
    fullForward(tape, v, d, touched, kind, result);
    return;
  }
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t w = changed[i];
    if ((w & 15) == 0) continue;
    dirty[birthSegment(view, slotCreatedAt(t, w))] = 1;
  }
  for (uint64_t s = 0; s < view.segmentCount; ++s) {
    if (dirty[s]) continue;
    for (uint64_t j = view.importBegin[s]; j < view.importEnd[s] && !dirty[s]; ++j)
      if (view.importBirth[j] < view.segmentCount && dirty[view.importBirth[j]]) dirty[s] = 1;
  }
  broadcastRecordTimeValues(t, v, kind);
  uint64_t run = 0, skipped = 0;
  uint8_t usedCompiled = 0;
  for (uint64_t s = 0; s < view.segmentCount; ++s) {
    if (!dirty[s]) {
      ++skipped;
      continue;
    }
    ++run;
    CVORXNG_ReplayStats one = {};
    forwardSegments(kind, t, v, d, s, s, &one);
    usedCompiled |= one.forwardUsedCompiled;
  }
  if (result) {
    result->forwardSegsRun = run;
    result->forwardSegsSkipped = skipped;
    result->forwardUsedCompiled = usedCompiled;
  }
  memFree(dirty);
  markTouchedPlanesStale(touched);
}

CVORXNG_API void CVORXNG_Ctl_ForwardWithIntermediateBump(const CVORXNG_Tape* tape, void* const* v,
                                                         void* const* d, uint8_t* const* touched,
                                                         uint64_t slotWord, double value,
                                                         CVORXNG_ReplayStats* result)
{
  if (!tape || !v) return;
  const Tape* t = fromHandle(tape);
  if (!valueTableCoversTape(t, v)) return;
  broadcastRecordTimeValues(t, v, CVORXNG_WS_ScalarF64);
  if (result) result->forwardUsedCompiled = 0;
  forwardInterpretScalarF64(t, v, 0, t->chunks.size, slotWord, value);
  markTouchedPlanesStale(touched);
}

}  // extern "C"
