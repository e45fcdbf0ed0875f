// The switch registry: one row and one switch-function output per recorded
// comparison (jump) or max, min and abs (kink) when the recording asks.
#include "ops/record.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

void Tape::recordSwitch(int32_t origin, int32_t op, VarIdx result, VarIdx a, VarIdx b,
                        double va, double vb)
{
  uint64_t n = entryCount();
  if (!result || !isLive(result) || n == 0) return;
  VarIdx g;
  double gRecord;
  if (op == CVORXNG_CmpSwitchOp_ABS) {
    g = a;
    gRecord = va;
  } else {
    gRecord = va - vb;
    g = recordInOrder<CVORXNG_Op_SubTT, false>(*this, uint32_t((a | b) & 7), a, b, va, vb,
                                               nullptr);
  }
  markUsed(g, 0);
  addOutput(g);
  CVORXNG_CmpSwitch row;
  std::memset(&row, 0, sizeof row);
  row.g = g;
  row.result_varidx = result;
  row.entry_index = n - 1;
  row.op = op;
  row.origin = origin;
  row.a_is_const = a == 0;
  row.b_is_const = op != CVORXNG_CmpSwitchOp_ABS && b == 0;
  row.g_record = gRecord;
  switches.push(row);
}

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API uint64_t CVORXNG_Ctl_TapeCmpSwitchCount(const CVORXNG_Tape* tape)
{
  return tape ? fromHandle(tape)->switches.size : 0;
}

CVORXNG_API int32_t CVORXNG_Ctl_TapeCmpSwitchAt(const CVORXNG_Tape* tape, uint64_t index,
                                                CVORXNG_CmpSwitch* out)
{
  if (!tape || !out || index >= fromHandle(tape)->switches.size) return 0;
  *out = fromHandle(tape)->switches[index];
  return 1;
}

CVORXNG_API int32_t CVORXNG_Ctl_TapeCmpSwitchDbgAt(CVORXNG_Tape* tape, uint64_t index,
                                                   CVORXNG_SourceLocation* out)
{
  if (!tape || !out) return 0;
  Tape* t = fromHandle(tape);
  if (index >= t->switches.size) return 0;
  uint64_t e = t->switches[index].entry_index;
  const SourceLocation* loc = nullptr;
  if (t->entrySites.size) {
    if (e >= t->entrySites.size || t->entrySites[e] == -1) return 0;
    loc = t->sourceLocation(uint64_t(t->entrySites[e]));
  } else {
    if (e >= t->entrySources.size) return 0;
    loc = t->entrySources[e];
  }
  if (!loc) return 0;
  *out = *loc;
  return 1;
}

}  // extern "C"
