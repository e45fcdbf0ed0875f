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

#include "backends/x64jit/jit_steps_policy.h"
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

// The VEX encodings of the shared step shape: one opcode for the register
// and the memory form.
struct VexStepIsa {
  typedef VexOp Form;
  static constexpr VexOp kFma231 = kVfmadd231pd, kFma213 = kVfmadd213pd;
  static bool rvm(JitCodeBuffer& c, VexOp f, unsigned d, unsigned a, unsigned b) { return vexRVM(c, f, d, a, b); }
  static bool rvmi(JitCodeBuffer& c, VexOp f, unsigned d, unsigned a, unsigned b, uint8_t i)
  {
    return vexRVMI(c, f, d, a, b, i);
  }
  static bool rvmMem(JitCodeBuffer& c, VexOp f, unsigned d, unsigned a, unsigned base, uint32_t disp, AsmOperand)
  {
    return vexRVMem(c, f, d, a, base, disp);
  }
  static bool rvmMemI(JitCodeBuffer& c, VexOp f, unsigned d, unsigned a, unsigned base, uint32_t disp, uint8_t i,
                      AsmOperand)
  {
    return vexRVMemI(c, f, d, a, base, disp, i);
  }
};

class X64JitSteps final : public JitStepsBase<VexStepIsa> {
 public:
  explicit X64JitSteps(const X64RoutineFrame& f) : JitStepsBase(false, f.block, f.scratch, *f.code) {}

  void load(unsigned d, AsmOperand src) override;
  void store(AsmOperand dst, unsigned r) override;
  void move(unsigned d, unsigned s) override;
  void zero(unsigned d) override;
  void op(AsmOp o, unsigned d, unsigned a, AsmOperand b) override;
  void fma(unsigned d, unsigned a, unsigned b, AsmOperand c) override { fmaByAliasing(d, a, b, c); }
  void fmaAcc(unsigned d, unsigned a, AsmOperand b) override { rvmAny(kVfmadd231pd, d, a, b); }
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
  // vtestpd ymm_m, ymm_m (or vpcmpeqq ymm_s, ymm_s, ymm_s; vtestpd ymm_m,
  // ymm_s for All / NotAll), then jcc rel32.
  void branchOnMask(unsigned m, AsmMaskTest t, unsigned label, unsigned scratch) override;
};

// The general-register row fetch of fetchLaneRows for rows of rowBytes
// (32: four lanes, 64: eight): per lane mov rdx, [rcx + idxAt + 8 l], then
// per word j mov r8, [rax + rdx*8 + tableAt + 8 j] and mov [rcx + outAt +
// rowBytes j + 8 l], r8. False, with nothing appended, when a displacement
// would reach 2^31.
bool encodeLaneRowFetch(JitCodeBuffer& b, uint64_t rowBytes, uint64_t idxAt, uint64_t tableAt, uint64_t outAt,
                        unsigned words);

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
// Registers 2 (the sum) and 4 (its error) := the exact two-sum of registers
// 0 and 1; registers 3 and 5 are temporaries.
void emitExactTwoSum01(RoutineSteps& s);
// vcmppd ymm2 (k2), ymm_a, [pool k]: selector 0 GT_OQ, 1 LT_OQ, any other
// EQ_OQ (false on NaN lanes).
void emitCmpConstMask2(RoutineSteps& s, unsigned a, uint64_t k, unsigned sel);
// vblendvpd ymm0, ymm_a, ymm_b, ymm2: ymm_b where the mask is set.
void emitBlendvIntoY0(RoutineSteps& s, unsigned a, unsigned b);
// vcmppd ymm2 (k2), ymm1, ymm1, UNORD_Q.
void emitIsNanY1ToY2(RoutineSteps& s);
// From the integral double q in slot q: 2^q1 in register 3 and 2^q2 in
// register 1, q1 = rint(q / 2) and q2 = q - q1 as integer lanes, with the
// pool rows of 1.5 * 2^52, 0.5 and the integer 1023 (register 2 keeps q).
void emitPowersOfTwoOfQ(RoutineSteps& s, uint64_t q, uint64_t magic, uint64_t half, uint64_t bias);
// The double-double square of a pair: (slot a, slot b) := (slot c, slot
// d)^2, hi = c * c, lo = fma(c + c, d, fma(c, c, -hi)), the negation an XOR
// with the family's sign row; registers 0-4.
void emitDdSquShape(RoutineSteps& s, uint64_t sign, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// The fast two-sum of the slot pairs (c, d) and (e, f) into (a, b):
// hi = c + e, lo = (((c - hi) + e) + d) + f; ymm0-ymm4.
void emitDdAddDd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f);
// The fast two-difference: hi = c - e, lo = (((c - hi) - e) + d) - f.
void emitDdSubDd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f);
// vblendvpd ymm0, ymm0, ymm1, ymm2 (vblendmpd zmm0 {k2}, zmm0, zmm1): ymm1
// in the lanes the mask sets.
void emitSelectY1IntoY0(RoutineSteps& s);
// Registers 0 and 1 := the pair reciprocal of the slot pair (hi, lo), or of
// slot hi alone where lo is negative: t = pool one / hi through `divide`
// into register 0, then t (1 - hi t - lo t) into register 1, the negations
// an XOR with the family's sign row. The division keeps register 1 (hi),
// which follows it.
void emitPairReciprocal(RoutineSteps& s, uint64_t one, uint64_t sign, uint64_t hi, int64_t lo,
                        void (*divide)(RoutineSteps&, unsigned, unsigned, unsigned));
// Register p := a * b and register e := its error fma(a, b, -p), b a
// register or memory, the negation an XOR with the family's sign row.
void emitTwoProductIn(RoutineSteps& s, uint64_t sign, unsigned a, AsmOperand b, unsigned p, unsigned e);
// Register sum := a + b and register t := its error, the exact two-sum
// (register b changes): t = (a - (sum - bb)) + (b - bb), bb = sum - a.
void emitTwoSumIn(RoutineSteps& s, unsigned a, unsigned b, unsigned sum, unsigned t);
// The pool rows and slots of the double-double exponential core below:
// 1.5 * 2^52, log2 e, -ln 2 in two parts, the first of the ten polynomial
// coefficients (highest power first), 1/6, 1/2, 1, the integer 1023, the
// underflow threshold (-1000) and the sign bit; the slot holding w.hi (the
// caller stores it) and those the core keeps q, s.lo, (s^2).hi and the
// pair s^4 in.
struct Expk2Rows {
  uint64_t magic, log2e, ln2Hi, ln2Lo, poly, sixth, half, one, bias, floor, sign;
  uint64_t wHi, q, sLo, s2Hi, s4Hi, s4Lo;
};
// e^w for the pair w in registers (3, 4), the result pair in registers (4,
// 5), (+0, +0) where w.hi is below the threshold: q = rint(w log2 e), s =
// w - q ln 2 (two exact sums), the polynomial by Estrin's scheme on s.hi
// and the low terms in double-double, both words times 2^q1 and 2^q2. Every
// intermediate stays in registers 0-5 but the slots above, which are read
// as memory operands after they are written.
void emitExpk2CoreIn(RoutineSteps& s, const Expk2Rows& k);
// The double-double select (a, b) := mask 2 ? (c, d) : (e, f) on scratch
// slots, through registers 0 and 1; the high word is stored before the low
// words are read, so a must differ from d and f.
void emitTrigDdSelect(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f);

}  // namespace X64Jit

}  // namespace processor
}  // namespace vorxNG
