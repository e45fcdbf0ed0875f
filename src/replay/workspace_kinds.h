// The workspace kinds: lanes, kernel tags and, per kind with a replay engine,
// the interpreters its drivers fall back to. The drivers are templates over
// the kind; a kind gets its drivers by a row here.
#pragma once
#include "replay/replay.h"

namespace vorxNG {

constexpr uint64_t kKindLanes[8] = {1, 1, 4, 8, 8, 16, 2, 4};
constexpr KernelTag kKindTags[8] = {0, 18, 1, 19, 2, 20, 7, 8};

template <int Kind>
struct KindTraits;

template <int Kind, int Lanes>
struct F64Kind {
  static constexpr KernelTag tag = kKindTags[Kind];
  static constexpr uint64_t lanes = Lanes;
  static constexpr uint64_t cellBytes = 8;
};

template <>
struct KindTraits<CVORXNG_WS_ScalarF64> : F64Kind<CVORXNG_WS_ScalarF64, 1> {
  static void forward(const Tape* t, void* const* v, uint64_t c0, uint64_t c1)
  {
    forwardInterpretScalarF64(t, v, c0, c1, 0, 0.0);
  }
  static void reverse(const Tape* t, void* const* v, void* const* d, uint8_t* const* tp,
                      uint64_t c0, uint64_t c1)
  {
    reverseInterpretScalarF64(t, v, d, tp, c0, c1);
  }
};

template <>
struct KindTraits<CVORXNG_WS_Avx2F64> : F64Kind<CVORXNG_WS_Avx2F64, 4> {
  static void forward(const Tape* t, void* const* v, uint64_t c0, uint64_t c1)
  {
    forwardInterpretAvx2F64(t, v, c0, c1);
  }
  static void reverse(const Tape* t, void* const* v, void* const* d, uint8_t* const* tp,
                      uint64_t c0, uint64_t c1)
  {
    reverseInterpretAvx2F64(t, v, d, tp, c0, c1);
  }
};

template <>
struct KindTraits<CVORXNG_WS_Avx512F64> : F64Kind<CVORXNG_WS_Avx512F64, 8> {
  static void forward(const Tape* t, void* const* v, uint64_t c0, uint64_t c1)
  {
    forwardInterpretAvx512F64(t, v, c0, c1);
  }
  static void reverse(const Tape* t, void* const* v, void* const* d, uint8_t* const* tp,
                      uint64_t c0, uint64_t c1)
  {
    reverseInterpretAvx512F64(t, v, d, tp, c0, c1);
  }
};

template <>
struct KindTraits<CVORXNG_WS_Arm64F64> : F64Kind<CVORXNG_WS_Arm64F64, 2> {
  static void forward(const Tape* t, void* const* v, uint64_t c0, uint64_t c1)
  {
    forwardInterpretArm64F64(t, v, c0, c1);
  }
  static void reverse(const Tape* t, void* const* v, void* const* d, uint8_t* const* tp,
                      uint64_t c0, uint64_t c1)
  {
    reverseInterpretArm64F64(t, v, d, tp, c0, c1);
  }
};

template <int Kind, int Lanes>
struct F32Kind {
  static constexpr KernelTag tag = kKindTags[Kind];
  static constexpr uint64_t lanes = Lanes;
  static constexpr uint64_t cellBytes = 4;
};

#define VORXNG_F32_KIND(KIND, LANES, NAME)                                                   \
  template <>                                                                                \
  struct KindTraits<KIND> : F32Kind<KIND, LANES> {                                           \
    static void forward(const Tape* t, void* const* v, uint64_t c0, uint64_t c1)             \
    {                                                                                        \
      forwardInterpret##NAME(t, v, c0, c1);                                                  \
    }                                                                                        \
    static void reverse(const Tape* t, void* const* v, void* const* d, uint8_t* const* tp,   \
                        uint64_t c0, uint64_t c1)                                            \
    {                                                                                        \
      reverseInterpret##NAME(t, v, d, tp, c0, c1);                                           \
    }                                                                                        \
  };
VORXNG_F32_KIND(CVORXNG_WS_ScalarF32, 1, ScalarF32)
VORXNG_F32_KIND(CVORXNG_WS_Avx2F32, 8, Avx2F32)
VORXNG_F32_KIND(CVORXNG_WS_Avx512F32, 16, Avx512F32)
VORXNG_F32_KIND(CVORXNG_WS_Arm64F32, 4, Arm64F32)
#undef VORXNG_F32_KIND

}  // namespace vorxNG
