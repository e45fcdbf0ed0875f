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

namespace {

// The hyperbolic block's rows for the register-resident core; q, s.lo,
// (s^2).hi and s^4 in slots 13, 8, 9 and 11-12, |x| read from slot 1.
constexpr Expk2Rows kHypExpk2 = {kC, 1, 2, 3, 4, 14, kHalf, kOne, kBias, 18, kSign, 1, 13, 8, 9, 11, 12};

}  // namespace

void emitHypExpArg(RoutineSteps& s)
{
  s.store(S(0), 0);
  s.op(AsmOp::And, 3, 0, P(kAbs));
  s.store(S(1), 3);
  s.zero(4);
  emitExpk2CoreIn(s, kHypExpk2);
  s.store(S(3), 4);
  s.store(S(4), 5);
}

void emitHypExpk2Core(RoutineSteps& s)
{
  s.load(3, S(1));
  s.load(4, S(2));
  emitExpk2CoreIn(s, kHypExpk2);
  s.store(S(3), 4);
  s.store(S(4), 5);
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
  // E = e^|x| stays in registers (4, 5) from the core; a division keeps
  // every register but its destination.
  emitHypExpArg(s);
  // R = 1 / E into (0, 1), as emitHypReciprocal's.
  s.move(1, 4);
  s.load(0, P(kOne));
  emitRoutineDivide(s, 0, 0, 1);
  s.load(3, P(kOne));
  s.op(AsmOp::Xor, 2, 1, P(kSign));
  s.fmaAcc(3, 2, R(0));
  s.op(AsmOp::Xor, 2, 5, P(kSign));
  s.fmaAcc(3, 2, R(0));
  s.op(AsmOp::Mul, 1, 0, R(3));
  // N = E + (-R) into (5, 2) and D = E + R into (1, 3), each by the exact
  // two-sum of the high words and the sum of the low words; D's low sum
  // waits in slot 10.
  s.op(AsmOp::Xor, 2, 1, P(kSign));
  s.op(AsmOp::Add, 2, 5, R(2));
  s.op(AsmOp::Add, 1, 5, R(1));
  s.store(S(10), 1);
  s.op(AsmOp::Xor, 3, 0, P(kSign));
  emitTwoSumIn(s, 4, 3, 5, 1);
  s.op(AsmOp::Add, 2, 1, R(2));
  emitTwoSumIn(s, 4, 0, 1, 3);
  s.op(AsmOp::Add, 3, 3, S(10));
  // N / D in double-double from t = 1 / D.hi: w = 1 - D t (both words),
  // then q = N.hi t with its error, N.lo t and q w added to it.
  s.load(0, P(kOne));
  emitRoutineDivide(s, 0, 0, 1);
  s.op(AsmOp::Xor, 1, 1, P(kSign));
  s.load(4, P(kOne));
  s.fmaAcc(4, 1, R(0));
  s.op(AsmOp::Xor, 3, 3, P(kSign));
  s.fmaAcc(4, 3, R(0));
  s.op(AsmOp::Mul, 1, 5, R(0));
  s.op(AsmOp::Xor, 3, 1, P(kSign));
  s.fmaAcc(3, 0, R(5));
  s.fmaAcc(3, 2, R(0));
  s.fmaAcc(3, 1, R(4));
  s.op(AsmOp::Add, 0, 1, R(3));
  emitHypSpecialCases(s, 24, kOne, 1);
}

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
