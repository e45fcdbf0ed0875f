// Inline erf and erfc on the AVX-512 JIT: the x86-64 JIT's bodies
// (routines_erf.h) encoded as their EVEX zmm twins at every use.
#include "backends/avx512jit/avx512jit_processor.h"
#include "backends/avx512jit/avx512jit_steps.h"
#include "backends/x64jit/routines_erf.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

// The erf/erfc block's extent: 32 times its highest pool row (193, which
// erfc reads); 64 times the highest scratch slot of each body.
constexpr uint64_t kErfPoolBytes = 6176;
constexpr uint64_t kErfScratchBytes = 1728, kErfcScratchBytes = 1472;

}  // namespace

void BinX64Avx512F64::emitErf(unsigned d, unsigned a)
{
  if (!beginInlineRoutine(bases.erf, kErfPoolBytes, kErfScratchBytes, a)) return;
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.erf, bases.firstScratchRow});
  X64Jit::emit_erf_body(s);
  endInlineRoutine(s.ok(), d, 0);
}

void BinX64Avx512F64::emitErfc(unsigned d, unsigned a)
{
  if (!beginInlineRoutine(bases.erf, kErfPoolBytes, kErfcScratchBytes, a)) return;
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.erf, bases.firstScratchRow});
  X64Jit::emit_erfc_body(s);
  endInlineRoutine(s.ok(), d, 0);
}

}  // namespace processor
}  // namespace vorxNG
