// atan, asin and acos on the routine step layer (see routines_itrig.h). The
// operations, their order and their constants are those of the lane math:
// every regime is computed in every lane and chosen by compare masks, and
// every intermediate value lives in a scratch slot, so no step assumes
// anything of its neighbours' registers.
#include "backends/x64jit/routines_itrig.h"

#include <initializer_list>

#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_steps.h"
#include "backends/x86asm/asm_dd_steps.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {
namespace X64Jit {

namespace {

// Pool rows of the atan/asin/acos block.
enum : uint64_t {
  kOne = 1, kMinusOne = 2, kTwo = 3, kHalf = 4, kMinusHalf = 5, kSignBit = 6, kMagnitude = 7, kInf = 8,
  kHalfPiHi = 9, kHalfPiLo = 10, kQuarterPiHi = 11, kQuarterPiLo = 12, kAcosHalfPiHi = 13, kAcosHalfPiLo = 14,
  kPiHi = 15, kPiLo = 16, kAtanPoly = 17, kAsinPoly = 37
};
// emitCmpConst's selectors.
enum : unsigned { kGt = 0, kLt = 1, kEq = 2 };

using namespace stepops;

// Slot `to` = slot `from` * pool row k.
void scaleSlot(RoutineSteps& s, uint64_t to, uint64_t from, uint64_t k)
{
  s.load(0, S(from));
  s.load(1, P(k));
  s.op(AsmOp::Mul, 0, 0, R(1));
  s.store(S(to), 0);
}

// Slots a, b = pool rows k, l (a constant pair).
void storeConstPair(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t k, uint64_t l)
{
  s.load(0, P(k));
  s.store(S(a), 0);
  s.load(0, P(l));
  s.store(S(b), 0);
}

// Register 0 := register 0 with the sign of slot 0 flipped in.
void applySignOfArgument(RoutineSteps& s)
{
  s.load(1, S(0));
  s.op(AsmOp::And, 1, 1, P(kSignBit));
  s.op(AsmOp::Xor, 0, 0, R(1));
}

// NaN lanes of register 0 become the all-ones pattern.
void nanAsAllOnes(RoutineSteps& s, uint64_t onesSlot)
{
  emitIsNanMask(s, 2, 0);
  s.load(1, aTable(onesSlot));
  emitBlendvIntoY0(s, 0, 1);
}

}  // namespace

void emitAtanDdMulDd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
{
  DdSteps{s, kSignBit}.mulDd(a, b, c, d, e, f);
}

void emitAtanDdAdd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  DdSteps{s, kSignBit}.addDd(24, 25, a, b, c, d);
}

void emitAcosDdSub(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
{
  emitDdSubDd(s, a, b, c, d, e, f);
}

void emitAcosSelectDd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  DdSteps{s, kSignBit}.select(13, 14, a, b, c, d);
}

void emitAtanCore(RoutineSteps& s)
{
  DdSteps dd{s, kSignBit};
  // Lanes with a > 1 take s = -1 / a and add pi/2; a = 1 and NaN do not.
  s.load(0, S(1));
  emitCmpConst(s, 2, 0, kOne, kGt);
  selectInto(s, 17, S(1), P(kMinusOne));
  selectInto(s, 19, P(kOne), S(1));
  s.zero(0);
  s.load(1, P(kOne));
  emitBlendvIntoY0(s, 0, 1);
  s.store(S(21), 0);
  s.zero(0);
  s.store(S(18), 0);
  s.store(S(20), 0);
  // s = n / m, t = s^2 normalized, w = t.hi with w^2 in register 1.
  dd.div(22, 23, 17, 18, 19, 20, kOne, emitRoutineDivide);
  dd.squ(24, 25, 22, 23);
  dd.normalize(24, 25, 24, 25);
  dd.powers(24, 26, 27);
  // u(w): pairs of fused leaves joined by w^2, then w^4, then w^8 (Estrin),
  // and the four last coefficients by Horner steps.
  const uint64_t c = kAtanPoly;
  dd.quad(3, 4, c + 1, c, c + 3, c + 2);
  dd.quad(4, 5, c + 5, c + 4, c + 7, c + 6);
  s.load(5, S(26));
  s.fma(3, 3, 5, R(4));
  dd.quad(4, 5, c + 9, c + 8, c + 11, c + 10);
  s.load(5, P(c + 13));
  s.fmaAcc(5, 0, P(c + 12));
  s.load(2, P(c + 15));
  s.fmaAcc(2, 0, P(c + 14));
  s.fma(5, 5, 1, R(2));
  s.load(2, S(26));
  s.fma(4, 4, 2, R(5));
  s.load(5, S(27));
  s.fma(3, 3, 5, R(4));
  for (uint64_t k = c + 16; k <= c + 19; ++k) s.fma(3, 3, 0, P(k));
  s.store(S(4), 3);
  // atan(a) = q pi/2 + (s + s t u).
  dd.mulDd(5, 6, 22, 23, 24, 25);
  dd.mulDs(5, 6, 5, 6, 4);
  emitAtanDdAdd(s, 22, 23, 5, 6);
  dd.mulRowsDs(5, 6, kHalfPiHi, kHalfPiLo, 21);
  emitAtanDdAdd(s, 5, 6, 24, 25);
}

void emitAsinAcosCore(RoutineSteps& s)
{
  DdSteps dd{s, kSignBit};
  s.store(S(0), 0);
  s.op(AsmOp::And, 0, 0, P(kMagnitude));
  s.store(S(1), 0);
  // x2 = a < 0.5 ? d * d : (1 - a) * 0.5.
  s.load(0, P(kOne));
  s.load(3, S(1));
  s.op(AsmOp::Sub, 0, 0, R(3));
  s.load(3, P(kHalf));
  s.op(AsmOp::Mul, 0, 0, R(3));
  s.load(1, S(0));
  s.op(AsmOp::Mul, 1, 1, R(1));
  s.load(3, S(1));
  emitCmpConst(s, 2, 3, kHalf, kLt);
  emitBlendvIntoY0(s, 0, 1);
  s.store(S(9), 0);
  // sqrt(x2) in double-double in every lane: r = sqrt(x2), then
  // (r^2 + x2) / (2 r) with r^2 exact and 1 / r as a pair.
  s.load(0, S(9));
  s.sqrt(1, 0);
  s.store(S(5), 1);
  dd.squSs(6, 7, 5);
  dd.add2Ds(6, 7, 6, 7, 9);
  s.load(0, P(kOne));
  s.load(1, S(5));
  emitRoutineDivide(s, 0, 0, 1);
  s.load(3, P(kOne));
  s.op(AsmOp::Xor, 2, 1, P(kSignBit));
  s.fmaAcc(3, 2, R(0));
  s.op(AsmOp::Mul, 1, 0, R(3));
  s.store(S(8), 0);
  s.store(S(15), 1);
  dd.mulDd(15, 16, 6, 7, 8, 15);
  scaleSlot(s, 15, 15, kHalf);
  scaleSlot(s, 16, 16, kHalf);
  // The reduced argument: (a, 0) below 0.5, the square root above, (0, 0)
  // at |d| = 1 (where 1 / r is infinite).
  s.load(3, S(1));
  emitCmpConst(s, 2, 3, kHalf, kLt);
  selectInto(s, 2, S(15), S(1));
  s.load(0, S(16));
  s.zero(1);
  emitBlendvIntoY0(s, 0, 1);
  s.store(S(3), 0);
  s.load(3, S(1));
  emitCmpConst(s, 2, 3, kOne, kEq);
  for (uint64_t k = 2; k <= 3; ++k) {
    s.load(0, S(k));
    s.zero(1);
    emitBlendvIntoY0(s, 0, 1);
    s.store(S(k), 0);
  }
  // The polynomial in x2 (Estrin: leaves joined by x2^2, x2^4, x2^8),
  // times x2 and the reduced argument's high word.
  s.load(0, S(9));
  s.op(AsmOp::Mul, 1, 0, R(0));
  s.store(S(10), 1);
  s.op(AsmOp::Mul, 1, 1, R(1));
  s.store(S(11), 1);
  s.op(AsmOp::Mul, 1, 1, R(1));
  s.store(S(12), 1);
  s.load(0, S(9));
  const uint64_t c = kAsinPoly;
  auto leaf = [&](unsigned r, uint64_t k) {
    s.load(r, P(k));
    s.fmaAcc(r, 0, P(k + 1));
  };
  leaf(1, c + 10);
  leaf(2, c + 8);
  s.load(3, S(10));
  s.fmaAcc(2, 3, R(1));
  leaf(1, c + 6);
  leaf(4, c + 4);
  s.fmaAcc(4, 3, R(1));
  leaf(1, c + 2);
  leaf(5, c);
  s.fmaAcc(5, 3, R(1));
  s.load(3, S(11));
  s.fmaAcc(5, 3, R(4));
  s.load(3, S(12));
  s.fmaAcc(5, 3, R(2));
  s.load(1, S(2));
  s.op(AsmOp::Mul, 1, 0, R(1));
  s.op(AsmOp::Mul, 1, 5, R(1));
  s.store(S(4), 1);
}

void emit_atan_body(RoutineSteps& s, uint64_t onesSlot)
{
  s.store(S(0), 0);
  s.op(AsmOp::And, 0, 0, P(kMagnitude));
  s.store(S(1), 0);
  emitAtanCore(s);
  s.load(0, S(24));
  s.load(1, S(25));
  s.op(AsmOp::Add, 0, 0, R(1));
  // atan(+-inf) = +-pi/2, where the core's residual is NaN.
  s.load(1, S(1));
  emitCmpConst(s, 2, 1, kInf, kEq);
  s.load(1, P(kHalfPiHi));
  emitBlendvIntoY0(s, 0, 1);
  applySignOfArgument(s);
  nanAsAllOnes(s, onesSlot);
}

void emit_asin_body(RoutineSteps& s, uint64_t onesSlot)
{
  emitAsinAcosCore(s);
  // Below 0.5: u + x.hi; above: 2 ((pi/4 - x) - u).
  storeConstPair(s, 5, 6, kQuarterPiHi, kQuarterPiLo);
  emitAcosDdSub(s, 5, 6, 5, 6, 2, 3);
  pairSumOrDifference(s, AsmOp::Sub, 13, 14, 5, 6, 4);
  s.load(0, S(4));
  s.load(1, S(2));
  s.op(AsmOp::Add, 0, 0, R(1));
  s.load(1, S(13));
  s.load(3, S(14));
  s.op(AsmOp::Add, 1, 1, R(3));
  s.load(3, P(kTwo));
  s.op(AsmOp::Mul, 1, 1, R(3));
  s.load(3, S(1));
  emitCmpConst(s, 2, 3, kHalf, kLt);
  emitBlendvIntoY0(s, 1, 0);
  applySignOfArgument(s);
  nanAsAllOnes(s, onesSlot);
}

void emit_acos_body(RoutineSteps& s, uint64_t onesSlot)
{
  DdSteps dd{s, kSignBit};
  emitAsinAcosCore(s);
  // Below 0.5: pi/2 - (x.hi + u) with the sign of d on both.
  s.load(1, S(0));
  s.op(AsmOp::And, 1, 1, P(kSignBit));
  s.store(S(8), 1);
  for (uint64_t k : {uint64_t(2), uint64_t(4)}) {
    s.load(0, S(k));
    s.load(1, S(8));
    s.op(AsmOp::Xor, 0, 0, R(1));
    s.store(S(k == 2 ? 5 : 6), 0);
  }
  dd.normalize(5, 6, 5, 6);
  storeConstPair(s, 7, 8, kAcosHalfPiHi, kAcosHalfPiLo);
  emitAcosDdSub(s, 13, 14, 7, 8, 5, 6);
  // Above: 2 (x + u), and pi minus that for d <= -0.5.
  pairSumOrDifference(s, AsmOp::Add, 2, 3, 2, 3, 4);
  scaleSlot(s, 5, 2, kTwo);
  scaleSlot(s, 6, 3, kTwo);
  s.load(3, S(1));
  emitCmpConst(s, 2, 3, kHalf, kLt);
  emitAcosSelectDd(s, 13, 14, 5, 6);
  storeConstPair(s, 7, 8, kPiHi, kPiLo);
  emitAcosDdSub(s, 5, 6, 7, 8, 13, 14);
  s.load(0, S(0));
  emitCmpConst(s, 2, 0, kMinusHalf, kLt);
  s.load(0, S(0));
  emitCmpConst(s, 3, 0, kMinusHalf, kEq);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  emitAcosSelectDd(s, 5, 6, 13, 14);
  s.load(0, S(13));
  s.load(1, S(14));
  s.op(AsmOp::Add, 0, 0, R(1));
  nanAsAllOnes(s, onesSlot);
}

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
