// What every compiled forward kernel must reproduce of the interpreter, bit
// for bit, whatever processor generated it. Processors and their segment
// compilers read these rules from here.
//
// Banks (slot word & 15; bit 0 LIVE, bit 1 DIFF or INT, bit 2 LANE, bit 3
// DISCRETE):
//  - Values: per-lane cells only in LIVE banks with LANE set (5, 7, 13, 15):
//    lane l of slot e at cell e * W + l. Every other bank holds one cell per
//    slot, shared by all lanes.
//  - Adjoints (the banks with DIFF set and DISCRETE clear: 2, 3, 6, 7): banks
//    with LANE set (6, 7) hold W cells per slot, lane l of slot e at e * W + l;
//    banks 2 and 3 one cell per slot, which holds the sum over the lanes. A
//    diff parameter's bank 6 is the case where the two layouts differ: one
//    frozen value cell per slot, W adjoint cells. Whoever addresses a cell
//    asks the layout of its own table: bankIsPerLane for values,
//    adjointIsPerLane for adjoints. Bank 5 of an adjoint table, which holds
//    no adjoints, carries a reverse kernel's pick-plan rows, per lane
//    (planRowIsPerLane); a processor addressing any cell of the adjoint
//    table asks adjointTableIsPerLane.
//  - Bank 0 (the constant pool) and the banks with LIVE clear (the frozen
//    banks 2, 6, 8, 10) hold one 64-bit cell per slot in every workspace kind.
//    A frozen bool (bank 8) is such a cell: it is true when the cell, read as
//    a double, is not 0.0 (a NaN cell is true). A frozen integer (bank 10) is
//    the cell's 64 bits.
//  - LIVE bool banks (9, 13) hold one byte per cell, 0 or 1; a bool result
//    is stored as 1 exactly where its truth is set.
//
// Operations:
//  - Not-equal is the unordered predicate (C's !=): true when either operand
//    is a NaN. Every other comparison is ordered.
//  - Integer rounding from a double (iIntRound) gives 64-bit results: 0 for a
//    NaN, INT64_MAX from 2^63 up, INT64_MIN below -2^63, otherwise the value
//    rounded half away from zero. Truncation (iIntTrunc) gives the value
//    truncated toward zero inside [-2^63, 2^63) and INT64_MIN for everything
//    else, NaN included. A processor that cannot give these bits leaves the
//    segment on the interpreter.
//  - Max gives (a < b) ? b : a and min (b < a) ? b : a, so an unordered pair
//    gives a.
//  - An element lookup clamps its 64-bit index to [0, count - 1]; a lookup
//    into an empty array yields 0 (all bits clear) without reading memory; a
//    lower-bound search over an empty array yields 0.
//  - IfFalse keeps the result's old value where the condition holds and takes
//    operand b elsewhere; IfTrue takes b and ignores its condition.
//  - With VORXNG_DIVLESS a division is the software divide: the IEEE quotient
//    bit for bit, except that every NaN quotient is the quiet NaN
//    0x7FF8000000000000 (the hardware's NaN of 0/0, or of a NaN operand,
//    depends on the target).
//
// Single-precision kinds (tags 18, 19, 20):
//  - LIVE banks hold 4-byte cells: floats, or 32-bit integers; bool banks one
//    byte per cell. Bank 0 and the frozen banks keep their 64-bit cells, read
//    from the same 16 bank pointers (the kernels receive no further planes):
//    a number is the cell narrowed to float (round to nearest even, beyond
//    the float range +-infinity, NaN stays NaN), an integer is the cell's low
//    32 bits; a frozen bool or bool constant is true when the narrowed value
//    is not 0.0. Which reading applies is the operation's: integer
//    operations (iIntAdd/Sub/Mul, the integer comparisons, iIntToDouble, the
//    b operand of iIntIfTrue/iIntIfFalse, gather indices) read integers.
//  - iIntRound rounds the float widened to double half away from zero in 64
//    bits (0 for NaN, INT64_MAX from 2^63 up, INT64_MIN below -2^63) and keeps
//    the low 32 bits; iIntTrunc truncates inside [-2^31, 2^31) and gives
//    INT32_MIN for everything else, NaN included.
//  - Transcendental functions give the bits of the one-lane single-precision
//    routine in every lane. atan2, cbrt, expm1, log1p and searches over lists
//    have no single-precision kernel form: such segments interpret.
//  - Gathers narrow table values and cut integer tables to 32 bits; a list
//    element that is a variable without LIVE is its narrowed number, also in
//    an integer list. Searches compare the 64-bit table values with the key
//    widened to double.
#pragma once
#include <cstdint>

namespace vorxNG {
namespace processor {

inline bool bankIsLive(uint32_t bank) { return (bank & 1) != 0; }
inline bool bankIsPerLane(uint32_t bank) { return (bank & 5) == 5; }
inline bool adjointIsPerLane(uint32_t bank) { return (bank & 14) == 6; }
// Bank 5 of an adjoint table holds no adjoints: the reverse replay passes a
// kernel with a pick plan per-lane rows of its own there (compile/pick_plan.h).
constexpr uint32_t kPlanRowBank = 5;
inline bool planRowIsPerLane(uint32_t bank) { return bank == kPlanRowBank; }
// The layout of a cell a kernel addresses in the adjoint table: an adjoint's,
// or a pick-plan row's.
inline bool adjointTableIsPerLane(uint32_t bank) { return adjointIsPerLane(bank) || planRowIsPerLane(bank); }
inline bool bankIsBool(uint32_t bank) { return (bank & 10) == 8; }
inline bool bankIsInt(uint32_t bank) { return (bank & 10) == 10; }
// Banks whose cells are bytes: the LIVE bool banks.
inline bool bankHoldsBytes(uint32_t bank) { return (bank & 11) == 9; }

// The narrowing of a 64-bit cell to float, without the undefined conversion
// of values beyond the float range.
inline float narrowToFloat(double x)
{
  if (x != x) return float(x);
  if (x >= 3.4028235677973366e+38) return __builtin_inff();
  if (x <= -3.4028235677973366e+38) return -__builtin_inff();
  if (x > 3.4028234663852886e+38) return 3.4028234663852886e+38f;
  if (x < -3.4028234663852886e+38) return -3.4028234663852886e+38f;
  return float(x);
}

// One element of a list gather or search: a variable (is slot 1, its bank and
// slot index) or a constant at a position of the constant pool. A variable's
// pool position is that of its slot word in the array.
struct ListSource {
  uint8_t isSlot;
  uint8_t bank;
  uint64_t slot;
  uint64_t poolPosition;
};

}  // namespace processor
}  // namespace vorxNG
