// The step layer of the x86 math routines: one call per vector instruction
// on registers 0-5, pool rows of a family block, the routine's scratch slots
// and absolute scratch rows. AsmSteps prints each step in the AVX2 dialect
// (ymm registers, masks in ymm registers, 32-byte rows) or the AVX-512
// dialect (zmm registers, masks in k registers, broadcast pool operands,
// 64-byte rows), so every routine body is written once for both.
#pragma once
#include <cstdint>

#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

// The argument record of every routine body and step emitter: where it
// writes, its family block position B (in doubles from the table start) and
// its scratch base X (in rows of the scratch plane).
struct AsmRoutineFrame {
  TextBuffer* out;
  uint64_t base;
  uint64_t scratch;
};

// An operand of a step.
struct AsmOperand {
  enum Kind : uint8_t { Reg, Pool, Slot, Row, Table } kind;
  uint64_t n;
};
inline AsmOperand aReg(unsigned r) { return AsmOperand{AsmOperand::Reg, r}; }
// Pool row k of the family block: byte 8 * B + 32 * k of the table (rax).
inline AsmOperand aPool(uint64_t k) { return AsmOperand{AsmOperand::Pool, k}; }
// Scratch slot s of the routine: row X + s of the scratch plane (rcx).
inline AsmOperand aSlot(uint64_t s) { return AsmOperand{AsmOperand::Slot, s}; }
// Absolute row r of the scratch plane.
inline AsmOperand aRow(uint64_t r) { return AsmOperand{AsmOperand::Row, r}; }
// The constant at table slot t (byte 8 * t of the table), broadcast.
inline AsmOperand aTable(uint64_t t) { return AsmOperand{AsmOperand::Table, t}; }

enum class AsmOp : uint8_t { Add, Sub, Mul, Div, And, Or, Xor, IAdd, ISub };
// Ordered quiet compares; Neq is true on NaN lanes; Unord tests for NaN.
enum class AsmCmp : uint8_t { Lt, Gt, Eq, Neq, Unord };
// Signed 64-bit lanes. GtPredicate and LtPredicate test what Gt and Lt do;
// on AVX-512 they are vpcmpq with predicate 6 (NLE) or 1 (LT) in place of
// vpcmpgtq.
enum class AsmICmp : uint8_t { Eq, Gt, Lt, GtPredicate, LtPredicate };
enum class AsmMaskOp : uint8_t { And, Or, Xor };
// What a branch tests of a mask: every lane set, not every lane set, no lane
// set, some lane set.
enum class AsmMaskTest : uint8_t { All, NotAll, None, Any };

// The steps a routine body is written in. AsmSteps prints them as assembly
// text; a machine-code back-end encodes the same calls.
class RoutineSteps {
 public:
  bool avx512() const { return avx512_; }
  // The family block position and scratch base the operands refer to; the
  // division inside a routine switches to its own for its body.
  uint64_t base() const { return base_; }
  uint64_t scratch() const { return scratch_; }
  void setFrame(uint64_t base, uint64_t scratch)
  {
    base_ = base;
    scratch_ = scratch;
  }
  // Bytes of one scratch row: 32 (AVX2) or 64 (AVX-512).
  unsigned rowBytes() const { return avx512_ ? 64u : 32u; }

  // d := src (a whole row, or a broadcast constant).
  virtual void load(unsigned d, AsmOperand src) = 0;
  virtual void store(AsmOperand dst, unsigned r) = 0;
  virtual void move(unsigned d, unsigned s) = 0;
  virtual void zero(unsigned d) = 0;
  // d := a op b.
  virtual void op(AsmOp o, unsigned d, unsigned a, AsmOperand b) = 0;
  // d := a * b + c with one rounding (c a register or memory).
  virtual void fma(unsigned d, unsigned a, unsigned b, AsmOperand c) = 0;
  // d := a * b + d with b in a register or memory.
  virtual void fmaAcc(unsigned d, unsigned a, AsmOperand b) = 0;
  virtual void shl(unsigned d, unsigned a, int n) = 0;
  virtual void shr(unsigned d, unsigned a, int n) = 0;
  virtual void sqrt(unsigned d, unsigned a) = 0;
  virtual void trunc(unsigned d, unsigned a) = 0;
  // d := a rounded toward zero, the precision exception not suppressed
  // (immediate 3).
  virtual void truncRaising(unsigned d, unsigned a) = 0;

  // Masks: mask m is register m (AVX2) or k<m> (AVX-512); routines use 1 to
  // 3 on AVX-512 (k4-k7 belong to the kernel), any of 0-5 on AVX2.
  virtual void cmp(unsigned m, AsmCmp p, unsigned a, AsmOperand b) = 0;
  virtual void icmp(unsigned m, AsmICmp p, unsigned a, unsigned b) = 0;
  virtual void maskOp(AsmMaskOp o, unsigned m, unsigned other) = 0;
  // d := mask m ? set : clear, lane by lane.
  virtual void blend(unsigned d, unsigned m, unsigned clear, unsigned set) = 0;
  // d := the table double at slot tableSlot + idx (idx a 64-bit integer per
  // lane); uses register (AVX2) or k register (AVX-512) `scratchMask`.
  virtual void gather(unsigned d, unsigned idx, uint64_t tableSlot, unsigned scratchMask) = 0;
  // A table read lane by lane through the general registers rdx and r8 (both
  // change): for every lane l, rdx := word l of slot idx (an index in
  // doubles), then for j < words r8 := the double at pool byte
  // 8 B + 32 row + 8 (rdx + j), stored to word l of slot out + j.
  virtual void fetchLaneRows(uint64_t idx, uint64_t row, uint64_t out, unsigned words) = 0;

  // Branches within a body. newLabel names a label, bindLabel places it at
  // the next step (once); a branch may come before or after its label.
  // Up to kMaxLabels labels per body.
  static constexpr unsigned kMaxLabels = 32;
  unsigned newLabel() { return labels_++; }
  virtual void bindLabel(unsigned label) = 0;
  // Jumps to label when mask m passes the test. The All and NotAll tests of
  // the AVX2 forms set register `scratch` (not m) to all ones; the AVX-512
  // forms leave it alone. Flags change, nothing else.
  virtual void branchOnMask(unsigned m, AsmMaskTest t, unsigned label, unsigned scratch) = 0;
  virtual void jump(unsigned label) = 0;

 protected:
  RoutineSteps(bool avx512, uint64_t base, uint64_t scratch)
      : avx512_(avx512), base_(base), scratch_(scratch)
  {
  }
  ~RoutineSteps() = default;

 private:
  bool avx512_;
  uint64_t base_, scratch_;
  unsigned labels_ = 0;
};

// Short operand names for routine bodies (`using namespace stepops;`): pool
// row k, scratch slot k, register r; storePair writes registers hi and lo to
// the pair of slots (a, b).
namespace stepops {
inline AsmOperand P(uint64_t k) { return aPool(k); }
inline AsmOperand S(uint64_t k) { return aSlot(k); }
inline AsmOperand R(unsigned r) { return aReg(r); }
inline void storePair(RoutineSteps& s, uint64_t a, uint64_t b, unsigned hi = 2, unsigned lo = 3)
{
  s.store(S(a), hi);
  s.store(S(b), lo);
}
// Register 2 := r0 r1 and register 3 := its rounding error fma(r0, r1, -r2),
// the negation an XOR with the family's sign-bit row.
inline void twoProduct01(RoutineSteps& s, uint64_t sign)
{
  s.op(AsmOp::Mul, 2, 0, R(1));
  s.op(AsmOp::Xor, 3, 2, P(sign));
  s.fmaAcc(3, 0, R(1));
}
// Slots (a, b) := (hi1, lo1) (hi2, lo2) as a pair, a low word left out where
// its pointer is null: p = hi1 hi2; e = fma(hi1, hi2, -p) + lo1 hi2 + hi1 lo2.
inline void pairProduct(RoutineSteps& s, uint64_t a, uint64_t b, AsmOperand hi1, const AsmOperand* lo1,
                        AsmOperand hi2, const AsmOperand* lo2, uint64_t sign)
{
  s.load(0, hi1);
  s.load(1, hi2);
  twoProduct01(s, sign);
  if (lo1) {
    s.load(4, *lo1);
    s.fmaAcc(3, 4, R(1));
  }
  if (lo2) {
    s.load(4, *lo2);
    s.fmaAcc(3, 0, R(4));
  }
  storePair(s, a, b);
}
// Slots (a, b) := mask 2 ? (c, d) : (e, f), word by word. Register 0 takes
// the (c, d) word and register 1 the (e, f) word, or the other way round
// with elseFirst.
inline void selectPairs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f,
                        bool elseFirst = false)
{
  const uint64_t from[2][2] = {{c, e}, {d, f}};
  const uint64_t to[2] = {a, b};
  const unsigned r = elseFirst ? 1 : 0;
  for (int w = 0; w < 2; ++w) {
    s.load(0, S(from[w][r]));
    s.load(1, S(from[w][1 - r]));
    s.blend(0, 2, 1 - r, r);
    s.store(S(to[w]), 0);
  }
}
// Slot t := mask 2 ? set : clear, clear loaded into register 0 and set into
// register 1.
inline void selectInto(RoutineSteps& s, uint64_t t, AsmOperand clear, AsmOperand set)
{
  s.load(0, clear);
  s.load(1, set);
  s.blend(0, 2, 0, 1);
  s.store(S(t), 0);
}
// Register 4 := register 0 rounded to an integer, ties to even, the sign of
// a zero kept: x + C - C with C = 1.5 * 2^52 (pool row magic) carrying the
// sign of x. Mask 2 := |x| > C, the lanes the caller passes through; the
// pool rows sign and magnitude are the sign bit and its complement.
inline void rintToReg4(RoutineSteps& s, uint64_t sign, uint64_t magic, uint64_t magnitude)
{
  s.op(AsmOp::And, 1, 0, P(sign));
  s.load(3, P(magic));
  s.op(AsmOp::Xor, 3, 3, R(1));
  s.op(AsmOp::Add, 4, 0, R(3));
  s.op(AsmOp::Sub, 4, 4, R(3));
  s.op(AsmOp::Or, 4, 4, R(1));
  s.op(AsmOp::And, 5, 0, P(magnitude));
  s.cmp(2, AsmCmp::Gt, 5, P(magic));
}
// Slots (a, b) := the fast sum (o Add) or difference (o Sub) of the pair
// (c, d) and the pair (e, f), or the value e where f is negative:
// hi = c o e, lo = (((c - hi) o e) + d) o f.
inline void pairSumOrDifference(RoutineSteps& s, AsmOp o, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
                                int64_t f = -1)
{
  s.load(0, S(c));
  s.load(1, S(e));
  s.op(o, 2, 0, R(1));
  s.op(AsmOp::Sub, 3, 0, R(2));
  s.op(o, 3, 3, R(1));
  s.load(4, S(d));
  s.op(AsmOp::Add, 3, 3, R(4));
  if (f >= 0) {
    s.load(4, S(uint64_t(f)));
    s.op(o, 3, 3, R(4));
  }
  storePair(s, a, b);
}
}  // namespace stepops

class AsmSteps final : public RoutineSteps {
 public:
  AsmSteps(const AsmRoutineFrame& frame, bool avx512)
      : RoutineSteps(avx512, frame.base, frame.scratch), out_(frame.out)
  {
  }

  void load(unsigned d, AsmOperand src) override;
  void store(AsmOperand dst, unsigned r) override;
  void move(unsigned d, unsigned s) override;
  void zero(unsigned d) override;
  void op(AsmOp o, unsigned d, unsigned a, AsmOperand b) override;
  void fma(unsigned d, unsigned a, unsigned b, AsmOperand c) override;
  void fmaAcc(unsigned d, unsigned a, AsmOperand b) override;
  void shl(unsigned d, unsigned a, int n) override;
  void shr(unsigned d, unsigned a, int n) override;
  void sqrt(unsigned d, unsigned a) override;
  void trunc(unsigned d, unsigned a) override;
  void truncRaising(unsigned d, unsigned a) override;
  void cmp(unsigned m, AsmCmp p, unsigned a, AsmOperand b) override;
  void icmp(unsigned m, AsmICmp p, unsigned a, unsigned b) override;
  void maskOp(AsmMaskOp o, unsigned m, unsigned other) override;
  void blend(unsigned d, unsigned m, unsigned clear, unsigned set) override;
  void gather(unsigned d, unsigned idx, uint64_t tableSlot, unsigned scratchMask) override;
  void fetchLaneRows(uint64_t idx, uint64_t row, uint64_t out, unsigned words) override;
  // Labels are the assembler's numeric local labels, 9000 + the label, so a
  // body emitted twice in one file still resolves each branch to its own.
  void bindLabel(unsigned label) override;
  void branchOnMask(unsigned m, AsmMaskTest t, unsigned label, unsigned scratch) override;
  void jump(unsigned label) override;

 private:
  // "9000f" for a label not yet placed, "9000b" for one placed.
  const char* labelRef(unsigned label, char* buf, unsigned size) const;
  // The text of an operand; pool and table operands of AVX-512 arithmetic
  // take the broadcast form when `bcast` is set.
  const char* operand(AsmOperand o, bool bcast, char* buf, unsigned size) const;
  char r_() const { return avx512() ? 'z' : 'y'; }

  TextBuffer* out_;
  uint32_t bound_ = 0;  // bit l: label l is placed
};

// Line count of a text.
uint64_t countLines(const char* text, uint64_t length);

}  // namespace processor
}  // namespace vorxNG
