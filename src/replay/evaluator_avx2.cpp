// The interpreters built for AVX2 and FMA: the four-lane kind, and the one-
// and two-lane kinds, which gain the fused multiply-add instruction. Called
// only on hosts that have both (see evaluator.cpp). Compiled with the instruction-set flags of src/CMakeLists.txt.
#include "replay/evaluator_prelude.h"
#include "replay/replay.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

#if defined(__AVX2__)
namespace vorxNG {
namespace isa_avx2 {
#include "replay/evaluator_impl.h"
}  // namespace isa_avx2

void forwardInterpretScalarF64Native(const Tape* t, void* const* v, uint64_t firstChunk,
                                     uint64_t endChunk, VarIdx bumpSlot, double bumpValue)
{
  isa_avx2::forwardRun<1, true>(t, v, firstChunk, endChunk, bumpSlot, bumpValue);
}

void reverseInterpretScalarF64Native(const Tape* t, void* const* v, void* const* d,
                                     uint8_t* const* touched, uint64_t firstChunk,
                                     uint64_t endChunk)
{
  isa_avx2::reverseRun<1, true>(t, v, d, touched, firstChunk, endChunk);
}

void forwardInterpretArm64F64Native(const Tape* t, void* const* v, uint64_t firstChunk,
                                    uint64_t endChunk)
{
  isa_avx2::forwardRun<2, false>(t, v, firstChunk, endChunk, 0, 0.0);
}

void reverseInterpretArm64F64Native(const Tape* t, void* const* v, void* const* d,
                                    uint8_t* const* touched, uint64_t firstChunk,
                                    uint64_t endChunk)
{
  isa_avx2::reverseRun<2, false>(t, v, d, touched, firstChunk, endChunk);
}

void forwardInterpretAvx2F64Native(const Tape* t, void* const* v, uint64_t firstChunk,
                                  uint64_t endChunk)
{
  isa_avx2::forwardRun<4, false>(t, v, firstChunk, endChunk, 0, 0.0);
}

void reverseInterpretAvx2F64Native(const Tape* t, void* const* v, void* const* d,
                                  uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  isa_avx2::reverseRun<4, false>(t, v, d, touched, firstChunk, endChunk);
}

}  // namespace vorxNG
#else
// Not an x86-64 build: the portable build stands in.
namespace vorxNG {
void forwardInterpretScalarF64Native(const Tape* t, void* const* v, uint64_t c0, uint64_t c1,
                                     VarIdx bumpSlot, double bumpValue)
{
  forwardInterpretScalarF64Generic(t, v, c0, c1, bumpSlot, bumpValue);
}
void reverseInterpretScalarF64Native(const Tape* t, void* const* v, void* const* d,
                                     uint8_t* const* tp, uint64_t c0, uint64_t c1)
{
  reverseInterpretScalarF64Generic(t, v, d, tp, c0, c1);
}
void forwardInterpretArm64F64Native(const Tape* t, void* const* v, uint64_t c0, uint64_t c1)
{
  forwardInterpretArm64F64Generic(t, v, c0, c1);
}
void reverseInterpretArm64F64Native(const Tape* t, void* const* v, void* const* d,
                                    uint8_t* const* tp, uint64_t c0, uint64_t c1)
{
  reverseInterpretArm64F64Generic(t, v, d, tp, c0, c1);
}
void forwardInterpretAvx2F64Native(const Tape* t, void* const* v, uint64_t c0, uint64_t c1)
{
  forwardInterpretAvx2F64Generic(t, v, c0, c1);
}
void reverseInterpretAvx2F64Native(const Tape* t, void* const* v, void* const* d, uint8_t* const* tp,
                                  uint64_t c0, uint64_t c1)
{
  reverseInterpretAvx2F64Generic(t, v, d, tp, c0, c1);
}
}  // namespace vorxNG
#endif
