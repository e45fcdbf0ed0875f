// The sixteen-lane single-precision interpreters built for AVX-512 (the
// sixteen-lane single-precision pack for the lane math). Called only on
// hosts that have it. Compiled with the instruction-set flags of
// src/CMakeLists.txt.
#if defined(__AVX512F__)
#define VORX_HAVE_AVX2 1
#define VORX_HAVE_AVX512 1
#endif
#include "replay/evaluator_prelude.h"
#include "replay/replay.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

#if defined(__AVX512F__)
namespace vorxNG {
namespace isa_f32_avx512 {
#include "replay/evaluator_impl.h"
}  // namespace isa_f32_avx512

void forwardInterpretAvx512F32Native(const Tape* t, void* const* v, uint64_t c0, uint64_t c1)
{
  isa_f32_avx512::forwardRun<16, false, float>(t, v, c0, c1, 0, 0.0);
}
void reverseInterpretAvx512F32Native(const Tape* t, void* const* v, void* const* d,
                                     uint8_t* const* touched, uint64_t c0, uint64_t c1)
{
  isa_f32_avx512::reverseRun<16, false, float>(t, v, d, touched, c0, c1);
}

}  // namespace vorxNG
#endif
