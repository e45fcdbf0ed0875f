// Machine code for the step layer of the x86 math routines: X64JitSteps
// encodes each RoutineSteps call as one AVX2/FMA instruction (a few calls as
// two) into a JIT code buffer, so a routine body written once on
// RoutineSteps gives the JIT's machine code here and assembly text through
// AsmSteps. Every instruction has the three-byte VEX prefix; pool rows are
// [rax + 8 B + 32 k] and scratch slots [rcx + 32 (X + s)], always with a
// 32-bit displacement.
//
// The generic steps of the JIT's routines (compare with a pool row, the
// blends, the aliasing-aware fused multiply-add, the NaN mask, the shift
// into the exponent field and the range steps of exp) are functions of a
// RoutineSteps, in namespace X64Jit.
#pragma once
#include <cstdint>

#include "backends/x64jit/vex_encoder.h"
#include "backends/x86asm/asm_steps.h"

namespace vorxNG {
namespace processor {

// Where a routine body or step writes, the block position of its constant
// family (8-byte units of the constant table) and its scratch index (32-byte
// rows of the scratch bank).
struct X64RoutineFrame {
  JitCodeBuffer* code;
  uint64_t block;
  uint64_t scratch;
};

class X64JitSteps final : public RoutineSteps {
 public:
  explicit X64JitSteps(const X64RoutineFrame& f) : RoutineSteps(false, f.block, f.scratch), code_(*f.code) {}

  // False once an instruction could not be encoded (a displacement beyond
  // 31 bits, a register out of range); nothing was appended for it.
  bool ok() const { return ok_; }
  JitCodeBuffer& code() { return code_; }

  void load(unsigned d, AsmOperand src) override;
  void store(AsmOperand dst, unsigned r) override;
  void move(unsigned d, unsigned s) override;
  void zero(unsigned d) override;
  void op(AsmOp o, unsigned d, unsigned a, AsmOperand b) override;
  void fma(unsigned d, unsigned a, unsigned b, AsmOperand c) override;
  void fmaAcc(unsigned d, unsigned a, AsmOperand b) override;
  void shl(unsigned d, unsigned a, int n) override;
  void shr(unsigned d, unsigned a, int n) override;
  void sqrt(unsigned d, unsigned a) override;
  void trunc(unsigned d, unsigned a) override;
  void cmp(unsigned m, AsmCmp p, unsigned a, AsmOperand b) override;
  void icmp(unsigned m, AsmICmp p, unsigned a, unsigned b) override;
  void maskOp(AsmMaskOp o, unsigned m, unsigned other) override;
  void blend(unsigned d, unsigned m, unsigned clear, unsigned set) override;
  void gather(unsigned d, unsigned idx, uint64_t tableSlot, unsigned scratchMask) override;

 private:
  // Base register and displacement of a memory operand.
  void address(AsmOperand o, unsigned* reg, uint32_t* disp);
  // op d, a, b with b a register or memory.
  void rvmAny(VexOp op, unsigned d, unsigned a, AsmOperand b);
  void check(bool done) { ok_ = ok_ && done; }

  JitCodeBuffer& code_;
  bool ok_ = true;
};

namespace X64Jit {

// vcmppd ymm_a, ymm_b, [pool k]: selector 0 GT_OQ, 1 LT_OQ, any other EQ_OQ.
void emitCmpConst(RoutineSteps& s, unsigned a, unsigned b, uint64_t k, unsigned sel);
// vblendvpd ymm_a, ymm_b, ymm_c, ymm_d: ymm_c where ymm_d's sign bit is set.
void emitBlendv(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d);
// vblendvpd ymm_a, ymm_b, ymm_c, ymm2.
void emitBlendvMask2(RoutineSteps& s, unsigned a, unsigned b, unsigned c);
// ymm_a = ymm_b * ymm_c + ymm_d, one rounding; the form chosen by aliasing
// (a = d, a = b, a = c, else a move of d first).
void emitFmaAliased(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d);
// vcmppd ymm_a, ymm_b, ymm_b, UNORD_Q.
void emitIsNanMask(RoutineSteps& s, unsigned a, unsigned b);
// vpsllq ymm_a, ymm_b, 52: biased exponents become powers of two.
void emitShiftToExponent(RoutineSteps& s, unsigned a, unsigned b);
// The mask of exp's range and NaN selects: ymm2, or k1 on AVX-512.
inline unsigned expRangeMask(const RoutineSteps& s) { return s.avx512() ? 1u : 2u; }
// vcmppd ymm2 (k1), ymm0, [pool k]: flag 0 GT_OQ, else LT_OQ.
void emitExpRangeCmp(RoutineSteps& s, uint64_t k, unsigned flag);
// vblendvpd ymm1, ymm1, ymm3, ymm2 (vblendmpd zmm1 {k1}, zmm1, zmm3).
void emitExpRangeBlend(RoutineSteps& s);
// vcmppd ymm2, ymm_a, [pool k]: c = 1 LT_OQ, else EQ_OQ.
void emitLogCmpConst(RoutineSteps& s, unsigned a, uint64_t k, unsigned c);

}  // namespace X64Jit

}  // namespace processor
}  // namespace vorxNG
