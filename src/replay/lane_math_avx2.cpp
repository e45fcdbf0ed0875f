// The wide lane packs compiled for the AVX2 instruction set (see the
// target flags of this file in src/CMakeLists.txt); called through
// laneMathEval only when the host supports it. The kernel header's own
// vector section is enabled here too.
#define VORX_HAVE_AVX2 1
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

int laneMathEvalAvx2Pack(LaneFn fn, const double* a, const double* b, double* r, size_t n)
{
  return laneEvalPack<Avx2Pack>(fn, a, b, r, n);
}

int laneMathEvalF32Avx2(LaneFn fn, const float* a, const float* b, float* r, size_t n)
{
  return laneEvalPackF32<Avx2F32Pack>(fn, a, b, r, n);
}

}  // namespace vorxNG
