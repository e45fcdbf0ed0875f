// Read-only getters of a sealed tape.
#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

using namespace vorxNG;

#define VORXNG_TAPE_OR(zero) \
  if (!tape) return zero;    \
  const Tape* t = fromHandle(tape)

extern "C" {

CVORXNG_API uint64_t CVORXNG_Ctl_TapeSize(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  return t->entryCount();
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeBytes(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  return t->opBytes;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeChunkCount(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  return t->chunks.size;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeChunkBytes(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  return t->chunkBytes;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeReservedBytes(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  uint64_t sum = 0;
  for (uint64_t i = 0; i < t->chunks.size; ++i)
    if (t->chunks[i]) sum += t->chunks[i]->capacity;
  return sum;
}

CVORXNG_API const uint64_t* CVORXNG_Ctl_TapeConstantsData(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(nullptr);
  return t->constants.data;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeConstantsCount(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  return t->constants.size;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeNumVars(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  uint64_t n = t->nextSlot[0] > 1 ? t->nextSlot[0] : 1;
  for (int b = 1; b < 16; ++b) n += t->nextSlot[b] ? t->nextSlot[b] - 1 : 0;
  return n;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeBankCount(const CVORXNG_Tape* tape, uint64_t bank)
{
  VORXNG_TAPE_OR(0);
  uint64_t n = t->nextSlot[bank & 15];
  return n ? n - 1 : 0;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeIsReserved(const CVORXNG_Tape* tape, uint64_t slotWord)
{
  VORXNG_TAPE_OR(0);
  return t->isSlotUsed(slotWord);
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeTranscScratchRows(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  return t->transcScratchRows();
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeOutputCount(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  return t->outputs.size;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeOutputAt(const CVORXNG_Tape* tape, uint64_t i)
{
  VORXNG_TAPE_OR(0);
  return i < t->outputs.size ? t->outputs[i] : 0;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeDiffTapCount(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  return t->diffTaps.size;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeDiffTapAt(const CVORXNG_Tape* tape, uint64_t i)
{
  VORXNG_TAPE_OR(0);
  return i < t->diffTaps.size ? t->diffTaps[i] : 0;
}

CVORXNG_API uint64_t CVORXNG_Ctl_GetPrintMarkCount(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  return t->printMarks.size;
}

CVORXNG_API int32_t CVORXNG_Ctl_GetPrintMark(const CVORXNG_Tape* tape, uint64_t i, uint64_t* out)
{
  VORXNG_TAPE_OR(0);
  if (!out || i >= t->printMarks.size) return 0;
  const PrintMark& m = t->printMarks[i];
  out[0] = m.var >> 4;
  out[1] = reinterpret_cast<uint64_t>(m.label);
  out[2] = reinterpret_cast<uint64_t>(m.debugRecord);
  out[3] = m.from;
  out[4] = m.to;
  return 1;
}

CVORXNG_API const CVORXNG_SourceLocation* CVORXNG_Ctl_TapeMarkDbg(CVORXNG_Tape* tape,
                                                                  uint64_t w)
{
  if (!tape || !w) return nullptr;
  Tape* t = fromHandle(tape);
  const GrowableArray<int32_t>& sites = t->declSite[w & 15];
  uint64_t i = w >> 4;
  if (i >= sites.size || sites[i] == -1) return nullptr;
  return t->sourceLocation(uint64_t(sites[i]));
}

CVORXNG_API int32_t CVORXNG_Ctl_TapeMarkDbgAt(CVORXNG_Tape* tape, uint64_t w,
                                              CVORXNG_SourceLocation* out)
{
  if (!out) return 0;
  const CVORXNG_SourceLocation* loc = CVORXNG_Ctl_TapeMarkDbg(tape, w);
  if (!loc) return 0;
  *out = *loc;
  return 1;
}

CVORXNG_API int32_t CVORXNG_Ctl_TapeMarkValAt(CVORXNG_Tape* tape, uint64_t w, double* out)
{
  if (!tape || !w || !out) return 0;
  Tape* t = fromHandle(tape);
  uint32_t bank = bankOf(w);
  uint64_t i = indexOf(w);
  const GrowableArray<uint8_t>& flags = t->slotFlags[bank];
  if (i < flags.size && (flags[i] & SlotFlags::DiffTap)) return 0;
  if (!CVORXNG_Ctl_TapeMarkDbg(tape, w)) return 0;
  if (i >= t->declValue[bank].size) return 0;
  *out = t->declValue[bank][i];
  return 1;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeMarkCount(const CVORXNG_Tape* tape, uint64_t bank)
{
  VORXNG_TAPE_OR(0);
  if (bank == 0 || bank > 15) return 0;
  return t->declSite[bank].size;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeCheckPointCount(const CVORXNG_Tape* tape)
{
  VORXNG_TAPE_OR(0);
  return t->checkPoints.size;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeCheckPointVirgin(const CVORXNG_Tape* tape,
                                                      uint64_t checkpoint, uint64_t bank)
{
  VORXNG_TAPE_OR(0);
  if (bank > 15 || checkpoint >= t->checkPoints.size) return 0;
  return t->checkPoints[checkpoint].nextSlot[bank];
}

CVORXNG_API int32_t CVORXNG_Ctl_TapeGetCheckPoint(const CVORXNG_Tape* tape, uint64_t checkpoint,
                                                  uint64_t* out)
{
  VORXNG_TAPE_OR(0);
  if (!out || checkpoint >= t->checkPoints.size) return 0;
  const CheckPoint& cp = t->checkPoints[checkpoint];
  out[0] = cp.firstChunk;
  for (int k = 0; k < 16; ++k) out[1 + k] = cp.nextSlot[k];
  return 1;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeXsegAdjCount(const CVORXNG_Tape*) { return 0; }

CVORXNG_API uint64_t CVORXNG_Ctl_TapeXsegAdjAt(const CVORXNG_Tape*, uint64_t) { return 0; }

CVORXNG_API int32_t CVORXNG_Ctl_TapeArrayInfo(const CVORXNG_Tape* tape, uint64_t i,
                                              CVORXNG_ConstArrayInfo* out)
{
  VORXNG_TAPE_OR(0);
  if (!out || i >= t->constArrays.size) return 0;
  const ConstArrayInfo& a = t->constArrays[i];
  out->kind = a.kind;
  out->first = a.first;
  out->count = a.count;
  return 1;
}

}  // extern "C"

namespace {

// A bank-0 operand whose pool word does not fit a signed 32-bit value; its
// pool index goes to *bad.
bool constantFitsInt32(const Tape* t, uint64_t w, uint64_t* bad)
{
  if (w == 0 || bankOf(w) != 0 || indexOf(w) >= t->constants.size) return true;
  uint64_t v = t->constants[indexOf(w)];
  if (uint64_t(int64_t(int32_t(uint32_t(v)))) == v) return true;
  *bad = indexOf(w);
  return false;
}

bool poolWordFits(const Tape* t, uint64_t index, uint64_t* bad)
{
  if (index >= t->constants.size) return true;
  return constantFitsInt32(t, index << 4, bad);
}

// The integer payload of a lookup's constant array, by opcode.
bool arrayFitsInt32(const Tape* t, uint32_t op, uint64_t b, uint64_t* bad)
{
  if (b == 0 || bankOf(b) != 0 || indexOf(b) >= t->constants.size) return true;
  uint64_t number = t->constants[indexOf(b)];
  if (number >= t->constArrays.size) return true;
  const ConstArrayInfo& a = t->constArrays[number];
  uint64_t poolSize = t->constants.size;
  if (a.first >= poolSize) return true;
  // Only elements whose words lie in the pool are examined.
  uint64_t room = poolSize - a.first;
  uint64_t count = op == CVORXNG_Op_ArrayGetI0 ? room : room / 2 + room % 2;
  if (a.count < count) count = a.count;
  for (uint64_t k = 0; k < count; ++k) {
    if (op == CVORXNG_Op_ArrayGetI0) {
      if (!poolWordFits(t, a.first + k, bad)) return false;
      continue;
    }
    uint64_t pair = a.first + 2 * k;
    if (op == CVORXNG_Op_ArrayGetI4 && pair < t->constants.size && (t->constants[pair] & 1))
      continue;
    if (!poolWordFits(t, pair + 1, bad)) return false;
  }
  return true;
}

bool entryFitsInt32(const Tape* t, const CVORXNG_TapeEntryInfo& e, uint64_t* bad)
{
  switch (e.opcode) {
    case CVORXNG_Op_iIntAdd:
    case CVORXNG_Op_iIntSub:
    case CVORXNG_Op_iIntMul:
    case CVORXNG_Op_iIntCmpLT:
    case CVORXNG_Op_iIntCmpGT:
    case CVORXNG_Op_iIntCmpEQ:
      return constantFitsInt32(t, e.a, bad) && constantFitsInt32(t, e.b, bad);
    case CVORXNG_Op_iIntIfTrue:
    case CVORXNG_Op_iIntIfFalse:
      return constantFitsInt32(t, e.b, bad);
    case CVORXNG_Op_ArrayGetD0:
    case CVORXNG_Op_ArrayGetD1:
    case CVORXNG_Op_ArrayGetD2:
    case CVORXNG_Op_ArrayGetD3:
    case CVORXNG_Op_ArrayGetI1:
    case CVORXNG_Op_ArrayGetI3:
    case CVORXNG_Op_ArrayGetD4:
    case CVORXNG_Op_iIntToDouble:
      return constantFitsInt32(t, e.a, bad);
    case CVORXNG_Op_ArrayGetI0:
    case CVORXNG_Op_ArrayGetI2:
    case CVORXNG_Op_ArrayGetI4:
      return constantFitsInt32(t, e.a, bad) && arrayFitsInt32(t, e.opcode, e.b, bad);
    default:
      return true;
  }
}

// Only the planes of the double banks carry adjoints.
constexpr uint32_t kResetBanks[6] = {1, 2, 3, 5, 6, 7};

}  // namespace

extern "C" {

CVORXNG_API int32_t CVORXNG_Ctl_TapeIntConstsFitInt32(const CVORXNG_Tape* tape,
                                                      uint64_t* poolIndex)
{
  VORXNG_TAPE_OR(1);
  for (uint64_t c = 0; c < t->chunks.size; ++c) {
    const OpChunk* chunk = t->chunks[c];
    if (!chunk || !chunk->data) continue;
    for (uint64_t off = 0; off + 16 <= chunk->used; off += 16) {
      CVORXNG_TapeEntryInfo e = decodeEntryInChunk(chunk, off);
      if (e.opcode == CVORXNG_Op_DeallocVar || !isLive(e.result)) continue;
      uint64_t bad = 0;
      if (!entryFitsInt32(t, e, &bad)) {
        if (poolIndex) *poolIndex = bad;
        return 0;
      }
    }
  }
  return 1;
}

// Clears, in a workspace's touched planes (one byte per slot index, indexed
// by bank), the bytes of the slots that the segments between checkpoint
// numbers `from` and `to` (counted from 1; `from` 0 is the tape's start,
// `to` 0 or past the last checkpoint the whole tape) created. A `from` past
// the last checkpoint names no checkpoint and clears nothing but byte 0.
CVORXNG_API void CVORXNG_Ctl_ScopedResetDiff(const CVORXNG_Tape* tape, uint64_t from, uint64_t to,
                                             uint8_t* const* planes)
{
  if (!tape || !planes) return;
  const Tape* t = fromHandle(tape);
  uint64_t c = t->checkPoints.size;
  for (uint32_t b : kResetBanks) {
    uint8_t* p = planes[b];
    if (!p) continue;
    uint64_t n = t->nextSlot[b];
    p[0] = 0;
    if (to == 0 || to > c) {
      if (n >= 2) std::memset(p + 1, 0, n - 1);
      continue;
    }
    uint64_t hi = 0;
    if (n >= 2) {
      hi = t->checkPoints[to - 1].nextSlot[b];
      if (hi > n) hi = n;
    }
    uint64_t lo = 1;
    if (from > c) continue;
    if (from >= 1 && t->checkPoints[from - 1].nextSlot[b] > lo)
      lo = t->checkPoints[from - 1].nextSlot[b];
    if (hi > lo) std::memset(p + lo, 0, hi - lo);
  }
}

}  // extern "C"
