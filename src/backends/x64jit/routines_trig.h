// The sin, cos and tan routines and their steps, written on the routine step
// layer: X64JitSteps gives the x86-64 JIT's VEX ymm code, Avx512JitSteps the
// EVEX zmm twin, from the same functions.
//
// Every step takes the step layer (its frame: the sin/cos/tan block B and
// the scratch index S) and small integers: pool row k is [rax + 8 B + 32 k]
// (one constant in every lane), slot s the scratch row S + s, a pair (a, b)
// a double-double with its high word in slot a and its low word in slot b.
// The steps use registers 0-5, mask 2 (ymm2 or k2) and, for the NaN test,
// mask 3; nothing but the named slots and the fixed-register results
// survives a step. Integer lanes are 64-bit two's complement.
#pragma once
#include <cstdint>

#include "backends/x86asm/asm_steps.h"

namespace vorxNG {
namespace processor {
namespace X64Jit {

// Slot a := slot b rounded to an integer, ties to even; magnitudes above
// 2^52 pass unchanged and a zero keeps the sign.
void emitTrigRint(RoutineSteps& s, uint64_t a, uint64_t b);
// The same rounding on register 0 in place.
void emitTrigRintFixed(RoutineSteps& s);
// Slot a := the integral double in slot b as an integer lane (exact below
// 2^51 in magnitude).
void emitTrigQuadrant(RoutineSteps& s, uint64_t a, uint64_t b);
// Register 0 := register 0 rounded toward zero.
void emitTruncY0(RoutineSteps& s);
// Pair (a, b) := the fast two-sum of slot c and slot d.
void emitTrigDdAdd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// Pair (4, 5) := pair (4, 5) + slot 22, the high words by the exact two-sum.
void emitTrigDdAdd2Step(RoutineSteps& s);
// Pair (a, b) := pair (c, d) + slot e, the high words by the fast two-sum.
void emitTrigDdAddDs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e);
// Pair (a, b) := pair (6, 7) + pair (c, d), the high words by the exact
// two-sum, the low words added together first.
void emitTrigDdAdd2Dd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// Pair (a, b) := the exact two-sum of slot c and slot 23.
void emitCosTwoSum(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c);
// Pair (a, b) := slot 9 times slot c exactly.
void emitTrigDdMulSs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c);
// Pair (a, b) := pair (c, d) times slot e.
void emitTrigDdMulDs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e);
// Pair (a, b) := the square of pair (c, d).
void emitTrigDdSqu(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// Pair (a, b) := pair (20, 21) times pair (18, 19).
void emitTrigDdMulDd(RoutineSteps& s, uint64_t a, uint64_t b);
// Pair (20, 21) := pool row k + pair (20, 21), by the fast two-sum.
void emitTrigDdAddConst(RoutineSteps& s, uint64_t k);
// Mask 3 := register 1 is a NaN.
void emitIsNanY1ToY3(RoutineSteps& s);
// Register a := register 0 shifted right (logically) by n bits.
void emitShiftRightY0(RoutineSteps& s, unsigned a, unsigned n);
// Register a := register b shifted left by n bits.
void emitShiftLeftImm(RoutineSteps& s, unsigned a, unsigned b, unsigned n);
// The quarter-turn split of x = slot 6: slot 6 := x - rint(4x)/4, slot q :=
// rint(4x) - 4 rint(x) as an integer lane; slots 15-17 are its temporaries.
void emitTrigTableProductSplit(RoutineSteps& s, uint64_t q);
// The large-argument reduction of d = slot 0 against the 2/pi table behind
// pool row 70: pair (6, 7) := the remainder in radians, slot 8 := the
// quadrant count (integer lanes); slots 9-19 are its temporaries, rdx and r8
// change.
void emitTrigLargeArgReduce(RoutineSteps& s);
// The sine polynomial of the reduced argument x = pair (1, 2): register 0 :=
// sin(x), collapsed to one double; slots 18-21 change.
void emitSinCosPoly(RoutineSteps& s);

// The bodies: d in register 0, the result in register 0; slots 0-23, rdx
// and r8 change (and tan's division rows under the divide-free switch).
void emit_sin_body(RoutineSteps& s);
void emit_cos_body(RoutineSteps& s);
void emit_tan_body(RoutineSteps& s);
// The routines the back-ends run: the same, but a call whose lanes are all
// below the medium range's limit (15) leaves the reductions after the small
// one, and one whose lanes are all below the large range's (1e14) after the
// medium one.
void emit_sin_dispatch(RoutineSteps& s);
void emit_cos_dispatch(RoutineSteps& s);
void emit_tan_dispatch(RoutineSteps& s);

// Reach of the family: the last pool row (byte 8 B + 2,240), the end of the
// 2/pi table (byte 8 B + 33,312) and slot 23.
constexpr uint64_t kTrigLastRowEnd = 2240;
constexpr uint64_t kTrigTableEnd = 33312;
constexpr uint64_t kTrigSlots = 24;
// The first pool row of the 2/pi table.
constexpr uint64_t kTrigTableRow = 71;

// Sizes of the x86-64 JIT's machine code, prologue and ret included for the
// routines; tan's division adds 1,676 bytes under the divide-free switch.
constexpr uint64_t kSinRoutineBytes = 4278;
constexpr uint64_t kCosRoutineBytes = 4506;
constexpr uint64_t kTanRoutineBytes = 4697;
constexpr uint64_t kTanRoutineDivFreeBytes = 6373;
// The routines as the back-ends emit them (emit_*_dispatch) have the two
// range exits besides: 88 bytes, six instructions each.
constexpr uint64_t kTrigRangeExitBytes = 88;
constexpr uint64_t kTrigLargeArgReduceBytes = 1830;
constexpr uint64_t kTrigTableProductSplitBytes = 357;
constexpr uint64_t kSinCosPolyBytes = 421;
constexpr uint64_t kTrigRintBytes = 81;
constexpr uint64_t kTrigRintFixedBytes = 63;

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
