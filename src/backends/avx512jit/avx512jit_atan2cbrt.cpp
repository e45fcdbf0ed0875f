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
  expandRoutine(bases.atan2cbrt, kAtan2CbrtPoolBytes, kAtan2CbrtScratchBytes, Avx512Jit::emit_atan2_body, d, y,
                int(x));
}

void BinX64Avx512F64::emitCbrt(unsigned d, unsigned a)
{
  expandRoutine(bases.atan2cbrt, kAtan2CbrtPoolBytes, kAtan2CbrtScratchBytes, Avx512Jit::emit_cbrt_body, d, a);
}

}  // namespace processor
}  // namespace vorxNG
