// The routine appendix of the x86-64 JIT and the bodies it holds. A kernel
// (or chunk) calls each routine it needs through call rel32; endKernel and
// closeChunk append every needed routine once, in id order, each on a 16-byte
// boundary, and patch the calls. A routine is
//
//   mov rax, [rdi+0x20]        the constant table v[4]
//   mov rcx, [rdi+0x60]        the scratch bank v[12]
//   body                       argument in ymm0 (and ymm1), result register r
//   vmovapd ymm0, ymm<r>       when r is not 0
//   ret
//
// and changes ymm0-ymm5, rax and rcx only (sin, cos and tan also rdx and r8,
// through which they read the 2/pi table): no stack, no branch, no call. The
// kernel body moves its stack to a multiple of 16 once (sub rsp, 8 before
// the first call; add rsp, 8 in the epilogue).
#include "backends/x64jit/x64jit_routines.h"

#include <cstring>
#include <utility>

#include "backends/x64jit/routines_hyp.h"
#include "backends/x64jit/routines_erf.h"
#include "backends/x64jit/routines_invhyp.h"
#include "backends/x64jit/routines_itrig.h"
#include "backends/x64jit/routines_trig.h"
#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_processor.h"
#include "backends/x64jit/x64jit_steps.h"
#include "backends/x86asm/asm_div.h"
#include "backends/x86asm/asm_routine_info.h"
#include "backends/x86asm/asm_routines.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace X64Jit {

using namespace stepops;

// Exp pool rows: 0 C = 1.5 * 2^52, 1 log2(e), 2 and 3 -ln2 in two parts,
// 4-13 the polynomial, 14 0.5, 15 1.0, 16 the integer 1023, 17 +inf, 18 the
// overflow and 19 the underflow threshold. Slots: 0 x, 1 q, 2 s^8.
void emitExpBody(RoutineSteps& s, uint64_t quietRow)
{
  // q = rint(x log2 e), s = x - q ln2 in two fused steps.
  s.load(1, P(1));
  s.store(S(0), 0);
  s.fma(0, 0, 1, P(0));
  s.op(AsmOp::Sub, 2, 0, P(0));
  s.load(0, S(0));
  s.fmaAcc(0, 2, P(2));
  s.fmaAcc(0, 2, P(3));
  s.store(S(1), 2);
  // Powers of s and the degree-12 polynomial by Estrin's scheme.
  s.op(AsmOp::Mul, 1, 0, R(0));
  s.op(AsmOp::Mul, 2, 1, R(1));
  s.op(AsmOp::Mul, 3, 2, R(2));
  s.store(S(2), 3);
  s.load(3, P(7));
  s.fmaAcc(3, 0, P(6));
  s.load(4, P(9));
  s.fmaAcc(4, 0, P(8));
  s.fma(3, 3, 1, R(4));
  s.load(4, P(11));
  s.fmaAcc(4, 0, P(10));
  s.load(5, P(13));
  s.fmaAcc(5, 0, P(12));
  s.fma(4, 4, 1, R(5));
  s.fma(3, 3, 2, R(4));
  s.load(1, P(5));
  s.fmaAcc(1, 0, P(4));
  s.load(2, S(2));
  s.fma(1, 1, 2, R(3));
  s.fma(1, 1, 0, P(14));
  s.fma(1, 1, 0, P(15));
  s.fma(1, 1, 0, P(15));
  // u * 2^q1 * 2^q2 with q1 = rint(q / 2): one rounding in the subnormal
  // range.
  s.load(2, S(1));
  s.op(AsmOp::Add, 0, 2, P(0));
  s.op(AsmOp::ISub, 0, 0, P(0));
  s.load(3, P(0));
  s.fmaAcc(3, 2, P(14));
  s.op(AsmOp::ISub, 3, 3, P(0));
  s.op(AsmOp::ISub, 2, 0, R(3));
  s.op(AsmOp::IAdd, 3, 3, P(16));
  emitShiftToExponent(s, 3, 3);
  s.op(AsmOp::IAdd, 2, 2, P(16));
  emitShiftToExponent(s, 2, 2);
  s.op(AsmOp::Mul, 1, 1, R(3));
  s.op(AsmOp::Mul, 1, 1, R(2));
  // Overflow to +inf, underflow to +0.
  s.load(0, S(0));
  emitExpRangeCmp(s, 18, 0);
  s.load(3, P(17));
  emitExpRangeBlend(s);
  emitExpRangeCmp(s, 19, 1);
  s.zero(3);
  emitExpRangeBlend(s);
  // A NaN argument comes back quieted with its own sign and payload, as the
  // interpreter and the lane-pack kernels give it.
  emitIsNanMask(s, expRangeMask(s), 0);
  s.op(AsmOp::Or, 3, 0, aTable(quietRow));
  emitExpRangeBlend(s);
}

void emit_log_body(RoutineSteps& s) { emitLogBodySteps(s, emitRoutineDivide); }
void emit_pow_body(RoutineSteps& s) { emitPowBodySteps(s, emitRoutineDivide); }
void emit_cbrt_body(RoutineSteps& s) { emitCbrtBody(s); }
void emit_atan2_body(RoutineSteps& s) { emitAtan2Body(s, emitRoutineDivide); }

bool hasRoutineBody(unsigned id) { return id < kX64RoutineCount; }

uint64_t routineBlock(unsigned id, const TranscRoutineBases& b)
{
  return id < kX64RoutineCount ? b.*kX86AsmRoutines[x86AsmRoutineOfJitId(id)].block : b.atan2cbrt;
}

namespace {

// Whether a body reading poolBytes of its block and writing slots up to top
// encodes: every displacement below 2^31 and its slots below rowLimit.
bool bodyFits(const RoutineSteps& s, uint64_t poolBytes, uint64_t top, uint64_t rowLimit)
{
  const uint64_t lim = uint64_t(1) << 31;
  return s.scratch() + top < rowLimit && s.base() < lim && s.scratch() < lim && 8 * s.base() + poolBytes < lim &&
         s.rowBytes() * (s.scratch() + top) < lim;
}

}  // namespace

int emitRoutineSteps(RoutineSteps& s, unsigned id, const TranscRoutineBases& bases, uint64_t rowLimit)
{
  if (id == kMathExp) {
    emitExpBody(s, bases.divide + 4 * divlayout::kQuiet);
    return 1;
  }
  if (id == kMathLog) {
    emit_log_body(s);
    return 0;
  }
  if (id == kMathPow) {
    emit_pow_body(s);
    return 0;
  }
  if (id == kMathCbrt) {
    emit_cbrt_body(s);
    return 0;
  }
  if (id == kMathAtan2) {
    emit_atan2_body(s);
    return 0;
  }
  if (id == kMathSinh || id == kMathCosh || id == kMathTanh) {
    // Scratch slots 0-15, below the rows of a division inside the routine.
    if (s.scratch() + 16 > rowLimit) return -1;
    if (id == kMathSinh) emit_sinh_body(s);
    else if (id == kMathCosh) emit_cosh_body(s);
    else emit_tanh_body(s);
    return 0;
  }
  if (id == kMathAtan || id == kMathAsin || id == kMathAcos) {
    // The three share one reach: pool row 48 and slot 27 (atan's).
    if (!bodyFits(s, 32 * kInvTrigTopRow, kInvTrigTopSlot, rowLimit)) return -1;
    const uint64_t ones = invTrigOnesSlot(bases);
    if (id == kMathAtan) emit_atan_body(s, ones);
    else if (id == kMathAsin) emit_asin_body(s, ones);
    else emit_acos_body(s, ones);
    return 0;
  }
  if (id == kMathErf || id == kMathErfc) {
    // The block's last row (193) and the routine's top slot must be
    // reachable, and the slots stay below the division's rows.
    const uint64_t last = kX86AsmRoutines[x86AsmRoutineOfJitId(id)].topSlot;
    if (!bodyFits(s, 32 * 193, last, rowLimit)) return -1;
    if (id == kMathErf) emit_erf_dispatch(s);
    else emit_erfc_dispatch(s);
    return 0;
  }
  if (id == kMathSin || id == kMathCos || id == kMathTan) {
    if (s.scratch() + kTrigSlots > rowLimit) return -1;
    if (id == kMathSin) emit_sin_dispatch(s);
    else if (id == kMathCos) emit_cos_dispatch(s);
    else emit_tan_dispatch(s);
    return 0;
  }
  if (id == kMathAsinh || id == kMathAcosh || id == kMathAtanh) {
    if (s.scratch() + invhyp::kTopSlot >= rowLimit) return -1;
    if (id == kMathAsinh) emit_asinh_body(s);
    else if (id == kMathAcosh) emit_acosh_body(s);
    else emit_atanh_body(s);
    return 0;
  }
  return -1;
}

}  // namespace X64Jit

namespace {

using X64Jit::kRoutinePrologue;

struct Fixup {
  uint32_t at;
  uint32_t id;
};

bool below31(uint64_t bytes) { return bytes < (uint64_t(1) << 31); }

}  // namespace

int BinX64F64::emitRoutineBody(unsigned id)
{
  if (id >= kX64RoutineCount) {
    unsupported = 1;
    return 0;
  }
  X64JitSteps s(X64RoutineFrame{&code, X64Jit::routineBlock(id, bases), scratchIndex});
  // Routine rows stay below the rows of a division inside the routine.
  const uint64_t divRows = divScratchRowBase() ? divScratchRowBase() : scalar ? 58 : 232;
  const int r = X64Jit::emitRoutineSteps(s, id, bases, divRows);
  if (r < 0 || !s.ok()) {
    unsupported = 1;
    return 0;
  }
  return r;
}

void BinX64F64::emitRoutine(unsigned id, uint64_t* starts)
{
  while (!code.failed && code.length % 16) code.put(0x90);
  if (id < kX64RoutineCount) starts[id] = code.length;
  code.append(kRoutinePrologue, sizeof kRoutinePrologue);
  const int r = emitRoutineBody(id);
  if (r != 0) check(vexRM(code, kVmovapd, 0, unsigned(r)));
  gprRet(code);
}

uint64_t BinX64F64::routineSize(unsigned id)
{
  if (id >= kX64RoutineCount) return 0;
  if (!routineSizes[id]) {
    JitCodeBuffer dry;
    code.swap(dry);
    uint64_t starts[kX64RoutineCount] = {};
    emitRoutine(id, starts);
    // A measurement the buffer could not hold fails the kernel with it.
    if (code.failed) unsupported = 1;
    else routineSizes[id] = code.length;
    code.swap(dry);
  }
  return routineSizes[id];
}

void BinX64F64::emitRoutineCall(unsigned id)
{
  if (chunkBudget && !routineNeeded[id]) appendixEstimate += routineSize(id) + 16;
  routineNeeded[id] = 1;
  code.put(0xE8);
  const uint64_t at = code.length;
  if (!below31(at)) {
    unsupported = 1;
    return;
  }
  code.put32(0);
  const Fixup f = {uint32_t(at), id};
  fixups.append(reinterpret_cast<const uint8_t*>(&f), sizeof f);
}

void BinX64F64::emitRoutines()
{
  uint64_t starts[kX64RoutineCount] = {};
  for (unsigned id = 0; id < kX64RoutineCount && !unsupported; ++id)
    if (routineNeeded[id]) emitRoutine(id, starts);
  // The call sites are patched only in code the buffers hold in full.
  if (code.failed || fixups.failed) unsupported = 1;
  if (unsupported) return;
  for (uint64_t i = 0; i + sizeof(Fixup) <= fixups.length; i += sizeof(Fixup)) {
    Fixup f;
    std::memcpy(&f, fixups.data + i, sizeof f);
    const uint64_t d = starts[f.id] - (uint64_t(f.at) + 4);
    if (d > 0x7FFFFFFFu) {
      unsupported = 1;
      return;
    }
    const uint8_t le[4] = {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)};
    std::memcpy(code.data + f.at, le, 4);
  }
}

void BinX64F64::resetRoutineCalls()
{
  std::memset(routineNeeded, 0, sizeof routineNeeded);
  frameAdjusted = 0;
  fixups.length = 0;
  if (fixups.data) fixups.data[0] = 0;
  appendixEstimate = 0;
}

// f32 kernels call no routine, nor a kernel whose routine would not encode
// (measured once, exp aside: its stub checks its reach itself).
bool BinX64F64::routineCallable(unsigned id)
{
  if (f32 || !X64Jit::hasRoutineBody(id)) {
    unsupported = 1;
    return false;
  }
  if (id != kMathExp) routineSize(id);
  return !unsupported;
}

// The common head of the call stubs: the checks above, the frame adjustment
// of the first call and the argument into ymm0.
bool BinX64F64::callStub(unsigned id, unsigned a)
{
  if (!routineCallable(id)) return false;
  if (!frameAdjusted) {
    gprSubRsp(code, 8);
    frameAdjusted = 1;
  }
  if (a != 0) rm(kVmovapd, 0, a);
  emitRoutineCall(id);
  return true;
}

void BinX64F64::callDone(unsigned d)
{
  if (d != 0) rm(kVmovapd, d, 0);
}

void BinX64F64::emitCall(unsigned id, unsigned d, unsigned a)
{
  // The trigonometric routines read the 2/pi table with a run-time index up
  // to the end of their block.
  const bool trig = id == kMathSin || id == kMathCos || id == kMathTan;
  if (trig && !below31(8 * X64Jit::routineBlock(id, bases) + X64Jit::kTrigTableEnd)) {
    unsupported = 1;
    return;
  }
  if (!callStub(id, a)) return;
  // sin, cos and tan may change r8: every bank pointer is loaded again.
  if (trig) bankRegs.reset();
  callDone(d);
}

// a into ymm0 and b into ymm1, swapped through ymm2 when they come the other
// way round.
void BinX64F64::moveOperands01(unsigned a, unsigned b)
{
  if (a == 1 && b == 0) {
    rm(kVmovapd, 2, 0);
    rm(kVmovapd, 0, 1);
    rm(kVmovapd, 1, 2);
  } else if (b == 0) {
    rm(kVmovapd, 1, 0);
    if (a != 0) rm(kVmovapd, 0, a);
  } else {
    if (a != 0) rm(kVmovapd, 0, a);
    if (b != 1) rm(kVmovapd, 1, b);
  }
}

void BinX64F64::emitCall2(unsigned id, unsigned d, unsigned a, unsigned b)
{
  if (!routineCallable(id)) return;
  moveOperands01(a, b);
  if (callStub(id, 0)) callDone(d);
}

// Reach: the exp block's last row (19) and the quiet NaN row of the divide
// block, and scratch slot 2.
void BinX64F64::emitExp(unsigned d, unsigned a)
{
  if (!below31(8 * bases.exp + 608) || !below31(8 * bases.divide + 544) ||
      !below31(32 * scratchIndex + 64)) {
    unsupported = 1;
    return;
  }
  if (callStub(kMathExp, a)) callDone(d);
}

// DivTT under the divide-free switch: the body inline, on the divide block
// and the routine scratch slots (nothing is live there between ops).
void BinX64F64::emitDivFree(unsigned d, unsigned a, unsigned b)
{
  if (f32 || !below31(8 * bases.divide + 576) || !below31(32 * scratchIndex + 640)) {
    unsupported = 1;
    return;
  }
  // Reverse kernels keep the seed and the rule's temporaries in ymm0-ymm5,
  // which the body changes: they are saved on the stack and restored after
  // it, all but the destination. Operands and destinations above ymm5 are
  // read and written by the moves around the body.
  const bool keep = reverseMode != 0;
  if (keep) {
    gprSubRsp(code, 6 * 32);
    for (unsigned i = 0; i < 6; ++i) check(vexStore(code, kVmovupdStore, kRsp, 32 * i, i));
  }
  code.append(kRoutinePrologue, sizeof kRoutinePrologue);
  moveOperands01(a, b);
  X64JitSteps s(X64RoutineFrame{&code, bases.divide, scratchIndex});
  X64Jit::emit_div_body(s);
  check(s.ok());
  if (d != 0) rm(kVmovapd, d, 0);
  if (keep) {
    for (unsigned i = 0; i < 6; ++i)
      if (i != d) check(vexLoad(code, kVmovupdLoad, i, kRsp, 32 * i));
    gprAddRsp(code, 6 * 32);
  }
}

}  // namespace processor
}  // namespace vorxNG
