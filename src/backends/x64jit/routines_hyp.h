// The hyperbolic routines sinh, cosh and tanh on the routine step layer:
// E = e^|x| as a double-double pair from an exponential core, its
// double-double reciprocal, the combination in double-double and one final
// special-value step. Every step is a function of a RoutineSteps, so the
// same call encodes VEX ymm code (X64JitSteps), EVEX zmm code
// (Avx512JitSteps, masks in k2 and k3) or assembly text (AsmSteps).
//
// Constants are pool rows of the hyperbolic block: 0 C = 1.5 * 2^52, 1
// log2(e), 2 and 3 -ln 2 in two parts, 4-13 the polynomial head, 14 1/6, 15
// 0.5, 16 1.0, 17 the integer 1023, 18 -1000.0, 19 the sign bit, 20 the
// absolute-value mask, 21 +inf, 22 all ones, 23 710.0, 24 18.714973875.
// Scratch slots 0-15 of the frame: 0 x, 1 and 2 the core's argument (|x|,
// 0), 3 and 4 E (later the combined pair), 5 and 6 1/E, 7 and 8 the reduced
// argument (tanh: E - 1/E), 9 and 10 its square (tanh: E + 1/E), 11 and 12
// its fourth power (tanh: -1/E), 13 q, 14 a temporary, 15 the polynomial
// head. Only registers 0-5 (and masks 2 and 3) change.
#pragma once
#include <cstdint>

#include "backends/x86asm/asm_steps.h"

namespace vorxNG {
namespace processor {
namespace X64Jit {

// Slots 0, 1 := x (register 0), |x|; then the exponential core on the pair
// (|x|, 0) in registers.
void emitHypExpArg(RoutineSteps& s);
// (s3, s4) := e^(s1, s2) as a pair, the intermediates in registers 0-5 and
// slots 8, 9 and 11-13 (emitExpk2CoreIn).
void emitHypExpk2Core(RoutineSteps& s);
// (s5, s6) := 1 / (s3, s4).
void emitHypReciprocal(RoutineSteps& s);
// The last blends on the result r in register 0: r := c[b] where |x| >
// c[a] or r is NaN; the sign of x moved onto r when `sign`; a NaN x gives
// c[22].
void emitHypSpecialCases(RoutineSteps& s, uint64_t a, uint64_t b, int sign);
// (s7, s8) := exact two-sum of s[a] and s14, s[b] added to the low word.
void emitHypDdAdd2Ds(RoutineSteps& s, uint64_t a, uint64_t b);
// (s[a], s[b]) := (s[c], s[d])^2.
void emitHypDdSqu(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// (s3, s4) := c[k] + (s3, s4) by fast two-sum.
void emitHypDdAddConst(RoutineSteps& s, uint64_t k);
// (s3, s4) := (s3, s4) * (s7, s8).
void emitHypDdMulDd(RoutineSteps& s);
// (s3, s4) := (s3, s4) + (s[a], s[b]) by fast two-sum.
void emitHypDdAddDd(RoutineSteps& s, uint64_t a, uint64_t b);
// Mask 2 := register r > c[k] (lt 0) or r < c[k] (lt nonzero), ordered.
void emitHypCmpConst(RoutineSteps& s, unsigned r, uint64_t k, int lt);
// (s[a], s[b]) := exact two-sum of (s3, s4) and (s[c], s[d]).
void emitTanhDdAdd2Dd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d);

// The bodies: x in register 0, the result in register 0.
void emit_sinh_body(RoutineSteps& s);
void emit_cosh_body(RoutineSteps& s);
void emit_tanh_body(RoutineSteps& s);

// Bytes of the routines of the x86-64 JIT from prologue to ret; every
// division inside them adds 1,676 bytes under the divide-free switch (sinh
// and cosh divide once, tanh twice).
constexpr uint64_t kSinhRoutineBytes = 1125;
constexpr uint64_t kCoshRoutineBytes = 1102;
constexpr uint64_t kTanhRoutineBytes = 1174;
constexpr uint64_t kSinhRoutineDivFreeBytes = 2801;
constexpr uint64_t kCoshRoutineDivFreeBytes = 2778;
constexpr uint64_t kTanhRoutineDivFreeBytes = 4526;

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
