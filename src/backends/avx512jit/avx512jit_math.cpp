// The inline math of the AVX-512 JIT: every routine is expanded at its use,
// straight-line, from the bodies written on the routine step layer
// (Avx512JitSteps), with the constant table in rax and the scratch bank in
// rcx:
//
//   mov rax, [rdi+0x20]        v[4]
//   mov rcx, [rdi+0x60]        v[12]
//   vmovapd zmm0, zmm<a>       when a is not 0
//   body                       result in its register r
//   vmovapd zmm<d>, zmm<r>     when d is not r
//
// A body changes zmm0-zmm5, k1-k3, rax, rcx and its scratch rows only, so the
// forward register files keep their values above zmm5 and k3.
#include "backends/avx512jit/avx512jit_processor.h"
#include "backends/avx512jit/avx512jit_steps.h"
#include "backends/x64jit/x64jit_routines.h"
#include "backends/x86asm/asm_div.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

bool below31(uint64_t bytes) { return bytes < (uint64_t(1) << 31); }

// The exp family's extents: 32 times its highest pool row, 64 times its
// highest scratch slot.
constexpr uint64_t kExpPoolBytes = 608, kExpScratchBytes = 128;
constexpr uint64_t kDivPoolBytes = 576, kDivScratchBytes = 1280;
constexpr uint64_t kLogPoolBytes = 768, kLogScratchBytes = 448;

AsmOperand P(uint64_t k) { return aPool(k); }
AsmOperand S(uint64_t k) { return aSlot(k); }
AsmOperand R(unsigned r) { return aReg(r); }

// The exact two-sum of zmm0 and zmm1: the sum in zmm2, its error in zmm4
// (zmm3 and zmm5 temporaries).
void exactTwoSum(RoutineSteps& s)
{
  s.op(AsmOp::Add, 2, 0, R(1));
  s.op(AsmOp::Sub, 3, 2, R(0));
  s.op(AsmOp::Sub, 4, 2, R(3));
  s.op(AsmOp::Sub, 4, 0, R(4));
  s.op(AsmOp::Sub, 5, 1, R(3));
  s.op(AsmOp::Add, 4, 4, R(5));
}

}  // namespace

namespace Avx512Jit {

// Log pool rows: 0 the smallest normal, 1 2^64, 2 4/3, 3 the integer 2047,
// 4 the integer 1023, 5 the integer 64, 6 and 7 the exponent-to-double pair,
// 8 -1.0, 9 1.0, 10 2.0, 11 -0.0, 12-18 the polynomial, 19 and 20 ln 2 in
// two parts, 21 +inf, 22 the quiet NaN, 23 -inf, 24 0.0. Slots: 0 x, 1 the
// exponent, 2 and 3 the numerator m - 1, 4 and 5 u, 6 u^2, 7 the polynomial.
void emit_log_body(RoutineSteps& s)
{
  s.store(S(0), 0);
  // Subnormals scaled by 2^64 (NaN compares false and stays unscaled).
  emitLogCmpConst(s, 0, 0, 1);
  s.op(AsmOp::Mul, 1, 0, P(1));
  s.blend(3, 2, 0, 1);
  // e = the exponent of d * 4/3, m = d / 2^e in [0.75, 1.5).
  s.op(AsmOp::Mul, 1, 3, P(2));
  s.shr(1, 1, 52);
  s.op(AsmOp::And, 1, 1, P(3));
  s.op(AsmOp::ISub, 1, 1, P(4));
  s.shl(4, 1, 52);
  s.op(AsmOp::ISub, 4, 3, R(4));
  s.op(AsmOp::ISub, 5, 1, P(5));
  s.blend(1, 2, 1, 5);
  s.op(AsmOp::IAdd, 1, 1, P(6));
  s.op(AsmOp::Sub, 1, 1, P(7));
  s.store(S(1), 1);
  // Numerator m - 1 and denominator m + 1 as exact two-sums.
  s.load(0, P(8));
  s.move(1, 4);
  exactTwoSum(s);
  s.store(S(2), 2);
  s.store(S(3), 4);
  s.load(0, P(9));
  exactTwoSum(s);
  s.move(0, 2);
  s.move(3, 4);
  // u = numerator / denominator in double-double, from r = 1 / high.
  s.load(1, P(9));
  X64Jit::emitRoutineDivide(s, 1, 1, 0);
  s.load(2, S(2));
  s.op(AsmOp::Mul, 5, 2, R(1));
  s.op(AsmOp::Xor, 4, 5, P(11));
  s.fmaAcc(4, 1, R(2));
  s.op(AsmOp::Xor, 0, 0, P(11));
  s.load(2, P(9));
  s.fmaAcc(2, 0, R(1));
  s.op(AsmOp::Xor, 3, 3, P(11));
  s.fmaAcc(2, 3, R(1));
  s.load(0, S(3));
  s.fmaAcc(4, 0, R(1));
  s.fmaAcc(4, 5, R(2));
  s.store(S(4), 5);
  s.store(S(5), 4);
  // t(u^2) by Estrin's scheme.
  s.op(AsmOp::Mul, 1, 5, R(5));
  s.store(S(6), 1);
  s.op(AsmOp::Mul, 2, 1, R(1));
  s.op(AsmOp::Mul, 3, 2, R(2));
  s.load(4, P(16));
  s.fmaAcc(4, 1, P(17));
  s.fmaAcc(4, 2, P(18));
  s.load(5, P(14));
  s.fmaAcc(5, 1, P(15));
  s.load(0, P(12));
  s.fmaAcc(0, 1, P(13));
  s.fmaAcc(0, 2, R(5));
  s.fmaAcc(0, 3, R(4));
  s.store(S(7), 0);
  // e ln 2 as a two-product, plus 2u, plus u^3 t.
  s.load(1, S(1));
  s.op(AsmOp::Mul, 2, 1, P(19));
  s.op(AsmOp::Xor, 3, 2, P(11));
  s.fmaAcc(3, 1, P(19));
  s.fmaAcc(3, 1, P(20));
  s.load(4, S(4));
  s.op(AsmOp::Mul, 4, 4, P(10));
  s.load(5, S(5));
  s.op(AsmOp::Mul, 5, 5, P(10));
  s.op(AsmOp::Add, 0, 2, R(4));
  s.op(AsmOp::Sub, 1, 2, R(0));
  s.op(AsmOp::Add, 1, 1, R(4));
  s.op(AsmOp::Add, 1, 1, R(3));
  s.op(AsmOp::Add, 1, 1, R(5));
  s.load(2, S(6));
  s.op(AsmOp::Mul, 2, 2, S(4));
  s.op(AsmOp::Mul, 2, 2, S(7));
  s.op(AsmOp::Add, 3, 0, R(2));
  s.op(AsmOp::Sub, 4, 0, R(3));
  s.op(AsmOp::Add, 4, 4, R(2));
  s.op(AsmOp::Add, 4, 4, R(1));
  s.op(AsmOp::Add, 0, 3, R(4));
  // +inf, then negative or NaN, then zero; a later blend wins.
  s.load(1, S(0));
  emitLogCmpConst(s, 1, 21, 0);
  s.load(2, P(21));
  s.blend(0, 2, 0, 2);
  emitLogCmpConst(s, 1, 24, 1);
  emitIsNanMask(s, 3, 1);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(2, P(22));
  s.blend(0, 2, 0, 2);
  emitLogCmpConst(s, 1, 24, 0);
  s.load(2, P(23));
  s.blend(0, 2, 0, 2);
}

}  // namespace Avx512Jit

bool BinX64Avx512F64::beginInlineRoutine(uint64_t block, uint64_t poolBytes, uint64_t scratchBytes,
                                         unsigned a)
{
  if (f32 || reverseMode || block > (uint64_t(1) << 40) || bases.firstScratchRow > (uint64_t(1) << 40) ||
      !below31(8 * block + poolBytes) || !below31(64 * bases.firstScratchRow + scratchBytes)) {
    unsupported = 1;
    return false;
  }
  code.append(X64Jit::kRoutinePrologue, sizeof X64Jit::kRoutinePrologue);
  if (a != 0) emitMove(0, a);
  return true;
}

void BinX64Avx512F64::endInlineRoutine(bool stepsOk, unsigned d, unsigned result)
{
  check(stepsOk);
  if (d != result) emitMove(d, result);
}

void BinX64Avx512F64::emitExp(unsigned d, unsigned a)
{
  if (!beginInlineRoutine(bases.exp, kExpPoolBytes, kExpScratchBytes, a)) return;
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.exp, bases.firstScratchRow});
  X64Jit::emitExpBody(s, bases.divide + 4 * divlayout::kQuiet);
  endInlineRoutine(s.ok(), d, 1);
}

void BinX64Avx512F64::emitLog(unsigned d, unsigned a)
{
  if (!beginInlineRoutine(bases.log, kLogPoolBytes, kLogScratchBytes, a)) return;
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.log, bases.firstScratchRow});
  Avx512Jit::emit_log_body(s);
  endInlineRoutine(s.ok(), d, 0);
}

// vdivpd (vdivps), or under the divide-free switch the inline divide-free
// body in f64 kernels; f32 kernels and reverse kernels (whose seed lives in
// zmm0) leave such a segment to the interpreter.
void BinX64Avx512F64::emitDiv(unsigned d, unsigned a, unsigned b)
{
  if (!divlessEnabled()) {
    rvm(f32 ? kEvDivps : kEvDivpd, d, a, b);
    return;
  }
  // The operands into zmm0 and zmm1 without overwriting a source before it
  // is read.
  if (!beginInlineRoutine(bases.divide, kDivPoolBytes, kDivScratchBytes, 0)) return;
  if (b == 0 && a == 1) {
    emitMove(2, 0);
    emitMove(0, 1);
    emitMove(1, 2);
  } else if (b == 0) {
    emitMove(1, 0);
    if (a != 0) emitMove(0, a);
  } else {
    if (a != 0) emitMove(0, a);
    if (b != 1) emitMove(1, b);
  }
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.divide, bases.firstScratchRow});
  Avx512Jit::emit_div_body(s);
  endInlineRoutine(s.ok(), d, 0);
}

}  // namespace processor
}  // namespace vorxNG
