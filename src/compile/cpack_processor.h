// The lane-pack processor: writes one C++ translation unit per kernel over
// the lane-pack vocabulary of the embedded header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "compile/codegen_settings.h"
#include "compile/kernel_record.h"
#include "compile/kernel_semantics.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

extern const char kVorxPackText[];
extern const size_t kVorxPackTextLength;


// Appends the notice of the adapted mathematical routines; style 0 C block
// comment, 1 "# " lines, 2 "// " lines.
void writeMathNotice(TextBuffer& out, int style);

class CPackProcessor {
 public:
  explicit CPackProcessor(uint8_t dialect);
  ~CPackProcessor();
  CPackProcessor(const CPackProcessor&) = delete;
  CPackProcessor& operator=(const CPackProcessor&) = delete;

  uint8_t dialect;
  uint8_t f32;
  uint8_t unsupported;
  const char* defineText;
  const char* typedefText;
  const char* flagText;
  TextBuffer* body;
  TextBuffer spareBody;  // the body when the heap has none
  char name[64];
  uint16_t valueRegs, maskRegs, thirdRegs;
  // The mathematical routines the kernel calls, a bit per entry of the
  // out-of-line table in cpack_processor.cpp: each is one out-of-line copy in
  // the unit, called from every use.
  uint32_t outlined;
  TranscRoutineBases bases;
  BankPointerCache<8> pointers;

  void beginKernel(const char* kernelName, unsigned values, unsigned masks, unsigned third);
  void endKernel();
  CompiledKernel takeKernel();
  void loadBankPointer(char* out, int kind, uint32_t bank);

  void emitLoad(unsigned r, uint64_t slot, uint32_t bank);
  void emitStore(unsigned r, uint64_t slot, uint32_t bank);
  // Adjoint cells: per-lane banks a pack per slot; scalar banks one cell that
  // holds the sum over the lanes.
  void emitLoadAdjoint(unsigned r, uint64_t slot, uint32_t bank);
  void emitStoreAdjoint(unsigned r, uint64_t slot, uint32_t bank);
  void emitAccumulateAdjoint(uint64_t slot, unsigned r, uint32_t bank);
  void emitLoadConst(unsigned r, uint64_t pool);
  // f32 mode: a pool entry or a frozen cell read as a 32-bit integer.
  void emitLoadIntConst(unsigned r, uint64_t pool);
  void emitLoadScalarInt(unsigned r, uint64_t slot, uint32_t bank);
  void emitLoadScalar(unsigned r, uint64_t slot, uint32_t bank);
  void emitLoadBool(unsigned m, uint64_t slot, uint32_t bank);
  void emitStoreBool(unsigned m, uint64_t slot, uint32_t bank);
  void emitLoadInt(unsigned r, uint64_t slot, uint32_t bank);
  void emitStoreInt(unsigned r, uint64_t slot, uint32_t bank);
  void emitImmediate(unsigned r, double c);
  void emitImmediateInt(unsigned r, long long c);
  void emitMaskConst(unsigned m, int truth);
  void emitMove(unsigned d, unsigned a);
  void emitAdd(unsigned d, unsigned a, unsigned b);
  void emitSub(unsigned d, unsigned a, unsigned b);
  void emitMul(unsigned d, unsigned a, unsigned b);
  void emitDiv(unsigned d, unsigned a, unsigned b);
  void emitNeg(unsigned d, unsigned a);
  void emitFma(unsigned d, unsigned a, unsigned b, unsigned c);
  void emitUnaryCall(const char* fn, unsigned d, unsigned a);
  void emitBinaryCall(const char* fn, unsigned d, unsigned a, unsigned b);
  void emitSqrt(unsigned d, unsigned a) { emitUnaryCall("vorx_sqrt", d, a); }
  // The math emitters: a header call, or with VORXNG_TRANSC_REG_EMU the
  // register-emulated block (f64 kinds; f32 kinds are then unsupported).
  void emitExp(unsigned d, unsigned a);
  void emitLog(unsigned d, unsigned a);
  void emitPow(unsigned d, unsigned a, unsigned b);
  void emitSinh(unsigned d, unsigned a);
  void emitCosh(unsigned d, unsigned a);
  void emitTanh(unsigned d, unsigned a);
  void emitAsinh(unsigned d, unsigned a);
  void emitAcosh(unsigned d, unsigned a);
  void emitAtanh(unsigned d, unsigned a);
  void emitErf(unsigned d, unsigned a);
  void emitErfc(unsigned d, unsigned a);
  void emitSin(unsigned d, unsigned a);
  void emitCos(unsigned d, unsigned a);
  void emitTan(unsigned d, unsigned a);
  void emitAtan(unsigned d, unsigned a);
  void emitAsin(unsigned d, unsigned a);
  void emitAcos(unsigned d, unsigned a);
  void emitAtan2(unsigned d, unsigned a, unsigned b);
  void emitCbrt(unsigned d, unsigned a) { emitF64Only("vorx_cbrt", d, a); }
  void emitExpm1(unsigned d, unsigned a) { emitF64Only("vorx_expm1", d, a); }
  void emitLog1p(unsigned d, unsigned a) { emitF64Only("vorx_log1p", d, a); }
  void emitFloor(unsigned d, unsigned a) { emitUnaryCall("vorx_floor", d, a); }
  void emitCeil(unsigned d, unsigned a) { emitUnaryCall("vorx_ceil", d, a); }
  void emitTrunc(unsigned d, unsigned a) { emitUnaryCall("vorx_trunc", d, a); }
  void emitMax(unsigned d, unsigned a, unsigned b) { emitBinaryCall("vorx_max", d, a, b); }
  void emitMin(unsigned d, unsigned a, unsigned b) { emitBinaryCall("vorx_min", d, a, b); }
  void emitAbs(unsigned d, unsigned a) { emitUnaryCall("vorx_fabs", d, a); }
  void emitCompare(const char* pred, unsigned m, unsigned a, unsigned b);
  void emitCmpLt(unsigned m, unsigned a, unsigned b) { emitCompare("lt", m, a, b); }
  void emitCmpLe(unsigned m, unsigned a, unsigned b) { emitCompare("le", m, a, b); }
  void emitCmpGt(unsigned m, unsigned a, unsigned b) { emitCompare("gt", m, a, b); }
  void emitCmpGe(unsigned m, unsigned a, unsigned b) { emitCompare("ge", m, a, b); }
  void emitCmpEq(unsigned m, unsigned a, unsigned b) { emitCompare("eq", m, a, b); }
  void emitCmpNe(unsigned m, unsigned a, unsigned b) { emitCompare("ne", m, a, b); }
  void emitIntCmpLt(unsigned m, unsigned a, unsigned b) { emitCompare("ilt", m, a, b); }
  void emitIntCmpGt(unsigned m, unsigned a, unsigned b) { emitCompare("igt", m, a, b); }
  void emitIntCmpEq(unsigned m, unsigned a, unsigned b) { emitCompare("ieq", m, a, b); }
  void emitIsNan(unsigned m, unsigned a);
  void emitIsFinite(unsigned m, unsigned a);
  void emitIsInf(unsigned m, unsigned a);
  void emitMaskAnd(unsigned d, unsigned a, unsigned b);
  void emitMaskOr(unsigned d, unsigned a, unsigned b);
  void emitMaskXor(unsigned d, unsigned a, unsigned b);
  void emitMaskNot(unsigned d, unsigned a);
  void emitSelect(unsigned d, unsigned m, unsigned a, unsigned b);
  void emitIntAdd(unsigned d, unsigned a, unsigned b) { emitBinaryCall("vorx_iadd", d, a, b); }
  void emitIntSub(unsigned d, unsigned a, unsigned b) { emitBinaryCall("vorx_isub", d, a, b); }
  void emitIntMul(unsigned d, unsigned a, unsigned b) { emitBinaryCall("vorx_imul", d, a, b); }
  void emitIntToDouble(unsigned d, unsigned a) { emitUnaryCall("vorx_itod", d, a); }
  void emitIntTrunc(unsigned d, unsigned a);
  void emitIntRound(unsigned d, unsigned a);
  void emitArrayGet(unsigned d, uint64_t base, long long stride, long long count, unsigned index);
  void emitArrayGetInt(unsigned d, uint64_t base, long long stride, long long count,
                       unsigned index);
  void emitLowerBound(unsigned d, uint64_t base, long long stride, long long count, unsigned x);
  void emitArrayGetList(unsigned d, const ListSource* list, long long n, unsigned index);
  void emitArrayGetListInt(unsigned d, const ListSource* list, long long n, unsigned index);
  void emitLowerBoundList(unsigned d, const ListSource* list, long long n, unsigned x);

 private:
  void emitF64Only(const char* fn, unsigned d, unsigned a);
  // routine: the vorxNG::processor::PackRoutine of the block.
  void emitMath(uint8_t routine, const char* fn, unsigned d, unsigned a, unsigned b = ~0u);
  void emitListHead(const ListSource* list, long long n, int integer);
};

}  // namespace processor
}  // namespace vorxNG
