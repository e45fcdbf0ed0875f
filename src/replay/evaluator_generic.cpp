// The portable build of the interpreters, for hosts without AVX2 (or, for
// the eight-lane kind, without AVX-512).
#include "replay/evaluator_prelude.h"
#include "replay/replay.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace isa_generic {
#include "replay/evaluator_impl.h"
}  // namespace isa_generic

void forwardInterpretScalarF64Generic(const Tape* t, void* const* v, uint64_t firstChunk,
                                      uint64_t endChunk, VarIdx bumpSlot, double bumpValue)
{
  isa_generic::forwardRun<1, true>(t, v, firstChunk, endChunk, bumpSlot, bumpValue);
}

void forwardInterpretArm64F64Generic(const Tape* t, void* const* v, uint64_t firstChunk,
                                     uint64_t endChunk)
{
  isa_generic::forwardRun<2, false>(t, v, firstChunk, endChunk, 0, 0.0);
}

void forwardInterpretAvx2F64Generic(const Tape* t, void* const* v, uint64_t firstChunk,
                                    uint64_t endChunk)
{
  isa_generic::forwardRun<4, false>(t, v, firstChunk, endChunk, 0, 0.0);
}

void forwardInterpretAvx512F64Generic(const Tape* t, void* const* v, uint64_t firstChunk,
                                      uint64_t endChunk)
{
  isa_generic::forwardRun<8, false>(t, v, firstChunk, endChunk, 0, 0.0);
}

void reverseInterpretScalarF64Generic(const Tape* t, void* const* v, void* const* d,
                                      uint8_t* const* touched, uint64_t firstChunk,
                                      uint64_t endChunk)
{
  isa_generic::reverseRun<1, true>(t, v, d, touched, firstChunk, endChunk);
}

void reverseInterpretArm64F64Generic(const Tape* t, void* const* v, void* const* d,
                                     uint8_t* const* touched, uint64_t firstChunk,
                                     uint64_t endChunk)
{
  isa_generic::reverseRun<2, false>(t, v, d, touched, firstChunk, endChunk);
}

void reverseInterpretAvx2F64Generic(const Tape* t, void* const* v, void* const* d,
                                    uint8_t* const* touched, uint64_t firstChunk,
                                    uint64_t endChunk)
{
  isa_generic::reverseRun<4, false>(t, v, d, touched, firstChunk, endChunk);
}

void reverseInterpretAvx512F64Generic(const Tape* t, void* const* v, void* const* d,
                                      uint8_t* const* touched, uint64_t firstChunk,
                                      uint64_t endChunk)
{
  isa_generic::reverseRun<8, false>(t, v, d, touched, firstChunk, endChunk);
}

}  // namespace vorxNG
