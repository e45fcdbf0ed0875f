#include "backends/x86asm/atan2cbrt_steps.h"

#include "backends/x64jit/routines_erf.h"
#include "backends/x86asm/asm_dd_steps.h"

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {
namespace X64Jit {

namespace {

using namespace stepops;

// The family's sign-bit constant: a negation is an exact XOR with it.
constexpr uint64_t kSign = 8;
constexpr uint64_t kMagnitude = 9;

// v := -v.
void negate(RoutineSteps& s, unsigned d, unsigned a) { s.op(AsmOp::Xor, d, a, P(kSign)); }

}  // namespace

void emitCmpConstLtEq(RoutineSteps& s, unsigned a, unsigned b, uint64_t c, unsigned sel)
{
  s.cmp(a, sel == 1 ? AsmCmp::Lt : AsmCmp::Eq, b, P(c));
}

void emitIsNanY1(RoutineSteps& s, unsigned a) { s.cmp(a, AsmCmp::Unord, 1, R(1)); }


void emitDdMulDsSlots(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e)
{
  DdSteps{s, kSign}.mulDs(a, b, c, d, e);
}

void emitDdMulDdSlots(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
{
  DdSteps{s, kSign}.mulDd(a, b, c, d, e, f);
}

void emitCbrtDdMulSs(RoutineSteps& s, uint64_t a, uint64_t b) { DdSteps{s, kSign}.squSs(a, b, 10); }

void emitCbrtDdAdd2Ds(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  emitDdAdd2Ds(s, a, b, c, d, 21);
}

// Slots: 1 x, 2 |y| (also the pair (2, 20) with slot 20 = +0), 3 xx, 4 xy
// (the folded abscissa), 5 q, 6 and 7 the numerator, 8 and 9 the
// denominator, 10 and 11 s, 12 and 13 t and the result, 14 z^4, 15 z^8,
// 16 the polynomial, 18 and 19 -xx and -xy, then pairs.
void emitAtan2Core(RoutineSteps& s, RoutineDivideFn divide)
{
  // A negative x folds to (xx, xy) = (-x, -0) with the quadrant base -2.
  s.load(0, S(1));
  emitCmpConstLtEq(s, 2, 0, 0, 1);
  s.zero(0);
  s.load(1, P(3));
  s.blend(0, 2, 0, 1);
  s.store(S(4), 0);
  s.load(1, S(1));
  s.op(AsmOp::Xor, 1, 1, R(0));
  s.store(S(3), 1);
  s.zero(0);
  s.load(1, P(4));
  s.blend(0, 2, 0, 1);
  s.store(S(5), 0);
  for (uint64_t k = 3; k <= 4; ++k) {
    s.load(0, S(k));
    negate(s, 0, 0);
    s.store(S(k + 15), 0);
  }
  s.zero(0);
  s.store(S(20), 0);
  // Where xx < |y| the ratio is -xx / |y| and the quadrant one more.
  s.load(0, S(3));
  s.load(1, S(2));
  s.cmp(2, AsmCmp::Lt, 0, R(1));
  emitAtan2SelectDd(s, 6, 7, 18, 19, 2, 20);
  emitAtan2SelectDd(s, 8, 9, 2, 20, 3, 4);
  s.load(0, S(5));
  s.load(1, P(1));
  s.op(AsmOp::Add, 1, 0, R(1));
  s.blend(0, 2, 0, 1);
  s.store(S(5), 0);
  // s = numerator / denominator from r = 1 / den.x and the fused residuals;
  // t = s^2, normalised; z = t.x in register 0, z^2 in register 1, z^4 and
  // z^8 in slots 14 and 15.
  DdSteps dd{s, kSign};
  dd.div(10, 11, 6, 7, 8, 9, 1, divide);
  dd.squ(12, 13, 10, 11);
  dd.normalize(12, 13, 12, 13);
  dd.powers(12, 14, 15);
  // The degree-19 polynomial: Estrin over the constants 19-34, then four
  // Horner steps. Pair i of the Estrin part goes into register kPair[i].
  static const unsigned kPair[8] = {3, 4, 4, 5, 4, 5, 5, 2};
  auto pair = [&](unsigned i) {
    s.load(kPair[i], P(20 + 2 * i));
    s.fmaAcc(kPair[i], 0, P(19 + 2 * i));
  };
  pair(0);
  pair(1);
  s.fma(3, 3, 1, R(4));
  pair(2);
  pair(3);
  s.fma(4, 4, 1, R(5));
  s.load(5, S(14));
  s.fma(3, 3, 5, R(4));
  pair(4);
  pair(5);
  s.fma(4, 4, 1, R(5));
  pair(6);
  pair(7);
  s.fma(5, 5, 1, R(2));
  s.load(2, S(14));
  s.fma(4, 4, 2, R(5));
  s.load(5, S(15));
  s.fma(3, 3, 5, R(4));
  for (uint64_t k = 35; k <= 38; ++k) s.fma(3, 3, 0, P(k));
  s.store(S(16), 3);
  // s (1 + t u), or s itself where |s.x| < 1e-200.
  emitDdMulDsSlots(s, 12, 13, 12, 13, 16);
  dd.addSd(18, 19, 1, 12, 13);
  emitDdMulDdSlots(s, 12, 13, 10, 11, 18, 19);
  s.load(0, S(10));
  s.op(AsmOp::And, 0, 0, P(kMagnitude));
  emitCmpConstLtEq(s, 2, 0, 18, 1);
  emitAtan2SelectDd(s, 12, 13, 10, 11, 12, 13);
  // Plus q pi/2 in double-double, an exact two-sum of the pairs.
  dd.mulRowsDs(18, 19, 12, 13, 5);
  s.load(0, S(18));
  s.load(1, S(12));
  emitExactTwoSum01(s);
  s.load(0, S(19));
  s.load(1, S(13));
  s.op(AsmOp::Add, 0, 0, R(1));
  s.op(AsmOp::Add, 4, 4, R(0));
  storePair(s, 12, 13, 2, 4);
}

// Slots: 0 y, 1 x (both rescaled), 2 |y|, 17 the result being built, 21 a
// temporary; the core's in between.
void emitAtan2Body(RoutineSteps& s, RoutineDivideFn divide)
{
  s.store(S(0), 0);
  s.store(S(1), 1);
  // Where |x| < 2^-1024 (about) both are scaled by 2^53: the ratio stays,
  // and the reciprocal of the denominator cannot overflow.
  s.load(0, S(1));
  s.op(AsmOp::And, 0, 0, P(kMagnitude));
  emitCmpConstLtEq(s, 2, 0, 16, 1);
  for (uint64_t k = 2; k-- > 0;) {
    s.load(0, S(k));
    s.load(1, P(17));
    s.op(AsmOp::Mul, 1, 0, R(1));
    s.blend(0, 2, 0, 1);
    s.store(S(k), 0);
  }
  s.load(0, S(0));
  s.op(AsmOp::And, 0, 0, P(kMagnitude));
  s.store(S(2), 0);
  emitAtan2Core(s, divide);
  // r = hi + lo with the sign of x flipped in.
  s.load(0, S(12));
  s.load(1, S(13));
  s.op(AsmOp::Add, 0, 0, R(1));
  s.load(1, S(1));
  s.op(AsmOp::And, 1, 1, P(kSign));
  s.op(AsmOp::Xor, 0, 0, R(1));
  s.store(S(17), 0);
  // x infinite or zero: pi/2 - (x infinite ? pi/2 with the sign of x : 0).
  s.load(0, S(1));
  s.op(AsmOp::And, 0, 0, P(kMagnitude));
  emitCmpConstLtEq(s, 2, 0, 10, 2);
  s.load(0, P(12));
  s.load(1, S(1));
  s.op(AsmOp::And, 1, 1, P(kSign));
  s.op(AsmOp::Xor, 0, 0, R(1));
  s.zero(1);
  s.blend(0, 2, 1, 0);
  s.load(1, P(12));
  s.op(AsmOp::Sub, 0, 1, R(0));
  s.store(S(21), 0);
  s.load(1, S(1));
  emitCmpConstLtEq(s, 3, 1, 0, 2);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  selectInto(s, 17, S(17), S(21));
  // y infinite: pi/2 - (x infinite ? pi/4 with the sign of x : 0).
  s.load(0, P(14));
  s.load(1, S(1));
  s.op(AsmOp::And, 1, 1, P(kSign));
  s.op(AsmOp::Xor, 0, 0, R(1));
  s.load(1, S(1));
  s.op(AsmOp::And, 1, 1, P(kMagnitude));
  emitCmpConstLtEq(s, 2, 1, 10, 2);
  s.zero(1);
  s.blend(0, 2, 1, 0);
  s.load(1, P(12));
  s.op(AsmOp::Sub, 0, 1, R(0));
  s.load(1, S(0));
  s.op(AsmOp::And, 1, 1, P(kMagnitude));
  emitCmpConstLtEq(s, 2, 1, 10, 2);
  s.load(1, S(17));
  s.blend(0, 2, 1, 0);
  s.store(S(17), 0);
  // y zero: pi where the sign bit of x is set (-0 included), else +0; then
  // the sign of y; then NaN.
  s.load(0, S(1));
  s.op(AsmOp::And, 0, 0, P(kSign));
  s.load(1, P(kSign));
  s.icmp(3, AsmICmp::Eq, 0, 1);
  s.zero(0);
  s.load(1, P(15));
  s.blend(0, 3, 0, 1);
  s.load(1, S(0));
  emitCmpConstLtEq(s, 2, 1, 0, 2);
  s.load(1, S(17));
  s.blend(0, 2, 1, 0);
  s.load(1, S(0));
  s.op(AsmOp::And, 1, 1, P(kSign));
  s.op(AsmOp::Xor, 0, 0, R(1));
  s.load(1, S(1));
  emitIsNanY1(s, 2);
  s.load(1, S(0));
  emitIsNanY1(s, 3);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(1, P(11));
  s.blend(0, 2, 0, 1);
}

// Slots: 0 d, 1 d1 (subnormals scaled by 2^64), 2 |d|, 3 m, 4 e, 5 qu, 6
// and 7 2^(re/3) with the sign of d, 8 |m|, 10 x, 12 and 13 u, 14 and 15 v,
// 18 e + 6144, 19 re, 20 the sign of d, 21 -x and then w.
void emitCbrtBody(RoutineSteps& s)
{
  s.store(S(0), 0);
  s.op(AsmOp::And, 0, 0, P(kMagnitude));
  s.store(S(2), 0);
  // Subnormals scaled by 2^64; then e and m with |m| in [0.5, 1).
  emitCmpConstLtEq(s, 2, 0, 39, 1);
  s.load(0, S(0));
  s.load(1, P(40));
  s.op(AsmOp::Mul, 1, 0, R(1));
  s.blend(0, 2, 0, 1);
  s.store(S(1), 0);
  s.shr(1, 0, 52);
  s.op(AsmOp::And, 1, 1, P(41));
  s.op(AsmOp::ISub, 1, 1, P(42));
  s.shl(3, 1, 52);
  s.op(AsmOp::ISub, 3, 0, R(3));
  s.store(S(3), 3);
  s.load(3, S(2));
  emitCmpConstLtEq(s, 2, 3, 39, 1);
  s.op(AsmOp::ISub, 4, 1, P(43));
  s.blend(1, 2, 1, 4);
  s.op(AsmOp::IAdd, 1, 1, P(45));
  s.op(AsmOp::Sub, 1, 1, P(46));
  s.store(S(4), 1);
  // e + 6144 = 3 qu + re.
  s.op(AsmOp::Add, 0, 1, P(48));
  s.store(S(18), 0);
  s.op(AsmOp::Add, 3, 1, P(49));
  s.load(4, P(47));
  s.fmaAcc(4, 3, P(6));
  s.op(AsmOp::Sub, 4, 4, P(47));
  s.store(S(5), 4);
  negate(s, 5, 4);
  s.load(0, S(18));
  s.fmaAcc(0, 5, P(5));
  s.store(S(19), 0);
  s.load(0, S(0));
  s.op(AsmOp::And, 0, 0, P(kSign));
  s.store(S(20), 0);
  // 2^(re/3) in double-double with the sign of d.
  s.load(0, S(19));
  emitCmpConstLtEq(s, 3, 0, 1, 2);
  emitCmpConstLtEq(s, 2, 0, 2, 2);
  // Slot, then the constants for re = 2 and re = 1, of each word.
  static const uint64_t kWord[2][3] = {{6, 52, 50}, {7, 53, 51}};
  for (const uint64_t* w : kWord) {
    if (w == kWord[0]) s.load(0, P(1));
    else s.zero(0);
    s.load(1, P(w[1]));
    s.blend(0, 2, 0, 1);
    s.load(1, P(w[2]));
    s.blend(0, 3, 0, 1);
    s.load(1, S(20));
    s.op(AsmOp::Xor, 0, 0, R(1));
    s.store(S(w[0]), 0);
  }
  // x ~ |m|^(-1/3) by a polynomial and one Newton step.
  s.load(0, S(3));
  s.op(AsmOp::And, 0, 0, P(kMagnitude));
  s.store(S(8), 0);
  s.load(1, P(54));
  for (uint64_t k = 55; k <= 59; ++k) s.fma(1, 1, 0, P(k));
  s.op(AsmOp::Mul, 3, 1, R(1));
  s.op(AsmOp::Mul, 3, 3, R(3));
  negate(s, 4, 1);
  s.fmaAcc(4, 0, R(3));
  s.load(5, P(6));
  s.op(AsmOp::Mul, 4, 4, R(5));
  s.op(AsmOp::Sub, 1, 1, R(4));
  s.store(S(10), 1);
  // |m|^(1/3) 2^(re/3) in double-double.
  emitCbrtDdMulSs(s, 12, 13);
  emitDdMulDdSlots(s, 12, 13, 12, 13, 12, 13);
  emitDdMulDsSlots(s, 12, 13, 12, 13, 8);
  s.load(0, S(10));
  negate(s, 0, 0);
  s.store(S(21), 0);
  emitCbrtDdAdd2Ds(s, 12, 13, 12, 13);
  s.load(0, S(12));
  s.op(AsmOp::Add, 0, 0, S(13));
  s.op(AsmOp::Mul, 0, 0, S(10));
  s.op(AsmOp::Mul, 0, 0, P(7));
  s.store(S(21), 0);
  emitCbrtDdMulSs(s, 14, 15);
  emitCbrtDdAdd2Ds(s, 14, 15, 14, 15);
  emitDdMulDsSlots(s, 14, 15, 14, 15, 8);
  emitDdMulDdSlots(s, 14, 15, 14, 15, 6, 7);
  // Times 2^(qu - 2048), exactly.
  s.load(0, S(5));
  s.load(1, P(47));
  s.op(AsmOp::Add, 0, 0, R(1));
  s.op(AsmOp::ISub, 0, 0, P(47));
  s.op(AsmOp::ISub, 0, 0, P(44));
  s.shl(0, 0, 52);
  s.load(1, S(14));
  s.load(3, S(15));
  s.op(AsmOp::Add, 1, 1, R(3));
  s.op(AsmOp::Mul, 0, 1, R(0));
  // Infinities, zeros and NaN; a later case wins.
  s.load(1, S(2));
  emitCmpConstLtEq(s, 2, 1, 10, 2);
  s.load(1, P(10));
  s.op(AsmOp::Or, 1, 1, S(20));
  s.blend(0, 2, 0, 1);
  s.load(1, S(0));
  emitCmpConstLtEq(s, 2, 1, 0, 2);
  s.load(1, S(20));
  s.blend(0, 2, 0, 1);
  s.load(1, S(0));
  emitIsNanY1(s, 2);
  s.load(1, P(11));
  s.blend(0, 2, 0, 1);
}

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
