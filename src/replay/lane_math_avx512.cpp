// The wide lane packs compiled for the AVX-512 instruction set (see the
// target flags of this file in src/CMakeLists.txt); called through
// laneMathEval only when the host supports it. The kernel header's own
// vector section is enabled here too.
#if defined(__AVX512F__)
#define VORX_HAVE_AVX512 1
#define VORXNG_LANE_UNIT_BUILT 1
#endif
#define VORXNG_LANE_UNIT_EVAL laneMathEvalAvx512
#define VORXNG_LANE_UNIT_EVAL_PACK laneMathEvalAvx512Pack
#define VORXNG_LANE_UNIT_EVAL_F32 laneMathEvalF32Avx512
#define VORXNG_LANE_UNIT_PACK Avx512Pack
#define VORXNG_LANE_UNIT_F32_PACK Avx512F32Pack
#include "replay/lane_math_wide_unit.inc"
