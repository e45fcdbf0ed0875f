#include "backends/x64jit/routines_hyp.h"

#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_steps.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {
namespace X64Jit {

namespace {

constexpr uint64_t kSign = 19, kAbs = 20, kOne = 16, kHalf = 15, kC = 0, kBias = 17;

AsmOperand P(uint64_t k) { return aPool(k); }
AsmOperand S(uint64_t k) { return aSlot(k); }
AsmOperand R(unsigned r) { return aReg(r); }

// The pair in registers 2 (high) and 3 (low) into two slots.
void storePair(RoutineSteps& s, uint64_t hi, uint64_t lo)
{
  s.store(S(hi), 2);
  s.store(S(lo), 3);
}

// The error of the fast two-sum of registers 0 and 1 (sum already in 2)
// into 3.
void fastTwoSumError(RoutineSteps& s, AsmOp o)
{
  s.op(AsmOp::Sub, 3, 0, R(2));
  s.op(o, 3, 3, R(1));
}

// (s[a], s[b]) := (s[c], s[d]) times the plain value m (a pool row or a
// slot): the two-product of a pair and a plain value.
void twoProductDs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, AsmOperand m)
{
  s.load(0, S(c));
  s.load(1, m);
  s.op(AsmOp::Mul, 2, 0, R(1));
  s.op(AsmOp::Xor, 3, 2, P(kSign));
  s.fmaAcc(3, 0, R(1));
  s.load(4, S(d));
  s.fmaAcc(3, 4, R(1));
  storePair(s, a, b);
}

// Register 0 := (s3 + s4), halved when `half`.
void sumOfPair(RoutineSteps& s, bool half)
{
  s.load(0, S(3));
  s.load(1, S(4));
  s.op(AsmOp::Add, 0, 0, R(1));
  if (!half) return;
  s.load(1, P(kHalf));
  s.op(AsmOp::Mul, 0, 0, R(1));
}

// One word of the pair scaled by the two powers of two in registers 3 and 1.
void scaleSlot(RoutineSteps& s, uint64_t slot)
{
  s.load(0, S(slot));
  s.op(AsmOp::Mul, 0, 0, R(3));
  s.op(AsmOp::Mul, 0, 0, R(1));
  s.store(S(slot), 0);
}

// Register 0 := the slot, 0.0 where mask 2 is set (register 1 holds 0.0).
void clampSlot(RoutineSteps& s, uint64_t slot)
{
  s.load(0, S(slot));
  emitSelectY1IntoY0(s);
  s.store(S(slot), 0);
}

}  // namespace

void emitHypCmpConst(RoutineSteps& s, unsigned r, uint64_t k, int lt) { emitCmpConstMask2(s, r, k, lt ? 1 : 0); }

void emitHypDdAdd2Ds(RoutineSteps& s, uint64_t a, uint64_t b)
{
  s.load(0, S(a));
  s.load(1, S(14));
  emitExactTwoSum01(s);
  s.load(5, S(b));
  s.op(AsmOp::Add, 4, 4, R(5));
  s.store(S(7), 2);
  s.store(S(8), 4);
}

void emitHypDdSqu(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  emitDdSquShape(s, kSign, a, b, c, d);
}

void emitHypDdAddConst(RoutineSteps& s, uint64_t k)
{
  s.load(0, P(k));
  s.load(1, S(3));
  s.op(AsmOp::Add, 2, 0, R(1));
  fastTwoSumError(s, AsmOp::Add);
  s.load(4, S(4));
  s.op(AsmOp::Add, 3, 3, R(4));
  storePair(s, 3, 4);
}

void emitHypDdMulDd(RoutineSteps& s)
{
  s.load(0, S(3));
  s.load(1, S(7));
  s.op(AsmOp::Mul, 2, 0, R(1));
  s.op(AsmOp::Xor, 3, 2, P(kSign));
  s.fmaAcc(3, 0, R(1));
  s.load(4, S(4));
  s.fmaAcc(3, 4, R(1));
  s.load(4, S(8));
  s.fmaAcc(3, 0, R(4));
  storePair(s, 3, 4);
}

void emitHypDdAddDd(RoutineSteps& s, uint64_t a, uint64_t b)
{
  s.load(0, S(3));
  s.load(1, S(a));
  s.op(AsmOp::Add, 2, 0, R(1));
  fastTwoSumError(s, AsmOp::Add);
  s.load(4, S(4));
  s.op(AsmOp::Add, 3, 3, R(4));
  s.load(4, S(b));
  s.op(AsmOp::Add, 3, 3, R(4));
  storePair(s, 3, 4);
}

void emitTanhDdAdd2Dd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  s.load(0, S(3));
  s.load(1, S(c));
  emitExactTwoSum01(s);
  s.load(0, S(4));
  s.load(1, S(d));
  s.op(AsmOp::Add, 0, 0, R(1));
  s.op(AsmOp::Add, 4, 4, R(0));
  s.store(S(a), 2);
  s.store(S(b), 4);
}

void emitHypExpArg(RoutineSteps& s)
{
  s.store(S(0), 0);
  s.op(AsmOp::And, 0, 0, P(kAbs));
  s.store(S(1), 0);
  s.zero(0);
  s.store(S(2), 0);
  emitHypExpk2Core(s);
}

void emitHypExpk2Core(RoutineSteps& s)
{
  // q = rint((d.hi + d.lo) log2 e), the product rounded inside the fma.
  s.load(0, S(1));
  s.load(1, S(2));
  s.op(AsmOp::Add, 0, 0, R(1));
  s.load(1, P(1));
  s.load(2, P(kC));
  s.fmaAcc(2, 0, R(1));
  s.op(AsmOp::Sub, 2, 2, P(kC));
  s.store(S(13), 2);
  // r = d - q ln 2 in two steps, carried as a pair.
  s.load(1, P(2));
  s.op(AsmOp::Mul, 0, 2, R(1));
  s.store(S(14), 0);
  emitHypDdAdd2Ds(s, 1, 2);
  s.load(2, S(13));
  s.load(1, P(3));
  s.op(AsmOp::Mul, 0, 2, R(1));
  s.store(S(14), 0);
  emitHypDdAdd2Ds(s, 7, 8);
  // r^2, r^4 as pairs, r^8 from the high word.
  emitHypDdSqu(s, 9, 10, 7, 8);
  emitHypDdSqu(s, 11, 12, 9, 10);
  s.load(0, S(11));
  s.op(AsmOp::Mul, 0, 0, R(0));
  s.store(S(14), 0);
  // The polynomial head u by Estrin's scheme on r.hi.
  s.load(0, S(7));
  s.load(2, P(5));
  s.fmaAcc(2, 0, P(4));
  s.load(3, P(7));
  s.fmaAcc(3, 0, P(6));
  s.load(4, P(9));
  s.fmaAcc(4, 0, P(8));
  s.load(5, S(9));
  s.fma(3, 3, 5, R(4));
  s.load(4, P(11));
  s.fmaAcc(4, 0, P(10));
  s.load(1, P(13));
  s.fmaAcc(1, 0, P(12));
  s.load(5, S(9));
  s.fma(4, 4, 5, R(1));
  s.load(5, S(11));
  s.fma(3, 3, 5, R(4));
  s.load(5, S(14));
  s.fma(2, 2, 5, R(3));
  s.store(S(15), 2);
  // The low terms 1 + r + r^2/2 + r^3/6 in double-double, then + r^4 u.
  twoProductDs(s, 3, 4, 7, 8, P(14));
  emitHypDdAddConst(s, kHalf);
  emitHypDdMulDd(s);
  emitHypDdAddConst(s, kOne);
  emitHypDdMulDd(s);
  emitHypDdAddConst(s, kOne);
  twoProductDs(s, 9, 10, 11, 12, S(15));
  emitHypDdAddDd(s, 9, 10);
  // Both words times 2^q1 * 2^q2, q1 = rint(q / 2), the integers by bit
  // subtraction of C.
  emitPowersOfTwoOfQ(s, 13, kC, kHalf, kBias);
  scaleSlot(s, 3);
  scaleSlot(s, 4);
  // Deep underflow: both words 0 below -1000 (ordered, so NaN is kept).
  s.load(0, S(1));
  emitHypCmpConst(s, 0, 18, 1);
  s.zero(1);
  clampSlot(s, 3);
  clampSlot(s, 4);
}

void emitHypReciprocal(RoutineSteps& s)
{
  emitPairReciprocal(s, kOne, kSign, 3, 4, emitRoutineDivide);
  s.store(S(5), 0);
  s.store(S(6), 1);
}

void emitHypSpecialCases(RoutineSteps& s, uint64_t a, uint64_t b, int sign)
{
  s.load(1, S(1));
  emitHypCmpConst(s, 1, a, 0);
  emitIsNanMask(s, 3, 0);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(1, P(b));
  emitSelectY1IntoY0(s);
  if (sign) {
    s.load(1, S(0));
    s.op(AsmOp::And, 1, 1, P(kSign));
    s.op(AsmOp::Xor, 0, 0, R(1));
  }
  s.load(1, S(0));
  emitIsNanMask(s, 2, 1);
  s.load(1, P(22));
  emitSelectY1IntoY0(s);
}

void emit_sinh_body(RoutineSteps& s)
{
  emitHypExpArg(s);
  emitHypReciprocal(s);
  // (s3, s4) := E - 1/E by fast two-difference.
  s.load(0, S(3));
  s.load(1, S(5));
  s.op(AsmOp::Sub, 2, 0, R(1));
  fastTwoSumError(s, AsmOp::Sub);
  s.load(4, S(4));
  s.op(AsmOp::Add, 3, 3, R(4));
  s.load(4, S(6));
  s.op(AsmOp::Sub, 3, 3, R(4));
  storePair(s, 3, 4);
  sumOfPair(s, true);
  emitHypSpecialCases(s, 23, 21, 1);
}

void emit_cosh_body(RoutineSteps& s)
{
  emitHypExpArg(s);
  emitHypReciprocal(s);
  emitHypDdAddDd(s, 5, 6);
  sumOfPair(s, true);
  emitHypSpecialCases(s, 23, 21, 0);
}

void emit_tanh_body(RoutineSteps& s)
{
  emitHypExpArg(s);
  emitHypReciprocal(s);
  for (uint64_t k = 0; k < 2; ++k) {
    s.load(0, S(5 + k));
    s.op(AsmOp::Xor, 0, 0, P(kSign));
    s.store(S(11 + k), 0);
  }
  emitTanhDdAdd2Dd(s, 7, 8, 11, 12);
  emitTanhDdAdd2Dd(s, 9, 10, 5, 6);
  // (s3, s4) := (s7, s8) / (s9, s10) in double-double, from t = 1 / s9.
  s.load(0, P(kOne));
  s.load(1, S(9));
  emitRoutineDivide(s, 0, 0, 1);
  s.load(2, S(7));
  s.op(AsmOp::Mul, 3, 2, R(0));
  s.op(AsmOp::Xor, 4, 3, P(kSign));
  s.fmaAcc(4, 0, R(2));
  s.op(AsmOp::Xor, 1, 1, P(kSign));
  s.load(5, P(kOne));
  s.fmaAcc(5, 1, R(0));
  s.load(1, S(10));
  s.op(AsmOp::Xor, 1, 1, P(kSign));
  s.fmaAcc(5, 1, R(0));
  s.load(1, S(8));
  s.fmaAcc(4, 1, R(0));
  s.fmaAcc(4, 3, R(5));
  s.store(S(3), 3);
  s.store(S(4), 4);
  sumOfPair(s, false);
  emitHypSpecialCases(s, 24, kOne, 1);
}

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
