// The reverse analysis: walking the tape backwards from its outputs and the
// variables solver blocks seed, marks the values that need adjoints, lists
// per segment the reverse-live values read there but created earlier and the
// results written while not reverse-live, and refuses tapes with
// reverse-live entries that no reverse kernel handles.
#include "compile/reverse_analysis.h"

#include <new>

#include "blocks/solver_blocks.h"
#include "recording/mem.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

int BankMarkSet::create(BankMarkSet* set, const Tape* t)
{
  for (int b = 0; b < 16; ++b) {
    set->map[b] = nullptr;
    set->length[b] = 0;
  }
  for (int b = 0; b < 16; ++b) {
    uint64_t n = t->nextSlot[b] > 1 ? t->nextSlot[b] : 1;
    set->map[b] = static_cast<uint8_t*>(memCalloc(n, 1));
    if (!set->map[b]) {
      abortRecording();
      return 0;
    }
    set->length[b] = n;
  }
  return 1;
}

void BankMarkSet::clear(BankMarkSet* set)
{
  for (int b = 0; b < 16; ++b)
    if (set->map[b]) std::memset(set->map[b], 0, set->length[b]);
}

void BankMarkSet::destroy(BankMarkSet* set)
{
  for (int b = 0; b < 16; ++b) {
    memFree(set->map[b]);
    set->map[b] = nullptr;
    set->length[b] = 0;
  }
}

uint64_t segmentStartPosition(const Tape* t, uint64_t s)
{
  if (s == 0) return 0;
  uint64_t c = t->checkPoints.data[s - 1].firstChunk;
  return c < t->chunks.size ? t->chunkStarts.data[c] : t->opBytes;
}

uint64_t segmentEndPosition(const Tape* t, uint64_t s)
{
  if (s >= t->checkPoints.size) return t->opBytes;
  uint64_t c = t->checkPoints.data[s].firstChunk;
  return c < t->chunks.size ? t->chunkStarts.data[c] : t->opBytes;
}

uint64_t segmentOfPosition(const GrowableArray<uint64_t>& starts, uint64_t pos)
{
  uint64_t lo = 0, hi = starts.size;
  while (hi - lo > 1) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (starts.data[mid] > pos) hi = mid;
    else lo = mid;
  }
  return lo;
}

bool readOnlyByLookups(const ReverseAnalysis& a, uint64_t pos)
{
  // Descending positions: the first one at or below pos.
  uint64_t lo = 0, hi = a.lookupOnlyLives.size;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (a.lookupOnlyLives.data[mid] > pos) lo = mid + 1;
    else hi = mid;
  }
  return lo < a.lookupOnlyLives.size && a.lookupOnlyLives.data[lo] == pos;
}

void freeReverseAnalysis(ReverseAnalysis* a)
{
  if (!a) return;
  a->~ReverseAnalysis();
  memFree(a);
}

namespace {

// Reads a stamp, growing the array to cover the slot; false on failure.
bool stampSlot(GrowableArray<uint32_t>& stamps, uint64_t i, uint32_t value, bool* fresh)
{
  if (i >= stamps.size) {
    stamps.resizeZeroed(i + 1);
    if (stamps.failed || i >= stamps.size) return false;
  }
  *fresh = stamps.data[i] != value;
  stamps.data[i] = value;
  return true;
}

struct AnalysisRun {
  const Tape* t;
  ReverseAnalysis* a;
  BankMarkSet live{};
  // How the current life of each slot in the backward walk is read: by
  // lookups, otherwise.
  BankMarkSet lifeLookups{}, lifePlain{};
  GrowableArray<uint32_t> sourceStamp[16];
  GrowableArray<uint32_t> resultStamp[16];
  bool failed = false;

  // The sources of a reverse-live result; false when the entry refuses.
  bool sources(const CVORXNG_TapeEntryInfo& e, uint64_t* out, uint64_t* n)
  {
    const uint32_t op = e.opcode;
    *n = 0;
    switch (op) {
      case CVORXNG_Op_AddTT: case CVORXNG_Op_SubTT: case CVORXNG_Op_MulTT: case CVORXNG_Op_DivTT:
      case CVORXNG_Op_PowTT: case CVORXNG_Op_Atan2TT: case CVORXNG_Op_MaxTT: case CVORXNG_Op_MinTT:
        if (carriesAdjoint(e.a)) out[(*n)++] = e.a;
        if (e.operandCount == 2 && carriesAdjoint(e.b)) out[(*n)++] = e.b;
        return true;
      case CVORXNG_Op_NegT: case CVORXNG_Op_ExpT: case CVORXNG_Op_LogT: case CVORXNG_Op_SqrtT:
      case CVORXNG_Op_SinT: case CVORXNG_Op_CosT: case CVORXNG_Op_TanT: case CVORXNG_Op_AsinT:
      case CVORXNG_Op_AcosT: case CVORXNG_Op_AtanT: case CVORXNG_Op_SinhT: case CVORXNG_Op_CoshT:
      case CVORXNG_Op_TanhT: case CVORXNG_Op_AsinhT: case CVORXNG_Op_AcoshT: case CVORXNG_Op_AtanhT:
      case CVORXNG_Op_ErfT: case CVORXNG_Op_ErfcT: case CVORXNG_Op_CopyT: case CVORXNG_Op_CbrtT:
      case CVORXNG_Op_Expm1T: case CVORXNG_Op_Log1pT: case CVORXNG_Op_AbsT:
        if (carriesAdjoint(e.a)) out[(*n)++] = e.a;
        return true;
      case CVORXNG_Op_IfTrue: case CVORXNG_Op_IfFalse:
        if (e.operandCount == 2 && carriesAdjoint(e.b)) out[(*n)++] = e.b;
        return true;
      case CVORXNG_Op_ArrayGetD2: case CVORXNG_Op_ArrayGetD3: case CVORXNG_Op_ArrayGetD4: {
        if (!isLive(e.a) || e.b == 0 || bankOf(e.b) != 0) return false;
        uint64_t pool = indexOf(e.b);
        if (pool >= t->constants.size) return false;
        uint64_t num = t->constants.data[pool];
        if (num >= t->constArrays.size) return false;
        const ConstArrayInfo& info = t->constArrays.data[num];
        const uint64_t stride = op == CVORXNG_Op_ArrayGetD3 ? 1 : 2;
        for (uint64_t k = 0; k < info.count; ++k) {
          uint64_t at = info.first + k * stride;
          uint64_t w = at < t->constants.size ? t->constants.data[at] : 0;
          if (!carriesAdjoint(w)) continue;
          if (*n == kMaxListElements) return false;
          out[(*n)++] = w;
        }
        return true;
      }
      default: return false;
    }
  }

  // One entry of segment s; false ends the walk (refusal or failure).
  bool entry(const CVORXNG_TapeEntryInfo& e, uint64_t pos, uint64_t s, uint64_t segStart)
  {
    const uint64_t r = e.result;
    if (e.opcode == CVORXNG_Op_DeallocVar) {
      live.reset(r);
      lifeLookups.reset(r);
      lifePlain.reset(r);
      return true;
    }
    // The entry begins the life of r whose reads the walk has seen since
    // r's previous write (IfFalse and its IfTrue write one life).
    if (live.test(r) && lifeLookups.test(r) && !lifePlain.test(r)) {
      a->lookupOnlyLives.push(pos);
      if (a->lookupOnlyLives.failed) {
        failed = true;
        return false;
      }
    }
    if (e.opcode != CVORXNG_Op_IfFalse) {
      lifeLookups.reset(r);
      lifePlain.reset(r);
    }
    const uint32_t stamp = uint32_t(s + 1);
    if (carriesAdjoint(r)) {
      bool fresh;
      if (!stampSlot(resultStamp[bankOf(r)], indexOf(r), stamp, &fresh)) {
        failed = true;
        return false;
      }
      if (fresh && !live.test(r)) {
        a->written.push(r);
        a->writtenEnd.data[s] = a->written.size;
      }
    }
    if (!live.test(r)) return true;
    uint64_t src[kMaxListElements];
    uint64_t n;
    if (!sources(e, src, &n)) {
      a->refuse = 1;
      return false;
    }
    const bool lookup = e.opcode == CVORXNG_Op_ArrayGetD2 || e.opcode == CVORXNG_Op_ArrayGetD3 ||
                        e.opcode == CVORXNG_Op_ArrayGetD4;
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t w = src[i];
      live.set(w);
      (lookup ? lifeLookups : lifePlain).set(w);
      if (slotCreatedAt(t, w) >= segStart) continue;
      bool fresh;
      if (!stampSlot(sourceStamp[bankOf(w)], indexOf(w), stamp, &fresh)) {
        failed = true;
        return false;
      }
      if (!fresh) continue;
      a->carried.push(w);
      a->carriedEnd.data[s] = a->carried.size;
    }
    if (e.opcode != CVORXNG_Op_IfFalse) live.reset(r);
    return true;
  }

  bool listsFailed() const
  {
    return a->carried.failed || a->written.failed || a->carriedBegin.failed ||
           a->carriedEnd.failed || a->writtenBegin.failed || a->writtenEnd.failed;
  }
};

}  // namespace

ReverseAnalysis* buildReverseAnalysis(const Tape* t)
{
  void* mem = memCalloc(1, sizeof(ReverseAnalysis));
  if (!mem) {
    abortRecording();
    return nullptr;
  }
  ReverseAnalysis* a = new (mem) ReverseAnalysis();
  a->refuse = 0;
  AnalysisRun run;
  run.t = t;
  run.a = a;
  const uint64_t segments = t->checkPoints.size + 1;
  bool ok = BankMarkSet::create(&run.live, t) && BankMarkSet::create(&run.lifeLookups, t) &&
            BankMarkSet::create(&run.lifePlain, t);
  if (ok) {
    a->carriedBegin.resizeZeroed(segments);
    a->carriedEnd.resizeZeroed(segments);
    a->writtenBegin.resizeZeroed(segments);
    a->writtenEnd.resizeZeroed(segments);
    ok = !run.listsFailed();
  }
  if (ok) {
    for (uint64_t i = 0; i < t->outputs.size; ++i)
      if (carriesAdjoint(t->outputs.data[i])) {
        run.live.set(t->outputs.data[i]);
        run.lifePlain.set(t->outputs.data[i]);
      }
    cbForEachSolverSeed(t, [&](uint64_t w) {
      run.live.set(w);
      run.lifePlain.set(w);
    });
    // An adjoint tap holds an adjoint from the start of every sweep (zero
    // when nothing seeds it), which its defining entry passes on.
    for (uint64_t i = 0; i < t->diffTaps.size; ++i) {
      run.live.set(t->diffTaps.data[i]);
      run.lifePlain.set(t->diffTaps.data[i]);
    }
    for (uint64_t s = segments; s-- > 0 && !a->refuse && !run.failed;) {
      a->carriedBegin.data[s] = a->carriedEnd.data[s] = a->carried.size;
      a->writtenBegin.data[s] = a->writtenEnd.data[s] = a->written.size;
      const uint64_t start = segmentStartPosition(t, s), end = segmentEndPosition(t, s);
      forEachEntryBackward(t, start, end, [&](const CVORXNG_TapeEntryInfo& e, uint64_t pos) {
        return run.entry(e, pos, s, start);
      });
    }
    ok = !run.failed && !run.listsFailed();
  }
  BankMarkSet::destroy(&run.live);
  BankMarkSet::destroy(&run.lifeLookups);
  BankMarkSet::destroy(&run.lifePlain);
  if (!ok) {
    freeReverseAnalysis(a);
    return nullptr;
  }
  return a;
}

}  // namespace vorxNG
