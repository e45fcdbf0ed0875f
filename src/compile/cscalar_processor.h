// The plain C scalar processor: one C translation unit per kernel that
// computes one scenario per call with C doubles and ints, and the C library
// for every function.
#pragma once
#include <cstdint>

#include "compile/cpack_processor.h"
#include "compile/kernel_record.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

class CScalarProcessor {
 public:
  CScalarProcessor();
  ~CScalarProcessor();
  CScalarProcessor(const CScalarProcessor&) = delete;
  CScalarProcessor& operator=(const CScalarProcessor&) = delete;

  TextBuffer* body;
  char name[64];
  uint16_t valueRegs, maskRegs, thirdRegs;
  BankPointerCache<8> pointers;
  // The common processor state: f64 kernels, nothing ever unsupported.
  uint8_t f32 = 0;
  uint8_t unsupported = 0;

  // The typed pointer operand of (kind 0 = v / 1 = d, bank) into out (48
  // bytes), appending the pointer binding on a fresh one.
  int bankOperand(char* out, int kind, uint32_t bank, const char* type, int writable);

  void beginKernel(const char* kernelName, unsigned values, unsigned masks, unsigned third);
  void endKernel();
  CompiledKernel takeKernel();

  void emitLoad(unsigned r, uint64_t slot, uint32_t bank);
  void emitStore(unsigned r, uint64_t slot, uint32_t bank);
  void emitLoadAdjoint(unsigned r, uint64_t slot, uint32_t bank);
  void emitStoreAdjoint(unsigned r, uint64_t slot, uint32_t bank);
  void emitAccumulateAdjoint(uint64_t slot, unsigned r, uint32_t bank);
  void emitLoadConst(unsigned r, uint64_t pool);
  // In f64 kernels an integer constant loads like a floating one (its bits).
  void emitLoadIntConst(unsigned r, uint64_t pool) { emitLoadConst(r, pool); }
  // A record-time value: one cell, as a load.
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
  void emitMax(unsigned d, unsigned a, unsigned b);
  void emitMin(unsigned d, unsigned a, unsigned b);
  void emitCmpLt(unsigned m, unsigned a, unsigned b);
  void emitCmpLe(unsigned m, unsigned a, unsigned b);
  void emitCmpGt(unsigned m, unsigned a, unsigned b);
  void emitCmpGe(unsigned m, unsigned a, unsigned b);
  void emitCmpEq(unsigned m, unsigned a, unsigned b);
  void emitCmpNe(unsigned m, unsigned a, unsigned b);
  void emitIsNan(unsigned m, unsigned a);
  void emitIsFinite(unsigned m, unsigned a);
  void emitIsInf(unsigned m, unsigned a);
  void emitMaskAnd(unsigned d, unsigned a, unsigned b);
  void emitMaskOr(unsigned d, unsigned a, unsigned b);
  void emitMaskXor(unsigned d, unsigned a, unsigned b);
  void emitMaskNot(unsigned d, unsigned a);
  void emitSelect(unsigned d, unsigned m, unsigned a, unsigned b);
  void emitIntAdd(unsigned d, unsigned a, unsigned b);
  void emitIntSub(unsigned d, unsigned a, unsigned b);
  void emitIntMul(unsigned d, unsigned a, unsigned b);
  void emitIntCmpLt(unsigned m, unsigned a, unsigned b);
  void emitIntCmpGt(unsigned m, unsigned a, unsigned b);
  void emitIntCmpEq(unsigned m, unsigned a, unsigned b);
  void emitSelectInt(unsigned d, unsigned m, unsigned a, unsigned b);
  void emitIntToDouble(unsigned d, unsigned a);
  void emitIntTrunc(unsigned d, unsigned a);
  void emitIntRound(unsigned d, unsigned a);

  // C library calls, by the function's name.
  void emitCall1(const char* fn, unsigned d, unsigned a);
  void emitCall2(const char* fn, unsigned d, unsigned a, unsigned b);
  // The segment compiler names the function with the lane-pack prefix.
  void emitUnaryCall(const char* fn, unsigned d, unsigned a) { emitCall1(libmName(fn), d, a); }
  void emitExp(unsigned d, unsigned a) { emitCall1("exp", d, a); }
  void emitLog(unsigned d, unsigned a) { emitCall1("log", d, a); }
  void emitSqrt(unsigned d, unsigned a) { emitCall1("sqrt", d, a); }
  void emitPow(unsigned d, unsigned a, unsigned b) { emitCall2("pow", d, a, b); }
  void emitAtan2(unsigned d, unsigned a, unsigned b) { emitCall2("atan2", d, a, b); }
  void emitCbrt(unsigned d, unsigned a) { emitCall1("cbrt", d, a); }
  void emitExpm1(unsigned d, unsigned a) { emitCall1("expm1", d, a); }
  void emitLog1p(unsigned d, unsigned a) { emitCall1("log1p", d, a); }
  void emitFloor(unsigned d, unsigned a) { emitCall1("floor", d, a); }
  void emitCeil(unsigned d, unsigned a) { emitCall1("ceil", d, a); }
  void emitTrunc(unsigned d, unsigned a) { emitCall1("trunc", d, a); }
  void emitAbs(unsigned d, unsigned a) { emitCall1("fabs", d, a); }
  void emitSin(unsigned d, unsigned a) { emitCall1("sin", d, a); }
  void emitCos(unsigned d, unsigned a) { emitCall1("cos", d, a); }
  void emitTan(unsigned d, unsigned a) { emitCall1("tan", d, a); }
  void emitAsin(unsigned d, unsigned a) { emitCall1("asin", d, a); }
  void emitAcos(unsigned d, unsigned a) { emitCall1("acos", d, a); }
  void emitAtan(unsigned d, unsigned a) { emitCall1("atan", d, a); }
  void emitSinh(unsigned d, unsigned a) { emitCall1("sinh", d, a); }
  void emitCosh(unsigned d, unsigned a) { emitCall1("cosh", d, a); }
  void emitTanh(unsigned d, unsigned a) { emitCall1("tanh", d, a); }
  void emitAsinh(unsigned d, unsigned a) { emitCall1("asinh", d, a); }
  void emitAcosh(unsigned d, unsigned a) { emitCall1("acosh", d, a); }
  void emitAtanh(unsigned d, unsigned a) { emitCall1("atanh", d, a); }
  void emitErf(unsigned d, unsigned a) { emitCall1("erf", d, a); }
  void emitErfc(unsigned d, unsigned a) { emitCall1("erfc", d, a); }

  void emitArrayGet(unsigned d, uint64_t base, long long stride, long long count, unsigned i);
  void emitArrayGetInt(unsigned d, uint64_t base, long long stride, long long count, unsigned i);
  void emitLowerBound(unsigned d, uint64_t base, long long stride, long long count, unsigned x);
  void emitArrayGetShadow(unsigned d, uint64_t base, long long stride, long long count,
                          unsigned i, uint32_t bank);
  void emitArrayGetIntShadow(unsigned d, uint64_t base, long long stride, long long count,
                             unsigned i, uint32_t bank);
  void emitLowerBoundShadow(unsigned d, uint64_t base, long long stride, long long count,
                            unsigned x, uint32_t bank);
  void emitArrayGetList(unsigned d, const ListSource* list, long long n, unsigned i);
  void emitArrayGetListInt(unsigned d, const ListSource* list, long long n, unsigned i);
  void emitLowerBoundList(unsigned d, const ListSource* list, long long n, unsigned x);

  static const char* libmName(const char* fn);

 protected:
  // The unit: banner block, signature, declarations (registers of the given
  // C type), then the body and the closing brace.
  void assembleUnit(const char* head, const char* valueType, const char* maskType);
  CompiledKernel takeUnit(KernelKind kind, const char* flags);
  // The element-type name and operand of a bool bank's cells: bytes in the
  // LIVE bool banks, 64-bit cells that are true when not 0.0 elsewhere.
  int boolOperand(char* out, uint32_t bank, int writable);
  // The head and entry lines of a list gather; intType: the integer form.
  void listHead(const char* head, const ListSource* list, long long n, bool intType,
                bool laneStrides);
};

}  // namespace processor
}  // namespace vorxNG
