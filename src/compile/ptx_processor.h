// The PTX text processor: one PTX module (ISA 7.0, sm_50, 64-bit addresses)
// per kernel in f64, one GPU thread per lane. Every variable occupies M
// consecutive 8-byte lanes of a flat array; the emitters take flat variable
// indices. Transcendental operations call the libdevice functions, declared
// exactly when used. The module is never installed here: it is text only.
#pragma once
#include <cstdint>

#include "compile/kernel_record.h"
#include "compile/text_buffer.h"

namespace vorxNG {

class Tape;

namespace processor {

class PtxF64Processor {
 public:
  // The libdevice functions, in the order of the needed marks.
  enum Function : uint8_t {
    kExp, kLog, kPow, kSin, kCos, kTan, kAsin, kAcos, kAtan, kSinh, kCosh, kTanh,
    kAsinh, kAcosh, kAtanh, kErf, kErfc, kAtan2, kCbrt, kExpm1, kLog1p, kFunctionCount
  };

  explicit PtxF64Processor(uint32_t lanesPerVariable);
  ~PtxF64Processor();
  PtxF64Processor(const PtxF64Processor&) = delete;
  PtxF64Processor& operator=(const PtxF64Processor&) = delete;

  TextBuffer* body;
  TextBuffer spareBody;  // the body when the heap has none
  char name[64];
  uint32_t lanes;
  uint8_t needed[kFunctionCount];

  void beginKernel(const char* kernelName);
  void endKernel();
  CompiledKernel takeKernel();

  void emitLoad(unsigned r, uint64_t s);
  void emitStore(unsigned r, uint64_t s);
  void emitLoadAdjoint(unsigned r, uint64_t s);
  void emitStoreAdjoint(unsigned r, uint64_t s);
  void emitAccumulateAdjoint(uint64_t s, unsigned r, unsigned scratch);
  void emitLoadConst(unsigned r, uint64_t pool);
  void emitLoadIntConst(unsigned r, uint64_t pool);
  void emitMove(unsigned d, unsigned a);
  void emitLoadBool(unsigned p, uint64_t s);
  void emitStoreBool(unsigned p, uint64_t s);
  void emitLoadInt(unsigned r, uint64_t s);
  void emitStoreInt(unsigned r, uint64_t s);

  void emitAdd(unsigned d, unsigned a, unsigned b) { op3("add.f64        ", "fd", d, a, b); }
  void emitSub(unsigned d, unsigned a, unsigned b) { op3("sub.f64        ", "fd", d, a, b); }
  void emitMul(unsigned d, unsigned a, unsigned b) { op3("mul.f64        ", "fd", d, a, b); }
  void emitDiv(unsigned d, unsigned a, unsigned b) { op3("div.rn.f64     ", "fd", d, a, b); }
  void emitNeg(unsigned d, unsigned a) { op2("neg.f64        ", "fd", "fd", d, a); }
  void emitFma(unsigned d, unsigned a, unsigned b, unsigned c);
  void emitSqrt(unsigned d, unsigned a) { op2("sqrt.rn.f64    ", "fd", "fd", d, a); }
  void emitFloor(unsigned d, unsigned a) { op2("cvt.rmi.f64.f64", "fd", "fd", d, a); }
  void emitCeil(unsigned d, unsigned a) { op2("cvt.rpi.f64.f64", "fd", "fd", d, a); }
  void emitTrunc(unsigned d, unsigned a) { op2("cvt.rzi.f64.f64", "fd", "fd", d, a); }
  void emitMax(unsigned d, unsigned a, unsigned b);
  void emitMin(unsigned d, unsigned a, unsigned b);
  void emitAbs(unsigned d, unsigned a);
  void emitCmpLt(unsigned m, unsigned a, unsigned b) { cmp("setp.lt.f64    ", "fd", m, a, b); }
  void emitCmpLe(unsigned m, unsigned a, unsigned b) { cmp("setp.le.f64    ", "fd", m, a, b); }
  void emitCmpGt(unsigned m, unsigned a, unsigned b) { cmp("setp.gt.f64    ", "fd", m, a, b); }
  void emitCmpGe(unsigned m, unsigned a, unsigned b) { cmp("setp.ge.f64    ", "fd", m, a, b); }
  void emitCmpEq(unsigned m, unsigned a, unsigned b) { cmp("setp.eq.f64    ", "fd", m, a, b); }
  // The unordered form: true when either operand is a NaN, as in every other
  // processor.
  void emitCmpNe(unsigned m, unsigned a, unsigned b) { cmp("setp.neu.f64   ", "fd", m, a, b); }
  void emitIsNan(unsigned m, unsigned a) { op2("testp.notanumber.f64", "p", "fd", m, a); }
  void emitIsFinite(unsigned m, unsigned a) { op2("testp.finite.f64    ", "p", "fd", m, a); }
  void emitIsInf(unsigned m, unsigned a) { op2("testp.infinite.f64  ", "p", "fd", m, a); }
  void emitMaskAnd(unsigned d, unsigned a, unsigned b) { op3("and.pred       ", "p", d, a, b); }
  void emitMaskOr(unsigned d, unsigned a, unsigned b) { op3("or.pred        ", "p", d, a, b); }
  void emitMaskXor(unsigned d, unsigned a, unsigned b) { op3("xor.pred       ", "p", d, a, b); }
  void emitMaskNot(unsigned d, unsigned a) { op2("not.pred       ", "p", "p", d, a); }
  void emitSelect(unsigned d, unsigned m, unsigned a, unsigned b);
  void emitIntAdd(unsigned d, unsigned a, unsigned b) { op3("add.s64        ", "rd", d, a, b); }
  void emitIntSub(unsigned d, unsigned a, unsigned b) { op3("sub.s64        ", "rd", d, a, b); }
  void emitIntMul(unsigned d, unsigned a, unsigned b) { op3("mul.lo.s64     ", "rd", d, a, b); }
  void emitIntCmpLt(unsigned m, unsigned a, unsigned b) { cmp("setp.lt.s64    ", "rd", m, a, b); }
  void emitIntCmpGt(unsigned m, unsigned a, unsigned b) { cmp("setp.gt.s64    ", "rd", m, a, b); }
  void emitIntCmpEq(unsigned m, unsigned a, unsigned b) { cmp("setp.eq.s64    ", "rd", m, a, b); }
  void emitSelectInt(unsigned d, unsigned m, unsigned a, unsigned b);
  void emitIntToDouble(unsigned d, unsigned a);
  void emitIntTrunc(unsigned d, unsigned a) { op2("cvt.rzi.s64.f64", "rd", "fd", d, a); }
  void emitIntRound(unsigned d, unsigned a) { op2("cvt.rni.s64.f64", "rd", "fd", d, a); }

  void emitLibdeviceCall1(const char* fn, uint8_t& mark, unsigned d, unsigned a);
  void emitLibdeviceCall2(const char* fn, uint8_t& mark, unsigned d, unsigned a, unsigned b);
  void emitCall(Function f, unsigned d, unsigned a);
  void emitCall(Function f, unsigned d, unsigned a, unsigned b);
  void emitExp(unsigned d, unsigned a) { emitCall(kExp, d, a); }
  void emitLog(unsigned d, unsigned a) { emitCall(kLog, d, a); }
  void emitPow(unsigned d, unsigned a, unsigned b) { emitCall(kPow, d, a, b); }
  void emitSin(unsigned d, unsigned a) { emitCall(kSin, d, a); }
  void emitCos(unsigned d, unsigned a) { emitCall(kCos, d, a); }
  void emitTan(unsigned d, unsigned a) { emitCall(kTan, d, a); }
  void emitAsin(unsigned d, unsigned a) { emitCall(kAsin, d, a); }
  void emitAcos(unsigned d, unsigned a) { emitCall(kAcos, d, a); }
  void emitAtan(unsigned d, unsigned a) { emitCall(kAtan, d, a); }
  void emitSinh(unsigned d, unsigned a) { emitCall(kSinh, d, a); }
  void emitCosh(unsigned d, unsigned a) { emitCall(kCosh, d, a); }
  void emitTanh(unsigned d, unsigned a) { emitCall(kTanh, d, a); }
  void emitAsinh(unsigned d, unsigned a) { emitCall(kAsinh, d, a); }
  void emitAcosh(unsigned d, unsigned a) { emitCall(kAcosh, d, a); }
  void emitAtanh(unsigned d, unsigned a) { emitCall(kAtanh, d, a); }
  void emitErf(unsigned d, unsigned a) { emitCall(kErf, d, a); }
  void emitErfc(unsigned d, unsigned a) { emitCall(kErfc, d, a); }
  void emitAtan2(unsigned d, unsigned a, unsigned b) { emitCall(kAtan2, d, a, b); }
  void emitCbrt(unsigned d, unsigned a) { emitCall(kCbrt, d, a); }
  void emitExpm1(unsigned d, unsigned a) { emitCall(kExpm1, d, a); }
  void emitLog1p(unsigned d, unsigned a) { emitCall(kLog1p, d, a); }

  static const char* functionName(Function f);

 private:
  uint64_t offset(uint64_t s) const { return s * uint64_t(lanes) * 8; }
  void ld(const char* type, const char* k, unsigned r, unsigned base, uint64_t at);
  void st(const char* type, const char* k, unsigned r, unsigned base, uint64_t at);
  void op2(const char* mnemonic, const char* dk, const char* ak, unsigned d, unsigned a);
  void op3(const char* mnemonic, const char* k, unsigned d, unsigned a, unsigned b);
  void cmp(const char* mnemonic, const char* k, unsigned m, unsigned a, unsigned b);
};

// Writes the entries of [start, end) of a tape into one entry function of
// the processor through the segment compiler. Variables are numbered over
// all banks in bank order (the segment compiler's unified slot index);
// constants come from the pool. Returns 0, leaving the module unchanged, for
// a segment that PTX text cannot express: constant-array reads, bool
// constants, conversions to integers, opcodes outside the tape's set.
int writePtxSegment(PtxF64Processor& proc, const char* name, const Tape* tape, uint64_t start,
                    uint64_t end);

}  // namespace processor
}  // namespace vorxNG
