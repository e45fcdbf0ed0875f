// The 8-lane interpreters built for AVX512; called only on hosts that have it
// (see evaluator.cpp). Compiled with the instruction-set flags of src/CMakeLists.txt.
#include "replay/evaluator_prelude.h"
#include "replay/replay.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

#if defined(__AVX512F__)
namespace vorxNG {
namespace isa_avx512 {
#include "replay/evaluator_impl.h"
}  // namespace isa_avx512

void forwardInterpretAvx512F64Native(const Tape* t, void* const* v, uint64_t firstChunk,
                                  uint64_t endChunk)
{
  isa_avx512::forwardRun<8, false>(t, v, firstChunk, endChunk, 0, 0.0);
}

void reverseInterpretAvx512F64Native(const Tape* t, void* const* v, void* const* d,
                                  uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  isa_avx512::reverseRun<8, false>(t, v, d, touched, firstChunk, endChunk);
}

}  // namespace vorxNG
#else
// Not an x86-64 build: the portable build stands in.
namespace vorxNG {
void forwardInterpretAvx512F64Native(const Tape* t, void* const* v, uint64_t c0, uint64_t c1)
{
  forwardInterpretAvx512F64Generic(t, v, c0, c1);
}
void reverseInterpretAvx512F64Native(const Tape* t, void* const* v, void* const* d, uint8_t* const* tp,
                                  uint64_t c0, uint64_t c1)
{
  reverseInterpretAvx512F64Generic(t, v, d, tp, c0, c1);
}
}  // namespace vorxNG
#endif
