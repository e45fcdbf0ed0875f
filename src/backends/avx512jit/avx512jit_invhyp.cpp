// Inline asinh, acosh and atanh of the AVX-512 JIT: the x86-64 JIT's bodies
// (routines_invhyp.h) on the EVEX step layer, expanded at each use on the
// asinh/acosh/atanh block and the first scratch rows, every division the
// routine division.
#include "backends/avx512jit/avx512jit_invhyp.h"

#include "backends/avx512jit/avx512jit_processor.h"
#include "backends/avx512jit/avx512jit_steps.h"
#include "backends/x64jit/x64jit_routines.h"
#include "backends/x86asm/asm_div.h"
#include "compile/codegen_settings.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

// The highest pool row (25) and scratch slot (20) of the three bodies.
constexpr uint64_t kInvHypScratchBytes = 64 * X64Jit::invhyp::kTopSlot;

void BinX64Avx512F64::emitInvHyperbolic(unsigned id, unsigned d, unsigned a)
{
  // Under the divide-free switch the bodies' slots must stay below the rows
  // the division inside them writes.
  const uint64_t divRows = routineDivRows();
  if (divlessEnabled() && bases.firstScratchRow + X64Jit::invhyp::kTopSlot >= divRows) {
    unsupported = 1;
    return;
  }
  expandRoutine(bases.invHyperbolic, X64Jit::invhyp::kPoolBytes, kInvHypScratchBytes,
                id == kMathAsinh   ? X64Jit::emit_asinh_body
                : id == kMathAcosh ? X64Jit::emit_acosh_body
                                   : X64Jit::emit_atanh_body,
                d, a);
}

void BinX64Avx512F64::emitAsinh(unsigned d, unsigned a) { emitInvHyperbolic(kMathAsinh, d, a); }
void BinX64Avx512F64::emitAcosh(unsigned d, unsigned a) { emitInvHyperbolic(kMathAcosh, d, a); }
void BinX64Avx512F64::emitAtanh(unsigned d, unsigned a) { emitInvHyperbolic(kMathAtanh, d, a); }

}  // namespace processor
}  // namespace vorxNG
