// sin, cos and tan on the routine step layer. Each argument is reduced three
// ways on every lane, selected by masks, so the code has no branch:
//   |d| < 15     the multiple of pi (cos: odd multiple of pi/2; tan: multiple
//                of pi/2) nearest to d, subtracted with pi in two parts;
//   |d| < 1e14   the same quotient split at 2^24, pi in four parts;
//   otherwise    Payne-Hanek against the 2/pi table behind pool row 70, one
//                table row per exponent fetched lane by lane through rdx and
//                r8 (infinities and NaNs included: they read the zero row).
// The reduced argument is a double-double; a polynomial in double-double
// gives sin (cos is sin of the argument shifted by a quarter turn), tan a
// half-angle polynomial and one double-double division. The operations, their
// order, the constants and the fused multiply-adds are those of the lane
// math, so every lane has the interpreter's bits.
//
// Sin/cos/tan pool rows used here: 0 0.0, 1 1.0, 2 -1.0, 3 2.0, 4 -2.0, 5 0.5,
// 6 -0.5, 7 the sign bit, 8 the magnitude mask, 9 +inf, 10 all ones, 11 2^52,
// 12 1.5 * 2^52, 13 1/pi, 14 (1/pi)/2^24, 15 2^24, 16 (1/pi)/2^23,
// 17 -(1/pi)/2^24, 19 -2^23, 20 2/pi, 21 (2/pi)/2^24, 22-23 2/pi as a pair,
// 24-25 -pi in two parts, 26-29 -pi in four, 30-31 -pi/2 in two, 32-35
// -pi/2 in four, 36-37 2 pi as a pair, 38 0.7, 39 4.0, 40 -0.25, 41 -4.0,
// 42 15.0, 43 1e14, 44-48 the integers 2047, 1023, 55, 645, -64, 49-53 the
// integers 1, 2, 3, 7, 8, 54-61 the sine polynomial, 62-70 the tangent's.
#include "backends/x64jit/routines_trig.h"

#include <initializer_list>

#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_steps.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {
namespace X64Jit {

namespace {

using namespace stepops;

enum Sel : unsigned { kGt = 0, kLt = 1, kEq = 2 };

// Register 0 := slot 0 with the sign bit cleared; mask 2 := it < row k.
void absBelow(RoutineSteps& s, uint64_t k)
{
  s.load(0, S(0));
  s.op(AsmOp::And, 0, 0, P(8));
  emitCmpConstMask2(s, 0, k, kLt);
}

// The rounding of register 0 into register 4 (the select still to come).
void rintCore(RoutineSteps& s)
{
  rintToReg4(s, 7, 11, 8);
}

// Register 0 := register 0 op the operand b, loaded into register 1 first.
void opLoaded(RoutineSteps& s, AsmOp o, AsmOperand b)
{
  s.load(1, b);
  s.op(o, 0, 0, R(1));
}

// Slot a := slot m times pool row k.
void mulRow(RoutineSteps& s, uint64_t a, uint64_t m, uint64_t k)
{
  s.load(0, S(m));
  opLoaded(s, AsmOp::Mul, P(k));
  s.store(S(a), 0);
}

// Slot 22 := (slot 18 + slot 19) times pool row k.
void sumTimesRow(RoutineSteps& s, uint64_t k)
{
  s.load(0, S(18));
  opLoaded(s, AsmOp::Add, S(19));
  opLoaded(s, AsmOp::Mul, P(k));
  s.store(S(22), 0);
}

// Register 0 := trunc(slot 0 times row k) times 2^24: the high part of a
// medium-range quotient.
void quotientHigh(RoutineSteps& s, uint64_t k)
{
  s.load(0, S(0));
  opLoaded(s, AsmOp::Mul, P(k));
  emitTruncY0(s);
  opLoaded(s, AsmOp::Mul, P(15));
}

// Slot a := fma(slot m, row k, slot 0), the Cody-Waite head.
void fmaHead(RoutineSteps& s, uint64_t a, uint64_t m, uint64_t k)
{
  s.load(0, S(m));
  s.load(1, P(k));
  s.load(3, S(0));
  emitFmaAliased(s, 0, 0, 1, 3);
  s.store(S(a), 0);
}

// Slot 0 := d; the small range of sin and tan: q = rint(d times row k) in
// slot 22 and as an integer in slot 3, pair (1, 2) := d - q (row c + row
// c + 1), the head by one fused step.
void smallRange(RoutineSteps& s, uint64_t k, uint64_t c)
{
  s.store(S(0), 0);
  s.load(1, P(k));
  s.op(AsmOp::Mul, 1, 0, R(1));
  s.store(S(22), 1);
  emitTrigRint(s, 22, 22);
  emitTrigQuadrant(s, 3, 22);
  fmaHead(s, 23, 22, c);
  mulRow(s, 18, 22, c + 1);
  emitTrigDdAdd(s, 1, 2, 23, 18);
}

// The four exact correction steps of the medium reduction with qh in slot
// 18, ql in slot 19 and the parts in rows k and k + 1, then the last part in
// row k + 2 by the fast sum.
void mediumTail(RoutineSteps& s, uint64_t k)
{
  const uint64_t terms[4][2] = {{18, k}, {19, k}, {18, k + 1}, {19, k + 1}};
  for (const auto& t : terms) {
    mulRow(s, 22, t[0], t[1]);
    emitTrigDdAdd2Step(s);
  }
  sumTimesRow(s, k + 2);
  emitTrigDdAddDs(s, 4, 5, 4, 5, 22);
}

// Where |d| < limit slot 3 and pair (1, 2) keep their values, elsewhere they
// take slot q and pair (a, a + 1).
void selectRange(RoutineSteps& s, uint64_t limit, uint64_t q, uint64_t a)
{
  absBelow(s, limit);
  s.load(0, S(3));
  s.load(1, S(q));
  emitBlendvMask2(s, 0, 1, 0);
  s.store(S(3), 0);
  absBelow(s, limit);
  emitTrigDdSelect(s, 1, 2, 1, 2, a, a + 1);
}

// The medium range from qh in slot 18 and ql in slot 19 with the parts of
// pi (or pi/2) in rows k to k + 3: pair (4, 5) := d - (qh + ql) pi, the head
// by the exact two-sum when `exact` is set, else the fast one; then the
// small-range selection against it.
void mediumRange(RoutineSteps& s, uint64_t k, bool exact)
{
  fmaHead(s, 22, 18, k);
  mulRow(s, 23, 19, k);
  if (exact) emitCosTwoSum(s, 4, 5, 22);
  else emitTrigDdAdd(s, 4, 5, 22, 23);
  mediumTail(s, k + 1);
  emitTrigQuadrant(s, 22, 19);
  selectRange(s, 42, 22, 4);
}

// Mask 2 := |d| is +inf or d is a NaN.
void nonFiniteMask(RoutineSteps& s)
{
  s.load(0, S(0));
  s.op(AsmOp::And, 0, 0, P(8));
  emitCmpConstMask2(s, 0, 9, kEq);
  s.load(1, S(0));
  emitIsNanY1ToY3(s);
  s.maskOp(AsmMaskOp::Or, 2, 3);
}

// Slot a := all ones where mask 2 is set.
void poisonSlot(RoutineSteps& s, uint64_t a)
{
  selectInto(s, a, S(a), P(10));
}

// Mask 2 := (slot q AND row k) equals row e, as integer lanes.
void quadrantBitMask(RoutineSteps& s, uint64_t q, uint64_t k, uint64_t e)
{
  s.load(0, S(q));
  s.op(AsmOp::And, 0, 0, P(k));
  s.load(1, P(e));
  s.icmp(2, AsmICmp::Eq, 0, 1);
}

// The large range's quadrant ((q AND 3) * 2 + (r.hi > 0 ? up : down)) >> n
// into slot 18.
void largeQuadrant(RoutineSteps& s, uint64_t down, uint64_t up, unsigned n)
{
  s.load(0, S(8));
  s.op(AsmOp::And, 0, 0, P(51));
  s.load(1, S(6));
  emitCmpConstMask2(s, 1, 0, kGt);
  s.load(3, P(down));
  s.load(4, P(up));
  emitBlendvMask2(s, 3, 3, 4);
  s.op(AsmOp::IAdd, 0, 0, R(0));
  s.op(AsmOp::IAdd, 0, 0, R(3));
  emitShiftRightY0(s, 0, n);
  s.store(S(18), 0);
}

// Pair (19, 20) := -pi/2 in two parts with the sign bit of register 0 flipped
// in; pair (4, 5) := r + (19, 20); where mask (q AND 1) == row e keep it,
// else r; then normalize.
void quarterTurn(RoutineSteps& s, uint64_t e)
{
  for (uint64_t k : {30, 31}) {
    s.load(1, P(k));
    s.op(AsmOp::Xor, 1, 1, R(0));
    s.store(S(k - 11), 1);
  }
  emitTrigDdAdd2Dd(s, 4, 5, 19, 20);
  quadrantBitMask(s, 8, 49, e);
  emitTrigDdSelect(s, 4, 5, 4, 5, 6, 7);
  emitTrigDdAdd(s, 4, 5, 4, 5);
}

// Register 0 := -register 0 where (slot 3 AND row k) == row e.
void negateWhere(RoutineSteps& s, uint64_t k, uint64_t e)
{
  s.load(1, S(3));
  s.op(AsmOp::And, 1, 1, P(k));
  s.load(3, P(e));
  s.icmp(2, AsmICmp::Eq, 1, 3);
  s.load(1, P(7));
  s.op(AsmOp::Xor, 1, 0, R(1));
  emitBlendvMask2(s, 0, 0, 1);
}

// With `exits` set, a jump to label done where every lane's |d| is below
// row k: the ranges further on would keep those lanes' reduction.
void exitIfAllBelow(RoutineSteps& s, bool exits, uint64_t k, unsigned done)
{
  if (!exits) return;
  absBelow(s, k);
  s.branchOnMask(2, AsmMaskTest::All, done, 1);
}

// Register 0 := d where d == 0 (both zeros).
void zeroPassThrough(RoutineSteps& s)
{
  s.load(1, S(0));
  emitCmpConstMask2(s, 1, 0, kEq);
  emitBlendvMask2(s, 0, 0, 1);
}

// Two-product tail shared by the products: register 3 := fma(r0, r1, -r2)
// after register 2 := r0 * r1.
void twoProduct(RoutineSteps& s)
{
  twoProduct01(s, 7);
}

// Registers 2 (sum) and 3 (error) := the fast two-sum of registers 0 and 1.
void fastTwoSum(RoutineSteps& s)
{
  s.op(AsmOp::Add, 2, 0, R(1));
  s.op(AsmOp::Sub, 3, 0, R(2));
  s.op(AsmOp::Add, 3, 3, R(1));
}

}  // namespace

void emitTrigRint(RoutineSteps& s, uint64_t a, uint64_t b)
{
  s.load(0, S(b));
  rintCore(s);
  emitBlendvMask2(s, 4, 4, 0);
  s.store(S(a), 4);
}

void emitTrigRintFixed(RoutineSteps& s)
{
  rintCore(s);
  emitBlendvMask2(s, 0, 4, 0);
}

void emitTrigQuadrant(RoutineSteps& s, uint64_t a, uint64_t b)
{
  s.load(0, S(b));
  s.op(AsmOp::Add, 0, 0, P(12));
  s.op(AsmOp::ISub, 0, 0, P(12));
  s.store(S(a), 0);
}

void emitTruncY0(RoutineSteps& s) { s.truncRaising(0, 0); }

void emitTrigDdAdd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  s.load(0, S(c));
  s.load(1, S(d));
  fastTwoSum(s);
  storePair(s, a, b, 2, 3);
}

void emitTrigDdAdd2Step(RoutineSteps& s)
{
  s.load(0, S(4));
  s.load(1, S(22));
  emitExactTwoSum01(s);
  s.load(5, S(5));
  s.op(AsmOp::Add, 4, 4, R(5));
  storePair(s, 4, 5, 2, 4);
}

void emitTrigDdAddDs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e)
{
  s.load(0, S(c));
  s.load(1, S(e));
  fastTwoSum(s);
  s.load(4, S(d));
  s.op(AsmOp::Add, 3, 3, R(4));
  storePair(s, a, b, 2, 3);
}

void emitTrigDdAdd2Dd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  s.load(0, S(6));
  s.load(1, S(c));
  emitExactTwoSum01(s);
  s.load(0, S(7));
  s.load(1, S(d));
  s.op(AsmOp::Add, 0, 0, R(1));
  s.op(AsmOp::Add, 4, 4, R(0));
  storePair(s, a, b, 2, 4);
}

void emitCosTwoSum(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c)
{
  s.load(0, S(c));
  s.load(1, S(23));
  emitExactTwoSum01(s);
  storePair(s, a, b, 2, 4);
}

void emitTrigDdMulSs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c)
{
  s.load(0, S(9));
  s.load(1, S(c));
  twoProduct(s);
  storePair(s, a, b, 2, 3);
}

void emitTrigDdMulDs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e)
{
  s.load(0, S(c));
  s.load(1, S(e));
  twoProduct(s);
  s.load(4, S(d));
  s.fmaAcc(3, 4, R(1));
  storePair(s, a, b, 2, 3);
}

void emitTrigDdSqu(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  emitDdSquShape(s, 7, a, b, c, d);
}

void emitTrigDdMulDd(RoutineSteps& s, uint64_t a, uint64_t b)
{
  s.load(0, S(20));
  s.load(1, S(18));
  twoProduct(s);
  s.load(4, S(21));
  s.fmaAcc(3, 4, R(1));
  s.load(4, S(19));
  s.fmaAcc(3, 0, R(4));
  storePair(s, a, b, 2, 3);
}

void emitTrigDdAddConst(RoutineSteps& s, uint64_t k)
{
  s.load(0, P(k));
  s.load(1, S(20));
  fastTwoSum(s);
  s.load(4, S(21));
  s.op(AsmOp::Add, 3, 3, R(4));
  storePair(s, 20, 21, 2, 3);
}

void emitIsNanY1ToY3(RoutineSteps& s) { emitIsNanMask(s, 3, 1); }

void emitShiftRightY0(RoutineSteps& s, unsigned a, unsigned n) { s.shr(a, 0, int(n)); }

void emitShiftLeftImm(RoutineSteps& s, unsigned a, unsigned b, unsigned n) { s.shl(a, b, int(n)); }

void emitTrigTableProductSplit(RoutineSteps& s, uint64_t q)
{
  // Sign, 2^52 with the sign of x, and 4x.
  s.load(0, S(6));
  s.op(AsmOp::And, 1, 0, P(7));
  s.store(S(15), 1);
  s.load(3, P(11));
  s.op(AsmOp::Or, 3, 3, R(1));
  s.store(S(16), 3);
  s.load(1, P(39));
  s.op(AsmOp::Mul, 4, 0, R(1));
  s.store(S(17), 4);
  // rint(4x) = (fma(4, x, c) - c) | sign, or 4x itself above 2^52.
  s.load(1, P(39));
  s.load(3, S(16));
  emitFmaAliased(s, 1, 1, 0, 3);
  s.op(AsmOp::Sub, 1, 1, R(3));
  s.load(3, S(15));
  s.op(AsmOp::Or, 1, 1, R(3));
  s.load(4, S(17));
  s.op(AsmOp::And, 5, 4, P(8));
  emitCmpConstMask2(s, 5, 11, kGt);
  emitBlendvMask2(s, 1, 1, 4);
  s.store(S(17), 1);
  emitTrigRint(s, 15, 6);
  // x - rint(4x)/4 and rint(4x) - 4 rint(x), each in one rounding.
  s.load(0, P(40));
  s.load(1, S(17));
  s.load(3, S(6));
  emitFmaAliased(s, 0, 0, 1, 3);
  s.store(S(6), 0);
  s.load(0, P(41));
  s.load(1, S(15));
  s.load(3, S(17));
  emitFmaAliased(s, 0, 0, 1, 3);
  s.store(S(15), 0);
  emitTrigQuadrant(s, q, 15);
}

void emitTrigLargeArgReduce(RoutineSteps& s)
{
  // e = biased exponent - 1023 - 55.
  s.load(0, S(0));
  emitShiftRightY0(s, 1, 52);
  s.op(AsmOp::And, 1, 1, P(44));
  s.op(AsmOp::ISub, 1, 1, P(45));
  s.op(AsmOp::ISub, 1, 1, P(46));
  // Above an unbiased exponent of 700 the argument is scaled by 2^-64.
  s.load(3, P(47));
  s.icmp(2, AsmICmp::GtPredicate, 1, 3);
  s.load(3, P(48));
  s.zero(4);
  emitBlendvMask2(s, 3, 4, 3);
  emitShiftLeftImm(s, 3, 3, 52);
  s.op(AsmOp::IAdd, 0, 0, R(3));
  s.store(S(9), 0);
  // Row index max(e, 0), as 4 * row doubles.
  s.zero(3);
  s.icmp(2, AsmICmp::LtPredicate, 1, 3);
  s.zero(4);
  emitBlendvMask2(s, 1, 1, 4);
  emitShiftLeftImm(s, 1, 1, 2);
  s.store(S(10), 1);
  s.fetchLaneRows(10, kTrigTableRow, 11, 4);
  // a * (g0 + g1 + g2 + g3) with whole turns split off as they appear.
  emitTrigDdMulSs(s, 6, 7, 11);
  emitTrigTableProductSplit(s, 8);
  emitTrigDdAdd(s, 6, 7, 6, 7);
  emitTrigDdMulSs(s, 18, 19, 12);
  emitTrigDdAdd2Dd(s, 6, 7, 18, 19);
  emitTrigTableProductSplit(s, 18);
  s.load(0, S(8));
  s.load(1, S(18));
  s.op(AsmOp::IAdd, 0, 0, R(1));
  s.store(S(8), 0);
  emitTrigDdAdd(s, 6, 7, 6, 7);
  emitTrigDdMulDs(s, 18, 19, 13, 14, 9);
  emitTrigDdAdd2Dd(s, 6, 7, 18, 19);
  emitTrigDdAdd(s, 6, 7, 6, 7);
  // Turns to radians: times 2 pi as a pair.
  s.load(0, S(6));
  s.load(1, P(36));
  twoProduct(s);
  s.load(4, S(7));
  s.fmaAcc(3, 4, R(1));
  s.load(4, P(37));
  s.fmaAcc(3, 0, R(4));
  storePair(s, 6, 7, 2, 3);
  // Below 0.7 the (scaled) argument passes through as (a, 0).
  s.load(0, S(9));
  s.op(AsmOp::And, 1, 0, P(8));
  emitCmpConstMask2(s, 1, 38, kLt);
  s.load(1, S(6));
  emitBlendvMask2(s, 1, 1, 0);
  s.store(S(6), 1);
  s.zero(0);
  s.load(1, S(7));
  emitBlendvMask2(s, 1, 1, 0);
  s.store(S(7), 1);
}

void emitSinCosPoly(RoutineSteps& s)
{
  emitTrigDdSqu(s, 18, 19, 1, 2);
  // Estrin's scheme in z = x.hi^2.
  s.load(0, S(18));
  s.op(AsmOp::Mul, 1, 0, R(0));
  s.op(AsmOp::Mul, 2, 1, R(1));
  s.load(4, P(55));
  s.fmaAcc(4, 0, P(54));
  s.load(5, P(57));
  s.fmaAcc(5, 0, P(56));
  s.load(3, P(59));
  s.fmaAcc(3, 0, P(58));
  emitFmaAliased(s, 5, 5, 1, 3);
  emitFmaAliased(s, 4, 4, 2, 5);
  s.fma(4, 4, 0, P(60));
  s.op(AsmOp::Mul, 4, 4, R(0));
  s.store(S(20), 4);
  // w = 1 + (-1/6 + v) * x^2 in double-double.
  s.load(0, P(61));
  s.load(1, S(20));
  fastTwoSum(s);
  storePair(s, 20, 21, 2, 3);
  emitTrigDdMulDd(s, 20, 21);
  emitTrigDdAddConst(s, 1);
  // x * w rounded once: x.hi w.hi + (x.lo w.hi + x.hi w.lo).
  s.load(0, S(1));
  s.load(1, S(20));
  s.load(3, S(21));
  s.op(AsmOp::Mul, 3, 0, R(3));
  s.load(4, S(2));
  s.fmaAcc(3, 4, R(1));
  emitFmaAliased(s, 0, 0, 1, 3);
}

namespace {

// The bodies of sin, cos and tan: the three reductions one after the other,
// each later one kept where |d| reaches its range; with `exits`, a call whose
// lanes all stay below the next range's limit leaves the reductions there.
void sinBody(RoutineSteps& s, bool exits)
{
  const unsigned reduced = s.newLabel();
  // Small range: q = rint(d / pi), d - q pi with pi in two parts.
  smallRange(s, 13, 24);
  exitIfAllBelow(s, exits, 42, reduced);
  // Medium range: qh = trunc(d / (pi 2^24)) 2^24, ql = rint(d / pi - qh).
  quotientHigh(s, 14);
  s.store(S(18), 0);
  s.load(0, S(0));
  s.load(1, P(13));
  s.load(3, S(18));
  s.op(AsmOp::Xor, 3, 3, P(7));
  emitFmaAliased(s, 0, 0, 1, 3);
  emitTrigRintFixed(s);
  s.store(S(19), 0);
  mediumRange(s, 26, false);
  exitIfAllBelow(s, exits, 43, reduced);
  // Large range, its quadrant in half turns and the quarter-turn adjustment
  // of odd counts.
  emitTrigLargeArgReduce(s);
  largeQuadrant(s, 49, 50, 2);
  s.load(0, S(6));
  s.op(AsmOp::And, 0, 0, P(7));
  quarterTurn(s, 49);
  selectRange(s, 43, 18, 4);
  if (exits) s.bindLabel(reduced);
  nonFiniteMask(s);
  poisonSlot(s, 1);
  emitSinCosPoly(s);
  negateWhere(s, 49, 49);
  zeroPassThrough(s);
}

void cosBody(RoutineSteps& s, bool exits)
{
  const unsigned reduced = s.newLabel();
  // Small range: the odd multiple q of pi/2 nearest to d, d - q pi/2.
  s.store(S(0), 0);
  s.load(1, P(13));
  s.load(3, P(6));
  emitFmaAliased(s, 0, 0, 1, 3);
  emitTrigRintFixed(s);
  s.load(1, P(3));
  s.load(3, P(1));
  emitFmaAliased(s, 0, 0, 1, 3);
  s.store(S(22), 0);
  emitTrigQuadrant(s, 3, 22);
  s.load(1, S(22));
  s.load(3, P(30));
  s.op(AsmOp::Mul, 1, 1, R(3));
  s.store(S(23), 1);
  s.load(0, S(0));
  s.store(S(18), 0);
  emitCosTwoSum(s, 1, 2, 18);
  mulRow(s, 23, 22, 31);
  emitTrigDdAddDs(s, 1, 2, 1, 2, 23);
  exitIfAllBelow(s, exits, 42, reduced);
  // Medium range: h = trunc(d / (pi 2^23) - 1/(pi 2^24)), the odd rest ql.
  s.load(0, S(0));
  s.load(1, P(16));
  s.load(3, P(17));
  emitFmaAliased(s, 0, 0, 1, 3);
  emitTruncY0(s);
  s.store(S(18), 0);
  s.load(0, S(18));
  s.load(1, P(19));
  s.load(3, P(6));
  emitFmaAliased(s, 0, 0, 1, 3);
  s.store(S(22), 0);
  s.load(0, S(0));
  opLoaded(s, AsmOp::Mul, P(13));
  opLoaded(s, AsmOp::Add, S(22));
  emitTrigRintFixed(s);
  s.store(S(22), 0);
  mulRow(s, 18, 18, 15);
  s.load(0, S(22));
  s.load(1, P(3));
  s.load(3, P(1));
  emitFmaAliased(s, 0, 0, 1, 3);
  s.store(S(19), 0);
  mediumRange(s, 32, true);
  exitIfAllBelow(s, exits, 43, reduced);
  // Large range: quadrant and the quarter-turn adjustment of even counts,
  // its sign that of r.hi.
  emitTrigLargeArgReduce(s);
  largeQuadrant(s, 52, 53, 1);
  s.load(1, S(6));
  emitCmpConstMask2(s, 1, 0, kGt);
  s.load(0, P(2));
  s.zero(1);
  emitBlendvMask2(s, 0, 0, 1);
  s.op(AsmOp::And, 0, 0, P(7));
  quarterTurn(s, 0);
  selectRange(s, 43, 18, 4);
  if (exits) s.bindLabel(reduced);
  nonFiniteMask(s);
  poisonSlot(s, 1);
  emitSinCosPoly(s);
  negateWhere(s, 50, 0);
}

void tanBody(RoutineSteps& s, bool exits)
{
  const unsigned reduced = s.newLabel();
  // Small range: q = rint(2d / pi), d - q pi/2 with pi/2 in two parts.
  smallRange(s, 20, 30);
  exitIfAllBelow(s, exits, 42, reduced);
  // Medium range: qh = trunc(2d / (pi 2^24)) 2^24; ql from d (2/pi) in
  // double-double, rounded half away from zero.
  quotientHigh(s, 21);
  s.store(S(18), 0);
  s.load(0, S(0));
  s.store(S(23), 0);
  s.load(0, P(22));
  s.load(1, S(23));
  twoProduct(s);
  s.load(4, P(23));
  s.fmaAcc(3, 4, R(1));
  storePair(s, 4, 5, 2, 3);
  s.load(0, S(0));
  emitCmpConstMask2(s, 0, 0, kLt);
  s.load(0, P(5));
  s.load(1, P(6));
  emitBlendvMask2(s, 0, 0, 1);
  s.load(1, S(18));
  s.op(AsmOp::Sub, 0, 0, R(1));
  s.store(S(22), 0);
  emitTrigDdAdd2Step(s);
  s.load(0, S(4));
  opLoaded(s, AsmOp::Add, S(5));
  emitTruncY0(s);
  s.store(S(19), 0);
  mediumRange(s, 32, false);
  exitIfAllBelow(s, exits, 43, reduced);
  // Large range, already in quarter turns; infinite and NaN arguments get
  // an all-ones remainder.
  emitTrigLargeArgReduce(s);
  nonFiniteMask(s);
  s.load(1, P(10));
  for (uint64_t w : {6, 7}) {
    s.load(0, S(w));
    emitBlendvMask2(s, 0, 0, 1);
    s.store(S(w), 0);
  }
  selectRange(s, 43, 8, 6);
  if (exits) s.bindLabel(reduced);
  // Half angle t and tan(t) = t + t^3 u(t^2) in double-double.
  mulRow(s, 18, 1, 5);
  mulRow(s, 19, 2, 5);
  emitTrigDdSqu(s, 20, 21, 18, 19);
  s.load(0, S(20));
  s.op(AsmOp::Mul, 1, 0, R(0));
  s.op(AsmOp::Mul, 2, 1, R(1));
  s.load(3, P(63));
  s.fmaAcc(3, 0, P(62));
  s.load(4, P(65));
  s.fmaAcc(4, 0, P(64));
  emitFmaAliased(s, 3, 3, 1, 4);
  s.store(S(22), 3);
  s.load(3, P(67));
  s.fmaAcc(3, 0, P(66));
  s.load(4, P(69));
  s.fmaAcc(4, 0, P(68));
  emitFmaAliased(s, 3, 3, 1, 4);
  s.load(4, S(22));
  s.fmaAcc(3, 2, R(4));
  s.fma(3, 3, 0, P(70));
  s.store(S(22), 3);
  emitTrigDdMulDd(s, 23, 4);
  emitTrigDdMulDs(s, 23, 4, 23, 4, 22);
  // xx = t + m.
  s.load(0, S(18));
  s.load(1, S(23));
  fastTwoSum(s);
  s.load(4, S(19));
  s.op(AsmOp::Add, 3, 3, R(4));
  s.load(4, S(4));
  s.op(AsmOp::Add, 3, 3, R(4));
  storePair(s, 4, 5, 2, 3);
  // y = xx^2 - 1, xx = -2 xx, and -y.
  emitTrigDdSqu(s, 20, 21, 4, 5);
  emitTrigDdAddConst(s, 2);
  mulRow(s, 4, 4, 4);
  mulRow(s, 5, 5, 4);
  s.load(0, S(20));
  s.op(AsmOp::Xor, 0, 0, P(7));
  s.store(S(22), 0);
  s.load(0, S(21));
  s.op(AsmOp::Xor, 0, 0, P(7));
  s.store(S(23), 0);
  // Odd quadrants divide -y by xx, even ones xx by y.
  quadrantBitMask(s, 3, 49, 49);
  emitTrigDdSelect(s, 6, 7, 22, 23, 4, 5);
  quadrantBitMask(s, 3, 49, 49);
  emitTrigDdSelect(s, 8, 1, 4, 5, 20, 21);
  // The double-double quotient from one reciprocal.
  s.load(0, P(1));
  s.load(1, S(8));
  emitRoutineDivide(s, 0, 0, 1);
  s.load(2, S(6));
  s.op(AsmOp::Mul, 3, 2, R(0));
  s.op(AsmOp::Xor, 4, 3, P(7));
  s.fmaAcc(4, 0, R(2));
  s.op(AsmOp::Xor, 1, 1, P(7));
  s.load(5, P(1));
  s.fmaAcc(5, 1, R(0));
  s.load(1, S(1));
  s.op(AsmOp::Xor, 1, 1, P(7));
  s.fmaAcc(5, 1, R(0));
  s.load(1, S(7));
  s.fmaAcc(4, 1, R(0));
  s.fmaAcc(4, 3, R(5));
  storePair(s, 6, 7, 3, 4);
  s.load(0, S(6));
  opLoaded(s, AsmOp::Add, S(7));
  zeroPassThrough(s);
}

}  // namespace

void emit_sin_body(RoutineSteps& s) { sinBody(s, false); }
void emit_cos_body(RoutineSteps& s) { cosBody(s, false); }
void emit_tan_body(RoutineSteps& s) { tanBody(s, false); }
void emit_sin_dispatch(RoutineSteps& s) { sinBody(s, true); }
void emit_cos_dispatch(RoutineSteps& s) { cosBody(s, true); }
void emit_tan_dispatch(RoutineSteps& s) { tanBody(s, true); }

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
