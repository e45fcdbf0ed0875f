// Tapes built entry by entry for the interpreter tests: slots, constants,
// constant arrays and entries of any opcode, without the recorders.
#pragma once
#include <cstring>

#include "recording/tape.h"
#include "support/workspace.h"

namespace handtape {

using vorxNG::VarIdx;

inline uint64_t bitsOf(double x)
{
  uint64_t b;
  std::memcpy(&b, &x, 8);
  return b;
}
inline double fromBits(uint64_t b)
{
  double x;
  std::memcpy(&x, &b, 8);
  return x;
}

struct HandTape {
  vorxNG::Tape t{1 << 16};

  VarIdx slot(uint32_t bank) { return (t.newSlot(bank) << 4) | bank; }
  // The slot of w given back and taken again from the free list, as the
  // recorder does when a rebinding releases a variable.
  VarIdx reuse(VarIdx w)
  {
    t.slotInfo[w & 15].data[w >> 4] = vorxNG::SlotInfo{2, t.opBytes, 0, 1};
    return w;
  }
  VarIdx constant(double c) { return t.poolConstant(bitsOf(c)) << 4; }
  VarIdx constantBits(uint64_t b) { return t.poolConstant(b) << 4; }
  void op(uint32_t code, VarIdx r, VarIdx a, VarIdx b = 0)
  {
    t.appendEntry(code, r, a, b, nullptr);
  }
  // A constant array of `kind` from raw cells; returns the constant operand
  // that names it.
  VarIdx array(uint8_t kind, const std::vector<uint64_t>& cells, uint64_t count)
  {
    uint64_t first = t.constants.size;
    for (uint64_t c : cells) t.constants.push(c);
    t.constArrays.push(vorxNG::ConstArrayInfo{kind, first, count});
    return constantBits(t.constArrays.size - 1);
  }
  CVORXNG_Tape* handle() { return vorxNG::toHandle(&t); }
};

}  // namespace handtape
