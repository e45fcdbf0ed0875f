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
// A body changes zmm0-zmm5, k1-k3, rax, rcx and its scratch rows only (sin,
// cos and tan also rdx and r8, avx512jit_trig.cpp), so the forward register
// files keep their values above zmm5 and k3.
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
constexpr uint64_t kPowPoolBytes = 1504, kPowScratchBytes = 1408;

}  // namespace

bool BinX64Avx512F64::beginInlineRoutine(uint64_t block, uint64_t poolBytes, uint64_t scratchBytes,
                                         unsigned a)
{
  if (f32 || block > (uint64_t(1) << 40) || bases.firstScratchRow > (uint64_t(1) << 40) ||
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

void BinX64Avx512F64::expandRoutine(uint64_t block, uint64_t poolBytes, uint64_t scratchBytes,
                                    void (*body)(RoutineSteps&), unsigned d, unsigned a, int b)
{
  if (!beginInlineRoutine(block, poolBytes, scratchBytes, b < 0 ? a : 0)) return;
  if (b >= 0) placeTwoOperands(a, unsigned(b));
  Avx512JitSteps s(Avx512RoutineFrame{&code, block, bases.firstScratchRow});
  body(s);
  endInlineRoutine(s.ok(), d, 0);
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
  expandRoutine(bases.log, kLogPoolBytes, kLogScratchBytes, Avx512Jit::emit_log_body, d, a);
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
// body in f64 kernels; f32 kernels leave such a segment to the interpreter.
// A reverse kernel keeps the seed and the rule's temporaries in zmm0-zmm9:
// its division is the one inside a routine, which saves zmm0-zmm5 in the
// thread's spill rows and gives every register but the destination back.
void BinX64Avx512F64::emitDiv(unsigned d, unsigned a, unsigned b)
{
  if (!divlessEnabled()) {
    rvm(f32 ? kEvDivps : kEvDivpd, d, a, b);
    return;
  }
  if (!beginInlineRoutine(bases.divide, kDivPoolBytes, kDivScratchBytes, 0)) return;
  if (reverseMode) {
    Avx512JitSteps s(Avx512RoutineFrame{&code, bases.divide, bases.firstScratchRow});
    Avx512Jit::emitDivInRoutine(s, d, a, b);
    check(s.ok());
    return;
  }
  placeTwoOperands(a, b);
  Avx512JitSteps s(Avx512RoutineFrame{&code, bases.divide, bases.firstScratchRow});
  Avx512Jit::emit_div_body(s);
  endInlineRoutine(s.ok(), d, 0);
}

void BinX64Avx512F64::emitPow(unsigned d, unsigned x, unsigned y)
{
  expandRoutine(bases.pow, kPowPoolBytes, kPowScratchBytes, X64Jit::emit_pow_body, d, x, int(y));
}

}  // namespace processor
}  // namespace vorxNG
