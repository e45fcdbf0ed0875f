// The routine appendix of the x86 assembly kernels. The divide routine is
// the body of asm_div.cpp; log and pow are bodies of this file, cbrt and
// atan2 those of atan2cbrt_steps.h, and the rest the x86-64 JIT's bodies,
// printed: each is written step by step as RoutineSteps (printed by
// AsmSteps) with its long-lived values in scratch rows and its temporaries
// in registers 0-5, so the AVX2 and AVX-512 texts give the lane-pack
// header's bits.
#include "backends/x86asm/asm_routines.h"

#include <cstdio>

#include <cstring>

#include "backends/x64jit/routines_erf.h"
#include "backends/x64jit/routines_hyp.h"
#include "backends/x64jit/routines_invhyp.h"
#include "backends/x64jit/routines_itrig.h"
#include "backends/x64jit/routines_trig.h"
#include "backends/x64jit/x64jit_routines.h"
#include "backends/x64jit/x64jit_steps.h"
#include "backends/x86asm/asm_dd_steps.h"
#include "backends/x86asm/asm_div.h"
#include "backends/x86asm/asm_routine_info.h"
#include "backends/x86asm/asm_steps.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/regemu/pack_emu.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

#define VORXNG_ASM_ROUTINE(n) #n, {"vorx_" #n "v_avx2", "vorx_" #n "v_avx512"}
const X86AsmRoutineRow kX86AsmRoutines[kAsmRoutineCount] = {
    {VORXNG_ASM_ROUTINE(exp), PackRoutine::Exp, &TranscRoutineBases::exp, 2},
    {VORXNG_ASM_ROUTINE(log), PackRoutine::Log, &TranscRoutineBases::log, 7},
    {VORXNG_ASM_ROUTINE(pow), PackRoutine::Pow, &TranscRoutineBases::pow, 22},
    {VORXNG_ASM_ROUTINE(div), PackRoutine::Div, &TranscRoutineBases::divide, 20},
    {VORXNG_ASM_ROUTINE(sinh), PackRoutine::Sinh, &TranscRoutineBases::hyperbolic, 15},
    {VORXNG_ASM_ROUTINE(cosh), PackRoutine::Cosh, &TranscRoutineBases::hyperbolic, 15},
    {VORXNG_ASM_ROUTINE(tanh), PackRoutine::Tanh, &TranscRoutineBases::hyperbolic, 15},
    {VORXNG_ASM_ROUTINE(erf), PackRoutine::Erf, &TranscRoutineBases::erf, 27},
    {VORXNG_ASM_ROUTINE(erfc), PackRoutine::Erfc, &TranscRoutineBases::erf, 23},
    {VORXNG_ASM_ROUTINE(sin), PackRoutine::Sin, &TranscRoutineBases::trig, X64Jit::kTrigSlots - 1},
    {VORXNG_ASM_ROUTINE(cos), PackRoutine::Cos, &TranscRoutineBases::trig, X64Jit::kTrigSlots - 1},
    {VORXNG_ASM_ROUTINE(tan), PackRoutine::Tan, &TranscRoutineBases::trig, X64Jit::kTrigSlots - 1},
    {VORXNG_ASM_ROUTINE(atan), PackRoutine::Atan, &TranscRoutineBases::atan, X64Jit::kInvTrigTopSlot},
    {VORXNG_ASM_ROUTINE(asin), PackRoutine::Asin, &TranscRoutineBases::atan, X64Jit::kInvTrigTopSlot},
    {VORXNG_ASM_ROUTINE(acos), PackRoutine::Acos, &TranscRoutineBases::atan, X64Jit::kInvTrigTopSlot},
    {VORXNG_ASM_ROUTINE(asinh), PackRoutine::Asinh, &TranscRoutineBases::invHyperbolic, X64Jit::invhyp::kTopSlot},
    {VORXNG_ASM_ROUTINE(acosh), PackRoutine::Acosh, &TranscRoutineBases::invHyperbolic, X64Jit::invhyp::kTopSlot},
    {VORXNG_ASM_ROUTINE(atanh), PackRoutine::Atanh, &TranscRoutineBases::invHyperbolic, X64Jit::invhyp::kTopSlot},
    {VORXNG_ASM_ROUTINE(atan2), PackRoutine::Atan2, &TranscRoutineBases::atan2cbrt, 21},
    {VORXNG_ASM_ROUTINE(cbrt), PackRoutine::Cbrt, &TranscRoutineBases::atan2cbrt, 21},
};
#undef VORXNG_ASM_ROUTINE

const char* x86AsmRoutineSymbol(unsigned r, bool avx512)
{
  return r < kAsmRoutineCount ? kX86AsmRoutines[r].symbol[avx512 ? 1 : 0] : "";
}

namespace {

// Whether the table's block at position b is the divide family's: its seed
// row first, the quiet NaN as row 17.
bool isDivideBlock(uint64_t b)
{
  if (!b || b + 4 * 18 + 4 > kTranscTableSlots) return false;
  const double* t = transcConstTablePointer();
  uint64_t seed, quietNaN;
  std::memcpy(&seed, &t[b], 8);
  std::memcpy(&quietNaN, &t[b + 4 * 17], 8);
  return seed == 0x7FDE623822FC16E6ull && quietNaN == 0x7FF8000000000000ull;
}

// The trigonometric gathers read up to 3,880 doubles past the family's 284.
bool trigTablesFit(unsigned r, const TranscRoutineBases& bases)
{
  return !(r == kAsmSin || r == kAsmCos || r == kAsmTan) || bases.trig + 284 + 3880 <= kTranscTableSlots;
}

}  // namespace

namespace {

// Prints `body` on s with the frame of a routine block at rowBase, the
// frame of s kept around it.
template <class Body> void onBlock(RoutineSteps& s, uint64_t block, uint64_t rowBase, Body body)
{
  const uint64_t base = s.base(), scratch = s.scratch();
  s.setFrame(block, rowBase);
  body();
  s.setFrame(base, scratch);
}

}  // namespace

bool emitX86RoutineStepList(RoutineSteps& s, unsigned r, const TranscRoutineBases& bases,
                            uint64_t rowBase, uint64_t rowLimit, RoutineDivideFn divide)
{
  if (r >= kAsmRoutineCount || r == kAsmDiv || kX86AsmRoutines[r].body == PackRoutine::Count) return false;
  if (!trigTablesFit(r, bases)) return false;
  const X86AsmRoutineRow& row = kX86AsmRoutines[r];
  if (rowBase + row.topSlot >= rowLimit) return false;
  // Each routine is a body of its own on its block: log and pow here, cbrt
  // and atan2 in atan2cbrt_steps.h, the rest the x86-64 JIT's
  // (x64jit_routines.h, routines_hyp.h, routines_erf.h, routines_trig.h,
  // routines_itrig.h, routines_invhyp.h).
  // sin, cos and tan leave out the reductions a call's lanes do not need and
  // read the 2/pi table lane by lane through rdx and r8.
  const uint64_t ones = X64Jit::invTrigOnesSlot(bases);
  onBlock(s, bases.*row.block, rowBase, [&] {
    switch (r) {
      case kAsmExp:
        // exp's NaN is quieted by the divide block's quiet row; its result
        // moves from register 1 to register 0.
        X64Jit::emitExpBody(s, bases.divide + 4 * divlayout::kQuiet);
        s.move(0, 1);
        break;
      case kAsmSinh: X64Jit::emit_sinh_body(s); break;
      case kAsmCosh: X64Jit::emit_cosh_body(s); break;
      case kAsmTanh: X64Jit::emit_tanh_body(s); break;
      case kAsmLog: emitLogBodySteps(s, divide); break;
      case kAsmPow: emitPowBodySteps(s, divide); break;
      case kAsmCbrt: X64Jit::emitCbrtBody(s); break;
      case kAsmAtan2: X64Jit::emitAtan2Body(s, divide); break;
      case kAsmAtan: X64Jit::emit_atan_body(s, ones); break;
      case kAsmAsin: X64Jit::emit_asin_body(s, ones); break;
      case kAsmAcos: X64Jit::emit_acos_body(s, ones); break;
      case kAsmErf: X64Jit::emitErfDispatchSteps(s, divide); break;
      case kAsmErfc: X64Jit::emitErfcDispatchSteps(s, divide); break;
      case kAsmSin: X64Jit::emit_sin_dispatch(s); break;
      case kAsmCos: X64Jit::emit_cos_dispatch(s); break;
      case kAsmTan: X64Jit::emit_tan_dispatch(s); break;
      case kAsmAsinh: X64Jit::emit_asinh_body(s); break;
      case kAsmAcosh: X64Jit::emit_acosh_body(s); break;
      default: X64Jit::emit_atanh_body(s); break;
    }
  });
  return true;
}

namespace {

// The steps of the log body, in the order the body takes them. Pool rows: 0
// the smallest normal, 1 2^64, 2 4/3, 3 the integer 2047, 4 1023, 5 64, 6
// the pattern of 2^52 + 2048 and 7 that value as a double, 8 -1, 9 1, 10 2,
// 11 -0, 12-18 the polynomial, 19 and 20 ln2 in two parts, 21 +inf, 22 the
// quiet NaN, 23 -inf, 24 0. Slots: 0 x, 1 e, 2 and 3 m - 1, 4 and 5 u, 6 z,
// 7 t.
namespace logsteps {

const auto P = aPool;
const auto S = aSlot;
const auto R = aReg;

// x into slot 0; below the smallest normal scaled by 2^64 (an ordered
// compare: NaN lanes stay as they are), into register 3, the compare in 2.
void scaleSubnormal(RoutineSteps& s)
{
  s.store(S(0), 0);
  s.cmp(2, AsmCmp::Lt, 0, P(0));
  s.load(1, P(1));
  s.op(AsmOp::Mul, 1, 0, R(1));
  s.blend(3, 2, 0, 1);
}

// x = 2^e m with m in [0.75, 1.5), e from the exponent field of x 4/3: m in
// register 4, e as a double into slot 1.
void splitExponent(RoutineSteps& s)
{
  s.load(0, P(2));
  s.op(AsmOp::Mul, 0, 3, R(0));
  s.shr(1, 0, 52);
  s.op(AsmOp::And, 1, 1, P(3));
  s.op(AsmOp::ISub, 1, 1, P(4));
  s.shl(4, 1, 52);
  s.op(AsmOp::ISub, 4, 3, R(4));
  s.op(AsmOp::ISub, 0, 1, P(5));
  s.blend(1, 2, 1, 0);
  s.op(AsmOp::IAdd, 0, 1, P(6));
  s.op(AsmOp::Sub, 0, 0, P(7));
  s.store(S(1), 0);
}

// m - 1 (into slots 2 and 3) and m + 1 (left in registers 0 and 3) as exact
// two-sums.
void mantissaTwoSums(RoutineSteps& s)
{
  for (uint64_t k = 8; k <= 9; ++k) {
    s.op(AsmOp::Add, 0, 4, P(k));
    s.op(AsmOp::Sub, 1, 0, P(k));
    s.op(AsmOp::Sub, 2, 0, R(1));
    s.load(3, P(k));
    s.op(AsmOp::Sub, 3, 3, R(2));
    s.op(AsmOp::Sub, 5, 4, R(1));
    s.op(AsmOp::Add, 3, 3, R(5));
    if (k == 8) {
      s.store(S(2), 0);
      s.store(S(3), 3);
    }
  }
}

// u = (m - 1) / (m + 1) as a double-double into slots 4 and 5: one
// division, fused residuals.
void ratio(RoutineSteps& s, RoutineDivideFn divide)
{
  s.load(1, P(9));
  divide(s, 1, 1, 0);
  s.load(2, S(2));
  s.op(AsmOp::Mul, 4, 2, R(1));
  s.op(AsmOp::Xor, 5, 4, P(11));
  s.fmaAcc(5, 1, R(2));
  s.load(2, P(9));
  s.op(AsmOp::Xor, 0, 0, P(11));
  s.fmaAcc(2, 0, R(1));
  s.op(AsmOp::Xor, 3, 3, P(11));
  s.fmaAcc(2, 3, R(1));
  s.load(0, S(3));
  s.fmaAcc(5, 0, R(1));
  s.fmaAcc(5, 4, R(2));
  s.store(S(4), 4);
  s.store(S(5), 5);
}

// t(z), z = u_hi^2 into slot 6, by Estrin's scheme into slot 7.
void polynomial(RoutineSteps& s)
{
  s.op(AsmOp::Mul, 0, 4, R(4));
  s.store(S(6), 0);
  s.op(AsmOp::Mul, 1, 0, R(0));
  s.op(AsmOp::Mul, 2, 1, R(1));
  s.load(3, P(16));
  s.fmaAcc(3, 0, P(17));
  s.fmaAcc(3, 1, P(18));
  s.load(4, P(14));
  s.fmaAcc(4, 0, P(15));
  s.load(5, P(12));
  s.fmaAcc(5, 0, P(13));
  s.fmaAcc(5, 1, R(4));
  s.fmaAcc(5, 2, R(3));
  s.store(S(7), 5);
}

// e ln2 + 2u + z u_hi t in double-double, then one double in register 0.
void combine(RoutineSteps& s)
{
  s.load(1, P(19));
  s.load(0, S(1));
  s.op(AsmOp::Mul, 2, 1, R(0));
  s.op(AsmOp::Xor, 3, 2, P(11));
  s.fmaAcc(3, 1, R(0));
  s.fmaAcc(3, 0, P(20));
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
  s.load(3, S(4));
  s.op(AsmOp::Mul, 2, 2, R(3));
  s.op(AsmOp::Mul, 2, 2, S(7));
  s.op(AsmOp::Add, 3, 0, R(2));
  s.op(AsmOp::Sub, 4, 0, R(3));
  s.op(AsmOp::Add, 4, 4, R(2));
  s.op(AsmOp::Add, 4, 4, R(1));
  s.op(AsmOp::Add, 0, 3, R(4));
}

// +inf; then x < 0 or NaN; then either zero (a later case wins).
void specialCases(RoutineSteps& s)
{
  s.load(1, S(0));
  s.cmp(2, AsmCmp::Eq, 1, P(21));
  s.load(3, P(21));
  s.blend(0, 2, 0, 3);
  s.cmp(2, AsmCmp::Lt, 1, P(24));
  s.cmp(3, AsmCmp::Unord, 1, R(1));
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(3, P(22));
  s.blend(0, 2, 0, 3);
  s.cmp(2, AsmCmp::Eq, 1, P(24));
  s.load(3, P(23));
  s.blend(0, 2, 0, 3);
}

}  // namespace logsteps
}  // namespace

// The log body (the header's log in the same operations, fusions, constants
// and blend order) on the frame of s: the log block, scratch slots 0-7.
void emitLogBodySteps(RoutineSteps& s, RoutineDivideFn divide)
{
  logsteps::scaleSubnormal(s);
  logsteps::splitExponent(s);
  logsteps::mantissaTwoSums(s);
  logsteps::ratio(s, divide);
  logsteps::polynomial(s);
  logsteps::combine(s);
  logsteps::specialCases(s);
}

namespace {

// The steps of the pow body, in the order the body takes them. Slots are
// those of the pow frame: 0 x, 1 y, 2 the result r, 3-4 d = ln|x| y, 5-6 u,
// 7-8 u^2, 9 a polynomial value, 10-11 the running ln|x|, then the reduced
// argument of exp, 12 the exponent e, 13-19 step operands, 20-21 powers of
// u^2.hi, 22 q.
namespace powsteps {

const auto P = aPool;
const auto S = aSlot;
const auto R = aReg;

// x and y into their slots; a = |x|, pre-scaled by 2^64 below the smallest
// normal; e and the mantissa m in [0.75, 1.5).
void splitMantissa(RoutineSteps& s)
{
  s.store(S(0), 0);
  s.store(S(1), 1);
  s.op(AsmOp::And, 0, 0, P(42));
  s.store(S(13), 0);
  s.load(0, S(13));
  s.cmp(2, AsmCmp::Lt, 0, P(0));
  s.load(1, P(1));
  s.op(AsmOp::Mul, 1, 0, R(1));
  s.blend(1, 2, 0, 1);
  s.store(S(14), 1);
  s.load(0, P(2));
  s.op(AsmOp::Mul, 0, 1, R(0));
  s.shr(0, 0, 52);
  s.op(AsmOp::And, 0, 0, P(3));
  s.op(AsmOp::ISub, 0, 0, P(4));
  s.shl(3, 0, 52);
  s.op(AsmOp::ISub, 3, 1, R(3));
  s.store(S(15), 3);
  s.load(4, S(13));
  s.cmp(2, AsmCmp::Lt, 4, P(0));
  s.op(AsmOp::ISub, 1, 0, P(5));
  s.blend(0, 2, 0, 1);
  s.op(AsmOp::IAdd, 0, 0, P(6));
  s.op(AsmOp::Sub, 0, 0, P(7));
  s.store(S(12), 0);
}

// u = (m - 1) / (m + 1) in double-double.
void mantissaRatio(DdSteps& d, RoutineDivideFn divide)
{
  d.twoSumConst(16, 17, 36);
  d.twoSumConst(18, 19, 37);
  d.div(5, 6, 16, 17, 18, 19, 37, divide);
}

// z = u^2 and the log polynomial t(z.hi) into slot 9.
void logPolynomial(DdSteps& d)
{
  RoutineSteps& s = d.s;
  d.squ(7, 8, 5, 6);
  d.powers(7, 20, 21);
  d.quad(2, 3, 12, 11, 14, 13);
  d.quad(3, 4, 16, 15, 18, 17);
  s.load(4, S(20));
  s.fma(2, 2, 4, R(3));
  s.load(3, S(21));
  s.load(4, P(10));
  s.fmaAcc(2, 3, R(4));
  s.store(S(9), 2);
}

// L = ln|x| = e ln2 + 2u + (2/3) u^3 + t u^5 into (10, 11), then d = L y
// into (3, 4).
void logTimesY(DdSteps& d)
{
  RoutineSteps& s = d.s;
  d.mulRowsDs(10, 11, 8, 9, 12);
  s.load(1, P(38));
  s.load(0, S(5));
  s.op(AsmOp::Mul, 0, 0, R(1));
  s.store(S(13), 0);
  s.load(0, S(6));
  s.op(AsmOp::Mul, 0, 0, R(1));
  s.store(S(14), 0);
  d.addDd(10, 11, 10, 11, 13, 14);
  d.mulDd(15, 16, 7, 8, 5, 6);
  s.load(0, S(15));
  s.load(1, P(19));
  stepops::twoProduct01(s, 41);
  s.load(4, S(16));
  s.fmaAcc(3, 4, R(1));
  s.load(4, P(20));
  s.fmaAcc(3, 0, R(4));
  s.store(S(13), 2);
  s.store(S(14), 3);
  d.addDd(10, 11, 10, 11, 13, 14);
  d.mulDd(17, 18, 7, 8, 15, 16);
  d.mulDs(13, 14, 17, 18, 9);
  d.addDd(10, 11, 10, 11, 13, 14);
  d.mulDs(3, 4, 10, 11, 1);
}

// exp(d): q = rint((d.hi + d.lo) log2 e) into slot 22 and s = d - q ln2 in
// two parts into (10, 11), normalized.
void expReduce(DdSteps& d)
{
  RoutineSteps& s = d.s;
  s.load(0, S(3));
  s.load(1, S(4));
  s.op(AsmOp::Add, 0, 0, R(1));
  s.load(1, P(22));
  s.load(2, P(21));
  s.fmaAcc(2, 0, R(1));
  s.op(AsmOp::Sub, 2, 2, P(21));
  s.store(S(22), 2);
  for (uint64_t k = 23; k <= 24; ++k) {
    s.load(0, S(22));
    s.load(1, P(k));
    s.op(AsmOp::Mul, 0, 0, R(1));
    s.store(S(13), 0);
    if (k == 23) d.add2Ds(10, 11, 3, 4, 13);
    else d.add2Ds(10, 11, 10, 11, 13);
  }
  d.normalize(10, 11, 10, 11);
}

// T = 1 + s + s^2 P(s.hi), collapsed and scaled by 2^q1 2^q2 with
// q1 = rint(q / 2); deep underflow gives 0; r into slot 2.
void expPolynomialAndScale(DdSteps& d)
{
  RoutineSteps& s = d.s;
  // The exp polynomial P(s.hi), its lowest group first.
  d.powers(10, 13, 14);
  d.quad(2, 3, 32, 31, 34, 33);
  d.quad(3, 4, 28, 27, 30, 29);
  s.load(4, S(13));
  s.fma(3, 3, 4, R(2));
  s.load(4, P(26));
  s.fmaAcc(4, 0, P(25));
  s.load(2, S(14));
  s.fma(4, 4, 2, R(3));
  s.store(S(9), 4);
  d.addSd(15, 16, 37, 10, 11);
  d.squ(17, 18, 10, 11);
  d.mulDs(17, 18, 17, 18, 9);
  d.addDd(15, 16, 15, 16, 17, 18);
  s.load(0, S(15));
  s.load(1, S(16));
  s.op(AsmOp::Add, 0, 0, R(1));
  X64Jit::emitPowersOfTwoOfQ(s, 22, 21, 39, 4);
  s.op(AsmOp::Mul, 0, 0, R(3));
  s.op(AsmOp::Mul, 0, 0, R(1));
  s.load(4, S(3));
  s.cmp(2, AsmCmp::Lt, 4, P(35));
  s.zero(1);
  s.blend(0, 2, 0, 1);
  s.store(S(2), 0);
}

// r = exp(d).
void exponential(DdSteps& d)
{
  expReduce(d);
  expPolynomialAndScale(d);
}

// Overflow to +inf, then the sign and domain factor of x <= 0.
void overflowAndSign(DdSteps& d)
{
  RoutineSteps& s = d.s;
  s.load(0, S(3));
  s.cmp(2, AsmCmp::Gt, 0, P(47));
  stepops::selectInto(s, 2, S(2), P(43));
  d.integerTests();
  stepops::selectInto(s, 16, P(37), P(36));
  d.rint(13, 1);
  s.load(0, S(13));
  s.load(1, S(1));
  s.cmp(2, AsmCmp::Eq, 0, R(1));
  s.load(1, P(44));
  s.load(0, S(16));
  s.blend(1, 2, 1, 0);
  s.store(S(16), 1);
  s.load(0, S(0));
  s.cmp(2, AsmCmp::Gt, 0, P(40));
  s.load(0, S(16));
  s.load(1, P(37));
  s.blend(0, 2, 0, 1);
  s.load(1, S(2));
  s.op(AsmOp::Mul, 0, 1, R(0));
  s.store(S(2), 0);
}

// Infinite y: 1 when |x| = 1, else 0 or +inf by the side of |x| - 1 and the
// sign of y.
void infiniteY(RoutineSteps& s)
{
  s.load(0, S(0));
  s.op(AsmOp::And, 0, 0, P(42));
  s.op(AsmOp::Sub, 0, 0, P(37));
  s.load(1, S(1));
  s.op(AsmOp::And, 1, 1, P(41));
  s.op(AsmOp::Xor, 0, 0, R(1));
  s.store(S(13), 0);
  s.cmp(2, AsmCmp::Eq, 0, P(40));
  stepops::selectInto(s, 14, P(43), P(37));
  s.load(0, S(13));
  s.cmp(2, AsmCmp::Lt, 0, P(40));
  s.load(0, S(14));
  s.zero(1);
  s.blend(0, 2, 0, 1);
  s.store(S(14), 0);
  s.load(0, S(1));
  s.op(AsmOp::And, 0, 0, P(42));
  s.cmp(2, AsmCmp::Eq, 0, P(43));
  stepops::selectInto(s, 2, S(2), S(14));
}

// Zero or infinite x: 0 or +inf by the sign of y, signed like x when y is
// an odd integer.
void zeroOrInfiniteX(DdSteps& d)
{
  RoutineSteps& s = d.s;
  s.load(0, S(0));
  s.cmp(3, AsmCmp::Eq, 0, P(40));
  s.load(0, S(1));
  s.op(AsmOp::And, 0, 0, P(41));
  s.load(1, P(41));
  s.icmp(2, AsmICmp::Eq, 0, 1);
  s.maskOp(AsmMaskOp::Xor, 2, 3);
  s.load(0, P(43));
  s.zero(1);
  s.blend(0, 2, 0, 1);
  s.store(S(16), 0);
  d.integerTests();
  s.load(0, S(0));
  s.load(1, P(37));
  s.blend(0, 2, 1, 0);
  s.op(AsmOp::And, 0, 0, P(41));
  s.load(1, S(16));
  s.op(AsmOp::Xor, 0, 1, R(0));
  s.store(S(16), 0);
  s.load(0, S(0));
  s.op(AsmOp::And, 0, 0, P(42));
  s.cmp(2, AsmCmp::Eq, 0, P(43));
  s.load(0, S(0));
  s.cmp(3, AsmCmp::Eq, 0, P(40));
  s.maskOp(AsmMaskOp::Or, 2, 3);
  stepops::selectInto(s, 2, S(2), S(16));
}

// NaN operands, then 1 for y = 0 or x = 1; the result in register 0.
void nanAndOnes(RoutineSteps& s)
{
  s.load(0, S(0));
  s.cmp(2, AsmCmp::Unord, 0, R(0));
  s.load(0, S(1));
  s.cmp(3, AsmCmp::Unord, 0, R(0));
  s.maskOp(AsmMaskOp::Or, 2, 3);
  stepops::selectInto(s, 2, S(2), P(45));
  s.load(0, S(1));
  s.cmp(2, AsmCmp::Eq, 0, P(40));
  s.load(0, S(0));
  s.cmp(3, AsmCmp::Eq, 0, P(37));
  s.maskOp(AsmMaskOp::Or, 2, 3);
  s.load(0, S(2));
  s.load(1, P(37));
  s.blend(0, 2, 0, 1);
}

}  // namespace powsteps
}  // namespace

// The pow body on the frame of s (the pow block, scratch slots 0-22): x in
// register 0, y in register 1, x^y in register 0, the header's pow in the
// same operations and order: ln|x| in double-double, its product with y, a
// double-double exp collapsed before the scaling by 2^q, then the special
// cases by compare and blend, a later one winning.
void emitPowBodySteps(RoutineSteps& s, RoutineDivideFn divide)
{
  DdSteps d{s, 41};
  powsteps::splitMantissa(s);
  powsteps::mantissaRatio(d, divide);
  powsteps::logPolynomial(d);
  powsteps::logTimesY(d);
  powsteps::exponential(d);
  powsteps::overflowAndSign(d);
  powsteps::infiniteY(s);
  powsteps::zeroOrInfiniteX(d);
  powsteps::nanAndOnes(s);
}

uint64_t x86AsmRoutineTopRow(unsigned r, const TranscRoutineBases& bases)
{
  if (r >= kAsmRoutineCount || kX86AsmRoutines[r].body == PackRoutine::Count) return 0;
  return bases.firstScratchRow + kX86AsmRoutines[r].topSlot;
}

bool appendX86AsmRoutine(TextBuffer& out, unsigned r, bool avx512, const TranscRoutineBases& bases)
{
  if (r >= kAsmRoutineCount || kX86AsmRoutines[r].body == PackRoutine::Count) return false;
  // The divide body reads its rows by position: the block must be the divide
  // family's (the in-routine division's too, when it is printed).
  if (r == kAsmDiv && !isDivideBlock(bases.divide)) return false;
  if (divlessEnabled() && !isDivideBlock(divConstSlotBase() ? divConstSlotBase()
                                                             : kRoutineBases.divide))
    return false;
  const char* sym = x86AsmRoutineSymbol(r, avx512);
  TextBuffer text;
  text.init();
  text.appendf("    .text\n    .p2align 4\n    .type  %s, @function\n%s:\n", sym, sym);
  text.appendText("    mov     rax, [rdi+32]\n    mov     rcx, [rdi+96]\n");
  bool ok = true;
  if (r == kAsmDiv) {
    AsmSteps s(AsmRoutineFrame{&text, bases.divide, bases.firstScratchRow}, avx512);
    emitDivBodySteps(s);
  } else {
    AsmSteps s(AsmRoutineFrame{&text, 0, bases.firstScratchRow}, avx512);
    // The routine's rows stay below the rows a division inside it uses.
    const uint64_t divRows = routineDivRows();
    ok = emitX86RoutineStepList(s, r, bases, bases.firstScratchRow, divRows, emitRoutineDivide);
  }
  text.appendf("    ret\n    .size %s, .-%s\n", sym, sym);
  // A routine text cut short by a failed allocation would run off its end.
  ok = ok && !text.failed;
  if (ok) out.append(text.data, text.length);
  text.destroy();
  return ok;
}

}  // namespace processor
}  // namespace vorxNG
