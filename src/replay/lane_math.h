// Whole-array evaluation of the lane math, for checks and for callers that
// want one routine over many values: r[i] = f(a[i]) (or f(a[i], b[i])),
// computed W lanes at a time with the lane-pack instantiation of the routine.
#pragma once
#include <cstddef>

namespace vorxNG {

enum class LaneFn : int {
  Exp, Log, Pow, Sinh, Cosh, Tanh, Asinh, Acosh, Atanh, Cbrt, Expm1, Log1p,
  Sin, Cos, Tan, Asin, Acos, Atan, Atan2, Erf, Erfc,
  Div,  // the divide-free division (vorx_div)
  Count
};

// Instruction sets the wide instantiations are compiled for.
enum class LaneIsa : int { Base, Avx2, Avx512 };

// 1 when the host can run code compiled for the instruction set.
int laneIsaAvailable(LaneIsa isa);

// Evaluates fn over n values with packs of `width` lanes (1: ScalarPack;
// 2, 4, 8: LanePackD) compiled for `isa`. b is read only by the two-argument
// routines (pow: x = a, y = b; atan2: y = a, x = b; div: a / b). Returns 0, computing
// nothing, for an unknown routine, width or an instruction set the host
// lacks; width 1 with Avx2 or Avx512 is ScalarPack compiled for that set.
int laneMathEval(LaneFn fn, int width, LaneIsa isa, const double* a, const double* b, double* r,
                 size_t n);

// Evaluates fn with the kernel header's own vector pack of the instruction
// set (Avx2Pack, 4 lanes; Avx512Pack, 8 lanes), the pack compiled kernels
// use. Returns 0 for Base or when the host lacks the instruction set.
int laneMathEvalKernelPack(LaneFn fn, LaneIsa isa, const double* a, const double* b, double* r,
                           size_t n);

// The per-instruction-set units behind laneMathEval (width 2, 4 or 8) and
// laneMathEvalKernelPack.
int laneMathEvalBase(LaneFn fn, int width, const double* a, const double* b, double* r, size_t n);
int laneMathEvalAvx2(LaneFn fn, int width, const double* a, const double* b, double* r, size_t n);
int laneMathEvalAvx512(LaneFn fn, int width, const double* a, const double* b, double* r, size_t n);
int laneMathEvalAvx2Pack(LaneFn fn, const double* a, const double* b, double* r, size_t n);
int laneMathEvalAvx512Pack(LaneFn fn, const double* a, const double* b, double* r, size_t n);

// The single-precision routines over n floats with the f32 pack of the
// instruction set (Base: ScalarF32Pack; Avx2: Avx2F32Pack, 8 lanes;
// Avx512: Avx512F32Pack, 16 lanes). Returns 0, computing nothing, for a
// routine without a single-precision form or an instruction set the host
// lacks.
int laneMathEvalF32(LaneFn fn, LaneIsa isa, const float* a, const float* b, float* r, size_t n);
int laneMathEvalF32Avx2(LaneFn fn, const float* a, const float* b, float* r, size_t n);
int laneMathEvalF32Avx512(LaneFn fn, const float* a, const float* b, float* r, size_t n);

}  // namespace vorxNG
