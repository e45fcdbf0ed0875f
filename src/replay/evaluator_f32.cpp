// The interpreters of the single-precision kinds: the interpreter template
// over float cells at 1, 8, 16 and 4 lanes, the build for the host's
// instruction set when it has one (evaluator_f32_avx2.cpp,
// evaluator_f32_avx512.cpp), the portable build otherwise, whose
// transcendental lanes run the one-lane routines lane by lane. Every build
// gives the same bits lane by lane.
#include "replay/evaluator_prelude.h"
#include "replay/replay.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace isa_f32 {
#include "replay/evaluator_impl.h"
}  // namespace isa_f32

#if defined(__x86_64__)
void forwardInterpretScalarF32Native(const Tape*, void* const*, uint64_t, uint64_t);
void forwardInterpretAvx2F32Native(const Tape*, void* const*, uint64_t, uint64_t);
void forwardInterpretArm64F32Native(const Tape*, void* const*, uint64_t, uint64_t);
void forwardInterpretAvx512F32Native(const Tape*, void* const*, uint64_t, uint64_t);
void reverseInterpretScalarF32Native(const Tape*, void* const*, void* const*, uint8_t* const*,
                                     uint64_t, uint64_t);
void reverseInterpretAvx2F32Native(const Tape*, void* const*, void* const*, uint8_t* const*,
                                   uint64_t, uint64_t);
void reverseInterpretArm64F32Native(const Tape*, void* const*, void* const*, uint8_t* const*,
                                    uint64_t, uint64_t);
void reverseInterpretAvx512F32Native(const Tape*, void* const*, void* const*, uint8_t* const*,
                                     uint64_t, uint64_t);
#define VORXNG_F32_NATIVE_IF(cond, call) \
  if (cond) {                            \
    call;                                \
    return;                              \
  }
#else
#define VORXNG_F32_NATIVE_IF(cond, call)
#endif

void forwardInterpretScalarF32(const Tape* t, void* const* v, uint64_t firstChunk,
                               uint64_t endChunk)
{
  VORXNG_F32_NATIVE_IF(hostRunsAvx2(), forwardInterpretScalarF32Native(t, v, firstChunk, endChunk))
  isa_f32::forwardRun<1, false, float>(t, v, firstChunk, endChunk, 0, 0.0);
}
void forwardInterpretAvx2F32(const Tape* t, void* const* v, uint64_t firstChunk, uint64_t endChunk)
{
  VORXNG_F32_NATIVE_IF(hostRunsAvx2(), forwardInterpretAvx2F32Native(t, v, firstChunk, endChunk))
  isa_f32::forwardRun<8, false, float>(t, v, firstChunk, endChunk, 0, 0.0);
}
void forwardInterpretAvx512F32(const Tape* t, void* const* v, uint64_t firstChunk,
                               uint64_t endChunk)
{
  VORXNG_F32_NATIVE_IF(hostRunsAvx512(), forwardInterpretAvx512F32Native(t, v, firstChunk, endChunk))
  isa_f32::forwardRun<16, false, float>(t, v, firstChunk, endChunk, 0, 0.0);
}
void forwardInterpretArm64F32(const Tape* t, void* const* v, uint64_t firstChunk,
                              uint64_t endChunk)
{
  VORXNG_F32_NATIVE_IF(hostRunsAvx2(), forwardInterpretArm64F32Native(t, v, firstChunk, endChunk))
  isa_f32::forwardRun<4, false, float>(t, v, firstChunk, endChunk, 0, 0.0);
}

void reverseInterpretScalarF32(const Tape* t, void* const* v, void* const* d,
                               uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  VORXNG_F32_NATIVE_IF(hostRunsAvx2(), reverseInterpretScalarF32Native(t, v, d, touched, firstChunk, endChunk))
  isa_f32::reverseRun<1, false, float>(t, v, d, touched, firstChunk, endChunk);
}
void reverseInterpretAvx2F32(const Tape* t, void* const* v, void* const* d,
                             uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  VORXNG_F32_NATIVE_IF(hostRunsAvx2(), reverseInterpretAvx2F32Native(t, v, d, touched, firstChunk, endChunk))
  isa_f32::reverseRun<8, false, float>(t, v, d, touched, firstChunk, endChunk);
}
void reverseInterpretAvx512F32(const Tape* t, void* const* v, void* const* d,
                               uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  VORXNG_F32_NATIVE_IF(hostRunsAvx512(), reverseInterpretAvx512F32Native(t, v, d, touched, firstChunk, endChunk))
  isa_f32::reverseRun<16, false, float>(t, v, d, touched, firstChunk, endChunk);
}
void reverseInterpretArm64F32(const Tape* t, void* const* v, void* const* d,
                              uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  VORXNG_F32_NATIVE_IF(hostRunsAvx2(), reverseInterpretArm64F32Native(t, v, d, touched, firstChunk, endChunk))
  isa_f32::reverseRun<4, false, float>(t, v, d, touched, firstChunk, endChunk);
}

}  // namespace vorxNG
