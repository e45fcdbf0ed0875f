// The AVX2 intrinsics processor: one C translation unit per kernel over the
// AVX2 and FMA intrinsics, four f64 lanes per register, built on the state of
// the C scalar processor; functions and rounding go lane by lane through the
// C library.
#pragma once
#include "compile/cscalar_processor.h"

namespace vorxNG {
namespace processor {

class AvxF64Processor : public CScalarProcessor {
 public:
  void endKernel();
  CompiledKernel takeKernel();

  void emitLoad(unsigned r, uint64_t slot, uint32_t bank);
  void emitStore(unsigned r, uint64_t slot, uint32_t bank);
  void emitLoadAdjoint(unsigned r, uint64_t slot, uint32_t bank);
  void emitStoreAdjoint(unsigned r, uint64_t slot, uint32_t bank);
  void emitAccumulateAdjoint(uint64_t slot, unsigned r, uint32_t bank);
  void emitLoadConst(unsigned r, uint64_t pool);
  void emitLoadIntConst(unsigned r, uint64_t pool) { emitLoadConst(r, pool); }
  void emitLoadScalar(unsigned r, uint64_t slot, uint32_t bank);
  void emitLoadBool(unsigned m, uint64_t slot, uint32_t bank);
  void emitStoreBool(unsigned m, uint64_t slot, uint32_t bank);
  void emitLoadInt(unsigned r, uint64_t slot, uint32_t bank);
  void emitStoreInt(unsigned r, uint64_t slot, uint32_t bank);

  void emitImmediate(unsigned r, double c);
  void emitImmediateInt(unsigned r, long long c);
  void emitMaskConst(unsigned m, int truth);
  void emitAdd(unsigned d, unsigned a, unsigned b);
  void emitSub(unsigned d, unsigned a, unsigned b);
  void emitMul(unsigned d, unsigned a, unsigned b);
  void emitDiv(unsigned d, unsigned a, unsigned b);
  void emitNeg(unsigned d, unsigned a);
  void emitFma(unsigned d, unsigned a, unsigned b, unsigned c);
  void emitSqrt(unsigned d, unsigned a);
  void emitMax(unsigned d, unsigned a, unsigned b);
  void emitMin(unsigned d, unsigned a, unsigned b);
  void emitAbs(unsigned d, unsigned a);
  void emitCmpLt(unsigned m, unsigned a, unsigned b) { emitCompare("LT_OQ", m, a, b); }
  void emitCmpLe(unsigned m, unsigned a, unsigned b) { emitCompare("LE_OQ", m, a, b); }
  void emitCmpGt(unsigned m, unsigned a, unsigned b) { emitCompare("GT_OQ", m, a, b); }
  void emitCmpGe(unsigned m, unsigned a, unsigned b) { emitCompare("GE_OQ", m, a, b); }
  void emitCmpEq(unsigned m, unsigned a, unsigned b) { emitCompare("EQ_OQ", m, a, b); }
  // Not-equal is the unordered predicate, as in every other processor.
  void emitCmpNe(unsigned m, unsigned a, unsigned b) { emitCompare("NEQ_UQ", m, a, b); }
  void emitIsNan(unsigned m, unsigned a);
  void emitIsFinite(unsigned m, unsigned a);
  void emitIsInf(unsigned m, unsigned a);
  void emitMaskAnd(unsigned d, unsigned a, unsigned b);
  void emitMaskOr(unsigned d, unsigned a, unsigned b);
  void emitMaskXor(unsigned d, unsigned a, unsigned b);
  void emitMaskNot(unsigned d, unsigned a);
  void emitSelect(unsigned d, unsigned m, unsigned a, unsigned b);
  // A blend moves the 64-bit lanes whole: integers select like doubles.
  void emitSelectInt(unsigned d, unsigned m, unsigned a, unsigned b) { emitSelect(d, m, a, b); }
  void emitIntAdd(unsigned d, unsigned a, unsigned b);
  void emitIntSub(unsigned d, unsigned a, unsigned b);
  void emitIntMul(unsigned d, unsigned a, unsigned b);
  void emitIntCmpLt(unsigned m, unsigned a, unsigned b);
  void emitIntCmpGt(unsigned m, unsigned a, unsigned b);
  void emitIntCmpEq(unsigned m, unsigned a, unsigned b);
  void emitIntToDouble(unsigned d, unsigned a);
  void emitIntTrunc(unsigned d, unsigned a);
  void emitIntRound(unsigned d, unsigned a);

  void emitCall1(const char* fn, unsigned d, unsigned a);
  void emitCall2(const char* fn, unsigned d, unsigned a, unsigned b);
  void emitUnaryCall(const char* fn, unsigned d, unsigned a) { emitCall1(libmName(fn), d, a); }
  void emitExp(unsigned d, unsigned a) { emitCall1("exp", d, a); }
  void emitLog(unsigned d, unsigned a) { emitCall1("log", d, a); }
  void emitPow(unsigned d, unsigned a, unsigned b) { emitCall2("pow", d, a, b); }
  void emitAtan2(unsigned d, unsigned a, unsigned b) { emitCall2("atan2", d, a, b); }
  void emitCbrt(unsigned d, unsigned a) { emitCall1("cbrt", d, a); }
  void emitExpm1(unsigned d, unsigned a) { emitCall1("expm1", d, a); }
  void emitLog1p(unsigned d, unsigned a) { emitCall1("log1p", d, a); }
  void emitFloor(unsigned d, unsigned a) { emitCall1("floor", d, a); }
  void emitCeil(unsigned d, unsigned a) { emitCall1("ceil", d, a); }
  void emitTrunc(unsigned d, unsigned a) { emitCall1("trunc", d, a); }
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

 private:
  void emitCompare(const char* predicate, unsigned m, unsigned a, unsigned b);
};

}  // namespace processor
}  // namespace vorxNG
