// The inverse hyperbolic routines asinh, acosh and atanh and their steps,
// written once on the routine step layer: X64JitSteps gives the x86-64 JIT's
// VEX ymm code, Avx512JitSteps the AVX-512 JIT's EVEX zmm twin and AsmSteps
// the assembly kernels' text.
//
// All three take the logarithm of a double-double argument with one shared
// core. The frame's block is the asinh/acosh/atanh family's; c[k] below is
// its pool row k and s[k] scratch slot k. Pairs (a, b) hold the high word in
// slot a. Every step loads its inputs from slots and pool rows, works in
// registers 0-5 and stores its result pair, so an output pair may be an
// input pair. Each division is register 0 := register 0 / register 1 by the
// routine division (a divide instruction, or the divide-free division).
#pragma once
#include <cstdint>

#include "backends/x86asm/asm_steps.h"

namespace vorxNG {
namespace processor {
namespace X64Jit {

// Pool rows of the family block.
namespace invhyp {
enum : uint64_t {
  kOne = 1, kMinusOne = 2, kTwo = 3, kHalf = 4, kSign = 5, kAbs = 6, kInf = 7, kNanOnes = 8,
  kOverflow = 9, kFourThirds = 10, kExpField = 11, kBias = 12, kIntToDouble = 13,
  kIntToDoubleF = 14, kRound = 15, kLn2Hi = 16, kLn2Lo = 17, kPoly = 18, kPolyLast = 25
};
// The highest pool offset (row 25) and the highest slot (20).
constexpr uint64_t kPoolBytes = 32 * 25;
constexpr uint64_t kTopSlot = 20;
}  // namespace invhyp

// Bytes of the two composite steps with the divide instruction (each
// division adds 1,676 under the divide-free switch).
constexpr uint64_t kInvHypSqrtBytes = 402;
constexpr uint64_t kInvHypLogCoreBytes = 1150;

// (s[a], s[b]) = 1 / s[c] as a pair.
void emitInvHypDdRec(RoutineSteps& s, unsigned a, unsigned b, unsigned c);
// (s[a], s[b]) = (s[c], s[d])^2.
void emitInvHypDdSqu(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d);
// (s[a], s[b]) = (s[c], s[d]) + c[k], the exact two-sum.
void emitInvHypDdAdd2Ds(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d, unsigned k);
// (s[a], s[b]) = the square root of (s[14], s[15]); slots 16-20 its work area.
void emitInvHypSqrtDd(RoutineSteps& s, unsigned a, unsigned b);
// (s[14], s[15]) = (s[a], s[b]) * s[c].
void emitInvHypDdMulDs(RoutineSteps& s, unsigned a, unsigned b, unsigned c);
// (s[2], s[3]) = (s[2], s[3]) + s[0], the exact two-sum.
void emitInvHypDdAdd2Fixed(RoutineSteps& s);
// (s[11], s[12]) = log (s[2], s[3]) for a normal positive high word; slots
// 4-17. No special cases: the routines replace the lanes outside the domain.
void emitInvHypLogCore(RoutineSteps& s);
// (s[a], s[b]) = (s[c], s[d]) * (s[e], s[f]).
void emitInvHypDdMulDd(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d, unsigned e,
                       unsigned f);
// (s[a], s[b]) = (s[14], s[15]) / (s[c], s[d]).
void emitInvHypDdDiv(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d);
// (s[11], s[12]) = (s[11], s[12]) + (s[14], s[15]), the fast two-sum.
void emitInvHypDdAddDd(RoutineSteps& s);
// (s[14], s[15]) = c[k] + s[0], the exact two-sum with the constant first.
void emitAcoshTwoSum(RoutineSteps& s, unsigned k);
// (s[a], s[b]) = c[1] + s[c], likewise, the sum formed in register 0.
void emitAtanhTwoSumConst(RoutineSteps& s, unsigned a, unsigned b, unsigned c);

// The routine bodies: x in register 0, the result in register 0.
void emit_asinh_body(RoutineSteps& s);
void emit_acosh_body(RoutineSteps& s);
void emit_atanh_body(RoutineSteps& s);

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
