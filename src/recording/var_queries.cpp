// Queries of the recording's variables and the report of a conversion of an
// active double into a plain number.
#include "recording/passive.h"
#include "recording/recorder.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

using namespace vorxNG;

extern "C" {

CVORXNG_API uint64_t CVORXNG_Ctl_GetVarIdx(const void* addr)
{
  Recorder* rec = currentRecorder();
  return rec && addr ? AddressMap::find(rec, addr) : 0;
}

CVORXNG_API uint64_t CVORXNG_Ctl_GetVarInfo(uint64_t s)
{
  Recorder* rec = currentRecorder();
  if (!rec || s <= 15) return 0;
  const GrowableArray<SlotInfo>& table = rec->tape.slotInfo[bankOf(s)];
  uint64_t i = indexOf(s);
  return i < table.size ? table[i].state : 0;
}

CVORXNG_API uint64_t CVORXNG_Ctl_MapChunkCount(void)
{
  Recorder* rec = currentRecorder();
  if (!rec) return 0;
  uint64_t n = 0;
  for (const AddressMap& m : rec->addressMaps) n += m.pageCount;
  return n;
}

// Operations on the address map are not counted.
CVORXNG_API int64_t CVORXNG_Ctl_MapOpCount(void) { return -1; }

CVORXNG_API uint64_t CVORXNG_CheckPoint_DBG(const CVORXNG_SourceLocation*)
{
  return CVORXNG_CheckPoint();
}

// A LIVE double always reports; a frozen one that carries a derivative only
// when flag asks, since its value is fixed but its adjoint would be lost.
CVORXNG_API void CVORXNG_iVarExtractPassive(const double* addr, const char* text, uint64_t line,
                                            uint64_t col, int32_t flag, unsigned char* out)
{
  Recorder* rec = currentRecorder();
  if (!out || !addr || !rec) return;
  VarIdx s = AddressMap::find(rec, addr);
  if (!s) return;
  if (isLive(s) || (flag && (s & 10) == 2)) {
    *out = 1;
    reportPassive(CVORXNG_A2P_IDOUBLE2DOUBLE, text, line, col);
  }
}

CVORXNG_API void CVORXNG_iVarExtractPassive_DBG(const double* addr, const char* text,
                                                uint64_t line, uint64_t col, int32_t flag,
                                                unsigned char* out, const void*,
                                                const CVORXNG_SourceLocation* loc)
{
  if (loc && loc->file) {
    text = loc->file;
    line = loc->line;
    col = loc->column;
  }
  CVORXNG_iVarExtractPassive(addr, text, line, col, flag, out);
}

}  // extern "C"
