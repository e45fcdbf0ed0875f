// The step list of one register-emulated block. A routine body is written as
// calls on an EmuBuilder (one per IEEE or integer-view operation, in the
// header body's order); print() then lays the values out in scratch rows,
// reusing a row once its value is dead, and writes every operation as loads
// into the temporaries e0-e5, the step and a store of the result.
#pragma once
#include <cstdint>

#include "compile/text_buffer.h"
#include "recording/growable.h"

namespace vorxNG {
namespace processor {

// Where a block writes and which constants and scratch rows it addresses.
struct PackRoutineFrame {
  TextBuffer* out;
  uint64_t base;     // first table slot of the routine family
  uint64_t scratch;  // first scratch row the block may use
};

// A value of the block (a row, a table constant, zero or an operand) and a
// lane mask (always recomputed where a selection uses it).
struct EmuV {
  int id;
};
struct EmuM {
  int id;
};
struct EmuDD {
  EmuV x, y;
};

class EmuBuilder {
 public:
  // frame.base: first slot of the routine family in the constant table.
  explicit EmuBuilder(const PackRoutineFrame& frame);

  EmuV input(int which);
  EmuV zero();
  // The table constant with these bits (searched in the family, then in the
  // whole table); a missing one marks the block failed.
  EmuV kbits(uint64_t bits);
  EmuV k(double value);
  // The constant as a fused operand: when only -value is in the table the
  // caller negates another operand instead (see fnmaK).
  bool hasK(double value) const;
  // Whether the family's own rows hold these bits.
  bool hasKBits(uint64_t bits) const;

  EmuV add(EmuV a, EmuV b) { return bin('+', a, b); }
  EmuV sub(EmuV a, EmuV b) { return bin('-', a, b); }
  EmuV mul(EmuV a, EmuV b) { return bin('*', a, b); }
  EmuV div(EmuV a, EmuV b) { return bin('/', a, b); }
  EmuV fma(EmuV a, EmuV b, EmuV c);
  EmuV iadd(EmuV a, EmuV b) { return ibin(0, a, b); }
  EmuV isub(EmuV a, EmuV b) { return ibin(1, a, b); }
  EmuV iand(EmuV a, EmuV b) { return ibin(2, a, b); }
  EmuV ior(EmuV a, EmuV b) { return ibin(3, a, b); }
  EmuV ixor(EmuV a, EmuV b) { return ibin(4, a, b); }
  EmuV shl(EmuV a, int n) { return shift(0, a, n); }
  EmuV shr(EmuV a, int n) { return shift(1, a, n); }
  EmuV sqrt(EmuV a) { return un(0, a); }
  EmuV trunc(EmuV a) { return un(1, a); }
  EmuV blend(EmuM m, EmuV a, EmuV b);
  // Four table doubles per lane from slot `tableSlot` plus the lane's
  // integer in idx; the results are out[0..3].
  void gather(EmuV idx, uint64_t tableSlot, EmuV out[4]);

  // Ordered compares ("lt", "gt", "eq"; "ne" is true on NaN lanes).
  EmuM cmp(const char* pred, EmuV a, EmuV b);
  EmuM lt(EmuV a, EmuV b) { return cmp("lt", a, b); }
  EmuM gt(EmuV a, EmuV b) { return cmp("gt", a, b); }
  EmuM eq(EmuV a, EmuV b) { return cmp("eq", a, b); }
  EmuM ne(EmuV a, EmuV b) { return cmp("ne", a, b); }
  EmuM ieq(EmuV a, EmuV b) { return icmp("ieq", a, b); }
  EmuM ilt(EmuV a, EmuV b) { return icmp("ilt", a, b); }
  EmuM igt(EmuV a, EmuV b) { return icmp("igt", a, b); }
  EmuM isnan(EmuV a);
  EmuM mand(EmuM a, EmuM b) { return mlogic(3, a, b); }
  EmuM mor(EmuM a, EmuM b) { return mlogic(4, a, b); }
  EmuM mxor(EmuM a, EmuM b) { return mlogic(5, a, b); }

  // Shared idioms of the bodies.
  EmuV sign() { return kbits(0x8000000000000000ull); }
  EmuV neg(EmuV a) { return ixor(a, sign()); }
  EmuV fabs(EmuV a) { return iand(a, kbits(0x7FFFFFFFFFFFFFFFull)); }
  EmuV signbits(EmuV a) { return iand(a, sign()); }
  EmuV mulsign(EmuV a, EmuV s) { return ixor(a, signbits(s)); }
  EmuV fms(EmuV a, EmuV b, EmuV c) { return fma(a, b, neg(c)); }
  // -a*c + b with a table constant c: fma(a, -c, b) when -c is stored,
  // else fma(-a, c, b) (the same bits).
  EmuV fnmaK(EmuV a, double c, EmuV b);
  EmuV fnma(EmuV a, EmuV b, EmuV c) { return fma(neg(a), b, c); }
  EmuM isinf(EmuV a) { return eq(fabs(a), k(__builtin_inf())); }
  EmuM signbitSet(EmuV a) { return ilt(a, zero()); }

  bool failed() const { return failed_ != 0; }

  // The step list, for printers of other targets: value steps by kind, mask
  // steps (kind 0 compare, 1 integer compare, 2 NaN test, 3 and, 4 or, 5 xor).
  enum : uint8_t {
    kInput, kConst, kZero, kBin, kFma, kIBin, kShift, kUnary, kBlend, kGather, kGatherPart
  };
  struct Node {
    uint8_t kind;
    char op;
    int16_t aux;
    int a, b, c;
    uint64_t slot;
  };
  struct MNode {
    uint8_t kind;
    const char* pred;
    int a, b;
  };
  int nodeCount() const { return int(nodes_.size); }
  const Node& node(int i) const { return nodes_[uint64_t(i)]; }
  const MNode& maskNode(int i) const { return masks_[uint64_t(i)]; }
  // The scratch row (relative to the frame's first row) of every value whose
  // step stores one, in the layout print() uses: a row is reused once its
  // value is dead. rows gets nodeCount() entries (-1: no row); the caller
  // frees the array with memFree. Null on allocation failure (the block is
  // then marked failed). Also sets topRow().
  int64_t* planRows(EmuV result);

  // Writes the block: banner, binding, declarations, operand line, steps and
  // result line. masks: the mask names declared ("em" or "em2", "em3").
  void print(const char* banner, const char* maskDecl,
             const char* mask1, const char* mask2, unsigned d, unsigned a, unsigned b,
             int operands, EmuV result, int resultTemp);
  uint64_t topRow() const { return topRow_; }

 private:
  EmuV push(const Node& n);
  EmuV bin(char op, EmuV a, EmuV b);
  EmuV ibin(int op, EmuV a, EmuV b);
  EmuV shift(int op, EmuV a, int n);
  EmuV un(int op, EmuV a);
  EmuM icmp(const char* pred, EmuV a, EmuV b);
  EmuM mlogic(int op, EmuM a, EmuM b);
  bool lookup(uint64_t bits, uint64_t* slot) const;

  void noteMaskUses(int m, int at, int* last);
  void load(TextBuffer& out, int temp, int v, const int64_t* rows, uint64_t base);
  void printMask(TextBuffer& out, int m, const char* name, const char* other,
                 const int64_t* rows, uint64_t base);

  PackRoutineFrame frame_;
  GrowableArray<Node> nodes_;
  GrowableArray<MNode> masks_;
  uint8_t failed_;
  uint64_t topRow_;
};

}  // namespace processor
}  // namespace vorxNG
