// The wide lane packs compiled for the AVX-512 instruction set (see the
// target flags of this file in src/CMakeLists.txt); called through
// laneMathEval only when the host supports it. The kernel header's own
// vector section is enabled here too. Built for another processor, the
// entry points only report that they evaluated nothing (laneIsaAvailable
// never offers AVX-512 there).
#if defined(__AVX512F__)
#define VORX_HAVE_AVX512 1
#endif
#include "replay/lane_math.h"

#include "replay/lane_pack.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

#if defined(__AVX512F__)
#include "replay/lane_math_eval.inc"

namespace vorxNG {

int laneMathEvalAvx512(LaneFn fn, int width, const double* a, const double* b, double* r, size_t n)
{
  return laneEvalWide(fn, width, a, b, r, n);
}

int laneMathEvalAvx512Pack(LaneFn fn, const double* a, const double* b, double* r, size_t n)
{
  return laneEvalPack<Avx512Pack>(fn, a, b, r, n);
}

int laneMathEvalF32Avx512(LaneFn fn, const float* a, const float* b, float* r, size_t n)
{
  return laneEvalPackF32<Avx512F32Pack>(fn, a, b, r, n);
}

}  // namespace vorxNG
#else
namespace vorxNG {

int laneMathEvalAvx512(LaneFn, int, const double*, const double*, double*, size_t) { return 0; }
int laneMathEvalAvx512Pack(LaneFn, const double*, const double*, double*, size_t) { return 0; }
int laneMathEvalF32Avx512(LaneFn, const float*, const float*, float*, size_t) { return 0; }

}  // namespace vorxNG
#endif
