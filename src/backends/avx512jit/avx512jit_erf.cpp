// Inline erf and erfc on the AVX-512 JIT: the x86-64 JIT's bodies
// (routines_erf.h) encoded as their EVEX zmm twins at every use.
#include "backends/avx512jit/avx512jit_processor.h"
#include "backends/avx512jit/avx512jit_steps.h"
#include "backends/x64jit/routines_erf.h"
#include "backends/x86asm/asm_div.h"
#include "compile/codegen_settings.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

// The erf/erfc block's extent: 32 times its highest pool row (193, which
// erfc reads); 64 times the highest scratch slot of each body.
constexpr uint64_t kErfPoolBytes = 6176;
constexpr uint64_t kErfScratchBytes = 1728, kErfcScratchBytes = 1472;

// Under the divide-free switch the division inside the body writes its own
// rows and spill rows of the scratch plane, which must not meet the body's
// slots 0..last.
bool meetsDivisionRows(uint64_t first, uint64_t last)
{
  if (!divlessEnabled()) return false;
  const uint64_t lo = routineDivRows();
  const uint64_t hi = routineDivSpillRows() + 6;
  return first < hi && first + last >= lo;
}

}  // namespace

void BinX64Avx512F64::emitErfBody(bool complement, unsigned d, unsigned a)
{
  const uint64_t last = complement ? kErfcScratchBytes / 64 : kErfScratchBytes / 64;
  if (!f32 && meetsDivisionRows(bases.firstScratchRow, last)) {
    unsupported = 1;
    return;
  }
  expandRoutine(bases.erf, kErfPoolBytes, 64 * last, complement ? X64Jit::emit_erfc_dispatch : X64Jit::emit_erf_dispatch, d, a);
}

void BinX64Avx512F64::emitErf(unsigned d, unsigned a) { emitErfBody(false, d, a); }
void BinX64Avx512F64::emitErfc(unsigned d, unsigned a) { emitErfBody(true, d, a); }

}  // namespace processor
}  // namespace vorxNG
