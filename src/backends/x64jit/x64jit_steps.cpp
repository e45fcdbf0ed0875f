#include "backends/x64jit/x64jit_steps.h"

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

// AsmOp in order: Add, Sub, Mul, Div, And, Or, Xor, IAdd, ISub.
const VexOp kOpForm[9] = {kVaddpd, kVsubpd, kVmulpd, kVdivpd, kVpand, kVorpd, kVxorpd, kVpaddq, kVpsubq};
// AsmCmp in order: Lt, Gt, Eq, Neq (unordered), Unord.
const uint8_t kPredicate[5] = {17, 30, 0, 4, 3};

}  // namespace

void X64JitSteps::load(unsigned d, AsmOperand src)
{
  if (src.kind == AsmOperand::Reg) {
    move(d, unsigned(src.n));
    return;
  }
  unsigned reg;
  uint32_t disp;
  address(src, &reg, &disp);
  // A table constant is one double; pool rows and slots are whole rows.
  check(vexLoad(code_, src.kind == AsmOperand::Table ? kVbroadcastsdLoad : kVmovupdLoad, d, reg, disp));
}

void X64JitSteps::store(AsmOperand dst, unsigned r)
{
  unsigned reg;
  uint32_t disp;
  address(dst, &reg, &disp);
  check(dst.kind != AsmOperand::Reg && dst.kind != AsmOperand::Pool && dst.kind != AsmOperand::Table &&
        vexStore(code_, kVmovupdStore, reg, disp, r));
}

void X64JitSteps::move(unsigned d, unsigned s)
{
  if (d != s) check(vexRM(code_, kVmovapd, d, s));
}

void X64JitSteps::zero(unsigned d) { check(vexRVM(code_, kVxorpd, d, d, d)); }

void X64JitSteps::op(AsmOp o, unsigned d, unsigned a, AsmOperand b) { rvmAny(kOpForm[int(o)], d, a, b); }

void X64JitSteps::shl(unsigned d, unsigned a, int n) { check(vexVMI(code_, kVpsllq, d, a, uint8_t(n))); }

void X64JitSteps::shr(unsigned d, unsigned a, int n) { check(vexVMI(code_, kVpsrlq, d, a, uint8_t(n))); }

void X64JitSteps::sqrt(unsigned d, unsigned a) { check(vexRM(code_, kVsqrtpd, d, a)); }

// Toward zero (3) without the precision exception (8).
void X64JitSteps::trunc(unsigned d, unsigned a) { check(vexRMI(code_, kVroundpd, d, a, 11)); }

void X64JitSteps::truncRaising(unsigned d, unsigned a) { check(vexRMI(code_, kVroundpd, d, a, 3)); }

void X64JitSteps::branchOnMask(unsigned m, AsmMaskTest t, unsigned label, unsigned scratch)
{
  if (t == AsmMaskTest::All || t == AsmMaskTest::NotAll) {
    check(scratch != m && vexRVM(code_, kVpcmpeqq, scratch, scratch, scratch) && vexRM(code_, kVtestpd, m, scratch));
  } else {
    check(vexRM(code_, kVtestpd, m, m));
  }
  const uint8_t cc = maskTestCondition(t);
  branchTo(label, &cc);
}

void X64JitSteps::fetchLaneRows(uint64_t idx, uint64_t row, uint64_t out, unsigned words)
{
  check(encodeLaneRowFetch(code_, 32, 32 * (scratch() + idx), 8 * base() + 32 * row, 32 * (scratch() + out), words));
}

bool encodeLaneRowFetch(JitCodeBuffer& b, uint64_t rowBytes, uint64_t idxAt, uint64_t tableAt, uint64_t outAt,
                        unsigned words)
{
  const uint64_t limit = 0x7FFFFFFFu;
  if (idxAt + rowBytes > limit || tableAt + 8 * words > limit || outAt + rowBytes * words > limit) return false;
  for (uint64_t l = 0; l < rowBytes / 8; ++l) {
    gprLoad64(b, kRdx, kRcx, uint32_t(idxAt + 8 * l));
    for (uint64_t j = 0; j < words; ++j) {
      gprLoad64Indexed8(b, kR8, kRax, kRdx, uint32_t(tableAt + 8 * j));
      gprStore64(b, kRcx, uint32_t(outAt + rowBytes * j + 8 * l), kR8);
    }
  }
  return true;
}

void X64JitSteps::cmp(unsigned m, AsmCmp p, unsigned a, AsmOperand b)
{
  rvmiAny(kVcmppd, m, a, b, kPredicate[int(p)]);
}

void X64JitSteps::icmp(unsigned m, AsmICmp p, unsigned a, unsigned b)
{
  if (p == AsmICmp::Eq) check(vexRVM(code_, kVpcmpeqq, m, a, b));
  else if (p == AsmICmp::Gt || p == AsmICmp::GtPredicate) check(vexRVM(code_, kVpcmpgtq, m, a, b));
  else check(vexRVM(code_, kVpcmpgtq, m, b, a));
}

void X64JitSteps::maskOp(AsmMaskOp o, unsigned m, unsigned other)
{
  static const VexOp forms[3] = {kVandpd, kVorpd, kVxorpd};
  check(vexRVM(code_, forms[int(o)], m, m, other));
}

void X64JitSteps::blend(unsigned d, unsigned m, unsigned clear, unsigned set)
{
  check(vexRVMX(code_, kVblendvpd, d, clear, set, m));
}

void X64JitSteps::gather(unsigned d, unsigned idx, uint64_t tableSlot, unsigned scratchMask)
{
  check(vexRVM(code_, kVpcmpeqq, scratchMask, scratchMask, scratchMask));
  const uint64_t at = 8 * tableSlot;
  check(at <= 0x7FFFFFFFu && vexGather(code_, kVgatherqpd, d, kRax, idx, uint32_t(at), scratchMask));
}

namespace X64Jit {

void emitCmpConst(RoutineSteps& s, unsigned a, unsigned b, uint64_t k, unsigned sel)
{
  s.cmp(a, sel == 0 ? AsmCmp::Gt : sel == 1 ? AsmCmp::Lt : AsmCmp::Eq, b, aPool(k));
}

void emitBlendv(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d) { s.blend(a, d, b, c); }

void emitBlendvMask2(RoutineSteps& s, unsigned a, unsigned b, unsigned c) { s.blend(a, 2, b, c); }

void emitFmaAliased(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d) { s.fma(a, b, c, aReg(d)); }

void emitIsNanMask(RoutineSteps& s, unsigned a, unsigned b) { s.cmp(a, AsmCmp::Unord, b, aReg(b)); }

void emitShiftToExponent(RoutineSteps& s, unsigned a, unsigned b) { s.shl(a, b, 52); }

void emitExpRangeCmp(RoutineSteps& s, uint64_t k, unsigned flag)
{
  s.cmp(expRangeMask(s), flag == 0 ? AsmCmp::Gt : AsmCmp::Lt, 0, aPool(k));
}

void emitExpRangeBlend(RoutineSteps& s) { s.blend(1, expRangeMask(s), 1, 3); }

void emitLogCmpConst(RoutineSteps& s, unsigned a, uint64_t k, unsigned c)
{
  s.cmp(2, c == 1 ? AsmCmp::Lt : AsmCmp::Eq, a, aPool(k));
}

void emitExactTwoSum01(RoutineSteps& s)
{
  s.op(AsmOp::Add, 2, 0, aReg(1));
  s.op(AsmOp::Sub, 3, 2, aReg(0));
  s.op(AsmOp::Sub, 4, 2, aReg(3));
  s.op(AsmOp::Sub, 4, 0, aReg(4));
  s.op(AsmOp::Sub, 5, 1, aReg(3));
  s.op(AsmOp::Add, 4, 4, aReg(5));
}

void emitCmpConstMask2(RoutineSteps& s, unsigned a, uint64_t k, unsigned sel) { emitCmpConst(s, 2, a, k, sel); }

void emitBlendvIntoY0(RoutineSteps& s, unsigned a, unsigned b) { s.blend(0, 2, a, b); }

void emitIsNanY1ToY2(RoutineSteps& s) { emitIsNanMask(s, 2, 1); }

void emitPowersOfTwoOfQ(RoutineSteps& s, uint64_t q, uint64_t magic, uint64_t half, uint64_t bias)
{
  s.load(2, aSlot(q));
  s.op(AsmOp::Add, 1, 2, aPool(magic));
  s.op(AsmOp::ISub, 1, 1, aPool(magic));
  s.load(3, aPool(magic));
  s.fmaAcc(3, 2, aPool(half));
  s.op(AsmOp::ISub, 3, 3, aPool(magic));
  s.op(AsmOp::ISub, 1, 1, aReg(3));
  s.op(AsmOp::IAdd, 3, 3, aPool(bias));
  emitShiftToExponent(s, 3, 3);
  s.op(AsmOp::IAdd, 1, 1, aPool(bias));
  emitShiftToExponent(s, 1, 1);
}

void emitDdSquShape(RoutineSteps& s, uint64_t sign, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  s.load(0, aSlot(c));
  s.op(AsmOp::Mul, 2, 0, aReg(0));
  s.op(AsmOp::Xor, 3, 2, aPool(sign));
  s.fmaAcc(3, 0, aReg(0));
  s.op(AsmOp::Add, 1, 0, aReg(0));
  s.load(4, aSlot(d));
  s.fmaAcc(3, 1, aReg(4));
  s.store(aSlot(a), 2);
  s.store(aSlot(b), 3);
}

void emitDdAddDd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
{
  stepops::pairSumOrDifference(s, AsmOp::Add, a, b, c, d, e, int64_t(f));
}

void emitDdSubDd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
{
  stepops::pairSumOrDifference(s, AsmOp::Sub, a, b, c, d, e, int64_t(f));
}
void emitSelectY1IntoY0(RoutineSteps& s) { emitBlendvIntoY0(s, 0, 1); }

void emitPairReciprocal(RoutineSteps& s, uint64_t one, uint64_t sign, uint64_t hi, int64_t lo,
                        void (*divide)(RoutineSteps&, unsigned, unsigned, unsigned))
{
  s.load(0, aPool(one));
  s.load(1, aSlot(hi));
  divide(s, 0, 0, 1);
  s.load(3, aPool(one));
  s.op(AsmOp::Xor, 2, 1, aPool(sign));
  s.fmaAcc(3, 2, aReg(0));
  if (lo >= 0) {
    s.load(1, aSlot(uint64_t(lo)));
    s.op(AsmOp::Xor, 2, 1, aPool(sign));
    s.fmaAcc(3, 2, aReg(0));
  }
  s.op(AsmOp::Mul, 1, 0, aReg(3));
}

void emitTwoProductIn(RoutineSteps& s, uint64_t sign, unsigned a, AsmOperand b, unsigned p, unsigned e)
{
  s.op(AsmOp::Mul, p, a, b);
  s.op(AsmOp::Xor, e, p, aPool(sign));
  s.fmaAcc(e, a, b);
}

void emitTwoSumIn(RoutineSteps& s, unsigned a, unsigned b, unsigned sum, unsigned t)
{
  s.op(AsmOp::Add, sum, a, aReg(b));
  s.op(AsmOp::Sub, t, sum, aReg(a));
  s.op(AsmOp::Sub, b, b, aReg(t));
  s.op(AsmOp::Sub, t, sum, aReg(t));
  s.op(AsmOp::Sub, t, a, aReg(t));
  s.op(AsmOp::Add, t, t, aReg(b));
}

void emitExpk2CoreIn(RoutineSteps& s, const Expk2Rows& k)
{
  const auto P = aPool;
  const auto S = aSlot;
  const auto R = aReg;
  // q = rint(T log2 e); s = w - q ln 2, ln 2 in two parts, each sum exact.
  s.op(AsmOp::Add, 0, 3, R(4));
  s.load(2, P(k.magic));
  s.fmaAcc(2, 0, P(k.log2e));
  s.op(AsmOp::Sub, 2, 2, P(k.magic));
  s.store(S(k.q), 2);
  s.op(AsmOp::Mul, 1, 2, P(k.ln2Hi));
  s.op(AsmOp::Mul, 2, 2, P(k.ln2Lo));
  emitTwoSumIn(s, 3, 1, 0, 5);
  s.op(AsmOp::Add, 5, 5, R(4));
  emitTwoSumIn(s, 0, 2, 1, 3);
  s.op(AsmOp::Add, 3, 3, R(5));
  s.store(S(k.sLo), 3);
  // s^2 and s^4 as pairs, s^8 from the high words; s.hi stays in register 1.
  s.op(AsmOp::Mul, 0, 1, R(1));
  s.op(AsmOp::Xor, 2, 0, P(k.sign));
  s.fmaAcc(2, 1, R(1));
  s.op(AsmOp::Add, 4, 1, R(1));
  s.fmaAcc(2, 4, R(3));
  s.store(S(k.s2Hi), 0);
  s.op(AsmOp::Mul, 4, 0, R(0));
  s.op(AsmOp::Xor, 5, 4, P(k.sign));
  s.fmaAcc(5, 0, R(0));
  s.op(AsmOp::Add, 0, 0, R(0));
  s.fmaAcc(5, 0, R(2));
  s.op(AsmOp::Mul, 0, 4, R(4));
  s.store(S(k.s4Hi), 4);
  s.store(S(k.s4Lo), 5);
  // The degree-9 polynomial by Estrin's scheme into register 4.
  s.load(2, P(k.poly + 1));
  s.fmaAcc(2, 1, P(k.poly));
  s.load(3, P(k.poly + 3));
  s.fmaAcc(3, 1, P(k.poly + 2));
  s.load(5, P(k.poly + 5));
  s.fmaAcc(5, 1, P(k.poly + 4));
  s.fmaAcc(5, 3, S(k.s2Hi));
  s.load(3, P(k.poly + 7));
  s.fmaAcc(3, 1, P(k.poly + 6));
  s.load(4, P(k.poly + 9));
  s.fmaAcc(4, 1, P(k.poly + 8));
  s.fmaAcc(4, 3, S(k.s2Hi));
  s.fmaAcc(4, 5, S(k.s4Hi));
  s.fmaAcc(4, 2, R(0));
  // ((s / 6 + 1/2) s + 1) s + 1 in (5, 0), then + s^4 u: the pair s / 6,
  // 1/2 plus it, then twice times s and 1 plus it.
  emitTwoProductIn(s, k.sign, 1, P(k.sixth), 2, 3);
  s.load(5, S(k.sLo));
  s.fmaAcc(3, 5, P(k.sixth));
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      emitTwoProductIn(s, k.sign, 5, R(1), 2, 3);
      s.fmaAcc(3, 0, R(1));
      s.fmaAcc(3, 5, S(k.sLo));
    }
    s.load(0, P(i == 0 ? k.half : k.one));
    s.op(AsmOp::Add, 5, 0, R(2));
    s.op(AsmOp::Sub, 0, 0, R(5));
    s.op(AsmOp::Add, 0, 0, R(2));
    s.op(AsmOp::Add, 0, 0, R(3));
  }
  s.load(2, S(k.s4Hi));
  emitTwoProductIn(s, k.sign, 2, R(4), 3, 1);
  s.load(2, S(k.s4Lo));
  s.fmaAcc(1, 2, R(4));
  s.op(AsmOp::Add, 4, 5, R(3));
  s.op(AsmOp::Sub, 5, 5, R(4));
  s.op(AsmOp::Add, 5, 5, R(3));
  s.op(AsmOp::Add, 5, 5, R(0));
  s.op(AsmOp::Add, 5, 5, R(1));
  // Both words times 2^q1, then 2^q2; w below -1000 gives (+0, +0).
  emitPowersOfTwoOfQ(s, k.q, k.magic, k.half, k.bias);
  for (unsigned w = 4; w <= 5; ++w) {
    s.op(AsmOp::Mul, w, w, R(3));
    s.op(AsmOp::Mul, w, w, R(1));
  }
  s.load(0, S(k.wHi));
  emitCmpConstMask2(s, 0, k.floor, 1);
  s.zero(1);
  for (unsigned w = 4; w <= 5; ++w) s.blend(w, 2, w, 1);
}


void emitTrigDdSelect(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
{
  stepops::selectPairs(s, a, b, c, d, e, f);
}

}  // namespace X64Jit

}  // namespace processor
}  // namespace vorxNG
