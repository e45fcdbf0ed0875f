// The workspace kinds: lanes, kernel tags and, per kind with a replay engine,
// the interpreters its drivers fall back to. The drivers are templates over
// the kind; a kind gets its drivers by a row here.
#pragma once
#include "replay/replay.h"

namespace vorxNG {

template <int Kind>
struct KindTraits;

using ForwardInterpreter = void (*)(const Tape*, void* const*, uint64_t, uint64_t);
using ReverseInterpreter = void (*)(const Tape*, void* const*, void* const*, uint8_t* const*, uint64_t,
                                    uint64_t);

// A kind's row: its lanes, tag and cell size, and its interpreters.
template <int Kind, uint64_t CellBytes, ForwardInterpreter Forward, ReverseInterpreter Reverse>
struct InterpretedKind {
  static constexpr KernelTag tag = kKindTags[Kind];
  static constexpr uint64_t lanes = kKindLanes[Kind];
  static constexpr uint64_t cellBytes = CellBytes;
  static void forward(const Tape* t, void* const* v, uint64_t c0, uint64_t c1) { Forward(t, v, c0, c1); }
  static void reverse(const Tape* t, void* const* v, void* const* d, uint8_t* const* tp, uint64_t c0,
                      uint64_t c1)
  {
    Reverse(t, v, d, tp, c0, c1);
  }
};

// The scalar f64 forward of the drivers overwrites no bump slot.
inline void forwardInterpretScalarF64NoBump(const Tape* t, void* const* v, uint64_t c0, uint64_t c1)
{
  forwardInterpretScalarF64(t, v, c0, c1, 0, 0.0);
}

// clang-format off
template <> struct KindTraits<CVORXNG_WS_ScalarF64>
    : InterpretedKind<CVORXNG_WS_ScalarF64, 8, forwardInterpretScalarF64NoBump, reverseInterpretScalarF64> {};
template <> struct KindTraits<CVORXNG_WS_Avx2F64>
    : InterpretedKind<CVORXNG_WS_Avx2F64, 8, forwardInterpretAvx2F64, reverseInterpretAvx2F64> {};
template <> struct KindTraits<CVORXNG_WS_Avx512F64>
    : InterpretedKind<CVORXNG_WS_Avx512F64, 8, forwardInterpretAvx512F64, reverseInterpretAvx512F64> {};
template <> struct KindTraits<CVORXNG_WS_Arm64F64>
    : InterpretedKind<CVORXNG_WS_Arm64F64, 8, forwardInterpretArm64F64, reverseInterpretArm64F64> {};
template <> struct KindTraits<CVORXNG_WS_ScalarF32>
    : InterpretedKind<CVORXNG_WS_ScalarF32, 4, forwardInterpretScalarF32, reverseInterpretScalarF32> {};
template <> struct KindTraits<CVORXNG_WS_Avx2F32>
    : InterpretedKind<CVORXNG_WS_Avx2F32, 4, forwardInterpretAvx2F32, reverseInterpretAvx2F32> {};
template <> struct KindTraits<CVORXNG_WS_Avx512F32>
    : InterpretedKind<CVORXNG_WS_Avx512F32, 4, forwardInterpretAvx512F32, reverseInterpretAvx512F32> {};
template <> struct KindTraits<CVORXNG_WS_Arm64F32>
    : InterpretedKind<CVORXNG_WS_Arm64F32, 4, forwardInterpretArm64F32, reverseInterpretArm64F32> {};
// clang-format on

}  // namespace vorxNG
