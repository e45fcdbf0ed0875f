// Lane vectors of the interpreters: W doubles (or their 64-bit integer
// views) evaluated together. Elementwise operators on these types are single
// IEEE operations per lane, so lane l of any width computes what the one-lane
// instance computes; with contraction off nothing is fused unless written so.
//
// This header is included inside the per-instruction-set namespace of each
// interpreter translation unit (see evaluator_impl.h); it includes nothing.
#pragma once

// One double lane is held in a vector of two whose second lane is unused
// (never read, stored or compared): GCC keeps a one-element vector of doubles
// in integer registers and moves it through the stack around every
// operation, while a two-lane vector lives in a floating-point register.
template <int W>
struct LaneTypes {
  static constexpr int kHeld = W == 1 ? 2 : W;
  typedef double D __attribute__((vector_size(8 * kHeld)));
  typedef int64_t I __attribute__((vector_size(8 * kHeld)));
  typedef uint64_t U __attribute__((vector_size(8 * kHeld)));
};

template <int W>
using LaneD = typename LaneTypes<W>::D;
template <int W>
using LaneI = typename LaneTypes<W>::I;
template <int W>
using LaneU = typename LaneTypes<W>::U;

// Single-precision lane vectors: W floats over W 32-bit integers.
template <int W>
struct LaneTypes32 {
  typedef float D __attribute__((vector_size(4 * W)));
  typedef int32_t I __attribute__((vector_size(4 * W)));
  typedef uint32_t U __attribute__((vector_size(4 * W)));
};

template <int W>
using LaneF = typename LaneTypes32<W>::D;

// The lane vectors of a cell type.
template <int W, class T>
struct LaneTypesOf;
template <int W>
struct LaneTypesOf<W, double> : LaneTypes<W> {};
template <int W>
struct LaneTypesOf<W, float> : LaneTypes32<W> {};
