// The plain C scalar processor: one C translation unit per kernel that
// computes one scenario per call with C doubles and ints, and the C library
// for every function.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "compile/cpack_processor.h"
#include "compile/kernel_record.h"
#include "compile/text_buffer.h"

// The emitters that both C processors write as calls of their own emitters:
// the integer constant (in f64 kernels it loads like a floating one: its
// bits), the lane-pack names of the segment compiler and the C library
// functions by name. Each processor expands the list in its own class, so
// that the calls reach that class's emitLoadConst, emitCall1 and emitCall2.
#define VORXNG_C_LIBRARY_CALL1(suffix, fn) \
  void emit##suffix(unsigned d, unsigned a) { emitCall1(fn, d, a); }
#define VORXNG_C_FORWARDING_EMITTERS                                                             \
  void emitLoadIntConst(unsigned r, uint64_t pool) { emitLoadConst(r, pool); }                   \
  void emitUnaryCall(const char* fn, unsigned d, unsigned a) { emitCall1(libmName(fn), d, a); } \
  void emitPow(unsigned d, unsigned a, unsigned b) { emitCall2("pow", d, a, b); }                \
  void emitAtan2(unsigned d, unsigned a, unsigned b) { emitCall2("atan2", d, a, b); }            \
  VORXNG_C_LIBRARY_CALL1(Exp, "exp") VORXNG_C_LIBRARY_CALL1(Log, "log")                          \
  VORXNG_C_LIBRARY_CALL1(Cbrt, "cbrt") VORXNG_C_LIBRARY_CALL1(Expm1, "expm1")                    \
  VORXNG_C_LIBRARY_CALL1(Log1p, "log1p") VORXNG_C_LIBRARY_CALL1(Floor, "floor")                  \
  VORXNG_C_LIBRARY_CALL1(Ceil, "ceil") VORXNG_C_LIBRARY_CALL1(Trunc, "trunc")                    \
  VORXNG_C_LIBRARY_CALL1(Sin, "sin") VORXNG_C_LIBRARY_CALL1(Cos, "cos")                          \
  VORXNG_C_LIBRARY_CALL1(Tan, "tan") VORXNG_C_LIBRARY_CALL1(Asin, "asin")                        \
  VORXNG_C_LIBRARY_CALL1(Acos, "acos") VORXNG_C_LIBRARY_CALL1(Atan, "atan")                      \
  VORXNG_C_LIBRARY_CALL1(Sinh, "sinh") VORXNG_C_LIBRARY_CALL1(Cosh, "cosh")                      \
  VORXNG_C_LIBRARY_CALL1(Tanh, "tanh") VORXNG_C_LIBRARY_CALL1(Asinh, "asinh")                    \
  VORXNG_C_LIBRARY_CALL1(Acosh, "acosh") VORXNG_C_LIBRARY_CALL1(Atanh, "atanh")                  \
  VORXNG_C_LIBRARY_CALL1(Erf, "erf") VORXNG_C_LIBRARY_CALL1(Erfc, "erfc")

namespace vorxNG {
namespace processor {

class CScalarProcessor {
 public:
  CScalarProcessor();
  ~CScalarProcessor();
  CScalarProcessor(const CScalarProcessor&) = delete;
  CScalarProcessor& operator=(const CScalarProcessor&) = delete;

  TextBuffer* body;
  TextBuffer spareBody;  // the body when the heap has none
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
  VORXNG_C_FORWARDING_EMITTERS
  void emitSqrt(unsigned d, unsigned a) { emitCall1("sqrt", d, a); }
  void emitAbs(unsigned d, unsigned a) { emitCall1("fabs", d, a); }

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

  // The shared steps of the C processors' emitters, for the processor self
  // (this one or the AVX2 one), whose own immediates they write.

  // A non-finite value has no C literal: its bits go in through the integer
  // form; a finite one in form (register, value).
  template <class P>
  static void writeImmediate(P& self, unsigned r, double c, const char* form)
  {
    if (!std::isfinite(c)) {
      long long bits;
      std::memcpy(&bits, &c, 8);
      self.emitImmediateInt(r, bits);
      return;
    }
    self.body->appendf(form, r, c);
  }
  // A lookup into an empty table yields 0 and reads nothing: false then;
  // otherwise true with the pool operand in pool (48 bytes).
  template <class P>
  static bool openTable(P& self, unsigned d, long long count, char* pool)
  {
    if (count <= 0) {
      self.emitImmediateInt(d, 0);
      return false;
    }
    self.bankOperand(pool, 0, 0, "double", 0);
    return true;
  }
  // The same for a list: with entries, its head and entry lines (listHead).
  template <class P>
  static bool openList(P& self, unsigned d, const char* head, const ListSource* list, long long n,
                       bool intType, bool laneStrides)
  {
    if (n <= 0) {
      self.emitImmediateInt(d, 0);
      return false;
    }
    self.listHead(head, list, n, intType, laneStrides);
    return true;
  }

 private:
  // A double cell of (kind, bank) into r; r into one (op "=" or "+=").
  void loadCell(unsigned r, uint64_t slot, int kind, uint32_t bank, int writable);
  void storeCell(const char* op, unsigned r, uint64_t slot, int kind, uint32_t bank);
};

}  // namespace processor
}  // namespace vorxNG
