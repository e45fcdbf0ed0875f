// The single-precision interpreters built for AVX2 and FMA (eight lanes in
// one register, the wide single-precision pack for the lane math; the one-
// and four-lane kinds gain the fused multiply-add instruction). Called only
// on hosts that have both. Compiled with the instruction-set flags of
// src/CMakeLists.txt.
#if defined(__AVX2__)
#define VORX_HAVE_AVX2 1
#endif
#include "replay/evaluator_prelude.h"
#include "replay/replay.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

#if defined(__AVX2__)
namespace vorxNG {
namespace isa_f32_avx2 {
#include "replay/evaluator_impl.h"
}  // namespace isa_f32_avx2

#define VORXNG_F32_NATIVE(NAME, W)                                                           \
  void forwardInterpret##NAME##Native(const Tape* t, void* const* v, uint64_t c0, uint64_t c1) \
  {                                                                                        \
    isa_f32_avx2::forwardRun<W, false, float>(t, v, c0, c1, 0, 0.0);                       \
  }                                                                                        \
  void reverseInterpret##NAME##Native(const Tape* t, void* const* v, void* const* d,        \
                                      uint8_t* const* touched, uint64_t c0, uint64_t c1)    \
  {                                                                                        \
    isa_f32_avx2::reverseRun<W, false, float>(t, v, d, touched, c0, c1);                   \
  }
VORXNG_F32_NATIVE(ScalarF32, 1)
VORXNG_F32_NATIVE(Avx2F32, 8)
VORXNG_F32_NATIVE(Arm64F32, 4)
#undef VORXNG_F32_NATIVE

}  // namespace vorxNG
#endif
