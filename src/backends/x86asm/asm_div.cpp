#include "backends/x86asm/asm_div.h"

#include "compile/codegen_settings.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

using namespace divlayout;

using namespace stepops;

// |v| of register v into slot `mag`, its mantissa in [1, 2) into slot
// `mant`, and its unbiased exponent as a double left in register v (mask 2
// and register 3 are used).
void splitOperand(RoutineSteps& s, unsigned v, uint64_t mag, uint64_t mant)
{
  s.op(AsmOp::And, v, v, P(kAbs));
  s.store(S(mag), v);
  s.cmp(2, AsmCmp::Lt, v, P(kMinNormal));
  s.op(AsmOp::Mul, 3, v, P(kPreScale));
  s.blend(v, 2, v, 3);
  s.op(AsmOp::And, 3, v, P(kMantMask));
  s.op(AsmOp::Or, 3, 3, P(kOne));
  s.store(S(mant), 3);
  s.shr(v, v, 52);
  s.op(AsmOp::And, v, v, P(kExpField));
  s.op(AsmOp::ISub, v, v, P(kBias));
  s.op(AsmOp::ISub, 3, v, P(kPreScaleExp));
  s.blend(v, 2, v, 3);
  s.op(AsmOp::IAdd, v, v, P(kExpToMant));
  s.op(AsmOp::Sub, v, v, P(kExpBack));
}

// Register r := ((r * slot a) * slot b) * slot c.
void scale3(RoutineSteps& s, unsigned d, unsigned r, uint64_t a, uint64_t b, uint64_t c)
{
  s.op(AsmOp::Mul, d, r, S(a));
  s.op(AsmOp::Mul, d, d, S(b));
  s.op(AsmOp::Mul, d, d, S(c));
}

// Register 2 := the integer nearest register `from` * pool row `factor`
// (ties to even), as a double.
void nearestMultiple(RoutineSteps& s, unsigned from, uint64_t factor)
{
  s.load(2, P(factor));
  s.fma(2, from, 2, P(kRound));
  s.op(AsmOp::Sub, 2, 2, P(kRound));
}

}  // namespace

void emitDivScaleFactorSteps(RoutineSteps& s, unsigned p, unsigned q)
{
  for (int pass = 0; pass < 2; ++pass) {
    if (pass) s.op(AsmOp::Xor, 2, 2, P(kSign));
    s.op(AsmOp::Add, 3, 2, P(kRound));
    s.op(AsmOp::ISub, 3, 3, P(kRound));
    s.op(AsmOp::IAdd, 3, 3, P(kBias));
    s.shl(3, 3, 52);
    s.store(S(pass ? q : p), 3);
  }
}

void emitDivBodySteps(RoutineSteps& s)
{
  // Sign factor +-1.0.
  s.op(AsmOp::Xor, 2, 0, R(1));
  s.op(AsmOp::And, 2, 2, P(kSign));
  s.op(AsmOp::Or, 2, 2, P(kOne));
  s.store(S(sSign), 2);
  splitOperand(s, 1, sAbsB, sMantB);
  s.store(S(sExpB), 1);
  splitOperand(s, 0, sAbsA, sMantA);
  // E = exponent of a - exponent of b.
  s.op(AsmOp::Sub, 0, 0, S(sExpB));
  s.store(S(sE), 0);
  // Reciprocal seed of the divisor's mantissa and four Newton steps.
  s.load(1, P(kSeedMagic));
  s.load(2, S(sMantB));
  s.op(AsmOp::ISub, 1, 1, R(2));
  s.op(AsmOp::Xor, 2, 2, P(kSign));
  for (int i = 0; i < 4; ++i) {
    s.fma(3, 2, 1, P(kOne));
    s.fmaAcc(1, 3, R(1));
  }
  // Mantissa quotient qhi in (0.5, 2).
  s.load(4, S(sMantA));
  s.op(AsmOp::Mul, 3, 4, R(1));
  s.move(5, 4);
  s.fmaAcc(5, 2, R(3));
  s.fmaAcc(3, 5, R(1));
  s.store(S(sQhi), 3);
  // E = E1 + E2 + E3, each factor a normal power of two.
  nearestMultiple(s, 0, kThird);
  s.op(AsmOp::Sub, 0, 0, R(2));
  s.store(S(sT), 0);
  emitDivScaleFactorSteps(s, sP1, sIp1);
  nearestMultiple(s, 0, kHalf);
  s.op(AsmOp::Sub, 0, 0, R(2));
  s.store(S(sE3), 0);
  emitDivScaleFactorSteps(s, sP2, sIp2);
  s.load(2, S(sE3));
  emitDivScaleFactorSteps(s, sP3, sIp3);
  // Q, within one unit in the last place.
  s.load(0, S(sQhi));
  scale3(s, 0, 0, sP1, sP2, sP3);
  s.store(S(sQ), 0);
  // Exact residual of Q, and the neighbour towards the true quotient.
  scale3(s, 1, 0, sIp1, sIp2, sIp3);
  s.load(4, S(sMantB));
  s.op(AsmOp::Xor, 4, 4, P(kSign));
  s.load(3, S(sMantA));
  s.fmaAcc(3, 4, R(1));
  s.store(S(sResid), 3);
  s.cmp(2, AsmCmp::Gt, 3, P(kZero));
  s.op(AsmOp::IAdd, 1, 0, P(kLowBit));
  s.op(AsmOp::ISub, 5, 0, P(kLowBit));
  s.blend(1, 2, 5, 1);
  s.store(S(sCand), 1);
  // Exact residual of the candidate.
  scale3(s, 1, 1, sIp1, sIp2, sIp3);
  s.load(5, S(sMantA));
  s.fmaAcc(5, 4, R(1));
  // Round to nearest even on the residuals: the candidate where it is
  // nearer, or as near and Q is odd.
  s.op(AsmOp::And, 3, 3, P(kAbs));
  s.op(AsmOp::And, 5, 5, P(kAbs));
  s.op(AsmOp::Sub, 4, 3, R(5));
  s.op(AsmOp::And, 5, 0, P(kLowBit));
  s.op(AsmOp::IAdd, 5, 5, P(kOne));
  s.cmp(2, AsmCmp::Gt, 5, P(kOne));
  s.cmp(3, AsmCmp::Eq, 4, P(kZero));
  s.maskOp(AsmMaskOp::And, 2, 3);
  s.cmp(3, AsmCmp::Gt, 4, P(kZero));
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(1, S(sCand));
  s.blend(0, 2, 0, 1);
  // An overflowed Q stays.
  s.load(1, S(sQ));
  s.op(AsmOp::And, 3, 1, P(kAbs));
  s.cmp(2, AsmCmp::Eq, 3, P(kInf));
  s.blend(0, 2, 0, 1);
  s.op(AsmOp::Mul, 0, 0, S(sSign));
  // Special values; each later blend wins.
  s.load(1, S(sSign));
  s.op(AsmOp::And, 1, 1, P(kSign));
  s.store(S(sZero), 1);
  s.op(AsmOp::Or, 1, 1, P(kInf));
  s.store(S(sInf), 1);
  s.load(4, S(sAbsA));
  s.load(5, S(sAbsB));
  s.cmp(2, AsmCmp::Eq, 4, P(kZero));
  s.cmp(3, AsmCmp::Eq, 5, P(kInf));
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(1, S(sZero));
  s.blend(0, 2, 0, 1);
  s.cmp(2, AsmCmp::Eq, 5, P(kZero));
  s.cmp(3, AsmCmp::Eq, 4, P(kInf));
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(1, S(sInf));
  s.blend(0, 2, 0, 1);
  s.cmp(2, AsmCmp::Unord, 4, R(4));
  s.cmp(3, AsmCmp::Unord, 5, R(5));
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.cmp(3, AsmCmp::Eq, 4, P(kInf));  // both infinite
  s.load(1, P(kZero));
  s.blend(1, 3, 1, 5);
  s.cmp(3, AsmCmp::Eq, 1, P(kInf));
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.cmp(3, AsmCmp::Eq, 4, P(kZero));  // both zero
  s.load(1, P(kOne));
  s.blend(1, 3, 1, 5);
  s.cmp(3, AsmCmp::Eq, 1, P(kZero));
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(1, P(kQuiet));
  s.blend(0, 2, 0, 1);
}

uint64_t routineDivRows() { return divScratchRowBase() ? divScratchRowBase() : 232; }

uint64_t routineDivSpillRows() { return divSpillRowBase() ? divSpillRowBase() : 253; }

void emitDivInRoutineSteps(RoutineSteps& s, unsigned a, unsigned b, unsigned c,
                           void (*body)(RoutineSteps&))
{
  // The thread's divide triple; a thread that never set it divides on the
  // rows the compile driver gives these back-ends.
  uint64_t block = divConstSlotBase();
  if (!block) block = kRoutineBases.divide;
  const uint64_t rows = routineDivRows(), spill = routineDivSpillRows();
  const uint64_t base = s.base(), scratch = s.scratch();
  s.setFrame(block, rows);
  for (unsigned i = 0; i < 6; ++i) s.store(aRow(spill + i), i);
  s.load(0, b < 6 ? aRow(spill + b) : aReg(b));
  s.load(1, c < 6 ? aRow(spill + c) : aReg(c));
  body(s);
  if (a < 6) s.store(aRow(spill + a), 0);
  else s.move(a, 0);
  for (unsigned i = 0; i < 6; ++i) s.load(i, aRow(spill + i));
  s.setFrame(base, scratch);
}

void emitRoutineDivide(RoutineSteps& s, unsigned a, unsigned b, unsigned c)
{
  if (divlessEnabled()) emitDivInRoutineSteps(s, a, b, c);
  else s.op(AsmOp::Div, a, b, aReg(c));
}

namespace {

void divBody(TextBuffer& out, uint64_t base, uint64_t scratch, bool avx512)
{
  AsmSteps s(AsmRoutineFrame{&out, base, scratch}, avx512);
  emitDivBodySteps(s);
}
void divScale(TextBuffer& out, uint64_t base, uint64_t scratch, unsigned p, unsigned q, bool avx512)
{
  AsmSteps s(AsmRoutineFrame{&out, base, scratch}, avx512);
  emitDivScaleFactorSteps(s, p, q);
}
void divIn(TextBuffer& out, unsigned a, unsigned b, unsigned c, bool avx512)
{
  AsmSteps s(AsmRoutineFrame{&out, 0, 0}, avx512);
  emitDivInRoutineSteps(s, a, b, c);
}

}  // namespace

namespace Avx2Asm {
void emit_div_body(TextBuffer& out, uint64_t b, uint64_t x) { divBody(out, b, x, false); }
void emitDivScaleFactors(TextBuffer& out, uint64_t b, uint64_t x, unsigned p, unsigned q)
{
  divScale(out, b, x, p, q, false);
}
void emitDivInRoutine(TextBuffer& out, unsigned a, unsigned b, unsigned c)
{
  divIn(out, a, b, c, false);
}
}  // namespace Avx2Asm

namespace Avx512Asm {
void emit_div_body(TextBuffer& out, uint64_t b, uint64_t x) { divBody(out, b, x, true); }
void emitDivScaleFactors(TextBuffer& out, uint64_t b, uint64_t x, unsigned p, unsigned q)
{
  divScale(out, b, x, p, q, true);
}
void emitDivInRoutine(TextBuffer& out, unsigned a, unsigned b, unsigned c)
{
  divIn(out, a, b, c, true);
}
}  // namespace Avx512Asm

}  // namespace processor
}  // namespace vorxNG
