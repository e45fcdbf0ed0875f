// The AVX-512 JIT processor: one tape segment as x86-64 machine code with
// 512-bit EVEX instructions, without a toolchain. Kind 19 holds eight
// doubles per zmm register, kind 25 sixteen floats; bools are k masks (one
// bit per lane), integers 64-bit (kind 25: 32-bit) lanes.
//
// Registers: rdi is the value table and rsi the adjoint table (never
// written); r8-r11 hold bank pointers; rax is the emitters' general
// temporary. The temp register t of the simple emitters (sign masks, bool
// widening) is zmm0, or zmm15 once the reverse compiler sets `reverseMode`;
// k0 is scratch of the mask logic and of the classification and rounding
// emitters. Fixed scratch beyond that: the integer rounding zmm0-zmm1 (f32:
// zmm0-zmm3); the table lookups zmm0-zmm3 and k1-k3, the searches over width-2
// tables and lists also zmm4-zmm5. Every instruction goes through the form
// tables of the encoder layer (evex_encoder.h, vex_encoder.h); every memory
// operand has a 32-bit displacement.
//
// A kernel is its body (no prologue; entered with the System V convention:
// rdi = v, rsi = d), then vzeroupper and ret. It is never split into chunks.
//
// Not compiled yet (the segment stays on the interpreter): the math
// routines whose emitters below set `unsupported`, expm1 and log1p, and in
// kind 25 every routine and the divisions under VORXNG_DIVLESS.
#pragma once
#include <cstdint>

#include "backends/x64jit/evex_encoder.h"
#include "compile/codegen_settings.h"
#include "compile/kernel_record.h"
#include "compile/kernel_semantics.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

class RoutineSteps;

// Serves both kinds: kind 19 (f64) and kind 25 (f32), chosen by the
// constructor's kind.
class BinX64Avx512F64 {
 public:
  explicit BinX64Avx512F64(uint8_t kind);
  BinX64Avx512F64(const BinX64Avx512F64&) = delete;
  BinX64Avx512F64& operator=(const BinX64Avx512F64&) = delete;

  JitCodeBuffer code;
  char name[64];
  uint8_t unsupported;
  uint8_t f32;
  // Reverse kernels: zmm0 holds the seed, so the temp register is zmm15.
  uint8_t reverseMode;
  TranscRoutineBases bases;
  BankPointerCache<4> bankRegs;

  void beginKernel(const char* kernelName, unsigned values = 0, unsigned masks = 0, unsigned third = 0);
  void endKernel();
  CompiledKernel takeKernel();
  // The register holding the pointer of bank b of table t (0 v, 1 d),
  // loaded when it is not held.
  unsigned loadBankPointer(int table, uint32_t bank);

  void emitLoad(unsigned r, uint64_t slot, uint32_t bank);
  void emitStore(unsigned r, uint64_t slot, uint32_t bank);
  void emitLoadInt(unsigned r, uint64_t slot, uint32_t bank) { emitLoad(r, slot, bank); }
  void emitStoreInt(unsigned r, uint64_t slot, uint32_t bank) { emitStore(r, slot, bank); }
  void emitLoadAdjoint(unsigned r, uint64_t slot, uint32_t bank);
  void emitStoreAdjoint(unsigned r, uint64_t slot, uint32_t bank);
  void emitLoadConst(unsigned r, uint64_t pool) { emitLoadCell(r, pool, 0, false); }
  void emitLoadIntConst(unsigned r, uint64_t pool) { emitLoadCell(r, pool, 0, true); }
  void emitLoadScalar(unsigned r, uint64_t slot, uint32_t bank) { emitLoadCell(r, slot, bank, false); }
  void emitLoadScalarInt(unsigned r, uint64_t slot, uint32_t bank) { emitLoadCell(r, slot, bank, true); }
  void emitLoadBool(unsigned m, uint64_t slot, uint32_t bank);
  void emitStoreBool(unsigned m, uint64_t slot, uint32_t bank);
  void emitImmediate(unsigned r, double c);
  void emitImmediateInt(unsigned r, long long c);
  void emitMaskConst(unsigned m, int truth);
  void emitMove(unsigned d, unsigned a) { rm(f32 ? kEvMovaps : kEvMovapd, d, a); }

  void emitAdd(unsigned d, unsigned a, unsigned b) { rvm(f32 ? kEvAddps : kEvAddpd, d, a, b); }
  void emitSub(unsigned d, unsigned a, unsigned b) { rvm(f32 ? kEvSubps : kEvSubpd, d, a, b); }
  void emitMul(unsigned d, unsigned a, unsigned b) { rvm(f32 ? kEvMulps : kEvMulpd, d, a, b); }
  void emitDiv(unsigned d, unsigned a, unsigned b);
  // The instruction returns its second source for an unordered pair or two
  // zeros, which must be the tape's a: the operands go in swapped.
  void emitMax(unsigned d, unsigned a, unsigned b) { rvm(f32 ? kEvMaxps : kEvMaxpd, d, b, a); }
  void emitMin(unsigned d, unsigned a, unsigned b) { rvm(f32 ? kEvMinps : kEvMinpd, d, b, a); }
  void emitNeg(unsigned d, unsigned a);
  void emitAbs(unsigned d, unsigned a);
  void emitFma(unsigned d, unsigned x, unsigned y, unsigned acc);
  void emitSqrt(unsigned d, unsigned a) { rm(f32 ? kEvSqrtps : kEvSqrtpd, d, a); }
  void emitFloor(unsigned d, unsigned a) { emitRound(d, a, 9); }
  void emitCeil(unsigned d, unsigned a) { emitRound(d, a, 10); }
  void emitTrunc(unsigned d, unsigned a) { emitRound(d, a, 11); }

  // Inline math: each routine is expanded at its use (zmm0-zmm5, k1-k3, rax
  // and rcx are clobbered); the ones that set `unsupported` are not in this
  // build, and such segments interpret. The reverse rules move the seed out
  // of zmm0 before a routine and take its result from zmm6 or zmm8, so the
  // same expansions serve reverse kernels.
  void emitExp(unsigned d, unsigned a);
  void emitLog(unsigned d, unsigned a);
  // pow, sinh, cosh and tanh are the x86-64 JIT's bodies on this step
  // layer.
  void emitPow(unsigned d, unsigned x, unsigned y);
  // atan2 and cbrt: the x86-64 JIT's bodies on this step layer.
  void emitAtan2(unsigned d, unsigned y, unsigned x);
  void emitSinh(unsigned d, unsigned a);
  void emitCosh(unsigned d, unsigned a);
  void emitTanh(unsigned d, unsigned a);
  // asinh, acosh and atanh: the x86-64 JIT's bodies inline (see
  // avx512jit_invhyp.cpp).
  void emitAsinh(unsigned d, unsigned a);
  void emitAcosh(unsigned d, unsigned a);
  void emitAtanh(unsigned d, unsigned a);
  // erf and erfc: the x86-64 JIT's bodies on this step layer
  // (avx512jit_erf.cpp).
  void emitErf(unsigned d, unsigned a);
  void emitErfc(unsigned d, unsigned a);
  void emitErfBody(bool complement, unsigned d, unsigned a);
  // sin, cos and tan: the x86-64 JIT's bodies on this step layer; they
  // change rdx and r8 too, so the bank-pointer cache is emptied after them.
  void emitSin(unsigned d, unsigned a);
  void emitCos(unsigned d, unsigned a);
  void emitTan(unsigned d, unsigned a);
  // atan, asin and acos: the x86-64 JIT's bodies on this step layer.
  void emitAtan(unsigned d, unsigned a);
  void emitAsin(unsigned d, unsigned a);
  void emitAcos(unsigned d, unsigned a);
  void emitCbrt(unsigned d, unsigned a);
  void emitExpm1(unsigned, unsigned) { unsupported = 1; }
  void emitLog1p(unsigned, unsigned) { unsupported = 1; }

  void emitCmpLt(unsigned m, unsigned a, unsigned b) { emitCompare(m, a, b, 17); }
  void emitCmpLe(unsigned m, unsigned a, unsigned b) { emitCompare(m, a, b, 18); }
  void emitCmpGt(unsigned m, unsigned a, unsigned b) { emitCompare(m, a, b, 30); }
  void emitCmpGe(unsigned m, unsigned a, unsigned b) { emitCompare(m, a, b, 29); }
  void emitCmpEq(unsigned m, unsigned a, unsigned b) { emitCompare(m, a, b, 0); }
  // Unordered not-equal: true with a NaN operand, as C's !=.
  void emitCmpNe(unsigned m, unsigned a, unsigned b) { emitCompare(m, a, b, 4); }
  void emitIsNan(unsigned m, unsigned a) { emitCompare(m, a, a, 3); }
  void emitIsFinite(unsigned m, unsigned a);
  void emitIsInf(unsigned m, unsigned a);
  void emitMaskAnd(unsigned d, unsigned a, unsigned b) { rvm(kKandw, d, a, b); }
  void emitMaskOr(unsigned d, unsigned a, unsigned b) { rvm(kKorw, d, a, b); }
  void emitMaskXor(unsigned d, unsigned a, unsigned b) { rvm(kKxorw, d, a, b); }
  void emitMaskNot(unsigned d, unsigned a) { rm(kKnotw, d, a); }
  // d = m ? x : y lane by lane (m one of k1-k7).
  void emitSelect(unsigned d, unsigned m, unsigned x, unsigned y) { blend(f32 ? kEvBlendmps : kEvBlendmpd, d, m, x, y); }
  void emitSelectInt(unsigned d, unsigned m, unsigned x, unsigned y) { blend(f32 ? kEvPblendmd : kEvPblendmq, d, m, x, y); }

  void emitIntAdd(unsigned d, unsigned a, unsigned b) { rvm(f32 ? kEvPaddd : kEvPaddq, d, a, b); }
  void emitIntSub(unsigned d, unsigned a, unsigned b) { rvm(f32 ? kEvPsubd : kEvPsubq, d, a, b); }
  void emitIntMul(unsigned d, unsigned a, unsigned b) { rvm(f32 ? kEvPmulld : kEvPmullq, d, a, b); }
  void emitIntCmpLt(unsigned m, unsigned a, unsigned b) { rvmi(f32 ? kEvPcmpd : kEvPcmpq, m, a, b, 1); }
  void emitIntCmpGt(unsigned m, unsigned a, unsigned b) { rvmi(f32 ? kEvPcmpd : kEvPcmpq, m, a, b, 6); }
  void emitIntCmpEq(unsigned m, unsigned a, unsigned b) { rvm(f32 ? kEvPcmpeqd : kEvPcmpeqq, m, a, b); }
  void emitIntToDouble(unsigned d, unsigned a) { rm(f32 ? kEvCvtdq2ps : kEvCvtqq2pd, d, a); }
  // Toward zero; the conversion's integer indefinite (the smallest integer)
  // for NaN and out-of-range lanes is the interpreter's result.
  void emitIntTrunc(unsigned d, unsigned a) { rm(f32 ? kEvCvttps2dq : kEvCvttpd2qq, d, a); }
  void emitIntRound(unsigned d, unsigned a);

  void emitArrayGet(unsigned d, uint64_t first, long long stride, long long n, unsigned index);
  void emitArrayGetInt(unsigned d, uint64_t first, long long stride, long long n, unsigned index)
  {
    emitArrayGet(d, first, stride, n, index);
  }
  void emitArrayGetList(unsigned d, const ListSource* list, long long n, unsigned index);
  void emitArrayGetListInt(unsigned d, const ListSource* list, long long n, unsigned index)
  {
    emitArrayGetList(d, list, n, index);
  }
  void emitLowerBound(unsigned d, uint64_t first, long long stride, long long n, unsigned x);
  void emitLowerBoundList(unsigned d, const ListSource* list, long long n, unsigned x);

  // mov rax, imm; vmovq xmm v, rax; vbroadcastsd zmm v, xmm v (the 32-bit
  // twin with vmovd and vbroadcastss).
  void emitBroadcastImm64(unsigned v, uint64_t value);
  void emitBroadcastImm32(unsigned v, uint32_t value);

 private:
  // Encoder calls; a refused form marks the kernel unsupported.
  void rvm(EvexOp op, unsigned r, unsigned v, unsigned m, EvexMods mods = {}) { check(evexRVM(code, op, r, v, m, mods)); }
  void rvmi(EvexOp op, unsigned r, unsigned v, unsigned m, uint8_t i) { check(evexRVMI(code, op, r, v, m, i)); }
  void rm(EvexOp op, unsigned r, unsigned m, EvexMods mods = {}) { check(evexRM(code, op, r, m, mods)); }
  void rmi(EvexOp op, unsigned r, unsigned m, uint8_t i) { check(evexRMI(code, op, r, m, i)); }
  void vmi(EvexOp op, unsigned v, unsigned m, uint8_t i) { check(evexVMI(code, op, v, m, i)); }
  void load(EvexOp op, unsigned r, unsigned base, uint32_t disp) { check(evexLoad(code, op, r, base, disp)); }
  void store(EvexOp op, unsigned base, uint32_t disp, unsigned r) { check(evexStore(code, op, base, disp, r)); }
  void check(bool ok) { if (!ok) unsupported = 1; }
  void blend(EvexOp op, unsigned d, unsigned m, unsigned x, unsigned y);
  // A displacement; false (and unsupported) when it would reach 2^31.
  bool disp(uint64_t bytes, uint32_t* out);
  unsigned temp() const { return reverseMode ? 15u : 0u; }
  // All ones in every lane of v, shifted left (sign masks) or right.
  void emitShiftedOnes(unsigned v, bool left, uint8_t count, bool quad);
  // A value (table 0) or adjoint (table 1) cell moved to or from memory;
  // scalarForm is the instruction for a cell of a scalar bank.
  void emitCell(int table, bool toMemory, unsigned r, uint64_t slot, uint32_t bank, EvexOp scalarForm);
  void emitLoadCell(unsigned r, uint64_t slot, uint32_t bank, bool integer);
  void emitRound(unsigned d, unsigned a, uint8_t mode) { rmi(f32 ? kEvRndscaleps : kEvRndscalepd, d, a, mode); }
  void emitCompare(unsigned m, unsigned a, unsigned b, uint8_t predicate)
  {
    rvmi(f32 ? kEvCmpps : kEvCmppd, m, a, b, predicate);
  }
  void emitRoundHalfAway(unsigned d, unsigned a);
  void emitArrayElementLoad(unsigned r, const ListSource& e);
  void emitClampIndex(unsigned index, long long n);
  void emitLaneIndex(unsigned v);
  void emitSearchStep(unsigned x);
  // Where the search reads the element at mid (zmm2) into zmm3: a gather
  // from [base + index * 8 + disp] with the index formed from mid as the
  // table's layout needs, or, when chain is set, the compares and blends
  // over those sources.
  struct SearchSource {
    enum Index : uint8_t {
      kMid,         // zmm2 itself
      kPairs,       // zmm4 = 2 mid, formed before the searching lanes
      kCopy,        // zmm4 = mid
      kLaneColumn,  // zmm4 = 8 mid + lane (zmm5 holds the lane numbers)
    };
    Index index;
    unsigned base;
    uint32_t disp;
    const ListSource* chain;
  };
  // zmm d = the lower-bound position of zmm x among the n elements of s:
  // lo = 0, hi = n and one bisection round per bit of n.
  void emitSearch(unsigned d, long long n, unsigned x, const SearchSource& s);
  // The frame of an inline routine after its checks (f32 mode, the reach of
  // the family block plus P pool bytes and of the scratch rows plus Q
  // bytes), the base loads and the argument move; false (unsupported,
  // nothing appended) when a check fails.
  bool beginInlineRoutine(uint64_t block, uint64_t poolBytes, uint64_t scratchBytes, unsigned a);
  // The result move and the failure of a step that could not be encoded.
  void endInlineRoutine(bool stepsOk, unsigned d, unsigned result);
  // x into zmm0 and y into zmm1, whatever registers they are in.
  void placeTwoOperands(unsigned x, unsigned y);
  // zmm_d = body(zmm_a), or body(zmm_a, zmm_b) with b not negative, the
  // body expanded inline on its family block between the frame above and
  // the result move.
  void expandRoutine(uint64_t block, uint64_t poolBytes, uint64_t scratchBytes, void (*body)(RoutineSteps&),
                     unsigned d, unsigned a, int b = -1);
  // zmm_d = f(zmm_a) for one of the hyperbolic bodies (routines_hyp.h);
  // unsupported and nothing appended when its rows or reach fail.
  void emitHyperbolic(void (*body)(RoutineSteps&), unsigned d, unsigned a);
  // zmm_d = atan, asin or acos (a MathRoutineId) of zmm_a.
  void emitInvTrig(unsigned id, unsigned d, unsigned a);
  // The sin, cos or tan expansion (a routine id).
  void emitTrig(unsigned id, unsigned d, unsigned a);
  // zmm_d = routine id (asinh, acosh or atanh) of zmm_a.
  void emitInvHyperbolic(unsigned id, unsigned d, unsigned a);
};

}  // namespace processor
}  // namespace vorxNG
