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

void Tape::markAssertSwitches(VarIdx c)
{
  if (!c || !switches.size) return;
  struct Pending {
    VarIdx w;
    uint64_t bound;  // only entries before this position feed the pair
  };
  constexpr uint64_t kMax = 64;
  Pending stack[kMax];
  uint64_t top = 0, taken = 0;
  stack[top++] = Pending{c, ~uint64_t(0)};
  while (top && taken < kMax) {
    Pending p = stack[--top];
    ++taken;
    VarIdx w = p.w;
    if (w <= 15 || bankOf(w) == 0) continue;
    const GrowableArray<SlotInfo>& table = slotInfo[bankOf(w)];
    if (indexOf(w) >= table.size) continue;
    uint64_t d = table.data[indexOf(w)].createdAt;
    if (d >= p.bound || d >= opBytes) continue;
    CVORXNG_TapeEntryInfo e = decodeEntryAt(d);
    if (e.result != w) continue;
    uint32_t op = e.opcode;
    if (op >= CVORXNG_Op_CmpLT && op <= CVORXNG_Op_CmpNE) {
      uint64_t index = d / 16, lo = 0, hi = switches.size;
      while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (switches.data[mid].entry_index < index) lo = mid + 1;
        else hi = mid;
      }
      if (lo < switches.size && switches.data[lo].entry_index == index &&
          switches.data[lo].result_varidx == w)
        switches.data[lo].is_assert = 1;
    } else if (op == CVORXNG_Op_BoolAnd || op == CVORXNG_Op_BoolOr || op == CVORXNG_Op_BoolXor ||
               op == CVORXNG_Op_BoolNot) {
      stack[top++] = Pending{e.a, d};
      if (op != CVORXNG_Op_BoolNot && top < kMax) stack[top++] = Pending{e.b, d};
    }
  }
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
