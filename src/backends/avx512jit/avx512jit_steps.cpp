#include "backends/avx512jit/avx512jit_steps.h"

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

// AsmOp in order: Add, Sub, Mul, Div, And, Or, Xor, IAdd, ISub.
const EvexOp kRegForm[9] = {kEvAddpd, kEvSubpd, kEvMulpd, kEvDivpd, kEvPandq,
                            kEvPorq,  kEvPxorq, kEvPaddq, kEvPsubq};
const EvexOp kMemForm[9] = {kEvAddpdMem, kEvSubpdMem, kEvMulpdMem, kEvDivpdMem, kEvPandqMem,
                            kEvPorqMem,  kEvPxorqMem, kEvPaddqMem, kEvPsubqMem};
// AsmCmp in order: Lt, Gt, Eq, Neq (unordered), Unord.
const uint8_t kPredicate[5] = {17, 30, 0, 4, 3};

// A pool row or table constant is one double, broadcast to the eight lanes;
// a scratch slot or row is read whole.
EvexMods broadcastOf(AsmOperand o)
{
  EvexMods m;
  m.broadcast = uint8_t(o.kind == AsmOperand::Pool || o.kind == AsmOperand::Table);
  return m;
}

}  // namespace

void Avx512JitSteps::address(AsmOperand o, unsigned* reg, uint32_t* disp)
{
  uint64_t at = 0;
  *reg = kRax;
  switch (o.kind) {
    case AsmOperand::Pool: at = 8 * base() + 32 * o.n; break;
    case AsmOperand::Table: at = 8 * o.n; break;
    case AsmOperand::Slot: *reg = kRcx; at = 64 * (scratch() + o.n); break;
    case AsmOperand::Row: *reg = kRcx; at = 64 * o.n; break;
    case AsmOperand::Reg: break;
  }
  // Beyond 31 bits the encoder refuses the instruction.
  *disp = at > 0x7FFFFFFFu ? 0xFFFFFFFFu : uint32_t(at);
}

void Avx512JitSteps::rvmAny(EvexOp reg, EvexOp mem, unsigned d, unsigned a, AsmOperand b)
{
  if (b.kind == AsmOperand::Reg) {
    check(evexRVM(code_, reg, d, a, unsigned(b.n)));
    return;
  }
  unsigned base;
  uint32_t disp;
  address(b, &base, &disp);
  check(evexRVLoad(code_, mem, d, a, base, disp, broadcastOf(b)));
}

void Avx512JitSteps::load(unsigned d, AsmOperand src)
{
  if (src.kind == AsmOperand::Reg) {
    move(d, unsigned(src.n));
    return;
  }
  unsigned base;
  uint32_t disp;
  address(src, &base, &disp);
  const bool one = src.kind == AsmOperand::Pool || src.kind == AsmOperand::Table;
  check(evexLoad(code_, one ? kEvBroadcastsdLoad : kEvMovupdLoad, d, base, disp));
}

void Avx512JitSteps::store(AsmOperand dst, unsigned r)
{
  unsigned base;
  uint32_t disp;
  address(dst, &base, &disp);
  check((dst.kind == AsmOperand::Slot || dst.kind == AsmOperand::Row) &&
        evexStore(code_, kEvMovupdStore, base, disp, r));
}

void Avx512JitSteps::move(unsigned d, unsigned s)
{
  if (d != s) check(evexRM(code_, kEvMovapd, d, s));
}

void Avx512JitSteps::zero(unsigned d) { check(evexRVM(code_, kEvPxorq, d, d, d)); }

void Avx512JitSteps::op(AsmOp o, unsigned d, unsigned a, AsmOperand b)
{
  rvmAny(kRegForm[int(o)], kMemForm[int(o)], d, a, b);
}

void Avx512JitSteps::fma(unsigned d, unsigned a, unsigned b, AsmOperand c)
{
  if (c.kind == AsmOperand::Reg && c.n == d) {
    check(evexRVM(code_, kEvFmadd231pd, d, a, b));
  } else if (d == a) {
    rvmAny(kEvFmadd213pd, kEvFmadd213pdMem, d, b, c);
  } else if (d == b) {
    rvmAny(kEvFmadd213pd, kEvFmadd213pdMem, d, a, c);
  } else {
    load(d, c);
    check(evexRVM(code_, kEvFmadd231pd, d, a, b));
  }
}

void Avx512JitSteps::fmaAcc(unsigned d, unsigned a, AsmOperand b)
{
  rvmAny(kEvFmadd231pd, kEvFmadd231pdMem, d, a, b);
}

void Avx512JitSteps::shl(unsigned d, unsigned a, int n) { check(evexVMI(code_, kEvPsllq, d, a, uint8_t(n))); }

void Avx512JitSteps::shr(unsigned d, unsigned a, int n) { check(evexVMI(code_, kEvPsrlq, d, a, uint8_t(n))); }

void Avx512JitSteps::sqrt(unsigned d, unsigned a) { check(evexRM(code_, kEvSqrtpd, d, a)); }

// Toward zero (3) without the precision exception (8).
void Avx512JitSteps::trunc(unsigned d, unsigned a) { check(evexRMI(code_, kEvRndscalepd, d, a, 11)); }

void Avx512JitSteps::cmp(unsigned m, AsmCmp p, unsigned a, AsmOperand b)
{
  const uint8_t imm = kPredicate[int(p)];
  if (b.kind == AsmOperand::Reg) {
    check(evexRVMI(code_, kEvCmppd, m, a, unsigned(b.n), imm));
    return;
  }
  unsigned base;
  uint32_t disp;
  address(b, &base, &disp);
  check(evexRVLoadI(code_, kEvCmppdMem, m, a, base, disp, imm, broadcastOf(b)));
}

void Avx512JitSteps::icmp(unsigned m, AsmICmp p, unsigned a, unsigned b)
{
  if (p == AsmICmp::Eq) check(evexRVM(code_, kEvPcmpeqq, m, a, b));
  else if (p == AsmICmp::Gt) check(evexRVM(code_, kEvPcmpgtq, m, a, b));
  else check(evexRVM(code_, kEvPcmpgtq, m, b, a));
}

void Avx512JitSteps::maskOp(AsmMaskOp o, unsigned m, unsigned other)
{
  static const EvexOp forms[3] = {kKandw, kKorw, kKxorw};
  check(evexRVM(code_, forms[int(o)], m, m, other));
}

// vblendmpd zmm_d {k_m}, zmm_clear, zmm_set; k0 is no mask and refused.
void Avx512JitSteps::blend(unsigned d, unsigned m, unsigned clear, unsigned set)
{
  EvexMods k;
  k.mask = uint8_t(m);
  check(m >= 1 && m <= 7 && evexRVM(code_, kEvBlendmpd, d, clear, set, k));
}

void Avx512JitSteps::gather(unsigned d, unsigned idx, uint64_t tableSlot, unsigned scratchMask)
{
  check(evexRVM(code_, kKxnorw, scratchMask, scratchMask, scratchMask));
  const uint64_t at = 8 * tableSlot;
  check(at <= 0x7FFFFFFFu && evexGather(code_, kEvGatherqpd, d, scratchMask, kRax, idx, uint32_t(at)));
}

namespace Avx512Jit {

void emitDivExponentShift(RoutineSteps& s) { s.shr(5, 4, 52); }

void emitShiftToExponentZ3(RoutineSteps& s) { s.shl(3, 3, 52); }

}  // namespace Avx512Jit

}  // namespace processor
}  // namespace vorxNG
