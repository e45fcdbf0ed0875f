// sinh, cosh and tanh of the AVX-512 JIT, expanded inline: the x86-64 JIT's
// bodies (routines_hyp.h) on the EVEX step layer, so every step is the same
// function on zmm registers, 64-byte scratch rows, masks in k2 and k3 and
// broadcast pool constants.
#include "backends/avx512jit/avx512jit_processor.h"
#include "backends/avx512jit/avx512jit_steps.h"
#include "backends/avx512jit/avx512jit_hyp.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

// The hyperbolic family's extents: 32 times its highest pool row (24), 64
// times its highest scratch slot (15).
constexpr uint64_t kHypPoolBytes = 768, kHypScratchBytes = 960;

}  // namespace

void BinX64Avx512F64::emitHyperbolic(void (*body)(RoutineSteps&), unsigned d, unsigned a)
{
  // Under the divide-free switch the slots must not meet the rows of the
  // division inside the expansion (its temporaries and spill rows).
  const uint64_t divRows = divScratchRowBase() ? divScratchRowBase() : 232;
  const uint64_t divEnd = (divSpillRowBase() ? divSpillRowBase() : 253) + 6;
  if (divlessEnabled() && bases.firstScratchRow < divEnd && bases.firstScratchRow + 16 > divRows) {
    unsupported = 1;
    return;
  }
  if (!beginInlineRoutine(bases.hyperbolic, kHypPoolBytes, kHypScratchBytes, a)) return;
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.hyperbolic, bases.firstScratchRow});
  body(s);
  endInlineRoutine(s.ok(), d, 0);
}

void BinX64Avx512F64::emitSinh(unsigned d, unsigned a) { emitHyperbolic(X64Jit::emit_sinh_body, d, a); }
void BinX64Avx512F64::emitCosh(unsigned d, unsigned a) { emitHyperbolic(X64Jit::emit_cosh_body, d, a); }
void BinX64Avx512F64::emitTanh(unsigned d, unsigned a) { emitHyperbolic(X64Jit::emit_tanh_body, d, a); }

}  // namespace processor
}  // namespace vorxNG
