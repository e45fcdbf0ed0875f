// Inline atan, asin and acos of the AVX-512 JIT: the base loads and the
// argument move, the x86-64 JIT's body on the EVEX step layer (so the two
// JITs run one instruction sequence, on ymm and on zmm registers), and the
// result move.
#include "backends/avx512jit/avx512jit_itrig.h"

#include "backends/avx512jit/avx512jit_processor.h"
#include "backends/avx512jit/avx512jit_steps.h"
#include "backends/x64jit/x64jit_routines.h"
#include "backends/x86asm/asm_div.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

void BinX64Avx512F64::emitInvTrig(unsigned id, unsigned d, unsigned a)
{
  // The all-ones row of NaN results lies outside the family block, and the
  // slots must stay below a division's rows.
  const uint64_t ones = X64Jit::invTrigOnesSlot(bases);
  const uint64_t divRows = routineDivRows();
  if (ones > (uint64_t(1) << 40) || 8 * ones + 8 > 0x7FFFFFFFu ||
      bases.firstScratchRow + X64Jit::kInvTrigTopSlot >= divRows) {
    unsupported = 1;
    return;
  }
  if (!beginInlineRoutine(bases.atan, Avx512Jit::kInvTrigPoolBytes, Avx512Jit::kInvTrigScratchBytes, a)) return;
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.atan, bases.firstScratchRow});
  if (id == kMathAtan) X64Jit::emit_atan_body(s, ones);
  else if (id == kMathAsin) X64Jit::emit_asin_body(s, ones);
  else X64Jit::emit_acos_body(s, ones);
  endInlineRoutine(s.ok(), d, 0);
}

void BinX64Avx512F64::emitAtan(unsigned d, unsigned a) { emitInvTrig(kMathAtan, d, a); }
void BinX64Avx512F64::emitAsin(unsigned d, unsigned a) { emitInvTrig(kMathAsin, d, a); }
void BinX64Avx512F64::emitAcos(unsigned d, unsigned a) { emitInvTrig(kMathAcos, d, a); }

}  // namespace processor
}  // namespace vorxNG
