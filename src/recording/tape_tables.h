// Tables derived from a sealed tape on first demand and kept with it: the
// slots each segment created, and the single-precision and 32-bit copies of
// the constant pool and the frozen planes.
#pragma once
#include <cstdint>

#include "recording/growable.h"

namespace vorxNG {

struct SegStateTable {
  // Slot words grouped by segment; within a segment by bank, then index.
  GrowableArray<uint64_t> vars;
  // One element more than there are segments: segment k's words are
  // vars[offsets[k]] up to vars[offsets[k + 1]].
  GrowableArray<uint64_t> offsets;

  static void destroy(SegStateTable* table);
};

struct PlaneTable {
  GrowableArray<float> f32Const;
  GrowableArray<int32_t> i32Const;
  GrowableArray<float> f32Frozen[16];

  static void destroy(PlaneTable* table);
};

}  // namespace vorxNG
