// Constant arrays of a tape: kinds and the array hash.
#pragma once
#include "recording/tape.h"

namespace vorxNG {

// What an array's payload holds per element, from the classes of its
// elements: values (all passive), slot words (all LIVE without adjoint, or
// all LIVE with one), pairs of slot word and value (all frozen with an
// adjoint, or elements of two classes or more).
enum ConstArrayKind : uint8_t {
  kArrayPassive = 0,
  kArrayLive = 1,
  kArrayFrozenDiff = 2,
  kArrayLiveDiff = 3,
  kArrayMixed = 4,
};

struct ArrayHash {
  uint64_t hash;
  uint64_t count;
};

// FNV-1a 64 over the payload's bytes, mixed with the kind and the count.
ArrayHash hashConstArray(uint8_t kind, uint64_t n, const uint64_t* words, uint64_t wordCount);

}  // namespace vorxNG
