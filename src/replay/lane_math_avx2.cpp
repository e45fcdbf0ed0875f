// The wide lane packs compiled for the AVX-2 instruction set (see the
// target flags of this file in src/CMakeLists.txt); called through
// laneMathEval only when the host supports it.
#include "replay/lane_math.h"

#include "replay/lane_pack.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

#include "replay/lane_math_eval.inc"

namespace vorxNG {

int laneMathEvalAvx2(LaneFn fn, int width, const double* a, const double* b, double* r, size_t n)
{
  return laneEvalWide(fn, width, a, b, r, n);
}

}  // namespace vorxNG
