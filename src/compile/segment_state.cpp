// The segment state: built once per reverse kernel table from the tape's slot
// records, its entries and the reverse analysis; read lock-free afterwards by
// the reverse replay, the partial forward replay and the exports below.
#include "compile/segment_state.h"

#include <pthread.h>

#include <new>

#include "compile/forward_table.h"
#include "compile/reverse_table.h"
#include "compile/segment_compiler.h"
#include "blocks/solver_blocks.h"
#include "recording/mem.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

constexpr uint64_t kAlive = ~uint64_t(0);

// Per-bank scratch of one build.
struct BankScratch {
  GrowableArray<uint64_t> release[16];
  GrowableArray<uint32_t> createdIndex[16];  // entry index + 1; 0 none
  GrowableArray<uint32_t> stamp[16];
  GrowableArray<uint32_t> accessedIndex[16];
};

bool anyFailed(const SegmentState* s)
{
  return s->createdVars.failed || s->createdFlags.failed || s->createdBegin.failed ||
         s->createdEnd.failed || s->carriedBirth.failed || s->importVars.failed ||
         s->importBirth.failed || s->importBegin.failed || s->importEnd.failed ||
         s->accessedVars.failed || s->accessedBirth.failed || s->accessedKind.failed ||
         s->accessedBegin.failed || s->accessedEnd.failed || s->localWritten.failed ||
         s->localWrittenBegin.failed || s->localWrittenEnd.failed || s->outputSegment.failed ||
         s->tapSegment.failed || s->segmentStarts.failed || s->carriedState.failed;
}

struct StateBuild {
  const Tape* t;
  SegmentState* s;
  BankScratch scratch;
  bool failed = false;

  uint32_t segmentOf(uint64_t pos) const
  {
    return uint32_t(segmentOfPosition(s->segmentStarts, pos));
  }
  // Index + 1 of the created entry of a slot, 0 when it has none.
  uint32_t createdEntry(uint64_t w) const
  {
    const GrowableArray<uint32_t>& a = scratch.createdIndex[w & 15];
    uint64_t i = w >> 4;
    return i < a.size ? a.data[i] : 0;
  }

  void noteImport(uint64_t w, uint64_t seg, uint64_t segStart)
  {
    if (!isLive(w)) return;
    uint64_t created = slotCreatedAt(t, w);
    if (created >= segStart) return;
    GrowableArray<uint32_t>& stamps = scratch.stamp[w & 15];
    uint64_t i = w >> 4;
    if (i >= stamps.size || stamps.data[i] == uint32_t(seg + 1)) return;
    stamps.data[i] = uint32_t(seg + 1);
    s->importVars.push(w);
    s->importBirth.push(segmentOf(created));
    s->importEnd.data[seg] = s->importVars.size;
  }

  void appendAccessed(uint64_t w, uint32_t birth, uint8_t kind, uint64_t seg)
  {
    GrowableArray<uint32_t>& stamps = scratch.stamp[w & 15];
    GrowableArray<uint32_t>& index = scratch.accessedIndex[w & 15];
    uint64_t i = w >> 4;
    if (i < stamps.size) {
      stamps.data[i] = uint32_t(seg + 1);
      index.data[i] = uint32_t(s->accessedVars.size);
    }
    s->accessedVars.push(w);
    s->accessedBirth.push(birth);
    s->accessedKind.push(kind);
  }

  bool banks()
  {
    for (int b = 0; b < 16; ++b) {
      uint64_t n = t->nextSlot[b] > 1 ? t->nextSlot[b] : 1;
      scratch.release[b].resize(n, kAlive);
      scratch.createdIndex[b].resizeZeroed(n);
      scratch.stamp[b].resizeZeroed(n);
      if (scratch.release[b].failed || scratch.createdIndex[b].failed || scratch.stamp[b].failed)
        return false;
      const GrowableArray<SlotInfo>& info = t->slotInfo[b];
      for (uint64_t i = 1; i < n && i < info.size; ++i) {
        uint64_t at = info.data[i].releasedAt;
        if (!at) continue;
        uint64_t pos = at - 1;
        scratch.release[b].data[i] = pos == 0 ? 0 : pos - 1;
      }
    }
    return true;
  }

  void imports(uint64_t segments)
  {
    for (uint64_t seg = 0; seg < segments; ++seg) {
      s->importBegin.data[seg] = s->importEnd.data[seg] = s->importVars.size;
      const uint64_t start = s->segmentStarts.data[seg];
      const uint64_t end = segmentEndPosition(t, seg);
      processor::EntryCursor c = processor::cursorAt(t, start);
      while (c.next(end)) {
        if (c.op == CVORXNG_Op_DeallocVar) continue;
        const uint32_t count = opInfo(uint32_t(c.op)).operandCount;
        if (count >= 1) noteImport(c.a, seg, start);
        if (count >= 2) noteImport(c.b, seg, start);
        if (c.op < 43 || c.op > 53 || c.b == 0 || (c.b & 15) != 0) continue;
        uint64_t pool = c.b >> 4;
        if (pool >= t->constants.size) continue;
        uint64_t num = t->constants.data[pool];
        if (num >= t->constArrays.size) continue;
        const ConstArrayInfo& info = t->constArrays.data[num];
        if (info.kind != 1 && info.kind != 3 && info.kind != 4) continue;
        const uint64_t stride = info.kind == 4 ? 2 : 1;
        for (uint64_t k = 0; k < info.count; ++k) {
          uint64_t at = info.first + k * stride;
          if (at < t->constants.size) noteImport(t->constants.data[at], seg, start);
        }
      }
    }
  }

  // Whether a slot is listed, and whether it was never released.
  bool listed(uint32_t b, uint64_t i, uint64_t segments, bool* never) const
  {
    uint64_t w = (i << 4) | b;
    uint64_t created = slotCreatedAt(t, w);
    uint64_t rel = scratch.release[b].data[i];
    *never = rel == kAlive || rel < created;
    if (*never) return true;
    if (segments == 1) return false;
    return segmentOf(rel) > segmentOf(created);
  }

  void created(uint64_t segments)
  {
    for (uint32_t b = 0; b < 16; ++b) {
      uint64_t n = t->nextSlot[b];
      if (n <= 1) continue;
      for (uint64_t i = 1; i < n; ++i) {
        bool never;
        if (!listed(b, i, segments, &never)) continue;
        ++s->createdEnd.data[segmentOf(slotCreatedAt(t, (i << 4) | b))];
      }
    }
    uint64_t total = 0;
    for (uint64_t seg = 0; seg < segments; ++seg) {
      uint64_t c = s->createdEnd.data[seg];
      s->createdBegin.data[seg] = s->createdEnd.data[seg] = total;
      total += c;
    }
    s->createdVars.resizeZeroed(total);
    s->createdFlags.resizeZeroed(total);
    if (s->createdVars.failed || s->createdFlags.failed) return;
    for (uint32_t b = 0; b < 16; ++b) {
      uint64_t n = t->nextSlot[b];
      if (n <= 1) continue;
      for (uint64_t i = 1; i < n; ++i) {
        bool never;
        if (!listed(b, i, segments, &never)) continue;
        uint64_t w = (i << 4) | b;
        uint64_t at = s->createdEnd.data[segmentOf(slotCreatedAt(t, w))]++;
        s->createdVars.data[at] = w;
        s->createdFlags.data[at] = never ? CreatedFlag::NeverReleased : 0;
        scratch.createdIndex[b].data[i] = uint32_t(at + 1);
      }
    }
  }

  void outputs()
  {
    s->outputSegment.resize(t->outputs.size, 0xFFFFFFFFu);
    if (s->outputSegment.failed) return;
    for (uint64_t k = 0; k < t->outputs.size; ++k) {
      uint64_t w = t->outputs.data[k];
      if ((w & 15) == 0) continue;
      s->outputSegment.data[k] = segmentOf(slotCreatedAt(t, w));
      uint32_t e = createdEntry(w);
      if (!e) continue;
      s->createdFlags.data[e - 1] |= CreatedFlag::Output;
      if (carriesAdjoint(w)) s->createdFlags.data[e - 1] |= CreatedFlag::AdjointNeeded;
    }
    // A variable a solver block seeds holds an adjoint when the sweep enters
    // its creation segment, as an output does.
    cbForEachSolverSeed(t, [&](uint64_t w) {
      if (uint32_t e = createdEntry(w)) s->createdFlags.data[e - 1] |= CreatedFlag::AdjointNeeded;
    });
    // So does an adjoint tap: the sweep defines it (zero when nothing seeds
    // it) and its defining entry passes that adjoint on, reached or not.
    s->tapSegment.resize(t->diffTaps.size, 0xFFFFFFFFu);
    if (s->tapSegment.failed) return;
    for (uint64_t k = 0; k < t->diffTaps.size; ++k) {
      uint64_t w = t->diffTaps.data[k];
      s->tapSegment.data[k] = segmentOf(slotCreatedAt(t, w));
      if (uint32_t e = createdEntry(w)) s->createdFlags.data[e - 1] |= CreatedFlag::AdjointNeeded;
    }
  }

  void mergeAnalysis(const ReverseAnalysis* a, uint64_t segments)
  {
    s->carriedBirth.resizeZeroed(a->carried.size);
    if (s->carriedBirth.failed) return;
    for (uint64_t i = 0; i < a->carried.size; ++i) {
      uint64_t w = a->carried.data[i];
      s->carriedBirth.data[i] = segmentOf(slotCreatedAt(t, w));
      uint32_t e = createdEntry(w);
      if (e) s->createdFlags.data[e - 1] |= CreatedFlag::AdjointNeeded;
    }
    s->analysisMerged = 1;
    s->localWrittenBegin.resizeZeroed(segments);
    s->localWrittenEnd.resizeZeroed(segments);
    if (s->localWrittenBegin.failed || s->localWrittenEnd.failed) return;
    for (uint64_t k = 0; k < segments; ++k) {
      s->localWrittenBegin.data[k] = s->localWritten.size;
      for (uint64_t j = a->writtenBegin.data[k]; j < a->writtenEnd.data[k]; ++j) {
        uint64_t w = a->written.data[j];
        uint32_t e = createdEntry(w);
        if (e && e - 1 >= s->createdBegin.data[k] && e - 1 < s->createdEnd.data[k])
          s->localWritten.push(w);
      }
      s->localWrittenEnd.data[k] = s->localWritten.size;
    }
  }

  void accessed(const ReverseAnalysis* a, uint64_t segments)
  {
    for (int b = 0; b < 16; ++b) {
      std::memset(scratch.stamp[b].data, 0, scratch.stamp[b].size * sizeof(uint32_t));
      scratch.accessedIndex[b].resizeZeroed(scratch.stamp[b].size);
      if (scratch.accessedIndex[b].failed) return;
    }
    for (uint64_t l = 0; l < segments; ++l) {
      s->accessedBegin.data[l] = s->accessedVars.size;
      for (uint64_t j = s->importBegin.data[l]; j < s->importEnd.data[l]; ++j)
        appendAccessed(s->importVars.data[j], s->importBirth.data[j], 1, l);
      if (s->analysisMerged) {
        for (uint64_t j = a->carriedBegin.data[l]; j < a->carriedEnd.data[l]; ++j) {
          uint64_t w = a->carried.data[j];
          const GrowableArray<uint32_t>& stamps = scratch.stamp[w & 15];
          uint64_t i = w >> 4;
          if (i < stamps.size && stamps.data[i] == uint32_t(l + 1)) {
            uint32_t at = scratch.accessedIndex[w & 15].data[i];
            if (at < s->accessedKind.size) s->accessedKind.data[at] |= 2;
          } else {
            appendAccessed(w, s->carriedBirth.data[j], 2, l);
          }
        }
      }
      s->accessedEnd.data[l] = s->accessedVars.size;
    }
  }

  void carriedState()
  {
    for (uint64_t j = 0; j < s->createdVars.size; ++j) {
      if ((s->createdFlags.data[j] & 7) != 5) continue;
      uint64_t w = s->createdVars.data[j];
      const GrowableArray<uint8_t>& flags = t->slotFlags[w & 15];
      uint64_t i = w >> 4;
      if (i < flags.size && (flags.data[i] & SlotFlags::Marked)) continue;
      s->carriedState.push(w);
    }
    if (s->carriedState.size) s->fireCarriedStateNotice = 1;
  }
};

}  // namespace

void destroySegmentState(SegmentState* state)
{
  if (state) state->~SegmentState();
}

SegmentState* buildSegmentState(const Tape* t, ReverseAnalysis* analysis)
{
  void* mem = memCalloc(1, sizeof(SegmentState));
  if (!mem) {
    abortRecording();
    return nullptr;
  }
  SegmentState* s = new (mem) SegmentState();
  s->analysisMerged = 0;
  s->fireCarriedStateNotice = 0;
  StateBuild build;
  build.t = t;
  build.s = s;
  const uint64_t segments = tapeSegmentCount(t);
  const bool merge = analysis && !analysis->refuse;
  bool ok = build.banks();
  if (ok) {
    for (uint64_t seg = 0; seg < segments; ++seg) s->segmentStarts.push(segmentStartPosition(t, seg));
    s->importBegin.resizeZeroed(segments);
    s->importEnd.resizeZeroed(segments);
    s->createdBegin.resizeZeroed(segments);
    s->createdEnd.resizeZeroed(segments);
    s->accessedBegin.resizeZeroed(segments);
    s->accessedEnd.resizeZeroed(segments);
    ok = !anyFailed(s);
  }
  if (ok) {
    build.imports(segments);
    build.created(segments);
    ok = !anyFailed(s);
  }
  if (ok) {
    build.outputs();
    if (merge) build.mergeAnalysis(analysis, segments);
    ok = !anyFailed(s);
  }
  if (ok) {
    build.accessed(merge ? analysis : nullptr, segments);
    build.carriedState();
    ok = !anyFailed(s);
    for (int b = 0; b < 16; ++b) ok = ok && !build.scratch.accessedIndex[b].failed;
  }
  if (!ok) {
    destroySegmentState(s);
    memFree(s);
    return nullptr;
  }
  if (analysis) {
    analysis->written.release();
    analysis->writtenBegin.release();
    analysis->writtenEnd.release();
  }
  return s;
}

namespace {

void fillView(const ReverseKernelTable* table, const SegmentState* s, SegmentStateView* view)
{
  std::memset(view, 0, sizeof *view);
  view->segmentCount = table->count;
  view->createdVars = s->createdVars.data;
  view->createdFlags = s->createdFlags.data;
  view->createdBegin = s->createdBegin.data;
  view->createdEnd = s->createdEnd.data;
  const ReverseAnalysis* a = table->analysis;
  if (s->analysisMerged && a && !a->refuse) {
    view->reverseKernelsPossible = 1;
    view->carried = a->carried.data;
    view->carriedBegin = a->carriedBegin.data;
    view->carriedEnd = a->carriedEnd.data;
    view->carriedBirth = s->carriedBirth.data;
    view->localWritten = s->localWritten.data;
    view->localWrittenBegin = s->localWrittenBegin.data;
    view->localWrittenEnd = s->localWrittenEnd.data;
  }
  view->importVars = s->importVars.data;
  view->importBirth = s->importBirth.data;
  view->importBegin = s->importBegin.data;
  view->importEnd = s->importEnd.data;
  view->outputSegment = s->outputSegment.data;
  view->tapSegment = s->tapSegment.data;
  view->segmentStarts = s->segmentStarts.data;
}

const SegmentState* publishedState(const Tape* t, const ReverseKernelTable** tableOut)
{
  const ReverseKernelTable* table = reverseTableOf(t);
  if (tableOut) *tableOut = table;
  if (!table) return nullptr;
  return __atomic_load_n(&const_cast<ReverseKernelTable*>(table)->state, __ATOMIC_ACQUIRE);
}

}  // namespace

int reverseSegStateView(const Tape* t, SegmentStateView* view)
{
  const ReverseKernelTable* table;
  const SegmentState* s = publishedState(t, &table);
  if (!s || table->count != tapeSegmentCount(t)) return 0;
  fillView(table, s, view);
  return 1;
}

int segStateSnapshot(const Tape* t, SegmentStateView* view)
{
  pthread_mutex_t* mutex = reverseCompileMutex();
  pthread_mutex_lock(mutex);
  int ok = 0;
  ReverseKernelTable* table = obtainReverseKernelTable(const_cast<Tape*>(t));
  if (table && completeReverseKernelTable(t, table)) {
    fillView(table, table->state, view);
    ok = 1;
  }
  pthread_mutex_unlock(mutex);
  fireCarriedStateNotice(t);
  return ok;
}

void fireCarriedStateNotice(const Tape* t)
{
  const ReverseKernelTable* table;
  const SegmentState* cs = publishedState(t, &table);
  if (!cs || !__atomic_load_n(&cs->fireCarriedStateNotice, __ATOMIC_ACQUIRE)) return;
  const uint32_t* mask = vorxng_diag_mask_ptr;
  if (!mask || !(*mask & (1u << 11))) return;
  SegmentState* s = const_cast<SegmentState*>(cs);
  if (!__atomic_exchange_n(&s->fireCarriedStateNotice, uint8_t(0), __ATOMIC_ACQ_REL)) return;
  if (!(*mask & (1u << 11))) return;
  CVORXNG_Ctl_DiagFire((3u << 24) | (11u << 16), s->carriedState.size, s->carriedState.data[0],
                       table->count);
}

uint64_t segCarriedStateCount(const Tape* t)
{
  const SegmentState* s = publishedState(t, nullptr);
  return s ? s->carriedState.size : 0;
}

uint64_t segCarriedStateAt(const Tape* t, uint64_t i)
{
  const SegmentState* s = publishedState(t, nullptr);
  return s && i < s->carriedState.size ? s->carriedState.data[i] : 0;
}

namespace {

// The accessed group of a segment: [begin, end), false without one.
bool accessedGroup(const Tape* t, uint64_t segment, const SegmentState** out, uint64_t* begin,
                   uint64_t* end)
{
  const ReverseKernelTable* table;
  const SegmentState* s = publishedState(t, &table);
  if (!s || segment >= table->count || segment >= s->accessedBegin.size) return false;
  *out = s;
  *begin = s->accessedBegin.data[segment];
  *end = s->accessedEnd.data[segment];
  return true;
}

}  // namespace

uint64_t segAccessedCount(const Tape* t, uint64_t segment)
{
  const SegmentState* s;
  uint64_t b, e;
  return accessedGroup(t, segment, &s, &b, &e) ? e - b : 0;
}

uint64_t segAccessedAt(const Tape* t, uint64_t segment, uint64_t i)
{
  const SegmentState* s;
  uint64_t b, e;
  if (!accessedGroup(t, segment, &s, &b, &e) || i >= e - b) return 0;
  return s->accessedVars.data[b + i];
}

uint64_t segAccessedBirthAt(const Tape* t, uint64_t segment, uint64_t i)
{
  const SegmentState* s;
  uint64_t b, e;
  if (!accessedGroup(t, segment, &s, &b, &e) || i >= e - b) return 0;
  return s->accessedBirth.data[b + i];
}

uint64_t segAccessedKindAt(const Tape* t, uint64_t segment, uint64_t i)
{
  const SegmentState* s;
  uint64_t b, e;
  if (!accessedGroup(t, segment, &s, &b, &e) || i >= e - b) return 0;
  return s->accessedKind.data[b + i];
}

}  // namespace vorxNG

using namespace vorxNG;

namespace {

// The snapshot every export takes first; false when no state exists.
bool snapshot(const CVORXNG_Tape* tape, SegmentStateView* view)
{
  return tape && segStateSnapshot(fromHandle(tape), view);
}

}  // namespace

extern "C" {

CVORXNG_API uint32_t CVORXNG_Ctl_TapeSegStateCreatedFlagsAt(const CVORXNG_Tape* tape,
                                                            uint64_t segment, uint64_t i)
{
  SegmentStateView view;
  if (!snapshot(tape, &view) || segment >= view.segmentCount) return 0;
  uint64_t w = CVORXNG_Ctl_TapeSegStateCreatedAt(tape, segment, i);
  if (!w) return 0;
  for (uint64_t j = view.createdBegin[segment]; j < view.createdEnd[segment]; ++j)
    if (view.createdVars[j] == w) return 1 + 2 * (view.createdFlags[j] & 7);
  return 0;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateAccessedCount(const CVORXNG_Tape* tape,
                                                           uint64_t segment)
{
  SegmentStateView view;
  if (!snapshot(tape, &view) || segment >= view.segmentCount) return 0;
  return segAccessedCount(fromHandle(tape), segment);
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateAccessedAt(const CVORXNG_Tape* tape,
                                                        uint64_t segment, uint64_t i)
{
  SegmentStateView view;
  if (!snapshot(tape, &view) || segment >= view.segmentCount) return 0;
  return segAccessedAt(fromHandle(tape), segment, i);
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateAccessedBirthAt(const CVORXNG_Tape* tape,
                                                             uint64_t segment, uint64_t i)
{
  SegmentStateView view;
  if (!snapshot(tape, &view) || segment >= view.segmentCount) return 0;
  return segAccessedBirthAt(fromHandle(tape), segment, i);
}

CVORXNG_API uint32_t CVORXNG_Ctl_TapeSegStateAccessedKindAt(const CVORXNG_Tape* tape,
                                                            uint64_t segment, uint64_t i)
{
  SegmentStateView view;
  if (!snapshot(tape, &view) || segment >= view.segmentCount) return 0;
  return uint32_t(segAccessedKindAt(fromHandle(tape), segment, i));
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegCarriedStateCount(const CVORXNG_Tape* tape)
{
  SegmentStateView view;
  if (!snapshot(tape, &view) || view.segmentCount == 0) return 0;
  return segCarriedStateCount(fromHandle(tape));
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegCarriedStateAt(const CVORXNG_Tape* tape, uint64_t i)
{
  SegmentStateView view;
  if (!snapshot(tape, &view)) return 0;
  return segCarriedStateAt(fromHandle(tape), i);
}

}  // extern "C"
