// The double-double steps of the routine bodies written on RoutineSteps, on
// their scratch slots (pair (i, j): high word in slot i, low word in slot j)
// and the rows of their family block: `negZero` names the row holding -0.0
// (negation and the negated product of a two-product are an XOR with it).
// pow's rows 42 and 46 hold the absolute-value mask and 2^52 (rint and the
// integer tests).
#pragma once
#include <cstdint>

#include "backends/x64jit/routines_erf.h"
#include "backends/x64jit/x64jit_steps.h"
#include "backends/x86asm/asm_routines.h"
#include "backends/x86asm/asm_steps.h"

namespace vorxNG {
namespace processor {

struct DdSteps {
  RoutineSteps& s;
  uint64_t negZero;
  AsmOperand P(uint64_t k) const { return aPool(k); }
  AsmOperand S(uint64_t k) const { return aSlot(k); }

  // (i, j) = row k + slot 15, an exact two-sum.
  void twoSumConst(uint64_t i, uint64_t j, uint64_t k)
  {
    s.load(0, S(15));
    s.op(AsmOp::Add, 1, 0, P(k));
    s.op(AsmOp::Sub, 2, 1, P(k));
    s.op(AsmOp::Sub, 3, 1, aReg(2));
    s.load(4, P(k));
    s.op(AsmOp::Sub, 4, 4, aReg(3));
    s.op(AsmOp::Sub, 5, 0, aReg(2));
    s.op(AsmOp::Add, 4, 4, aReg(5));
    s.store(S(i), 1);
    s.store(S(j), 4);
  }
  // Of v = slot k: v in register 0, v^2 in register 1, v^4 into slot i and
  // v^8 into slot j.
  void powers(uint64_t k, uint64_t i, uint64_t j)
  {
    s.load(0, S(k));
    s.op(AsmOp::Mul, 1, 0, aReg(0));
    s.op(AsmOp::Mul, 2, 1, aReg(1));
    s.store(S(i), 2);
    s.op(AsmOp::Mul, 2, 2, aReg(2));
    s.store(S(j), 2);
  }
  // Register r := (row a + v row b) + v^2 (row c + v row e), every step
  // fused, with v and v^2 as powers() leaves them; uses register t.
  void quad(unsigned r, unsigned t, uint64_t a, uint64_t b, uint64_t c, uint64_t e)
  {
    s.load(r, P(a));
    s.fmaAcc(r, 0, P(b));
    s.load(t, P(c));
    s.fmaAcc(t, 0, P(e));
    s.fma(r, r, 1, aReg(t));
  }
  // (i, j) = (k, l)^2.
  void squ(uint64_t i, uint64_t j, uint64_t k, uint64_t l) { X64Jit::emitDdSquShape(s, negZero, i, j, k, l); }
  // (i, j) = slot k squared, exactly.
  void squSs(uint64_t i, uint64_t j, uint64_t k)
  {
    s.load(0, S(k));
    s.load(1, S(k));
    stepops::twoProduct01(s, negZero);
    s.store(S(i), 2);
    s.store(S(j), 3);
  }
  // (a, b) = (c, d) + (e, f), larger first.
  void addDd(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
  {
    X64Jit::emitDdAddDd(s, a, b, c, d, e, f);
  }
  // (a, b) = (c, d) (e, f).
  void mulDd(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
  {
    mul(a, b, S(c), S(d), e, int64_t(f));
  }
  // (a, b) = (c, d) slot e; (c, d) slots or, with rows, a constant pair.
  void mulDs(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) { mul(a, b, S(c), S(d), e, -1); }
  void mulRowsDs(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) { mul(a, b, P(c), P(d), e, -1); }
  // Both products: the term of (c, f) is left out when f < 0.
  void mul(uint64_t a, uint64_t b, AsmOperand c, AsmOperand d, uint64_t e, int64_t f)
  {
    const AsmOperand lo2 = S(uint64_t(f));
    stepops::pairProduct(s, a, b, c, &d, S(e), f >= 0 ? &lo2 : nullptr, negZero);
  }
  // (a, b) = (c, d) normalized: the sum and its rounding error.
  void normalize(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
  {
    s.load(0, S(c));
    s.load(1, S(d));
    s.op(AsmOp::Add, 2, 0, aReg(1));
    s.op(AsmOp::Sub, 3, 0, aReg(2));
    s.op(AsmOp::Add, 3, 3, aReg(1));
    s.store(S(a), 2);
    s.store(S(b), 3);
  }
  // (a, b) = row k + (c, d), the constant first.
  void addSd(uint64_t a, uint64_t b, uint64_t k, uint64_t c, uint64_t d) { X64Jit::emitDdAddSd(s, a, b, k, c, d); }
  // (a, b) = (nh, nl) / (mh, ml): one division 1 / mh (row `one` holds 1),
  // then the fused residuals.
  void div(uint64_t a, uint64_t b, uint64_t nh, uint64_t nl, uint64_t mh, uint64_t ml, uint64_t one,
           RoutineDivideFn divide)
  {
    s.load(0, P(one));
    s.load(1, S(mh));
    divide(s, 0, 0, 1);
    s.load(2, S(nh));
    s.op(AsmOp::Mul, 3, 2, aReg(0));
    s.op(AsmOp::Xor, 4, 3, P(negZero));
    s.fmaAcc(4, 0, aReg(2));
    s.op(AsmOp::Xor, 1, 1, P(negZero));
    s.load(5, P(one));
    s.fmaAcc(5, 1, aReg(0));
    s.load(1, S(ml));
    s.op(AsmOp::Xor, 1, 1, P(negZero));
    s.fmaAcc(5, 1, aReg(0));
    s.load(1, S(nl));
    s.fmaAcc(4, 1, aReg(0));
    s.fmaAcc(4, 3, aReg(5));
    s.store(S(a), 3);
    s.store(S(b), 4);
  }
  // (a, b) = mask 2 ? (c, d) : (e, f).
  void select(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
  {
    stepops::selectPairs(s, a, b, c, d, e, f, true);
  }
  // (a, b) = (c, d) + slot e, an exact two-sum.
  void add2Ds(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) { X64Jit::emitDdAdd2Ds(s, a, b, c, d, e); }
  // Slot i = rint(slot j), ties to even, the sign of a zero kept, |v| above
  // 2^52 passed through.
  void rint(uint64_t i, uint64_t j)
  {
    s.load(0, S(j));
    stepops::rintToReg4(s, negZero, 46, 42);
    s.blend(4, 2, 4, 0);
    s.store(S(i), 4);
  }
  // Mask 3: y (slot 1) an integer; mask 2: an odd integer.
  void integerTests()
  {
    rint(13, 1);
    s.load(0, S(1));
    s.load(1, P(39));
    s.op(AsmOp::Mul, 2, 0, aReg(1));
    s.store(S(14), 2);
    rint(15, 14);
    s.load(0, S(13));
    s.load(1, S(1));
    s.cmp(3, AsmCmp::Eq, 0, aReg(1));
    s.load(0, S(15));
    s.load(1, S(14));
    s.cmp(2, AsmCmp::Neq, 0, aReg(1));
    s.maskOp(AsmMaskOp::And, 2, 3);
  }
};

}  // namespace processor
}  // namespace vorxNG
