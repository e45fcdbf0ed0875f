// The operations both arm64 processors share: every kernel body is the same
// instruction sequence whether it goes out as machine code (BinArm64F64) or
// as assembly text (Arm64AsmProcessor). Each instruction is written once,
// with its encoding and its text; the output decides which one is kept.
//
// Vector kinds hold two doubles (or four floats) per v register; the scalar
// kind one double broadcast over the register: its loads broadcast and its
// stores write lane 0. Bools are lane masks (all ones or zero), integers
// 64-bit (f32: 32-bit) lanes.
//
// Registers: x0 is the value table and x1 the adjoint table (never written);
// x9-x12 hold bank pointers; x2-x7 and x13-x17 are the emitters' general
// temporaries.
// Forward kernels: values in v16-v31, bools in v1-v13 (the template's mask
// number is the register), v0, v14 and v15 emitter scratch. Reverse kernels
// use the template's numbers as registers of one file (v0-v14 the rules'
// temporaries and masks, v15 the guard, v16-v31 the adjoint cache); the
// emitters used there need no vector scratch. d8-d15 are saved by the frame.
//
// Not generated (the segment stays on the interpreter): the math routines,
// divisions under VORXNG_DIVLESS, expm1 and log1p, and in single precision
// lower-bound searches over lists.
#pragma once
#include <cstdint>

#include "backends/x64jit/vex_encoder.h"
#include "compile/codegen_settings.h"
#include "compile/kernel_semantics.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

class Arm64Emitters {
 public:
  // kind: 13 / 7 vector f64, 14 / 8 vector f32, 21 scalar f64. With text set
  // the instructions go out as assembly lines, otherwise as machine code.
  Arm64Emitters(uint8_t kind, TextBuffer* textOut);
  Arm64Emitters(const Arm64Emitters&) = delete;
  Arm64Emitters& operator=(const Arm64Emitters&) = delete;

  JitCodeBuffer code;
  TextBuffer* text;
  uint8_t unsupported;
  uint8_t scalar;
  uint8_t f32;
  // Set for reverse kernels (ReverseRegs::prepare): no vector scratch.
  uint8_t reverseMode;
  TranscRoutineBases9 bases;
  BankPointerCache<4> bankRegs;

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

  void emitAdd(unsigned d, unsigned a, unsigned b) { fp3(0x4E60D400u, "fadd", d, a, b); }
  void emitSub(unsigned d, unsigned a, unsigned b) { fp3(0x4EE0D400u, "fsub", d, a, b); }
  void emitMul(unsigned d, unsigned a, unsigned b) { fp3(0x6E60DC00u, "fmul", d, a, b); }
  void emitDiv(unsigned d, unsigned a, unsigned b);
  void emitMax(unsigned d, unsigned a, unsigned b);
  void emitMin(unsigned d, unsigned a, unsigned b);
  void emitNeg(unsigned d, unsigned a) { fp2(0x6EE0F800u, "fneg", d, a); }
  void emitAbs(unsigned d, unsigned a) { fp2(0x4EE0F800u, "fabs", d, a); }
  void emitFma(unsigned d, unsigned x, unsigned y, unsigned acc);
  void emitSqrt(unsigned d, unsigned a) { fp2(0x6EE1F800u, "fsqrt", d, a); }
  void emitFloor(unsigned d, unsigned a) { fp2(0x4E619800u, "frintm", d, a); }
  void emitCeil(unsigned d, unsigned a) { fp2(0x4EE18800u, "frintp", d, a); }
  void emitTrunc(unsigned d, unsigned a) { fp2(0x4EE19800u, "frintz", d, a); }

  // No routine bodies: such segments interpret.
  void emitExp(unsigned, unsigned) { unsupported = 1; }
  void emitLog(unsigned, unsigned) { unsupported = 1; }
  void emitPow(unsigned, unsigned, unsigned) { unsupported = 1; }
  void emitAtan2(unsigned, unsigned, unsigned) { unsupported = 1; }
  void emitSinh(unsigned, unsigned) { unsupported = 1; }
  void emitCosh(unsigned, unsigned) { unsupported = 1; }
  void emitTanh(unsigned, unsigned) { unsupported = 1; }
  void emitAsinh(unsigned, unsigned) { unsupported = 1; }
  void emitAcosh(unsigned, unsigned) { unsupported = 1; }
  void emitAtanh(unsigned, unsigned) { unsupported = 1; }
  void emitErf(unsigned, unsigned) { unsupported = 1; }
  void emitErfc(unsigned, unsigned) { unsupported = 1; }
  void emitSin(unsigned, unsigned) { unsupported = 1; }
  void emitCos(unsigned, unsigned) { unsupported = 1; }
  void emitTan(unsigned, unsigned) { unsupported = 1; }
  void emitAtan(unsigned, unsigned) { unsupported = 1; }
  void emitAsin(unsigned, unsigned) { unsupported = 1; }
  void emitAcos(unsigned, unsigned) { unsupported = 1; }
  void emitCbrt(unsigned, unsigned) { unsupported = 1; }
  void emitExpm1(unsigned, unsigned) { unsupported = 1; }
  void emitLog1p(unsigned, unsigned) { unsupported = 1; }

  // a < b is b > a; a <= b is b >= a.
  void emitCmpLt(unsigned m, unsigned a, unsigned b) { fp3(0x6EE0E400u, "fcmgt", m, b, a); }
  void emitCmpLe(unsigned m, unsigned a, unsigned b) { fp3(0x6E60E400u, "fcmge", m, b, a); }
  void emitCmpGt(unsigned m, unsigned a, unsigned b) { fp3(0x6EE0E400u, "fcmgt", m, a, b); }
  void emitCmpGe(unsigned m, unsigned a, unsigned b) { fp3(0x6E60E400u, "fcmge", m, a, b); }
  void emitCmpEq(unsigned m, unsigned a, unsigned b) { fp3(0x4E60E400u, "fcmeq", m, a, b); }
  // Unordered not-equal: the complement of the ordered equality.
  void emitCmpNe(unsigned m, unsigned a, unsigned b);
  void emitIsNan(unsigned m, unsigned a) { emitCmpNe(m, a, a); }
  void emitIsFinite(unsigned m, unsigned a);
  void emitIsInf(unsigned m, unsigned a);
  void emitMaskAnd(unsigned d, unsigned a, unsigned b) { bits3(0x4E201C00u, "and", d, a, b); }
  void emitMaskOr(unsigned d, unsigned a, unsigned b) { bits3(0x4EA01C00u, "orr", d, a, b); }
  void emitMaskXor(unsigned d, unsigned a, unsigned b) { bits3(0x6E201C00u, "eor", d, a, b); }
  void emitMaskNot(unsigned d, unsigned a) { bits2(0x6E205800u, "mvn", d, a); }
  // d = m ? x : y lane by lane.
  void emitSelect(unsigned d, unsigned m, unsigned x, unsigned y);

  void emitIntAdd(unsigned d, unsigned a, unsigned b) { int3(0x4EE08400u, "add", d, a, b); }
  void emitIntSub(unsigned d, unsigned a, unsigned b) { int3(0x6EE08400u, "sub", d, a, b); }
  void emitIntMul(unsigned d, unsigned a, unsigned b);
  void emitIntCmpLt(unsigned m, unsigned a, unsigned b) { int3(0x4EE03400u, "cmgt", m, b, a); }
  void emitIntCmpGt(unsigned m, unsigned a, unsigned b) { int3(0x4EE03400u, "cmgt", m, a, b); }
  void emitIntCmpEq(unsigned m, unsigned a, unsigned b) { int3(0x6EE08C00u, "cmeq", m, a, b); }
  void emitIntToDouble(unsigned d, unsigned a) { fp2(0x4E61D800u, "scvtf", d, a); }
  void emitIntTrunc(unsigned d, unsigned a);
  void emitIntRound(unsigned d, unsigned a);

  void emitArrayGet(unsigned d, uint64_t first, long long stride, long long n, unsigned index)
  {
    emitTableRead(d, first, stride, n, index, false);
  }
  void emitArrayGetInt(unsigned d, uint64_t first, long long stride, long long n, unsigned index)
  {
    emitTableRead(d, first, stride, n, index, true);
  }
  void emitArrayGetList(unsigned d, const ListSource* list, long long n, unsigned index)
  {
    emitListRead(d, list, n, index, false);
  }
  void emitArrayGetListInt(unsigned d, const ListSource* list, long long n, unsigned index)
  {
    emitListRead(d, list, n, index, true);
  }
  void emitLowerBound(unsigned d, uint64_t first, long long stride, long long n, unsigned x);
  void emitLowerBoundList(unsigned d, const ListSource* list, long long n, unsigned x);

 protected:
  // The frame: d8-d15 saved on entry, restored before the return.
  void emitPrologue();
  void emitEpilogue();
  // One instruction: its word into the code, or its text as a line.
  void put(uint32_t word, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  const char* fa() const { return f32 ? "4s" : "2d"; }
  uint32_t sized(uint32_t word) const { return f32 ? word & ~(1u << 22) : word; }
  void fp3(uint32_t word, const char* op, unsigned d, unsigned a, unsigned b);
  void fp2(uint32_t word, const char* op, unsigned d, unsigned a);
  void int3(uint32_t word, const char* op, unsigned d, unsigned a, unsigned b) { fp3(word, op, d, a, b); }
  void bits3(uint32_t word, const char* op, unsigned d, unsigned a, unsigned b);
  void bits2(uint32_t word, const char* op, unsigned d, unsigned a);
  // A vector scratch register of the forward emitters (0, 14 or 15); in a
  // reverse kernel the operation is refused instead.
  unsigned scratch(unsigned which);
  unsigned loadBankPointer(int table, uint32_t bank);
  // A load or store of one cell of `bytes` (1, 2, 4, 8, 16) at byte offset
  // off from the pointer in x`base`; t is a v register (an x/w register for
  // the byte forms).
  void memory(bool store, unsigned bytes, unsigned t, unsigned base, uint64_t off, bool general);
  void movImm(unsigned x, uint64_t value);
  void dupGeneral(unsigned r, unsigned x);
  void dupLane0(unsigned r);
  void emitLoadCell(unsigned r, uint64_t slot, uint32_t bank, bool integer);
  unsigned cellBytes(uint32_t bank) const;
  void emitSourceLoad(unsigned r, const ListSource& e, bool integer);
  void emitTableRead(unsigned d, uint64_t first, long long stride, long long n, unsigned index, bool integer);
  void emitListRead(unsigned d, const ListSource* list, long long n, unsigned index, bool integer);
  bool tableHandled(unsigned d, uint64_t first, long long stride, long long n);
  // Lane moves between v registers and general ones (element size of the
  // kind), and lane l as a double in d14 (a float key widened).
  void laneToGeneral(unsigned x, unsigned v, unsigned l, bool signExtend);
  void generalToLane(unsigned v, unsigned l, unsigned x);
  void keyLane(unsigned v, unsigned l);
  // The bisection over n elements for lane l of the key in d14, lo in x2;
  // load(k) reads element x5 (when the round is live, else 0) into d15.
  template <class Load>
  void searchLane(long long n, Load load);
  void lowerBoundResult(unsigned d, unsigned lanes);
  void emitConstVector(unsigned r, uint64_t bits64, uint32_t bits32);
};

}  // namespace processor
}  // namespace vorxNG
