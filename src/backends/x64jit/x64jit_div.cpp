#include "backends/x64jit/x64jit_div.h"

#include <initializer_list>

#include "backends/x86asm/asm_div.h"
#include "compile/codegen_settings.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {
namespace X64Jit {

namespace {

using namespace divlayout;

enum : unsigned { kGt = 0, kLt = 1, kEq = 2 };

using namespace stepops;

// Register v (ymm1 or ymm0) split: |v| into slot `mag`, the mantissa of the
// pre-scaled magnitude in [1, 2) into slot `mant`, and the unbiased exponent
// as an exact double left in ymm5 (ymm2 holds the subnormal mask, ymm4 the
// pre-scaled magnitude; v is overwritten).
void splitOperand(RoutineSteps& s, unsigned v, uint64_t mag, uint64_t mant)
{
  s.op(AsmOp::And, 4, v, P(kAbs));
  s.store(S(mag), 4);
  emitCmpConst(s, 2, 4, kMinNormal, kLt);
  s.load(5, P(kPreScale));
  s.op(AsmOp::Mul, 5, 4, R(5));
  emitBlendv(s, 4, 4, 5, 2);
  s.op(AsmOp::And, 5, 4, P(kMantMask));
  s.load(v, P(kOne));
  s.op(AsmOp::Or, 5, 5, R(v));
  s.store(S(mant), 5);
  emitDivExponentShift(s);
  s.op(AsmOp::And, 5, 5, P(kExpField));
  s.op(AsmOp::ISub, 5, 5, P(kBias));
  s.op(AsmOp::ISub, v, 5, P(kPreScaleExp));
  emitBlendv(s, 5, 5, v, 2);
  s.op(AsmOp::IAdd, 5, 5, P(kExpToMant));
  s.load(v, P(kExpBack));
  s.op(AsmOp::Sub, 5, 5, R(v));
}

// ymm0 := ymm0 * slot a * slot b * slot c, in this order.
void scaleBy(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c)
{
  for (uint64_t slot : {a, b, c}) {
    s.load(1, S(slot));
    s.op(AsmOp::Mul, 0, 0, R(1));
  }
}

// ymm2 := the integer nearest ymm1 * pool row `factor`, as a double (ymm0
// holds the rounding constant 1.5 * 2^52); ymm3 := ymm1 - ymm2.
void splitOff(RoutineSteps& s, uint64_t factor)
{
  s.load(2, P(factor));
  s.fma(2, 2, 1, R(0));
  s.op(AsmOp::Sub, 2, 2, R(0));
  s.op(AsmOp::Sub, 3, 1, R(2));
}

}  // namespace

void emitDivExponentShift(RoutineSteps& s) { s.shr(5, 4, 52); }

void emitShiftToExponentY3(RoutineSteps& s) { s.shl(3, 3, 52); }

void emitDivScaleFactors(RoutineSteps& s, uint64_t a, uint64_t b)
{
  for (int pass = 0; pass < 2; ++pass) {
    if (pass) s.op(AsmOp::Xor, 3, 2, P(kSign));
    s.op(AsmOp::Add, 3, pass ? 3 : 2, P(kRound));
    s.op(AsmOp::ISub, 3, 3, P(kRound));
    s.op(AsmOp::IAdd, 3, 3, P(kBias));
    emitShiftToExponentY3(s);
    s.store(S(pass ? b : a), 3);
  }
}

void emit_div_body(RoutineSteps& s)
{
  // sgn = +-1.0 with the quotient's sign.
  s.op(AsmOp::Xor, 4, 0, R(1));
  s.op(AsmOp::And, 4, 4, P(kSign));
  s.load(5, P(kOne));
  s.op(AsmOp::Or, 4, 4, R(5));
  s.store(S(sSign), 4);
  // The divisor, then the dividend: magnitudes, mantissas, exponents.
  splitOperand(s, 1, sAbsB, sMantB);
  s.store(S(sExpB), 5);
  splitOperand(s, 0, sAbsA, sMantA);
  s.load(0, S(sExpB));
  s.op(AsmOp::Sub, 5, 5, R(0));
  s.store(S(sE), 5);
  // Seed of 1 / bs from the magic constant, then four Newton steps.
  s.load(0, S(sMantB));
  s.load(1, P(kSeedMagic));
  s.op(AsmOp::ISub, 1, 1, R(0));
  s.op(AsmOp::Xor, 2, 0, P(kSign));
  s.load(3, P(kOne));
  for (int i = 0; i < 4; ++i) {
    emitFmaAliased(s, 4, 2, 1, 3);
    s.fmaAcc(1, 4, R(1));
  }
  // Mantissa quotient with one residual correction.
  s.load(3, S(sMantA));
  s.op(AsmOp::Mul, 4, 3, R(1));
  emitFmaAliased(s, 5, 2, 4, 3);
  s.fmaAcc(4, 5, R(1));
  s.store(S(sQhi), 4);
  // Ed = E1 + E2 + E3 and the six factors 2^+-Ei.
  s.load(0, P(kRound));
  s.load(1, S(sE));
  splitOff(s, kThird);
  s.store(S(sT), 3);
  emitDivScaleFactors(s, sP1, sIp1);
  s.load(1, S(sT));
  splitOff(s, kHalf);
  s.store(S(sE3), 3);
  emitDivScaleFactors(s, sP2, sIp2);
  s.load(2, S(sE3));
  emitDivScaleFactors(s, sP3, sIp3);
  // Q, within one unit in the last place of the quotient.
  s.load(0, S(sQhi));
  scaleBy(s, sP1, sP2, sP3);
  s.store(S(sQ), 0);
  // Exact residual of Q back in the mantissa domain.
  scaleBy(s, sIp1, sIp2, sIp3);
  s.load(1, S(sMantB));
  s.op(AsmOp::Xor, 4, 1, P(kSign));
  s.load(5, S(sMantA));
  s.fma(0, 0, 4, R(5));
  s.store(S(sResid), 0);
  // The bit neighbour of Q toward the quotient, and its residual.
  emitCmpConst(s, 2, 0, kZero, kGt);
  s.load(1, S(sQ));
  s.op(AsmOp::IAdd, 0, 1, P(kLowBit));
  s.op(AsmOp::ISub, 1, 1, P(kLowBit));
  emitBlendv(s, 0, 1, 0, 2);
  s.store(S(sCand), 0);
  scaleBy(s, sIp1, sIp2, sIp3);
  s.fma(0, 0, 4, R(5));
  s.op(AsmOp::And, 0, 0, P(kAbs));
  s.load(1, S(sResid));
  s.op(AsmOp::And, 1, 1, P(kAbs));
  s.op(AsmOp::Sub, 1, 1, R(0));
  // Round to nearest, ties to the even pattern: the neighbour where its
  // residual is smaller, or as small and Q is odd.
  s.load(0, S(sQ));
  s.op(AsmOp::And, 0, 0, P(kLowBit));
  s.op(AsmOp::IAdd, 0, 0, P(kOne));
  emitCmpConst(s, 3, 0, kOne, kGt);
  emitCmpConst(s, 2, 1, kZero, kEq);
  s.maskOp(AsmMaskOp::And, 2, 3);
  emitCmpConst(s, 3, 1, kZero, kGt);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(0, S(sQ));
  s.load(1, S(sCand));
  emitBlendv(s, 0, 0, 1, 2);
  // An overflowed Q stays infinite.
  s.load(1, S(sQ));
  s.op(AsmOp::And, 4, 1, P(kAbs));
  emitCmpConst(s, 2, 4, kInf, kEq);
  emitBlendv(s, 0, 0, 1, 2);
  s.load(1, S(sSign));
  s.op(AsmOp::Mul, 0, 0, R(1));
  // Signed zero and infinity, then the special cases; a later blend wins.
  s.load(1, S(sSign));
  s.op(AsmOp::And, 1, 1, P(kSign));
  s.store(S(sZero), 1);
  s.load(4, P(kInf));
  s.op(AsmOp::Or, 1, 1, R(4));
  s.store(S(sInf), 1);
  s.load(4, S(sAbsA));
  s.load(5, S(sAbsB));
  emitCmpConst(s, 2, 4, kZero, kEq);
  emitCmpConst(s, 3, 5, kInf, kEq);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(1, S(sZero));
  emitBlendv(s, 0, 0, 1, 2);
  emitCmpConst(s, 2, 5, kZero, kEq);
  emitCmpConst(s, 3, 4, kInf, kEq);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(1, S(sInf));
  emitBlendv(s, 0, 0, 1, 2);
  emitIsNanMask(s, 2, 4);
  emitIsNanMask(s, 3, 5);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  // Both infinite, both zero: a blend of |b| then one compare each.
  emitCmpConst(s, 3, 4, kInf, kEq);
  s.load(1, P(kZero));
  emitBlendv(s, 1, 1, 5, 3);
  emitCmpConst(s, 3, 1, kInf, kEq);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  emitCmpConst(s, 3, 4, kZero, kEq);
  s.load(1, P(kOne));
  emitBlendv(s, 1, 1, 5, 3);
  emitCmpConst(s, 3, 1, kZero, kEq);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(1, P(kQuiet));
  emitBlendv(s, 0, 0, 1, 2);
}

void emitDivInRoutine(RoutineSteps& s, unsigned a, unsigned b, unsigned c)
{
  emitDivInRoutineSteps(s, a, b, c, emit_div_body);
}

void emitRoutineDivide(RoutineSteps& s, unsigned a, unsigned b, unsigned c)
{
  if (divlessEnabled()) emitDivInRoutine(s, a, b, c);
  else s.op(AsmOp::Div, a, b, aReg(c));
}

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
