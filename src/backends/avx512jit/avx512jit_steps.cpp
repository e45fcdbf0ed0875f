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

}  // namespace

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
  rvmAny(EvexStepIsa::Form{kRegForm[int(o)], kMemForm[int(o)]}, d, a, b);
}

void Avx512JitSteps::shl(unsigned d, unsigned a, int n) { check(evexVMI(code_, kEvPsllq, d, a, uint8_t(n))); }

void Avx512JitSteps::shr(unsigned d, unsigned a, int n) { check(evexVMI(code_, kEvPsrlq, d, a, uint8_t(n))); }

void Avx512JitSteps::sqrt(unsigned d, unsigned a) { check(evexRM(code_, kEvSqrtpd, d, a)); }

// Toward zero (3) without the precision exception (8).
void Avx512JitSteps::trunc(unsigned d, unsigned a) { check(evexRMI(code_, kEvRndscalepd, d, a, 11)); }

void Avx512JitSteps::truncRaising(unsigned d, unsigned a) { check(evexRMI(code_, kEvRndscalepd, d, a, 3)); }

void Avx512JitSteps::fetchLaneRows(uint64_t idx, uint64_t row, uint64_t out, unsigned words)
{
  check(encodeLaneRowFetch(code_, 64, 64 * (scratch() + idx), 8 * base() + 32 * row, 64 * (scratch() + out), words));
}

void Avx512JitSteps::cmp(unsigned m, AsmCmp p, unsigned a, AsmOperand b)
{
  rvmiAny(EvexStepIsa::Form{kEvCmppd, kEvCmppdMem}, m, a, b, kPredicate[int(p)]);
}

void Avx512JitSteps::branchOnMask(unsigned m, AsmMaskTest t, unsigned label, unsigned)
{
  check(evexRM(code_, kKortestb, m, m));
  const uint8_t cc = maskTestCondition(t);
  branchTo(label, &cc);
}

void Avx512JitSteps::icmp(unsigned m, AsmICmp p, unsigned a, unsigned b)
{
  if (p == AsmICmp::GtPredicate || p == AsmICmp::LtPredicate)
    check(evexRVMI(code_, kEvPcmpq, m, a, b, p == AsmICmp::GtPredicate ? 6 : 1));
  else if (p == AsmICmp::Eq) check(evexRVM(code_, kEvPcmpeqq, m, a, b));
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
