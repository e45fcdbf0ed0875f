// The wide lane packs compiled for the AVX2 instruction set (see the
// target flags of this file in src/CMakeLists.txt); called through
// laneMathEval only when the host supports it. The kernel header's own
// vector section is enabled here too.
#if defined(__AVX2__)
#define VORX_HAVE_AVX2 1
#define VORXNG_LANE_UNIT_BUILT 1
#endif
#define VORXNG_LANE_UNIT_EVAL laneMathEvalAvx2
#define VORXNG_LANE_UNIT_EVAL_PACK laneMathEvalAvx2Pack
#define VORXNG_LANE_UNIT_EVAL_F32 laneMathEvalF32Avx2
#define VORXNG_LANE_UNIT_PACK Avx2Pack
#define VORXNG_LANE_UNIT_F32_PACK Avx2F32Pack
#include "replay/lane_math_wide_unit.inc"
