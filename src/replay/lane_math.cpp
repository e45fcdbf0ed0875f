// The lane math compiled into the library: the one-lane instantiations, the
// wide packs for the baseline instruction set, and the dispatch to the
// per-instruction-set units.
#include "replay/lane_math.h"

#include "replay/lane_pack.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

#include "replay/lane_math_eval.inc"

namespace vorxNG {

int laneIsaAvailable(LaneIsa isa)
{
  switch (isa) {
    case LaneIsa::Base: return 1;
#if defined(__x86_64__) || defined(__i386__)
    case LaneIsa::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? 1 : 0;
    case LaneIsa::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma") ? 1 : 0;
#endif
    default: return 0;
  }
}

int laneMathEvalBase(LaneFn fn, int width, const double* a, const double* b, double* r, size_t n)
{
  if (width == 1) return laneEvalPack<ScalarPack>(fn, a, b, r, n);
  return laneEvalWide(fn, width, a, b, r, n);
}

int laneMathEval(LaneFn fn, int width, LaneIsa isa, const double* a, const double* b, double* r,
                 size_t n)
{
  if ((int)fn < 0 || fn >= LaneFn::Count || !laneIsaAvailable(isa)) return 0;
  switch (isa) {
    case LaneIsa::Base: return laneMathEvalBase(fn, width, a, b, r, n);
    case LaneIsa::Avx2: return laneMathEvalAvx2(fn, width, a, b, r, n);
    case LaneIsa::Avx512: return laneMathEvalAvx512(fn, width, a, b, r, n);
  }
  return 0;
}

int laneMathEvalKernelPack(LaneFn fn, LaneIsa isa, const double* a, const double* b, double* r,
                           size_t n)
{
  if ((int)fn < 0 || fn >= LaneFn::Count || !laneIsaAvailable(isa)) return 0;
  if (isa == LaneIsa::Avx2) return laneMathEvalAvx2Pack(fn, a, b, r, n);
  if (isa == LaneIsa::Avx512) return laneMathEvalAvx512Pack(fn, a, b, r, n);
  return 0;
}

int laneMathEvalF32(LaneFn fn, LaneIsa isa, const float* a, const float* b, float* r, size_t n)
{
  if ((int)fn < 0 || fn >= LaneFn::Count || !laneIsaAvailable(isa)) return 0;
  switch (isa) {
    case LaneIsa::Base: return laneEvalPackF32<ScalarF32Pack>(fn, a, b, r, n);
    case LaneIsa::Avx2: return laneMathEvalF32Avx2(fn, a, b, r, n);
    case LaneIsa::Avx512: return laneMathEvalF32Avx512(fn, a, b, r, n);
  }
  return 0;
}

}  // namespace vorxNG
