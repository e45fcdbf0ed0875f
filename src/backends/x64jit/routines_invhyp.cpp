#include "backends/x64jit/routines_invhyp.h"

#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_steps.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {
namespace X64Jit {

using namespace invhyp;

namespace {

using namespace stepops;

// The exact two-sum of the high words h and y: s = h + y into register 2,
// v = s - h, e = (h - (s - v)) + (y - v) into register 4.
void twoSumHigh(RoutineSteps& s, AsmOperand h, AsmOperand y)
{
  s.load(0, h);
  s.load(1, y);
  emitExactTwoSum01(s);
}

// The exact two-sum of the pair (s[c], s[d]) and the plain y: s = h + y;
// v = s - h; e = ((h - (s - v)) + (y - v)) + l into (s[a], s[b]).
void add2Ds(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d, AsmOperand y)
{
  twoSumHigh(s, S(c), y);
  s.load(5, S(d));
  s.op(AsmOp::Add, 4, 4, R(5));
  s.store(S(a), 2);
  s.store(S(b), 4);
}

// The two-product of (hi1, lo1) and (hi2, lo2) into (s[a], s[b]), a low
// word absent where its pointer is null: p = hi1 hi2; e = fma(hi1, hi2, -p);
// e = fma(lo1, hi2, e); e = fma(hi1, lo2, e).
void twoProduct(RoutineSteps& s, unsigned a, unsigned b, AsmOperand hi1, const AsmOperand* lo1, AsmOperand hi2,
                const AsmOperand* lo2)
{
  pairProduct(s, a, b, hi1, lo1, hi2, lo2, kSign);
}

// The exact two-sum of a pool constant C (first operand) and the plain x in
// s[c]: s = x + C; v = s - C; e = (C - (s - v)) + (x - v). x is read into
// register xr and the sum formed in register sr (0 and 1, either way round).
void add2ConstFirst(RoutineSteps& s, unsigned a, unsigned b, unsigned k, unsigned c, unsigned xr,
                    unsigned sr)
{
  s.load(xr, S(c));
  s.op(AsmOp::Add, sr, xr, P(k));
  s.op(AsmOp::Sub, 2, sr, P(k));
  s.op(AsmOp::Sub, 3, sr, R(2));
  s.load(4, P(k));
  s.op(AsmOp::Sub, 4, 4, R(3));
  s.op(AsmOp::Sub, 5, xr, R(2));
  s.op(AsmOp::Add, 4, 4, R(5));
  s.store(S(a), sr);
  s.store(S(b), 4);
}

// (s[a], s[b]) = (s[c] * c[k], s[d] * c[k]): both words by one power of two.
void scaleDd(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d, unsigned k)
{
  s.load(0, S(c));
  s.load(1, P(k));
  s.op(AsmOp::Mul, 0, 0, R(1));
  s.store(S(a), 0);
  s.load(0, S(d));
  s.load(1, P(k));
  s.op(AsmOp::Mul, 0, 0, R(1));
  s.store(S(b), 0);
}

// (s[a], s[b]) = mask 2 ? (s[c], s[d]) : (s[e], s[f]); the mask survives.
void selectDd(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d, unsigned e, unsigned f)
{
  selectPairs(s, a, b, c, d, e, f, true);
}

// Register 0 = s[11] + s[12], kept in s[14] too.
void sumLogPair(RoutineSteps& s, bool keep)
{
  s.load(0, S(11));
  s.load(1, S(12));
  s.op(AsmOp::Add, 0, 0, R(1));
  if (keep) s.store(S(14), 0);
}

// r (register 0) = the all-ones NaN where x (s[0]) is a NaN.
void nanArgument(RoutineSteps& s)
{
  s.load(1, S(0));
  emitIsNanMask(s, 2, 1);
  s.load(1, P(kNanOnes));
  emitSelectY1IntoY0(s);
}

// Mask 2 |= r (register 0) is a NaN.
void orNanResult(RoutineSteps& s)
{
  emitIsNanMask(s, 3, 0);
  s.maskOp(AsmMaskOp::Or, 2, 3);
}

}  // namespace

void emitInvHypDdRec(RoutineSteps& s, unsigned a, unsigned b, unsigned c)
{
  emitPairReciprocal(s, kOne, kSign, c, -1, emitRoutineDivide);
  s.store(S(a), 0);
  s.store(S(b), 1);
}

void emitInvHypDdSqu(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d)
{
  emitDdSquShape(s, kSign, a, b, c, d);
}

void emitInvHypDdAdd2Ds(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d, unsigned k)
{
  add2Ds(s, a, b, c, d, P(k));
}

void emitInvHypDdAdd2Fixed(RoutineSteps& s) { add2Ds(s, 2, 3, 2, 3, S(0)); }

void emitInvHypDdMulDs(RoutineSteps& s, unsigned a, unsigned b, unsigned c)
{
  const AsmOperand lo = S(b);
  twoProduct(s, 14, 15, S(a), &lo, S(c), nullptr);
}

void emitInvHypDdMulDd(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d, unsigned e,
                       unsigned f)
{
  const AsmOperand lo1 = S(d), lo2 = S(f);
  twoProduct(s, a, b, S(c), &lo1, S(e), &lo2);
}

// t = 1 / dh; q = nh t; e = fma(t, nh, -q); u = fma(-dh, t, 1);
// u = fma(-dl, t, u); e = fma(nl, t, e); e = fma(q, u, e).
void emitInvHypDdDiv(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d)
{
  s.load(0, P(kOne));
  s.load(1, S(c));
  emitRoutineDivide(s, 0, 0, 1);
  s.load(2, S(14));
  s.op(AsmOp::Mul, 3, 2, R(0));
  s.op(AsmOp::Xor, 4, 3, P(kSign));
  s.fmaAcc(4, 0, R(2));
  s.load(5, P(kOne));
  s.op(AsmOp::Xor, 1, 1, P(kSign));
  s.fmaAcc(5, 1, R(0));
  s.load(1, S(d));
  s.op(AsmOp::Xor, 1, 1, P(kSign));
  s.fmaAcc(5, 1, R(0));
  s.load(1, S(15));
  s.fmaAcc(4, 1, R(0));
  s.fmaAcc(4, 3, R(5));
  s.store(S(a), 3);
  s.store(S(b), 4);
}

void emitInvHypDdAddDd(RoutineSteps& s)
{
  pairSumOrDifference(s, AsmOp::Add, 11, 12, 11, 12, 14, 15);
}

void emitAcoshTwoSum(RoutineSteps& s, unsigned k) { add2ConstFirst(s, 14, 15, k, 0, 0, 1); }

void emitAtanhTwoSumConst(RoutineSteps& s, unsigned a, unsigned b, unsigned c)
{
  add2ConstFirst(s, a, b, kOne, c, 1, 0);
}

// t = sqrt(h + l); the pair ((h, l) + t t) / (2 t): t t exactly, the exact
// sum with h first (the low words added to each other first), times the
// reciprocal pair of t, halved.
void emitInvHypSqrtDd(RoutineSteps& s, unsigned a, unsigned b)
{
  s.load(0, S(14));
  s.load(1, S(15));
  s.op(AsmOp::Add, 0, 0, R(1));
  s.sqrt(0, 0);
  s.store(S(16), 0);
  twoProduct(s, 17, 18, S(16), nullptr, S(16), nullptr);
  // (s[17], s[18]) = (s[14], s[15]) + (s[17], s[18]).
  twoSumHigh(s, S(14), S(17));
  s.load(0, S(15));
  s.load(1, S(18));
  s.op(AsmOp::Add, 0, 0, R(1));
  s.op(AsmOp::Add, 4, 4, R(0));
  s.store(S(17), 2);
  s.store(S(18), 4);
  emitInvHypDdRec(s, 19, 20, 16);
  emitInvHypDdMulDd(s, 17, 18, 17, 18, 19, 20);
  scaleDd(s, a, b, 17, 18, kHalf);
}

void emitInvHypLogCore(RoutineSteps& s)
{
  // e: the unbiased exponent of d.hi 4/3, so that d.hi 2^-e is in
  // [0.75, 1.5); as a double into s[6].
  s.load(0, S(2));
  s.load(1, P(kFourThirds));
  s.op(AsmOp::Mul, 0, 0, R(1));
  s.shr(0, 0, 52);
  s.op(AsmOp::And, 0, 0, P(kExpField));
  s.op(AsmOp::ISub, 0, 0, P(kBias));
  s.op(AsmOp::IAdd, 1, 0, P(kIntToDouble));
  s.op(AsmOp::Sub, 1, 1, P(kIntToDoubleF));
  s.store(S(6), 1);
  // 2^-e as 2^q1 2^q2 with q1 = rint(-e / 2), each factor normal.
  s.zero(2);
  s.op(AsmOp::ISub, 2, 2, R(0));
  s.load(1, S(6));
  s.op(AsmOp::Xor, 1, 1, P(kSign));
  s.load(3, P(kRound));
  s.fmaAcc(3, 1, P(kHalf));
  s.op(AsmOp::ISub, 3, 3, P(kRound));
  s.op(AsmOp::ISub, 2, 2, R(3));
  s.op(AsmOp::IAdd, 3, 3, P(kBias));
  emitShiftToExponent(s, 3, 3);
  s.op(AsmOp::IAdd, 2, 2, P(kBias));
  emitShiftToExponent(s, 2, 2);
  // m = d 2^-e, exactly.
  s.load(0, S(2));
  s.op(AsmOp::Mul, 0, 0, R(3));
  s.op(AsmOp::Mul, 0, 0, R(2));
  s.store(S(4), 0);
  s.load(0, S(3));
  s.op(AsmOp::Mul, 0, 0, R(3));
  s.op(AsmOp::Mul, 0, 0, R(2));
  s.store(S(5), 0);
  // x = (m - 1) / (m + 1) and x^2.
  emitInvHypDdAdd2Ds(s, 14, 15, 4, 5, kMinusOne);
  emitInvHypDdAdd2Ds(s, 16, 17, 4, 5, kOne);
  emitInvHypDdDiv(s, 7, 8, 16, 17);
  emitInvHypDdSqu(s, 9, 10, 7, 8);
  // t(u), u = x^2's high word, by Estrin's scheme into s[13].
  s.load(0, S(9));
  s.op(AsmOp::Mul, 1, 0, R(0));
  s.op(AsmOp::Mul, 2, 1, R(1));
  s.store(S(14), 2);
  s.load(3, P(kPoly + 2));
  s.fmaAcc(3, 0, P(kPoly + 1));
  s.fmaAcc(3, 1, P(kPoly));
  s.load(4, P(kPoly + 4));
  s.fmaAcc(4, 0, P(kPoly + 3));
  s.load(5, P(kPoly + 6));
  s.fmaAcc(5, 0, P(kPoly + 5));
  s.fma(4, 4, 1, R(5));
  s.load(2, S(14));
  s.fma(3, 3, 2, R(4));
  s.fma(3, 3, 0, P(kPolyLast));
  s.store(S(13), 3);
  // e ln2 as a pair, plus 2x, plus x^3 t.
  const AsmOperand ln2Lo = P(kLn2Lo);
  twoProduct(s, 11, 12, P(kLn2Hi), &ln2Lo, S(6), nullptr);
  scaleDd(s, 14, 15, 7, 8, kTwo);
  emitInvHypDdAddDd(s);
  emitInvHypDdMulDd(s, 14, 15, 9, 10, 7, 8);
  emitInvHypDdMulDs(s, 14, 15, 13);
  emitInvHypDdAddDd(s);
}

// asinh x = log(x + sqrt(x^2 + 1)), for |x| > 1 as log(x + |x| sqrt(1/x^2 +
// 1)) so that x^2 cannot overflow. Slots 0 x, 1 y = |x|.
void emit_asinh_body(RoutineSteps& s)
{
  s.store(S(0), 0);
  s.op(AsmOp::And, 1, 0, P(kAbs));
  s.store(S(1), 1);
  emitInvHypDdRec(s, 14, 15, 0);
  // d = y > 1 ? 1/x : (y, 0).
  s.load(3, S(1));
  emitCmpConstMask2(s, 3, kOne, 0);
  selectInto(s, 2, S(1), S(14));
  s.zero(0);
  s.load(1, S(15));
  emitSelectY1IntoY0(s);
  s.store(S(3), 0);
  emitInvHypDdSqu(s, 14, 15, 2, 3);
  emitInvHypDdAdd2Ds(s, 14, 15, 14, 15, kOne);
  emitInvHypSqrtDd(s, 2, 3);
  emitInvHypDdMulDs(s, 2, 3, 1);
  s.load(3, S(1));
  emitCmpConstMask2(s, 3, kOne, 0);
  selectDd(s, 2, 3, 14, 15, 2, 3);
  emitInvHypDdAdd2Fixed(s);
  // The pair normalized.
  s.load(0, S(2));
  s.load(1, S(3));
  s.op(AsmOp::Add, 2, 0, R(1));
  s.op(AsmOp::Sub, 3, 0, R(2));
  s.op(AsmOp::Add, 3, 3, R(1));
  s.store(S(2), 2);
  s.store(S(3), 3);
  emitInvHypLogCore(s);
  sumLogPair(s, true);
  // Beyond sqrt(DBL_MAX), or a NaN on the way: +inf with the sign of x.
  s.load(1, S(1));
  emitCmpConstMask2(s, 1, kOverflow, 0);
  orNanResult(s);
  s.load(1, S(0));
  s.op(AsmOp::And, 1, 1, P(kSign));
  s.load(3, P(kInf));
  s.op(AsmOp::Xor, 1, 1, R(3));
  emitSelectY1IntoY0(s);
  nanArgument(s);
  // -0 stays -0.
  s.load(1, S(0));
  s.load(3, P(kSign));
  s.icmp(2, AsmICmp::Eq, 1, 3);
  s.load(1, P(kSign));
  emitSelectY1IntoY0(s);
}

// acosh x = log(sqrt(x + 1) sqrt(x - 1) + x). Slot 0 x.
void emit_acosh_body(RoutineSteps& s)
{
  s.store(S(0), 0);
  emitAcoshTwoSum(s, kOne);
  emitInvHypSqrtDd(s, 7, 8);
  emitAcoshTwoSum(s, kMinusOne);
  emitInvHypSqrtDd(s, 9, 10);
  emitInvHypDdMulDd(s, 2, 3, 7, 8, 9, 10);
  emitInvHypDdAdd2Fixed(s);
  emitInvHypLogCore(s);
  sumLogPair(s, true);
  // |x| beyond sqrt(DBL_MAX), or a NaN on the way: +inf.
  s.load(1, S(0));
  s.op(AsmOp::And, 1, 1, P(kAbs));
  emitCmpConstMask2(s, 1, kOverflow, 0);
  orNanResult(s);
  s.load(1, P(kInf));
  emitSelectY1IntoY0(s);
  // acosh 1 = +0; below 1 the all-ones NaN.
  s.load(3, S(0));
  emitCmpConstMask2(s, 3, kOne, 2);
  s.zero(1);
  emitSelectY1IntoY0(s);
  emitCmpConstMask2(s, 3, kOne, 1);
  s.load(1, P(kNanOnes));
  emitSelectY1IntoY0(s);
  nanArgument(s);
}

// atanh x = log((1 + y) / (1 - y)) / 2 with y = |x|, the sign of x put
// back. Slots 0 x, 1 y, 16 -y.
void emit_atanh_body(RoutineSteps& s)
{
  s.store(S(0), 0);
  s.op(AsmOp::And, 1, 0, P(kAbs));
  s.store(S(1), 1);
  s.op(AsmOp::Xor, 1, 1, P(kSign));
  s.store(S(16), 1);
  emitAtanhTwoSumConst(s, 14, 15, 1);
  emitAtanhTwoSumConst(s, 17, 18, 16);
  emitInvHypDdDiv(s, 2, 3, 17, 18);
  emitInvHypLogCore(s);
  sumLogPair(s, false);
  s.op(AsmOp::Mul, 0, 0, P(kHalf));
  // y = 1: +inf; y > 1: the all-ones NaN.
  s.load(3, S(1));
  emitCmpConstMask2(s, 3, kOne, 2);
  s.load(1, P(kInf));
  emitSelectY1IntoY0(s);
  emitCmpConstMask2(s, 3, kOne, 0);
  s.load(1, P(kNanOnes));
  emitSelectY1IntoY0(s);
  // The sign of x.
  s.load(1, S(0));
  s.op(AsmOp::And, 1, 1, P(kSign));
  s.op(AsmOp::Xor, 0, 0, R(1));
  // y = +inf, or a NaN on the way: the all-ones NaN.
  emitCmpConstMask2(s, 3, kInf, 2);
  orNanResult(s);
  s.load(1, P(kNanOnes));
  emitSelectY1IntoY0(s);
  nanArgument(s);
}

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
