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

}  // extern "C"
