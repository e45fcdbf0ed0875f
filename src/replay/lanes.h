// Lane vectors of the interpreters: W doubles (or their 64-bit integer
// views) evaluated together. Elementwise operators on these types are single
// IEEE operations per lane, so lane l of any width computes what the one-lane
// instance computes; with contraction off nothing is fused unless written so.
//
// This header is included inside the per-instruction-set namespace of each
// interpreter translation unit (see evaluator_impl.h); it includes nothing.
#pragma once

template <int W>
struct LaneTypes {
  typedef double D __attribute__((vector_size(8 * W)));
  typedef int64_t I __attribute__((vector_size(8 * W)));
  typedef uint64_t U __attribute__((vector_size(8 * W)));
};

template <int W>
using LaneD = typename LaneTypes<W>::D;
template <int W>
using LaneI = typename LaneTypes<W>::I;
template <int W>
using LaneU = typename LaneTypes<W>::U;
