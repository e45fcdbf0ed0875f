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

void X64JitSteps::address(AsmOperand o, unsigned* reg, uint32_t* disp)
{
  uint64_t at = 0;
  *reg = kRax;
  switch (o.kind) {
    case AsmOperand::Pool: at = 8 * base() + 32 * o.n; break;
    case AsmOperand::Table: at = 8 * o.n; break;
    case AsmOperand::Slot: *reg = kRcx; at = 32 * (scratch() + o.n); break;
    case AsmOperand::Row: *reg = kRcx; at = 32 * o.n; break;
    case AsmOperand::Reg: break;
  }
  // Beyond 31 bits the encoder refuses the instruction.
  *disp = at > 0x7FFFFFFFu ? 0xFFFFFFFFu : uint32_t(at);
}

void X64JitSteps::rvmAny(VexOp op, unsigned d, unsigned a, AsmOperand b)
{
  if (b.kind == AsmOperand::Reg) {
    check(vexRVM(code_, op, d, a, unsigned(b.n)));
    return;
  }
  unsigned reg;
  uint32_t disp;
  address(b, &reg, &disp);
  check(vexRVMem(code_, op, d, a, reg, disp));
}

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

void X64JitSteps::fma(unsigned d, unsigned a, unsigned b, AsmOperand c)
{
  if (c.kind == AsmOperand::Reg && c.n == d) {
    check(vexRVM(code_, kVfmadd231pd, d, a, b));
  } else if (d == a) {
    rvmAny(kVfmadd213pd, d, b, c);
  } else if (d == b) {
    rvmAny(kVfmadd213pd, d, a, c);
  } else {
    load(d, c);
    check(vexRVM(code_, kVfmadd231pd, d, a, b));
  }
}

void X64JitSteps::fmaAcc(unsigned d, unsigned a, AsmOperand b) { rvmAny(kVfmadd231pd, d, a, b); }

void X64JitSteps::shl(unsigned d, unsigned a, int n) { check(vexVMI(code_, kVpsllq, d, a, uint8_t(n))); }

void X64JitSteps::shr(unsigned d, unsigned a, int n) { check(vexVMI(code_, kVpsrlq, d, a, uint8_t(n))); }

void X64JitSteps::sqrt(unsigned d, unsigned a) { check(vexRM(code_, kVsqrtpd, d, a)); }

// Toward zero (3) without the precision exception (8).
void X64JitSteps::trunc(unsigned d, unsigned a) { check(vexRMI(code_, kVroundpd, d, a, 11)); }

void X64JitSteps::cmp(unsigned m, AsmCmp p, unsigned a, AsmOperand b)
{
  const uint8_t imm = kPredicate[int(p)];
  if (b.kind == AsmOperand::Reg) {
    check(vexRVMI(code_, kVcmppd, m, a, unsigned(b.n), imm));
    return;
  }
  unsigned reg;
  uint32_t disp;
  address(b, &reg, &disp);
  check(vexRVMemI(code_, kVcmppd, m, a, reg, disp, imm));
}

void X64JitSteps::icmp(unsigned m, AsmICmp p, unsigned a, unsigned b)
{
  if (p == AsmICmp::Eq) check(vexRVM(code_, kVpcmpeqq, m, a, b));
  else if (p == AsmICmp::Gt) check(vexRVM(code_, kVpcmpgtq, m, a, b));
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

}  // namespace X64Jit

}  // namespace processor
}  // namespace vorxNG
