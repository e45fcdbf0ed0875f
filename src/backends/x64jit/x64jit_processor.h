// The x86-64 JIT processor: one tape segment as x86-64 machine code in
// memory, without a toolchain. Kind 11 holds four doubles per ymm register,
// kind 12 eight floats, kind 20 (scalar f64) one double broadcast over a ymm
// register: its loads broadcast and its stores write lane 0. Bools are lane
// masks in ymm registers, integers 64-bit lanes (32-bit lanes in kind 12).
// Kind 12 reads the constant pool and the frozen banks from their 64-bit
// cells: numbers narrowed to float, integers as the low 32 bits.
//
// Registers: rdi is the value table and rsi the adjoint table (never
// written); r8-r11 hold bank pointers; rax is the emitters' general
// temporary (rcx also in the integer conversions, rcx and rdx in the
// one-lane table lookups and the list reads lane by lane); ymm0 and ymm15 are
// emitter scratch (the table lookups also use
// ymm1-ymm5). Every instruction goes through the form table of
// vex_encoder.h.
//
// A kernel is its body (entered at offset 0 with the System V convention:
// rdi = v, rsi = d), the epilogue (vzeroupper, ret) and a 210-byte entry
// thunk for the Windows x64 convention (tables in rcx and rdx; rsi, rdi and
// xmm6-xmm15 preserved), whose offset the record carries in codeOffsets[1].
// Kernels longer than the chunk budget are split into chunks, each a
// complete kernel of its own.
//
// Reverse kernels (reverseMode) keep the seed in ymm0, the rule's
// temporaries in ymm1-ymm9 and the adjoint cache in ymm10-ymm13; ymm14 holds
// 0.0 and ymm15 the zero-seed guard.
//
// Math functions are routines appended once per kernel (or chunk) behind
// the epilogue, each on a 16-byte boundary, and reached by call rel32 (see
// x64jit_routines.cpp); a routine changes ymm0-ymm5, rax and rcx only, but
// sin, cos and tan also change rdx and r8 (the bank pointers are loaded
// again after their calls).
// Under VORXNG_DIVLESS every division is the inline divide-free body
// (x64jit_div.h), which changes the same registers; in reverse kernels it is
// bracketed by a save of ymm0-ymm5 on the stack and their restore.
//
// Every math function but expm1 and log1p has a routine. Not compiled (the
// segment stays on the interpreter): expm1 and log1p; a routine whose
// constants or scratch rows lie beyond a 32-bit displacement; in kind 12
// every routine, the table lookups and divisions under VORXNG_DIVLESS.
#pragma once
#include <cstdint>

#include "backends/x64jit/vex_encoder.h"
#include "backends/x64jit/x64jit_routines.h"
#include "compile/codegen_settings.h"
#include "compile/kernel_record.h"
#include "compile/kernel_semantics.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

// One finished chunk of a split kernel.
struct X64ChunkRecord {
  uint8_t* code;
  uint64_t length;
  uint32_t thunkOffset;
};

class BinX64F64 {
 public:
  explicit BinX64F64(uint8_t kind);
  ~BinX64F64();
  BinX64F64(const BinX64F64&) = delete;
  BinX64F64& operator=(const BinX64F64&) = delete;

  JitCodeBuffer code;
  char name[64];
  char savedName[64];
  uint8_t unsupported;
  uint8_t scalar;
  uint8_t f32;
  uint8_t reverseMode;
  TranscRoutineBases bases;
  BankPointerCache<4> bankRegs;
  uint64_t chunkBudget;
  uint32_t thunkOffset;
  X64ChunkRecord* chunks;
  uint64_t chunkCountUsed;
  uint64_t chunkCapacity;
  // Routine calls of the current kernel or chunk: the routines it needs, the
  // call sites to patch ({u32 displacement offset, u32 routine id} records),
  // whether sub rsp, 8 was emitted, and the bytes reserved for the appendix.
  // The routine sizes are measured once per processor.
  uint64_t scratchIndex;
  uint8_t routineNeeded[kX64RoutineCount];
  uint8_t frameAdjusted;
  JitCodeBuffer fixups;
  uint64_t appendixEstimate;
  uint64_t routineSizes[kX64RoutineCount];

  // 0: no chunking; budgets of 1 to 65,536 bytes become 65,536.
  void setChunkBytes(uint64_t n);
  // The routines' first scratch row of the scratch bank (8): in 32-byte
  // rows, so a quarter of it (rounded up) for the scalar kind.
  void setScratchSlot(uint64_t row) { scratchIndex = scalar ? (row + 3) >> 2 : row; }
  bool chunkFull();
  void closeChunk();
  uint64_t chunkCount() const { return chunkCountUsed ? chunkCountUsed : 1; }

  void beginKernel(const char* kernelName, unsigned values = 0, unsigned masks = 0, unsigned third = 0);
  void endKernel();
  CompiledKernel takeKernel();
  CompiledKernel takeChunk(uint64_t i);

  void emitLoad(unsigned r, uint64_t slot, uint32_t bank);
  void emitStore(unsigned r, uint64_t slot, uint32_t bank);
  void emitLoadInt(unsigned r, uint64_t slot, uint32_t bank) { emitLoad(r, slot, bank); }
  void emitStoreInt(unsigned r, uint64_t slot, uint32_t bank) { emitStore(r, slot, bank); }
  void emitLoadConst(unsigned r, uint64_t pool) { emitLoadCell(r, pool, 0); }
  void emitLoadIntConst(unsigned r, uint64_t pool) { emitLoadCell(r, pool, 0, true); }
  void emitLoadScalar(unsigned r, uint64_t slot, uint32_t bank) { emitLoadCell(r, slot, bank); }
  void emitLoadScalarInt(unsigned r, uint64_t slot, uint32_t bank) { emitLoadCell(r, slot, bank, true); }
  // Adjoints: a non-per-lane adjoint enters lane 0 with zeros beside it
  // (kind 20: broadcast) and leaves as the sum of the lanes, which destroys
  // the register.
  void emitLoadAdjoint(unsigned r, uint64_t slot, uint32_t bank);
  void emitStoreAdjoint(unsigned r, uint64_t slot, uint32_t bank);
  void emitLoadBool(unsigned m, uint64_t slot, uint32_t bank);
  void emitStoreBool(unsigned m, uint64_t slot, uint32_t bank);
  void emitImmediate(unsigned r, double c);
  void emitImmediateInt(unsigned r, long long c);
  void emitMaskConst(unsigned m, int truth);
  void emitMove(unsigned d, unsigned a) { rm(kVmovapd, d, a); }

  void emitAdd(unsigned d, unsigned a, unsigned b) { rvm(fp(kVaddpd, kVaddps), d, a, b); }
  void emitSub(unsigned d, unsigned a, unsigned b) { rvm(fp(kVsubpd, kVsubps), d, a, b); }
  void emitMul(unsigned d, unsigned a, unsigned b) { rvm(fp(kVmulpd, kVmulps), d, a, b); }
  void emitDiv(unsigned d, unsigned a, unsigned b);
  // The instruction returns its second source for an unordered pair or two
  // zeros, which must be the tape's a: the operands go in swapped.
  void emitMax(unsigned d, unsigned a, unsigned b) { rvm(fp(kVmaxpd, kVmaxps), d, b, a); }
  void emitMin(unsigned d, unsigned a, unsigned b) { rvm(fp(kVminpd, kVminps), d, b, a); }
  void emitNeg(unsigned d, unsigned a);
  void emitAbs(unsigned d, unsigned a);
  void emitFma(unsigned d, unsigned x, unsigned y, unsigned acc);
  void emitSqrt(unsigned d, unsigned a) { rm(fp(kVsqrtpd, kVsqrtps), d, a); }
  void emitFloor(unsigned d, unsigned a) { rmi(fp(kVroundpd, kVroundps), d, a, 9); }
  void emitCeil(unsigned d, unsigned a) { rmi(fp(kVroundpd, kVroundps), d, a, 10); }
  void emitTrunc(unsigned d, unsigned a) { rmi(fp(kVroundpd, kVroundps), d, a, 11); }

  void emitExp(unsigned d, unsigned a);
  void emitLog(unsigned d, unsigned a) { emitCall(kMathLog, d, a); }
  void emitPow(unsigned d, unsigned a, unsigned b) { emitCall2(kMathPow, d, a, b); }
  void emitAtan2(unsigned d, unsigned a, unsigned b) { emitCall2(kMathAtan2, d, a, b); }
  void emitSinh(unsigned d, unsigned a) { emitCall(kMathSinh, d, a); }
  void emitCosh(unsigned d, unsigned a) { emitCall(kMathCosh, d, a); }
  void emitTanh(unsigned d, unsigned a) { emitCall(kMathTanh, d, a); }
  void emitAsinh(unsigned d, unsigned a) { emitCall(kMathAsinh, d, a); }
  void emitAcosh(unsigned d, unsigned a) { emitCall(kMathAcosh, d, a); }
  void emitAtanh(unsigned d, unsigned a) { emitCall(kMathAtanh, d, a); }
  void emitErf(unsigned d, unsigned a) { emitCall(kMathErf, d, a); }
  void emitErfc(unsigned d, unsigned a) { emitCall(kMathErfc, d, a); }
  void emitSin(unsigned d, unsigned a) { emitCall(kMathSin, d, a); }
  void emitCos(unsigned d, unsigned a) { emitCall(kMathCos, d, a); }
  void emitTan(unsigned d, unsigned a) { emitCall(kMathTan, d, a); }
  void emitAtan(unsigned d, unsigned a) { emitCall(kMathAtan, d, a); }
  void emitAsin(unsigned d, unsigned a) { emitCall(kMathAsin, d, a); }
  void emitAcos(unsigned d, unsigned a) { emitCall(kMathAcos, d, a); }
  void emitCbrt(unsigned d, unsigned a) { emitCall(kMathCbrt, d, a); }
  // No routine bodies for these in this build: such segments interpret.
  void emitExpm1(unsigned, unsigned) { unsupported = 1; }
  void emitLog1p(unsigned, unsigned) { unsupported = 1; }

  void emitCmpLt(unsigned m, unsigned a, unsigned b) { rvmi(fp(kVcmppd, kVcmpps), m, a, b, 17); }
  void emitCmpLe(unsigned m, unsigned a, unsigned b) { rvmi(fp(kVcmppd, kVcmpps), m, a, b, 18); }
  void emitCmpGt(unsigned m, unsigned a, unsigned b) { rvmi(fp(kVcmppd, kVcmpps), m, a, b, 30); }
  void emitCmpGe(unsigned m, unsigned a, unsigned b) { rvmi(fp(kVcmppd, kVcmpps), m, a, b, 29); }
  void emitCmpEq(unsigned m, unsigned a, unsigned b) { rvmi(fp(kVcmppd, kVcmpps), m, a, b, 0); }
  // Unordered not-equal: true with a NaN operand.
  void emitCmpNe(unsigned m, unsigned a, unsigned b) { rvmi(fp(kVcmppd, kVcmpps), m, a, b, 4); }
  void emitIsNan(unsigned m, unsigned a) { rvmi(fp(kVcmppd, kVcmpps), m, a, a, 3); }
  void emitIsFinite(unsigned m, unsigned a);
  void emitIsInf(unsigned m, unsigned a);
  void emitMaskAnd(unsigned d, unsigned a, unsigned b) { rvm(kVandpd, d, a, b); }
  void emitMaskOr(unsigned d, unsigned a, unsigned b) { rvm(kVorpd, d, a, b); }
  void emitMaskXor(unsigned d, unsigned a, unsigned b) { rvm(kVxorpd, d, a, b); }
  void emitMaskNot(unsigned d, unsigned a);
  // d = m ? x : y lane by lane.
  void emitSelect(unsigned d, unsigned m, unsigned x, unsigned y);

  void emitIntAdd(unsigned d, unsigned a, unsigned b) { rvm(fp(kVpaddq, kVpaddd), d, a, b); }
  void emitIntSub(unsigned d, unsigned a, unsigned b) { rvm(fp(kVpsubq, kVpsubd), d, a, b); }
  void emitIntMul(unsigned d, unsigned a, unsigned b);
  // a < b is b > a.
  void emitIntCmpLt(unsigned m, unsigned a, unsigned b) { rvm(fp(kVpcmpgtq, kVpcmpgtd), m, b, a); }
  void emitIntCmpGt(unsigned m, unsigned a, unsigned b) { rvm(fp(kVpcmpgtq, kVpcmpgtd), m, a, b); }
  void emitIntCmpEq(unsigned m, unsigned a, unsigned b) { rvm(fp(kVpcmpeqq, kVpcmpeqd), m, a, b); }
  void emitIntToDouble(unsigned d, unsigned a);
  void emitIntTrunc(unsigned d, unsigned a);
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

  // Routine `id` (MathRoutineId) at the end of the code: padding to 16
  // bytes, its start into starts[id], the loads of rax and rcx, the body,
  // the move of the result into ymm0 and ret. emitRoutineBody appends the
  // body alone and returns its result register (an unknown id: failure).
  void emitRoutine(unsigned id, uint64_t* starts);
  int emitRoutineBody(unsigned id);
  // Prologue to ret without padding, measured once.
  uint64_t routineSize(unsigned id);

 private:
  // Encoder calls; a refused form marks the kernel unsupported.
  void rvm(VexOp op, unsigned r, unsigned v, unsigned m) { check(vexRVM(code, op, r, v, m)); }
  void rvmi(VexOp op, unsigned r, unsigned v, unsigned m, uint8_t i) { check(vexRVMI(code, op, r, v, m, i)); }
  void rvmx(VexOp op, unsigned r, unsigned v, unsigned m, unsigned x) { check(vexRVMX(code, op, r, v, m, x)); }
  void rm(VexOp op, unsigned r, unsigned m) { check(vexRM(code, op, r, m)); }
  void rmi(VexOp op, unsigned r, unsigned m, uint8_t i) { check(vexRMI(code, op, r, m, i)); }
  void vmi(VexOp op, unsigned v, unsigned m, uint8_t i) { check(vexVMI(code, op, v, m, i)); }
  void check(bool ok) { if (!ok) unsupported = 1; }
  // The form of the kind: double (kinds 11, 20) or single precision.
  VexOp fp(VexOp d, VexOp s) const { return f32 ? s : d; }
  // A displacement of 8-byte (or 32-byte) cells; false (and unsupported)
  // when it would not fit 31 bits.
  bool disp(uint64_t bytes, uint32_t* out);
  // The register holding the pointer of bank b of table t (0 v, 1 d),
  // loaded when it is not held.
  unsigned loadBankPointer(int table, uint32_t bank);
  // Cells of LIVE banks (kind 12: floats and 32-bit integers); bank 0 and
  // the frozen banks hold 8-byte cells in every kind.
  unsigned cellBytes(uint32_t bank) const { return bankIsPerLane(bank) && !scalar ? 32u : f32 ? 4u : 8u; }
  // Adjoint cells: a whole vector per slot in the per-lane adjoint banks (6,
  // 7), else one double (kind 12: float) holding the lane sum.
  unsigned adjointCellBytes(uint32_t bank) const { return adjointTableIsPerLane(bank) && !scalar ? 32u : f32 ? 4u : 8u; }
  void emitLoadCell(unsigned r, uint64_t slot, uint32_t bank, bool integer = false);
  void emitInt64(unsigned r, uint64_t value);
  void emitInt32(unsigned r, uint32_t value);
  void emitRoundHalfF32(unsigned out, unsigned x, unsigned t1, unsigned t2);
  void emitAbsMask15();
  void emitConvertLanes15(unsigned d);
  void emitEpilogue();
  // The routine appendix (x64jit_routines.cpp).
  void emitRoutines();
  void emitRoutineCall(unsigned id);
  void resetRoutineCalls();
  // False (and unsupported) for an f32 kernel or a routine that would not
  // encode here.
  bool routineCallable(unsigned id);
  bool callStub(unsigned id, unsigned a);
  void callDone(unsigned d);
  // d := routine id of a (and b), through the stub and the call.
  void emitCall(unsigned id, unsigned d, unsigned a);
  void emitCall2(unsigned id, unsigned d, unsigned a, unsigned b);
  void moveOperands01(unsigned a, unsigned b);
  void emitDivFree(unsigned d, unsigned a, unsigned b);
  void finishCode();
  void emitSourceLoad(unsigned r, const ListSource& e);
  // One-lane table lookups in general registers (x64jit_processor.cpp).
  void emitOneLaneIndex(unsigned index, long long n);
  struct SearchLane {
    unsigned lo, hi, mid, key;
    uint32_t off;
  };
  void emitSearchRounds(const SearchLane* lanes, unsigned count, unsigned p, unsigned stride, long long n);
  void emitSearchInLanes(unsigned d, unsigned p, uint32_t off, unsigned stride, long long n, unsigned x);
  void emitLaneIndex(unsigned l);
  void emitLaneResult(unsigned d, unsigned l, unsigned g);
  bool emitListGetInLanes(unsigned d, const ListSource* list, long long n, unsigned index);
  // The list length from which four lanes read their elements one by one:
  // about 66 instructions for the four, against 6 per element in the chain.
  static constexpr long long kLaneReadsFrom = 12;
  bool tableHandled(unsigned d, uint64_t first, long long stride, long long n);
  void emitClampIndex(unsigned index, long long n);
  void emitSearchMid();
  void emitSearchStep(unsigned x);
};

// The 210-byte entry thunk for the Windows x64 convention, calling offset 0
// of a code block whose thunk starts at offset t.
void appendWin64Thunk(JitCodeBuffer& b, uint32_t t);

}  // namespace processor
}  // namespace vorxNG
