// Machine code for the step layer of the inline math of the AVX-512 JIT:
// Avx512JitSteps encodes each RoutineSteps call as one EVEX instruction on
// zmm registers (a few calls as two), masks in k registers, into a JIT code
// buffer. It is the instruction twin of X64JitSteps (VEX ymm) and of the
// AVX-512 dialect of AsmSteps, so a step or routine body written once on
// RoutineSteps gives the same instruction sequence on all three. Pool
// constants are read as [rax + 8 B + 32 k]{1to8} in arithmetic and compares
// and through vbroadcastsd where a register needs them; scratch slots are
// whole rows [rcx + 64 (X + s)]. Every memory operand has a 32-bit
// displacement.
//
// The shared steps of the inline routines are functions of a RoutineSteps in
// namespace Avx512Jit; where the x86-64 JIT's step is the same call on the
// step layer, it is that function.
#pragma once
#include <cstdint>

#include "backends/x64jit/evex_encoder.h"
#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_routines.h"
#include "backends/x64jit/x64jit_steps.h"
#include "backends/x86asm/asm_steps.h"
#include "backends/x86asm/atan2cbrt_steps.h"

namespace vorxNG {
namespace processor {

// Where a step or routine body writes: the code buffer, the block position
// of its constant family (8-byte units of the constant table) and its
// scratch index (64-byte rows of the scratch plane).
struct Avx512RoutineFrame {
  JitCodeBuffer* code;
  uint64_t block;
  uint64_t scratch;
};

// The EVEX encodings of the shared step shape: a register and a memory
// opcode per instruction, pool constants and table entries as {1to8}
// broadcast operands.
struct EvexStepIsa {
  struct Form {
    EvexOp reg, mem;
  };
  static constexpr Form kFma231 = {kEvFmadd231pd, kEvFmadd231pdMem}, kFma213 = {kEvFmadd213pd, kEvFmadd213pdMem};
  static EvexMods broadcastOf(AsmOperand o)
  {
    EvexMods m;
    m.broadcast = uint8_t(o.kind == AsmOperand::Pool || o.kind == AsmOperand::Table);
    return m;
  }
  static bool rvm(JitCodeBuffer& c, const Form& f, unsigned d, unsigned a, unsigned b)
  {
    return evexRVM(c, f.reg, d, a, b);
  }
  static bool rvmi(JitCodeBuffer& c, const Form& f, unsigned d, unsigned a, unsigned b, uint8_t i)
  {
    return evexRVMI(c, f.reg, d, a, b, i);
  }
  static bool rvmMem(JitCodeBuffer& c, const Form& f, unsigned d, unsigned a, unsigned base, uint32_t disp,
                     AsmOperand o)
  {
    return evexRVLoad(c, f.mem, d, a, base, disp, broadcastOf(o));
  }
  static bool rvmMemI(JitCodeBuffer& c, const Form& f, unsigned d, unsigned a, unsigned base, uint32_t disp,
                      uint8_t i, AsmOperand o)
  {
    return evexRVLoadI(c, f.mem, d, a, base, disp, i, broadcastOf(o));
  }
};

class Avx512JitSteps final : public JitStepsBase<EvexStepIsa> {
 public:
  explicit Avx512JitSteps(const Avx512RoutineFrame& f) : JitStepsBase(true, f.block, f.scratch, *f.code) {}

  void load(unsigned d, AsmOperand src) override;
  void store(AsmOperand dst, unsigned r) override;
  void move(unsigned d, unsigned s) override;
  void zero(unsigned d) override;
  void op(AsmOp o, unsigned d, unsigned a, AsmOperand b) override;
  void fma(unsigned d, unsigned a, unsigned b, AsmOperand c) override { fmaByAliasing(d, a, b, c); }
  void fmaAcc(unsigned d, unsigned a, AsmOperand b) override { rvmAny(EvexStepIsa::kFma231, d, a, b); }
  void shl(unsigned d, unsigned a, int n) override;
  void shr(unsigned d, unsigned a, int n) override;
  void sqrt(unsigned d, unsigned a) override;
  void trunc(unsigned d, unsigned a) override;
  void truncRaising(unsigned d, unsigned a) override;
  void cmp(unsigned m, AsmCmp p, unsigned a, AsmOperand b) override;
  void icmp(unsigned m, AsmICmp p, unsigned a, unsigned b) override;
  void maskOp(AsmMaskOp o, unsigned m, unsigned other) override;
  void blend(unsigned d, unsigned m, unsigned clear, unsigned set) override;
  void gather(unsigned d, unsigned idx, uint64_t tableSlot, unsigned scratchMask) override;
  void fetchLaneRows(uint64_t idx, uint64_t row, uint64_t out, unsigned words) override;
  // kortestb k_m, k_m, then jcc rel32 (CF: all eight lanes, ZF: none).
  void branchOnMask(unsigned m, AsmMaskTest t, unsigned label, unsigned scratch) override;
};

namespace Avx512Jit {

// The steps that are the same call on the step layer as the x86-64 JIT's:
// emitCmpConst (vcmppd k_m, zmm_a, pool k), emitIsNanMask (vcmpunordpd
// k_m, zmm_a, zmm_a), emitFmaAliased (the aliasing-aware fused multiply-add),
// emitShiftToExponent (vpsllq zmm_a, zmm_b, 52) and exp's range compare and
// select (vcmppd k1, zmm0, pool k: GT_OQ for flag 0, else LT_OQ; vblendmpd
// zmm1 {k1}, zmm1, zmm3).
using X64Jit::emitCmpConst;
using X64Jit::emitExpRangeBlend;
using X64Jit::emitExpRangeCmp;
using X64Jit::emitFmaAliased;
using X64Jit::emitIsNanMask;
using X64Jit::emitShiftToExponent;

// vcmppd k2, zmm_a, pool k: LT_OQ when sel is 1, else EQ_OQ.
using X64Jit::emitLogCmpConst;
// vcmppd k2, zmm_a, pool k: GT_OQ for selector 0, LT_OQ for 1, else EQ_OQ;
// vblendmpd zmm0 {k2}, zmm0, zmm1.
using X64Jit::emitCmpConstMask2;
using X64Jit::emitSelectY1IntoY0;
// (a, b) := k2 ? (c, d) : (e, f) on scratch slots through zmm0 and zmm1
// (vblendmpd); a must differ from d and f.
using X64Jit::emitTrigDdSelect;
// The divide-free division zmm0 := zmm0 / zmm1 on the frame (the divide
// block and a scratch index), the IEEE quotient bit for bit, every NaN
// quotient 0x7FF8000000000000; zmm1-zmm5, k2 and k3 are overwritten.
using X64Jit::emit_div_body;
// From the integral double n in zmm2: 2^n into slot a and 2^-n into slot b;
// writes zmm3 and the two slots only.
using X64Jit::emitDivScaleFactors;
// zmm_a := zmm_b / zmm_c inside a routine, the others of zmm0-zmm5 kept
// through the thread's spill rows.
using X64Jit::emitDivInRoutine;
// zmm0 := zmm0 / zmm1 inside a routine: vdivpd, or the division above under
// the divide-free switch.
inline void emitDivZ0ByZ1(RoutineSteps& s) { X64Jit::emitRoutineDivide(s, 0, 0, 1); }

// Sizes of the machine code: the body (201 instructions) and the division
// inside a routine.
constexpr uint64_t kDivBodyBytes = 1721;
constexpr uint64_t kDivBodyInstructions = 201;
constexpr uint64_t kDivInRoutineBytes = 1871;

// The bodies the x86-64 JIT and the assembly kernels share: log (x in
// zmm0, log x in zmm0; scratch slots 0-7 of the log block), atan2 (y in
// zmm0, x in zmm1) and cbrt (x in zmm0), the result in zmm0, on the
// atan2/cbrt block with scratch slots 0-21; zmm0-zmm5, k2 and k3 change.
// Their divisions are the routine division.
using X64Jit::emit_atan2_body;
using X64Jit::emit_cbrt_body;
using X64Jit::emit_log_body;

// vpsrlq zmm5, zmm4, 52: the biased exponent fields of zmm4 as int64.
void emitDivExponentShift(RoutineSteps& s);
// vpsllq zmm3, zmm3, 52.
void emitShiftToExponentZ3(RoutineSteps& s);

}  // namespace Avx512Jit

}  // namespace processor
}  // namespace vorxNG
