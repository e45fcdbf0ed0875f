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
  VORXNG_C_FORWARDING_EMITTERS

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
  // A double cell of (kind, bank) into r: four lanes from a per-lane plane,
  // one cell broadcast elsewhere.
  void loadLanes(unsigned r, uint64_t slot, int kind, uint32_t bank, int writable, bool perLane);
  // r into an adjoint cell, written or added to (accumulate): lane by lane in
  // a per-lane plane, the sum of the lanes elsewhere.
  void storeAdjoint(unsigned r, uint64_t slot, uint32_t bank, bool accumulate);
  // The lane-by-lane binary search over a table of (bank); var: the lane
  // variable of the text.
  void laneSearch(unsigned d, uint64_t base, long long stride, long long count, unsigned x,
                  uint32_t bank, const char* var);
};

}  // namespace processor
}  // namespace vorxNG
