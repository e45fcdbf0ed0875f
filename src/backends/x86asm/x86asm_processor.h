// The x86 assembly processors: Intel-syntax text for the GNU assembler, one
// kernel per processor object. The AVX2 processor (kinds 3 and 5) holds values
// and bools in ymm registers; the AVX-512 processor (kinds 4 and 6) holds
// values in zmm registers and bools in the mask registers k1-k7. Both write
// the same frame: the kernel body, the math routines it calls (printed after
// the body, once each), the read-only constants and the stack note.
//
// Registers the text uses besides the caller's: r8-r11 hold bank pointers
// (rdi is the value table, rsi the adjoint table), rax is a temporary of
// single emitters, ymm0/zmm0 and register 15 are emitter scratch. A math
// routine may change vector registers 0-5, k1-k3, rax and rcx (sin, cos and
// tan also rdx and r8).
#pragma once
#include <cstdint>

#include "backends/x86asm/asm_routines.h"
#include "compile/codegen_settings.h"
#include "compile/kernel_record.h"
#include "compile/kernel_semantics.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

template <bool Z>
class X86AsmProcessor {
 public:
  explicit X86AsmProcessor(uint8_t kind);
  ~X86AsmProcessor();
  X86AsmProcessor(const X86AsmProcessor&) = delete;
  X86AsmProcessor& operator=(const X86AsmProcessor&) = delete;

  TextBuffer* text;
  TextBuffer spareText;  // the text when the heap has none
  char name[64];
  uint8_t unsupported;
  uint8_t f32;
  // Reverse kernels: bool loads use register 15 as scratch (register 0 holds
  // the seed), and a division by routine keeps registers 0-5 intact.
  uint8_t reverseMode;
  uint8_t stackAdjusted;
  uint8_t stackAdjustPrinted;
  uint8_t routineNeeded[kAsmRoutineCount];
  TranscRoutineBases bases;
  BankPointerCache<4> bankRegs;

  void beginKernel(const char* kernelName, unsigned values = 0, unsigned masks = 0,
                   unsigned third = 0);
  void endKernel();
  CompiledKernel takeKernel();
  // The register that holds the pointer of bank b of table t (0 v, 1 d),
  // after printing its load when it is not held.
  const char* loadBankPointer(int table, uint32_t bank);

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
  void emitMove(unsigned d, unsigned a);

  void emitAdd(unsigned d, unsigned a, unsigned b) { emitArith("add", d, a, b); }
  void emitSub(unsigned d, unsigned a, unsigned b) { emitArith("sub", d, a, b); }
  void emitMul(unsigned d, unsigned a, unsigned b) { emitArith("mul", d, a, b); }
  void emitDiv(unsigned d, unsigned a, unsigned b);
  // max and min print the tape's operands swapped: the instruction returns
  // its second source for an unordered pair or two zeros, the tape's a.
  void emitMax(unsigned d, unsigned a, unsigned b) { emitArith("max", d, b, a); }
  void emitMin(unsigned d, unsigned a, unsigned b) { emitArith("min", d, b, a); }
  void emitNeg(unsigned d, unsigned a) { emitSignMaskOp(false, d, a); }
  void emitAbs(unsigned d, unsigned a) { emitSignMaskOp(true, d, a); }
  void emitFma(unsigned d, unsigned x, unsigned y, unsigned acc);
  void emitSqrt(unsigned d, unsigned a);
  void emitFloor(unsigned d, unsigned a) { emitRound(d, a, 9); }
  void emitCeil(unsigned d, unsigned a) { emitRound(d, a, 10); }
  void emitTrunc(unsigned d, unsigned a) { emitRound(d, a, 11); }

  void emitExp(unsigned d, unsigned a) { emitCall(kAsmExp, d, a); }
  void emitLog(unsigned d, unsigned a) { emitCall(kAsmLog, d, a); }
  void emitPow(unsigned d, unsigned a, unsigned b) { emitCall2(kAsmPow, d, a, b); }
  void emitAtan2(unsigned d, unsigned a, unsigned b) { emitCall2(kAsmAtan2, d, a, b); }
  void emitSinh(unsigned d, unsigned a) { emitCall(kAsmSinh, d, a); }
  void emitCosh(unsigned d, unsigned a) { emitCall(kAsmCosh, d, a); }
  void emitTanh(unsigned d, unsigned a) { emitCall(kAsmTanh, d, a); }
  void emitAsinh(unsigned d, unsigned a) { emitCall(kAsmAsinh, d, a); }
  void emitAcosh(unsigned d, unsigned a) { emitCall(kAsmAcosh, d, a); }
  void emitAtanh(unsigned d, unsigned a) { emitCall(kAsmAtanh, d, a); }
  void emitErf(unsigned d, unsigned a) { emitCall(kAsmErf, d, a); }
  void emitErfc(unsigned d, unsigned a) { emitCall(kAsmErfc, d, a); }
  void emitSin(unsigned d, unsigned a) { emitCall(kAsmSin, d, a); }
  void emitCos(unsigned d, unsigned a) { emitCall(kAsmCos, d, a); }
  void emitTan(unsigned d, unsigned a) { emitCall(kAsmTan, d, a); }
  void emitAtan(unsigned d, unsigned a) { emitCall(kAsmAtan, d, a); }
  void emitAsin(unsigned d, unsigned a) { emitCall(kAsmAsin, d, a); }
  void emitAcos(unsigned d, unsigned a) { emitCall(kAsmAcos, d, a); }
  void emitCbrt(unsigned d, unsigned a) { emitCall(kAsmCbrt, d, a); }
  // No routine: such segments stay on the interpreter.
  void emitExpm1(unsigned, unsigned) { unsupported = 1; }
  void emitLog1p(unsigned, unsigned) { unsupported = 1; }

  void emitCmpLt(unsigned m, unsigned a, unsigned b) { emitCompare(17, m, a, b); }
  void emitCmpLe(unsigned m, unsigned a, unsigned b) { emitCompare(18, m, a, b); }
  void emitCmpGt(unsigned m, unsigned a, unsigned b) { emitCompare(30, m, a, b); }
  void emitCmpGe(unsigned m, unsigned a, unsigned b) { emitCompare(29, m, a, b); }
  void emitCmpEq(unsigned m, unsigned a, unsigned b) { emitCompare(0, m, a, b); }
  // Unordered not-equal: true with a NaN operand, as C's !=.
  void emitCmpNe(unsigned m, unsigned a, unsigned b) { emitCompare(4, m, a, b); }
  void emitIsNan(unsigned m, unsigned a) { emitCompare(3, m, a, a); }
  void emitIsFinite(unsigned m, unsigned a);
  void emitIsInf(unsigned m, unsigned a);
  void emitMaskAnd(unsigned d, unsigned a, unsigned b);
  void emitMaskOr(unsigned d, unsigned a, unsigned b);
  void emitMaskXor(unsigned d, unsigned a, unsigned b);
  void emitMaskNot(unsigned d, unsigned a);
  // d = m ? x : y lane by lane.
  void emitSelect(unsigned d, unsigned m, unsigned x, unsigned y);

  void emitIntAdd(unsigned d, unsigned a, unsigned b);
  void emitIntSub(unsigned d, unsigned a, unsigned b);
  void emitIntMul(unsigned d, unsigned a, unsigned b);
  void emitIntCmpLt(unsigned m, unsigned a, unsigned b) { emitIntCompare(1, m, a, b); }
  void emitIntCmpGt(unsigned m, unsigned a, unsigned b) { emitIntCompare(6, m, a, b); }
  void emitIntCmpEq(unsigned m, unsigned a, unsigned b) { emitIntCompare(0, m, a, b); }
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

 private:
  void emitLoadCell(unsigned r, uint64_t slot, uint32_t bank, bool integer);
  void emitArith(const char* op, unsigned d, unsigned a, unsigned b);
  void emitSignMaskOp(bool abs, unsigned d, unsigned a);
  void emitRound(unsigned d, unsigned a, int mode);
  void emitCompare(int predicate, unsigned m, unsigned a, unsigned b);
  void emitIntCompare(int predicate, unsigned m, unsigned a, unsigned b);
  void emitInt64(unsigned r, long long value);
  void emitRoundHalfAway(unsigned d, unsigned a, unsigned tmp);
  bool prepareCall(unsigned routine);
  void emitCall(unsigned routine, unsigned d, unsigned a);
  void emitCall2(unsigned routine, unsigned d, unsigned a, unsigned b);
  void emitSourceLoad(unsigned r, const ListSource& e);
  void emitClampIndex(unsigned index, long long n);
  void emitGather(unsigned d, const char* p, unsigned index, unsigned long long off, bool allLanes);
  void emitListPick(unsigned d, const ListSource* list, long long n, unsigned idx, unsigned c, unsigned e,
                    unsigned mask);
  // Where a search finds its elements: a table (of stride 1 or 2) or a run
  // of consecutive slots at p + off (per-lane cells or not), or, with p
  // null, the sources of a list.
  struct SearchElements {
    const char* p;
    unsigned long long off;
    bool table;
    long long stride;
    bool perLane;
    const ListSource* list;
  };
  void emitSearch(unsigned d, long long n, unsigned x, const SearchElements& at);
  void emitSearchStep(unsigned x);
};

using Avx2AsmProcessor = X86AsmProcessor<false>;
using Avx512AsmProcessor = X86AsmProcessor<true>;

extern template class X86AsmProcessor<false>;
extern template class X86AsmProcessor<true>;

}  // namespace processor
}  // namespace vorxNG
