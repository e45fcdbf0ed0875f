// The interpreters of the single-precision kinds: the interpreter template
// over float cells at 1, 8, 16 and 4 lanes. Transcendental lanes run the
// one-lane single-precision routines lane by lane, so every kind gives the
// same bits lane by lane.
#include "replay/evaluator_prelude.h"
#include "replay/replay.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace isa_f32 {
#include "replay/evaluator_impl.h"
}  // namespace isa_f32

void forwardInterpretScalarF32(const Tape* t, void* const* v, uint64_t firstChunk,
                               uint64_t endChunk)
{
  isa_f32::forwardRun<1, false, float>(t, v, firstChunk, endChunk, 0, 0.0);
}
void forwardInterpretAvx2F32(const Tape* t, void* const* v, uint64_t firstChunk, uint64_t endChunk)
{
  isa_f32::forwardRun<8, false, float>(t, v, firstChunk, endChunk, 0, 0.0);
}
void forwardInterpretAvx512F32(const Tape* t, void* const* v, uint64_t firstChunk,
                               uint64_t endChunk)
{
  isa_f32::forwardRun<16, false, float>(t, v, firstChunk, endChunk, 0, 0.0);
}
void forwardInterpretArm64F32(const Tape* t, void* const* v, uint64_t firstChunk,
                              uint64_t endChunk)
{
  isa_f32::forwardRun<4, false, float>(t, v, firstChunk, endChunk, 0, 0.0);
}

void reverseInterpretScalarF32(const Tape* t, void* const* v, void* const* d,
                               uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  isa_f32::reverseRun<1, false, float>(t, v, d, touched, firstChunk, endChunk);
}
void reverseInterpretAvx2F32(const Tape* t, void* const* v, void* const* d,
                             uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  isa_f32::reverseRun<8, false, float>(t, v, d, touched, firstChunk, endChunk);
}
void reverseInterpretAvx512F32(const Tape* t, void* const* v, void* const* d,
                               uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  isa_f32::reverseRun<16, false, float>(t, v, d, touched, firstChunk, endChunk);
}
void reverseInterpretArm64F32(const Tape* t, void* const* v, void* const* d,
                              uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  isa_f32::reverseRun<4, false, float>(t, v, d, touched, firstChunk, endChunk);
}

}  // namespace vorxNG
