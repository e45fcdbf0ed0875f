// The sin, cos and tan expansions of the AVX-512 JIT: the inline protocol of
// avx512jit_math.cpp around the shared bodies, with the reach of the 2/pi
// table checked first and the bank-pointer cache emptied after the body
// (it changes r8).
#include "backends/avx512jit/avx512jit_trig.h"

#include "backends/avx512jit/avx512jit_processor.h"
#include "backends/avx512jit/avx512jit_steps.h"
#include "backends/x64jit/x64jit_routines.h"
#include "backends/x86asm/asm_div.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

void BinX64Avx512F64::emitTrig(unsigned id, unsigned d, unsigned a)
{
  // tan's division under the divide-free switch works on the division's rows,
  // which the family's slots must stay below.
  const uint64_t divRows = routineDivRows();
  if (id == kMathTan && divlessEnabled() && bases.firstScratchRow + X64Jit::kTrigSlots > divRows) {
    unsupported = 1;
    return;
  }
  expandRoutine(bases.trig, X64Jit::kTrigTableEnd, Avx512Jit::kTrigScratchBytes,
                id == kMathSin   ? X64Jit::emit_sin_dispatch
                : id == kMathCos ? X64Jit::emit_cos_dispatch
                                 : X64Jit::emit_tan_dispatch,
                d, a);
  if (!unsupported) bankRegs.reset();
}

void BinX64Avx512F64::emitSin(unsigned d, unsigned a) { emitTrig(kMathSin, d, a); }
void BinX64Avx512F64::emitCos(unsigned d, unsigned a) { emitTrig(kMathCos, d, a); }
void BinX64Avx512F64::emitTan(unsigned d, unsigned a) { emitTrig(kMathTan, d, a); }

}  // namespace processor
}  // namespace vorxNG
