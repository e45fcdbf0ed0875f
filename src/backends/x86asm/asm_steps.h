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
enum class AsmICmp : uint8_t { Eq, Gt, Lt };  // signed 64-bit lanes
enum class AsmMaskOp : uint8_t { And, Or, Xor };

class AsmSteps {
 public:
  AsmSteps(const AsmRoutineFrame& frame, bool avx512) : f_(frame), avx512_(avx512) {}

  bool avx512() const { return avx512_; }
  const AsmRoutineFrame& frame() const { return f_; }
  // Bytes of one scratch row: 32 (AVX2) or 64 (AVX-512).
  unsigned rowBytes() const { return avx512_ ? 64u : 32u; }

  // d := src (a whole row, or a broadcast constant).
  void load(unsigned d, AsmOperand src);
  void store(AsmOperand dst, unsigned r);
  void move(unsigned d, unsigned s);
  void zero(unsigned d);
  // d := a op b.
  void op(AsmOp o, unsigned d, unsigned a, AsmOperand b);
  // d := a * b + c with one rounding; at most one operand in memory, and a
  // memory c needs d to be a or b (or d distinct from a and b, then d gets a
  // first).
  void fma(unsigned d, unsigned a, unsigned b, AsmOperand c);
  // d := a * b + d with b in a register or memory.
  void fmaAcc(unsigned d, unsigned a, AsmOperand b);
  void shl(unsigned d, unsigned a, int n);
  void shr(unsigned d, unsigned a, int n);
  void sqrt(unsigned d, unsigned a);
  void trunc(unsigned d, unsigned a);

  // Masks: mask m is register m (AVX2) or k<m> (AVX-512), m in 1 to 5.
  void cmp(unsigned m, AsmCmp p, unsigned a, AsmOperand b);
  void icmp(unsigned m, AsmICmp p, unsigned a, unsigned b);
  void maskOp(AsmMaskOp o, unsigned m, unsigned other);
  // d := mask m ? set : clear, lane by lane.
  void blend(unsigned d, unsigned m, unsigned clear, unsigned set);
  // d := the table double at slot tableSlot + idx (idx a 64-bit integer per
  // lane); uses register (AVX2) or k register (AVX-512) `scratchMask`.
  void gather(unsigned d, unsigned idx, uint64_t tableSlot, unsigned scratchMask);

  // Appends one raw line (four spaces and the text are the caller's).
  void line(const char* text);

 private:
  // The text of an operand; pool and table operands of AVX-512 arithmetic
  // take the broadcast form when `bcast` is set.
  const char* operand(AsmOperand o, bool bcast, char* buf, unsigned size) const;
  char r_() const { return avx512_ ? 'z' : 'y'; }

  AsmRoutineFrame f_;
  bool avx512_;
};

// Line count of a text.
uint64_t countLines(const char* text, uint64_t length);

}  // namespace processor
}  // namespace vorxNG
