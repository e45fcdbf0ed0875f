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
#include "backends/x86asm/asm_routines.h"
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
constexpr uint64_t kPowPoolBytes = 1504, kPowScratchBytes = 1408;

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


// ---------------------------------------------------------------------------
// pow: exp(y ln|x|) in double-double, then the sign, domain and special
// values by a ladder of selects. Pool rows of the pow block: 0 the smallest
// normal, 1 2^64, 2 4/3, 3 the integer 2047, 4 the integer 1023, 5 the
// integer 64, 6 and 7 the exponent-to-double pair, 8 and 9 ln 2, 10-18 the
// logarithm series, 19 and 20 2/3, 21 1.5 * 2^52, 22 log2 e, 23 and 24 -ln 2
// in two parts, 25-34 the exponential series, 35 -1000, 36-40 -1, 1, 2, 0.5,
// 0, 41 the sign mask, 42 the magnitude mask, 43 +inf, 44 the quiet NaN, 45
// the all-ones NaN, 46 2^52, 47 the overflow threshold. Slots: 0 x, 1 y, 2
// the result, 3 and 4 ln|x| * y, 5 and 6 u, 7 and 8 u^2, 9 a polynomial, 10
// and 11 the logarithm sum and then the reduced argument, 12 the exponent,
// 13-21 temporaries, 22 the exponential's integer q.
// ---------------------------------------------------------------------------

// Pair (a, b) = the exact two-sum of pool k and slot 15.
void emitPowTwoSumConst(RoutineSteps& s, unsigned a, unsigned b, unsigned k)
{
  s.load(0, S(15));
  s.op(AsmOp::Add, 1, 0, P(k));
  s.op(AsmOp::Sub, 2, 1, P(k));
  s.op(AsmOp::Sub, 3, 1, R(2));
  s.load(4, P(k));
  s.op(AsmOp::Sub, 4, 4, R(3));
  s.op(AsmOp::Sub, 5, 0, R(2));
  s.op(AsmOp::Add, 4, 4, R(5));
  s.store(S(a), 1);
  s.store(S(b), 4);
}

// Pair (a, b) = the square of pair (c, d).
void emitPowDdSqu(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d)
{
  s.load(0, S(c));
  s.op(AsmOp::Mul, 2, 0, R(0));
  s.op(AsmOp::Xor, 3, 2, P(41));
  s.fmaAcc(3, 0, R(0));
  s.op(AsmOp::Add, 1, 0, R(0));
  s.load(4, S(d));
  s.fmaAcc(3, 1, R(4));
  s.store(S(a), 2);
  s.store(S(b), 3);
}

// Pair (a, b) = pair (c, d) + pair (e, f), the fast sum; no constant.
void emitDdAddDd(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d, unsigned e, unsigned f)
{
  s.load(0, S(c));
  s.load(1, S(e));
  s.op(AsmOp::Add, 2, 0, R(1));
  s.op(AsmOp::Sub, 3, 0, R(2));
  s.op(AsmOp::Add, 3, 3, R(1));
  s.load(4, S(d));
  s.op(AsmOp::Add, 3, 3, R(4));
  s.load(4, S(f));
  s.op(AsmOp::Add, 3, 3, R(4));
  s.store(S(a), 2);
  s.store(S(b), 3);
}

// Pair (a, b) = pair (7, 8) * pair (c, d).
void emitPowDdMulDd(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d)
{
  s.load(0, S(7));
  s.load(1, S(c));
  s.op(AsmOp::Mul, 2, 0, R(1));
  s.op(AsmOp::Xor, 3, 2, P(41));
  s.fmaAcc(3, 0, R(1));
  s.load(4, S(8));
  s.fmaAcc(3, 4, R(1));
  s.load(4, S(d));
  s.fmaAcc(3, 0, R(4));
  s.store(S(a), 2);
  s.store(S(b), 3);
}

// Pair (a, b) = pair (c, d) * slot e.
void emitPowDdMulDs(RoutineSteps& s, unsigned a, unsigned b, unsigned c, unsigned d, unsigned e)
{
  s.load(0, S(c));
  s.load(1, S(e));
  s.op(AsmOp::Mul, 2, 0, R(1));
  s.op(AsmOp::Xor, 3, 2, P(41));
  s.fmaAcc(3, 0, R(1));
  s.load(4, S(d));
  s.fmaAcc(3, 4, R(1));
  s.store(S(a), 2);
  s.store(S(b), 3);
}

// Pair (10, 11) = the exact two-sum of slot a and slot 13, slot b added last.
void emitPowDdAdd2Ds(RoutineSteps& s, unsigned a, unsigned b)
{
  s.load(0, S(a));
  s.load(1, S(13));
  exactTwoSum(s);
  s.load(5, S(b));
  s.op(AsmOp::Add, 4, 4, R(5));
  s.store(S(10), 2);
  s.store(S(11), 4);
}

// Slot a = rint(slot b), ties to even, over the whole range (-0.0 for a
// negative value that rounds to zero, b itself beyond 2^52).
void emitPowRint(RoutineSteps& s, unsigned a, unsigned b)
{
  s.load(0, S(b));
  s.op(AsmOp::And, 1, 0, P(41));
  s.load(3, P(46));
  s.op(AsmOp::Xor, 3, 3, R(1));
  s.op(AsmOp::Add, 4, 0, R(3));
  s.op(AsmOp::Sub, 4, 4, R(3));
  s.op(AsmOp::Or, 4, 4, R(1));
  s.op(AsmOp::And, 5, 0, P(42));
  emitCmpConst(s, 2, 5, 46, 0);
  s.blend(4, 2, 4, 0);
  s.store(S(a), 4);
}

// k m = zmm0 == zmm1, or zmm0 != zmm1 (true on NaN lanes) when sel is 3.
void emitPowCmpEq(RoutineSteps& s, unsigned m, unsigned sel)
{
  s.cmp(m, sel == 3 ? AsmCmp::Neq : AsmCmp::Eq, 0, R(1));
}

// k m = the NaN lanes of zmm0.
void emitPowNanMask(RoutineSteps& s, unsigned m) { emitIsNanMask(s, m, 0); }

// With y in slot 1: k3 = y is an integer, k2 = y is an odd integer (both
// false for NaN; infinities are even integers).
void emitPowIntegerTests(RoutineSteps& s)
{
  emitPowRint(s, 13, 1);
  s.load(0, S(1));
  s.load(1, P(39));
  s.op(AsmOp::Mul, 2, 0, R(1));
  s.store(S(14), 2);
  emitPowRint(s, 15, 14);
  s.load(0, S(13));
  s.load(1, S(1));
  emitPowCmpEq(s, 3, 2);
  s.load(0, S(15));
  s.load(1, S(14));
  emitPowCmpEq(s, 2, 3);
  s.maskOp(AsmMaskOp::And, 2, 3);
}

void emit_pow_body(RoutineSteps& s)
{
  s.store(S(0), 0);
  s.store(S(1), 1);
  s.op(AsmOp::And, 0, 0, P(42));
  s.store(S(13), 0);
  // |x| = 2^e m with m in [0.75, 1.5), subnormals scaled by 2^64 first.
  emitCmpConst(s, 2, 0, 0, 1);
  s.op(AsmOp::Mul, 1, 0, P(1));
  s.blend(3, 2, 0, 1);
  s.op(AsmOp::Mul, 1, 3, P(2));
  s.shr(1, 1, 52);
  s.op(AsmOp::And, 1, 1, P(3));
  s.op(AsmOp::ISub, 1, 1, P(4));
  emitShiftToExponent(s, 4, 1);
  s.op(AsmOp::ISub, 4, 3, R(4));
  s.store(S(15), 4);
  s.load(3, S(13));
  emitCmpConst(s, 2, 3, 0, 1);
  s.op(AsmOp::ISub, 5, 1, P(5));
  s.blend(1, 2, 1, 5);
  s.op(AsmOp::IAdd, 1, 1, P(6));
  s.op(AsmOp::Sub, 1, 1, P(7));
  s.store(S(12), 1);
  // u = (m - 1) / (m + 1) as a pair; the one division.
  emitPowTwoSumConst(s, 16, 17, 36);
  emitPowTwoSumConst(s, 18, 19, 37);
  s.load(0, P(37));
  s.load(1, S(18));
  X64Jit::emitRoutineDivide(s, 0, 0, 1);
  s.load(2, S(16));
  s.op(AsmOp::Mul, 3, 2, R(0));
  s.op(AsmOp::Xor, 4, 3, P(41));
  s.fmaAcc(4, 0, R(2));
  s.op(AsmOp::Xor, 1, 1, P(41));
  s.load(5, P(37));
  s.fmaAcc(5, 1, R(0));
  s.load(1, S(19));
  s.op(AsmOp::Xor, 1, 1, P(41));
  s.fmaAcc(5, 1, R(0));
  s.load(2, S(17));
  s.fmaAcc(4, 2, R(0));
  s.fmaAcc(4, 3, R(5));
  s.store(S(5), 3);
  s.store(S(6), 4);
  emitPowDdSqu(s, 7, 8, 5, 6);
  // The logarithm series in w = u^2.hi by Estrin's scheme.
  s.load(0, S(7));
  s.op(AsmOp::Mul, 1, 0, R(0));
  s.op(AsmOp::Mul, 2, 1, R(1));
  s.store(S(20), 2);
  s.op(AsmOp::Mul, 3, 2, R(2));
  s.store(S(21), 3);
  s.load(4, P(12));
  s.fmaAcc(4, 0, P(11));
  s.load(5, P(14));
  s.fmaAcc(5, 0, P(13));
  s.fmaAcc(5, 1, R(4));
  s.load(4, P(16));
  s.fmaAcc(4, 0, P(15));
  s.load(3, P(18));
  s.fmaAcc(3, 0, P(17));
  s.fmaAcc(3, 1, R(4));
  s.load(2, S(20));
  s.fmaAcc(3, 2, R(5));
  s.load(4, S(21));
  s.fmaAcc(3, 4, P(10));
  s.store(S(9), 3);
  // s = e ln 2 + 2u + u^3 2/3 + u^5 P.
  s.load(1, S(12));
  s.load(0, P(8));
  s.op(AsmOp::Mul, 2, 0, R(1));
  s.op(AsmOp::Xor, 3, 2, P(41));
  s.fmaAcc(3, 0, R(1));
  s.fmaAcc(3, 1, P(9));
  s.store(S(10), 2);
  s.store(S(11), 3);
  s.load(0, S(5));
  s.op(AsmOp::Mul, 0, 0, P(38));
  s.store(S(13), 0);
  s.load(0, S(6));
  s.op(AsmOp::Mul, 0, 0, P(38));
  s.store(S(14), 0);
  emitDdAddDd(s, 10, 11, 10, 11, 13, 14);
  emitPowDdMulDd(s, 15, 16, 5, 6);
  s.load(0, S(15));
  s.op(AsmOp::Mul, 2, 0, P(19));
  s.op(AsmOp::Xor, 3, 2, P(41));
  s.fmaAcc(3, 0, P(19));
  s.load(4, S(16));
  s.fmaAcc(3, 4, P(19));
  s.fmaAcc(3, 0, P(20));
  s.store(S(13), 2);
  s.store(S(14), 3);
  emitDdAddDd(s, 10, 11, 10, 11, 13, 14);
  emitPowDdMulDd(s, 17, 18, 15, 16);
  emitPowDdMulDs(s, 13, 14, 17, 18, 9);
  emitDdAddDd(s, 10, 11, 10, 11, 13, 14);
  // d = ln|x| * y.
  emitPowDdMulDs(s, 3, 4, 10, 11, 1);
  // exp(d): q = rint(d log2 e), p = d - q ln 2 in two parts.
  s.load(0, S(3));
  s.op(AsmOp::Add, 0, 0, S(4));
  s.load(1, P(21));
  s.fmaAcc(1, 0, P(22));
  s.op(AsmOp::Sub, 1, 1, P(21));
  s.store(S(22), 1);
  s.op(AsmOp::Mul, 0, 1, P(23));
  s.store(S(13), 0);
  emitPowDdAdd2Ds(s, 3, 4);
  s.load(1, S(22));
  s.op(AsmOp::Mul, 0, 1, P(24));
  s.store(S(13), 0);
  emitPowDdAdd2Ds(s, 10, 11);
  s.load(0, S(10));
  s.load(1, S(11));
  s.op(AsmOp::Add, 2, 0, R(1));
  s.op(AsmOp::Sub, 3, 0, R(2));
  s.op(AsmOp::Add, 3, 3, R(1));
  s.store(S(10), 2);
  s.store(S(11), 3);
  // The exponential series in v = p.hi by Estrin's scheme.
  s.load(0, S(10));
  s.op(AsmOp::Mul, 1, 0, R(0));
  s.op(AsmOp::Mul, 2, 1, R(1));
  s.store(S(13), 2);
  s.op(AsmOp::Mul, 3, 2, R(2));
  s.store(S(14), 3);
  s.load(4, P(28));
  s.fmaAcc(4, 0, P(27));
  s.load(5, P(30));
  s.fmaAcc(5, 0, P(29));
  s.fmaAcc(5, 1, R(4));
  s.load(4, P(32));
  s.fmaAcc(4, 0, P(31));
  s.load(3, P(34));
  s.fmaAcc(3, 0, P(33));
  s.fmaAcc(3, 1, R(4));
  s.load(2, S(13));
  s.fmaAcc(3, 2, R(5));
  s.load(4, P(26));
  s.fmaAcc(4, 0, P(25));
  s.load(5, S(14));
  s.fmaAcc(3, 5, R(4));
  s.store(S(9), 3);
  // E = 1 + p + p^2 U, rounded once.
  s.load(1, P(37));
  s.op(AsmOp::Add, 2, 1, R(0));
  s.op(AsmOp::Sub, 3, 1, R(2));
  s.op(AsmOp::Add, 3, 3, R(0));
  s.op(AsmOp::Add, 3, 3, S(11));
  s.store(S(15), 2);
  s.store(S(16), 3);
  emitPowDdSqu(s, 17, 18, 10, 11);
  emitPowDdMulDs(s, 17, 18, 17, 18, 9);
  emitDdAddDd(s, 15, 16, 15, 16, 17, 18);
  s.load(0, S(15));
  s.op(AsmOp::Add, 0, 0, S(16));
  // r * 2^q as two normal factors 2^q1 and 2^(q - q1), q1 = rint(q / 2).
  s.load(1, S(22));
  s.op(AsmOp::Add, 2, 1, P(21));
  s.op(AsmOp::ISub, 2, 2, P(21));
  s.load(3, P(21));
  s.fmaAcc(3, 1, P(39));
  s.op(AsmOp::ISub, 3, 3, P(21));
  s.op(AsmOp::ISub, 2, 2, R(3));
  s.op(AsmOp::IAdd, 3, 3, P(4));
  emitShiftToExponent(s, 3, 3);
  s.op(AsmOp::Mul, 0, 0, R(3));
  s.op(AsmOp::IAdd, 2, 2, P(4));
  emitShiftToExponent(s, 2, 2);
  s.op(AsmOp::Mul, 0, 0, R(2));
  // Deep underflow, then overflow.
  s.load(1, S(3));
  emitCmpConst(s, 2, 1, 35, 1);
  s.zero(2);
  s.blend(0, 2, 0, 2);
  emitCmpConst(s, 2, 1, 47, 0);
  s.load(2, P(43));
  s.blend(0, 2, 0, 2);
  s.store(S(2), 0);
  // A negative x: -|x|^y for odd integer y, |x|^y for even, else the quiet NaN.
  emitPowIntegerTests(s);
  s.load(5, P(37));
  s.load(1, P(36));
  s.blend(5, 2, 5, 1);
  s.load(1, P(44));
  s.blend(5, 3, 1, 5);
  s.load(4, S(0));
  emitCmpConst(s, 2, 4, 40, 0);
  s.load(1, P(37));
  s.blend(5, 2, 5, 1);
  s.load(0, S(2));
  s.op(AsmOp::Mul, 0, 0, R(5));
  s.store(S(2), 0);
  // y = +-inf: 1 where |x| = 1, else 0 or +inf by the side of 1 and y's sign.
  s.load(0, S(0));
  s.op(AsmOp::And, 0, 0, P(42));
  s.op(AsmOp::Sub, 0, 0, P(37));
  s.load(1, S(1));
  s.op(AsmOp::And, 1, 1, P(41));
  s.op(AsmOp::Xor, 0, 0, R(1));
  emitCmpConst(s, 2, 0, 40, 2);
  s.load(3, P(43));
  s.load(4, P(37));
  s.blend(3, 2, 3, 4);
  emitCmpConst(s, 2, 0, 40, 1);
  s.zero(4);
  s.blend(3, 2, 3, 4);
  s.load(1, S(1));
  s.op(AsmOp::And, 1, 1, P(42));
  emitCmpConst(s, 2, 1, 43, 2);
  s.load(0, S(2));
  s.blend(0, 2, 0, 3);
  s.store(S(2), 0);
  // x = +-0 or +-inf: 0 or inf by y's sign, with x's sign for odd integer y.
  emitPowIntegerTests(s);
  s.load(0, S(0));
  s.load(1, P(37));
  s.blend(5, 2, 1, 0);
  s.op(AsmOp::And, 5, 5, P(41));
  emitCmpConst(s, 3, 0, 40, 2);
  s.load(1, S(1));
  s.op(AsmOp::And, 1, 1, P(41));
  s.load(2, P(41));
  s.icmp(2, AsmICmp::Eq, 1, 2);
  s.maskOp(AsmMaskOp::Xor, 2, 3);
  s.load(4, P(43));
  s.zero(1);
  s.blend(4, 2, 4, 1);
  s.op(AsmOp::Xor, 4, 4, R(5));
  s.op(AsmOp::And, 1, 0, P(42));
  emitCmpConst(s, 2, 1, 43, 2);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(0, S(2));
  s.blend(0, 2, 0, 4);
  // A NaN operand, then y = 0 or x = 1.
  s.load(1, S(0));
  emitIsNanMask(s, 2, 1);
  s.load(1, S(1));
  emitIsNanMask(s, 3, 1);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(1, P(45));
  s.blend(0, 2, 0, 1);
  s.load(1, S(1));
  emitCmpConst(s, 2, 1, 40, 2);
  s.load(1, S(0));
  emitCmpConst(s, 3, 1, 37, 2);
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(1, P(37));
  s.blend(0, 2, 0, 1);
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

// x into zmm0 and y into zmm1 without overwriting a source before it is
// read.
void BinX64Avx512F64::placeTwoOperands(unsigned a, unsigned b)
{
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
  if (!beginInlineRoutine(bases.divide, kDivPoolBytes, kDivScratchBytes, 0)) return;
  placeTwoOperands(a, b);
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.divide, bases.firstScratchRow});
  Avx512Jit::emit_div_body(s);
  endInlineRoutine(s.ok(), d, 0);
}

// The header's own body of a routine written step by step (every value in a
// scratch row from the first scratch row on, constants read from the table
// by their absolute rows), its divisions the routine division. A body that
// cannot be written, or whose rows would reach the division's rows, leaves
// nothing behind and the segment to the interpreter.
void BinX64Avx512F64::emitStepListRoutine(PackRoutine body, unsigned d, unsigned a, unsigned b,
                                          bool twoOperands)
{
  const uint64_t start = code.length;
  if (!beginInlineRoutine(0, 0, 0, twoOperands ? 0 : a)) return;
  if (twoOperands) placeTwoOperands(a, b);
  Avx512JitSteps s(Avx512RoutineFrame{&code, 0, bases.firstScratchRow});
  uint64_t top = 0;
  bool ok = printStepListBody(s, body, bases, &top, X64Jit::emitRoutineDivide) && s.ok();
  const uint64_t divRows = divScratchRowBase() ? divScratchRowBase() : 232;
  if (top >= divRows || !below31(64 * top)) ok = false;
  if (!ok) {
    code.length = start;
    unsupported = 1;
    return;
  }
  endInlineRoutine(true, d, 0);
}

void BinX64Avx512F64::emitPow(unsigned d, unsigned x, unsigned y)
{
  if (!beginInlineRoutine(bases.pow, kPowPoolBytes, kPowScratchBytes, 0)) return;
  placeTwoOperands(x, y);
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.pow, bases.firstScratchRow});
  Avx512Jit::emit_pow_body(s);
  endInlineRoutine(s.ok(), d, 0);
}
void BinX64Avx512F64::emitSinh(unsigned d, unsigned a) { emitStepListRoutine(PackRoutine::Sinh, d, a, 0, false); }
void BinX64Avx512F64::emitCosh(unsigned d, unsigned a) { emitStepListRoutine(PackRoutine::Cosh, d, a, 0, false); }
void BinX64Avx512F64::emitTanh(unsigned d, unsigned a) { emitStepListRoutine(PackRoutine::Tanh, d, a, 0, false); }

}  // namespace processor
}  // namespace vorxNG
