// atan2 and cbrt of the AVX-512 JIT, expanded inline at each use: the
// bodies are the x86-64 JIT's (atan2cbrt_steps.h) on Avx512JitSteps, on the
// atan2/cbrt block. Both check the reach of the block's last constant (59)
// and of the highest scratch slot (21).
#include "backends/avx512jit/avx512jit_processor.h"
#include "backends/avx512jit/avx512jit_steps.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

constexpr uint64_t kAtan2CbrtPoolBytes = 32 * 59, kAtan2CbrtScratchBytes = 64 * 21;

}  // namespace

// zmm_d = atan2(zmm_y, zmm_x): y into zmm0 and x into zmm1 first.
void BinX64Avx512F64::emitAtan2(unsigned d, unsigned y, unsigned x)
{
  if (!beginInlineRoutine(bases.atan2cbrt, kAtan2CbrtPoolBytes, kAtan2CbrtScratchBytes, 0)) return;
  placeTwoOperands(y, x);
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.atan2cbrt, bases.firstScratchRow});
  Avx512Jit::emit_atan2_body(s);
  endInlineRoutine(s.ok(), d, 0);
}

void BinX64Avx512F64::emitCbrt(unsigned d, unsigned a)
{
  if (!beginInlineRoutine(bases.atan2cbrt, kAtan2CbrtPoolBytes, kAtan2CbrtScratchBytes, a)) return;
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.atan2cbrt, bases.firstScratchRow});
  Avx512Jit::emit_cbrt_body(s);
  endInlineRoutine(s.ok(), d, 0);
}

}  // namespace processor
}  // namespace vorxNG
