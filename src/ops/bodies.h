// The operation bodies shared by the recorders on client addresses and the
// recorders on value handles. A body takes its operands already resolved, as
// slot words (0: passive) with their record-time values, records what the
// operation needs and returns the result's slot word holding one reference
// (0 when the result is passive). The caller binds it to an address or
// returns it as a handle.
#pragma once
#include <cmath>

#include "compile/kernel_tables.h"
#include "ops/record.h"
#include "recording/select.h"

namespace vorxNG {

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

// Addition and multiplication put the active operand first whichever side the
// constant came from; subtraction and division keep the source order.
template <uint32_t Op>
constexpr bool constantGoesSecond()
{
  return Op == CVORXNG_Op_AddTT || Op == CVORXNG_Op_MulTT;
}

inline uint64_t biasedExponent(double v) { return (doubleBits(v) >> 52) & 0x7FF; }

// How x / c is recorded: as a product by 1/c when that is exact (a normal
// power of two with a normal reciprocal) or when fast constant division is
// switched on and 1/c is finite and non-zero; as a division otherwise.
inline bool divideByReciprocal(double c, double* reciprocal)
{
  if (!(c < 0 || c > 0)) return false;
  double inv = 1.0 / c;
  uint64_t e = biasedExponent(c);
  bool powerOfTwo = e != 0 && e != 0x7FF && (doubleBits(c) & 0xFFFFFFFFFFFFFull) == 0;
  uint64_t ei = biasedExponent(inv);
  if (powerOfTwo && ei != 0 && ei != 0x7FF) {
    *reciprocal = inv;
    return true;
  }
  if (processor::fastConstDivEnabled() == 1 && std::isfinite(inv) && inv != 0.0) {
    *reciprocal = inv;
    return true;
  }
  return false;
}

// x op y for +, -, * and /: the full sequence.
template <uint32_t Op, bool Dbg>
__attribute__((noinline)) VarIdx recordArithmeticFull(Tape& t, VarIdx wx, VarIdx wy, double vx,
                                                      double vy, const SourceLocation* loc)
{
  if (!wx && !wy) return 0;
  uint32_t bank = uint32_t((wx | wy) & 7);
  if (Op == CVORXNG_Op_DivTT && !wy) {
    double inv;
    if (divideByReciprocal(vy, &inv))
      return recordResolved<CVORXNG_Op_MulTT, Dbg>(t, bank, wx, pooled(t, inv), vx, inv, loc);
    return recordResolved<CVORXNG_Op_DivTT, Dbg>(t, bank, wx, pooled(t, vy), vx, vy, loc);
  }
  if (constantGoesSecond<Op>() && !wx) return recordInOrder<Op, Dbg>(t, bank, wy, 0, vy, vx, loc);
  return recordInOrder<Op, Dbg>(t, bank, wx, wy, vx, vy, loc);
}

// The quick road of x op y, with the operands where the full sequence puts
// them (also for pow, atan2, max and min, which keep the source order as
// subtraction does); false when the call is not the common case (see
// quickResolved).
template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline bool quickArithmetic(Tape& t, VarIdx wx, VarIdx wy,
                                                           double vx, double vy,
                                                           const SourceLocation* loc, VarIdx* r)
{
  uint32_t bank = uint32_t((wx | wy) & 7);
  if (wx && wy) return quickResolved<Op, Dbg>(t, bank, wx, wy, loc, r);
  if (wx) {
    if (Op == CVORXNG_Op_DivTT) {
      double inv;
      if (divideByReciprocal(vy, &inv)) {
        VarIdx k = quickPooled(t, inv);
        return k && quickResolved<CVORXNG_Op_MulTT, Dbg>(t, bank, wx, k, loc, r);
      }
    }
    VarIdx k = quickPooled(t, vy);
    return k && quickResolved<Op, Dbg>(t, bank, wx, k, loc, r);
  }
  if (!wy) return false;
  VarIdx k = quickPooled(t, vx);
  if (!k) return false;
  return constantGoesSecond<Op>() ? quickResolved<Op, Dbg>(t, bank, wy, k, loc, r)
                                  : quickResolved<Op, Dbg>(t, bank, k, wy, loc, r);
}

// x op y for +, -, * and /.
template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline VarIdx recordArithmetic(Tape& t, VarIdx wx, VarIdx wy,
                                                              double vx, double vy,
                                                              const SourceLocation* loc)
{
  VarIdx r;
  if (quickArithmetic<Op, Dbg>(t, wx, wy, vx, vy, loc, &r)) return r;
  return recordArithmeticFull<Op, Dbg>(t, wx, wy, vx, vy, loc);
}

// ---------------------------------------------------------------------------
// Functions of one and two doubles
// ---------------------------------------------------------------------------

// A smooth function (or negation) of an active operand: the full sequence.
template <uint32_t Op, bool Dbg>
__attribute__((noinline)) VarIdx recordSmoothFull(Tape& t, VarIdx w, double v,
                                                  const SourceLocation* loc)
{
  return recordResolved<Op, Dbg>(t, uint32_t(w & 7), w, 0, v, 0.0, loc);
}

// A smooth function (or negation) of an active operand.
template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline VarIdx recordSmooth(Tape& t, VarIdx w, double v,
                                                          const SourceLocation* loc)
{
  if (!w) return 0;
  VarIdx r;
  if (quickResolved<Op, Dbg>(t, uint32_t(w & 7), w, 0, loc, &r)) return r;
  return recordSmoothFull<Op, Dbg>(t, w, v, loc);
}

// Floor, ceil and trunc (op one of the three): recorded only for a LIVE
// operand, into a LIVE result without adjoint.
VarIdx recordFloorCeilTrunc(Tape& t, uint32_t op, VarIdx w, const SourceLocation* loc);

// Absolute value, with its kink switch row when asked for.
template <bool Dbg>
inline VarIdx recordAbsolute(Tape& t, VarIdx w, double v, const SourceLocation* loc)
{
  if (!w) return 0;
  VarIdx r = recordResolved<CVORXNG_Op_AbsT, Dbg>(t, uint32_t(w & 7), w, 0, v, 0.0, loc);
  if (r && (t.switchRows & CVORXNG_SWITCH_KINK))
    t.recordSwitch(CVORXNG_SWITCH_KINK, CVORXNG_CmpSwitchOp_ABS, r, w, 0, v, 0.0);
  return r;
}

// Switch op of a two-operand kink opcode; -1 for the smooth ones.
constexpr int32_t kinkOf(uint32_t op)
{
  return op == CVORXNG_Op_MaxTT ? CVORXNG_CmpSwitchOp_MAX
                                : op == CVORXNG_Op_MinTT ? CVORXNG_CmpSwitchOp_MIN : -1;
}

// pow, atan2, max and min: operands keep their source order; max and min
// register kink switch rows when asked to. The full sequence.
template <uint32_t Op, bool Dbg>
__attribute__((noinline)) VarIdx recordTwoArgumentFull(Tape& t, VarIdx wx, VarIdx wy, double vx,
                                                       double vy, const SourceLocation* loc)
{
  if (!wx && !wy) return 0;
  VarIdx r = recordInOrder<Op, Dbg>(t, uint32_t((wx | wy) & 7), wx, wy, vx, vy, loc);
  if (kinkOf(Op) >= 0 && r && (t.switchRows & CVORXNG_SWITCH_KINK))
    t.recordSwitch(CVORXNG_SWITCH_KINK, kinkOf(Op), r, wx, wy, vx, vy);
  return r;
}

// The same with the quick road first when no kink row is asked for: the
// operands' road is that of a subtraction (a passive side pooled in its
// place; see quickArithmetic).
template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline VarIdx recordTwoArgument(Tape& t, VarIdx wx, VarIdx wy,
                                                               double vx, double vy,
                                                               const SourceLocation* loc)
{
  static_assert(!constantGoesSecond<Op>() && Op != CVORXNG_Op_DivTT,
                "the two-argument functions keep their operands' order");
  VarIdx r;
  if ((kinkOf(Op) < 0 || !(t.switchRows & CVORXNG_SWITCH_KINK)) &&
      quickArithmetic<Op, Dbg>(t, wx, wy, vx, vy, loc, &r))
    return r;
  return recordTwoArgumentFull<Op, Dbg>(t, wx, wy, vx, vy, loc);
}

// The same bodies out of line, for the value-handle recorders: (tape, left
// word, right word, source location or null, left value, right value).
VarIdx recordPowG(Tape& t, VarIdx x, VarIdx y, const SourceLocation* loc, double vx, double vy);
VarIdx recordAtan2G(Tape& t, VarIdx x, VarIdx y, const SourceLocation* loc, double vx, double vy);
VarIdx recordMaxG(Tape& t, VarIdx x, VarIdx y, const SourceLocation* loc, double vx, double vy);
VarIdx recordMinG(Tape& t, VarIdx x, VarIdx y, const SourceLocation* loc, double vx, double vy);

// dst = f(x) for a smooth f (or negation) on client doubles: x and dst found
// through the maps' caches and the common case recorded inline, else the
// full sequence (from dst's cell and x's word and value once they are found).
template <uint32_t Op, bool Dbg>
__attribute__((noinline)) void recordSmoothAtFull(const double* x, double* dst,
                                                  const SourceLocation* loc)
{
  recordAtOneAddress(x, dst, [&](Recorder* rec, VarIdx w, double v) {
    return recordSmooth<Op, Dbg>(rec->tape, w, v, loc);
  });
}
template <uint32_t Op, bool Dbg>
__attribute__((noinline)) void recordSmoothAtCell(Recorder* rec, VarIdx w, double v, uint64_t* cd,
                                                  const SourceLocation* loc)
{
  rec->bindCell(cd, recordSmoothFull<Op, Dbg>(rec->tape, w, v, loc));
}
template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline void recordSmoothAt(const double* x, double* dst,
                                                          const SourceLocation* loc)
{
  if (!recordingOnThread()) return;
  Recorder* rec = tls.recorder;
  if (quickAtOneAddress(
          rec, x, dst,
          [&](VarIdx w, VarIdx* r) {
            return quickResolved<Op, Dbg>(rec->tape, uint32_t(w & 7), w, 0, loc, r);
          },
          [&](VarIdx w, double v, uint64_t* cd) { recordSmoothAtCell<Op, Dbg>(rec, w, v, cd, loc); }))
    return;
  recordSmoothAtFull<Op, Dbg>(x, dst, loc);
}

// ---------------------------------------------------------------------------
// Comparisons and class tests, into bools
// ---------------------------------------------------------------------------

// x op y. The active operand stands first, so when only y is active the
// entry carries the mirrored relation; the switch row keeps source order.
template <uint32_t Op, uint32_t Mirror, int32_t SwitchOp, bool Dbg>
__attribute__((noinline)) VarIdx recordComparisonFull(Tape& t, VarIdx wx, VarIdx wy, double vx,
                                                      double vy, const SourceLocation* loc)
{
  if (!wx && !wy) return 0;
  uint32_t bank = boolBank(wx | wy);
  VarIdx r = 0;
  if (wx) {
    VarIdx b = wy ? wy : pooled(t, vy);
    if (isLive(bank)) r = recordResolved<Op, Dbg>(t, bank, wx, b, vx, vy, loc);
  } else {
    VarIdx b = pooled(t, vx);
    if (isLive(bank)) r = recordResolved<Mirror, Dbg>(t, bank, wy, b, vy, vx, loc);
  }
  if (r && (t.switchRows & CVORXNG_SWITCH_JUMP))
    t.recordSwitch(CVORXNG_SWITCH_JUMP, SwitchOp, r, wx, wy, vx, vy);
  return r;
}

// x op y on the quick road: a LIVE result without a switch row; false when
// the call takes the full sequence (see quickResolved). A value is read only
// for a passive side.
template <uint32_t Op, uint32_t Mirror, bool Dbg, typename ValueX, typename ValueY>
__attribute__((always_inline)) inline bool quickComparison(Tape& t, VarIdx wx, VarIdx wy,
                                                           ValueX&& vx, ValueY&& vy,
                                                           const SourceLocation* loc, VarIdx* r)
{
  uint32_t bank = boolBank(wx | wy);
  if (!(wx || wy) || !isLive(bank) || (t.switchRows & CVORXNG_SWITCH_JUMP)) return false;
  if (wx && wy) return quickResolved<Op, Dbg>(t, bank, wx, wy, loc, r);
  if (wx) {
    VarIdx k = quickPooled(t, vy());
    return k && quickResolved<Op, Dbg>(t, bank, wx, k, loc, r);
  }
  VarIdx k = quickPooled(t, vx());
  return k && quickResolved<Mirror, Dbg>(t, bank, wy, k, loc, r);
}

// x op y: the quick road, else the full sequence.
template <uint32_t Op, uint32_t Mirror, int32_t SwitchOp, bool Dbg>
__attribute__((always_inline)) inline VarIdx recordComparison(Tape& t, VarIdx wx, VarIdx wy,
                                                              double vx, double vy,
                                                              const SourceLocation* loc)
{
  VarIdx r;
  if (quickComparison<Op, Mirror, Dbg>(
          t, wx, wy, [&] { return vx; }, [&] { return vy; }, loc, &r))
    return r;
  return recordComparisonFull<Op, Mirror, SwitchOp, Dbg>(t, wx, wy, vx, vy, loc);
}

// isnan, isfinite, isinf: the operand's value is never read.
template <uint32_t Op, bool Dbg>
inline VarIdx recordClassTest(Tape& t, VarIdx w, const SourceLocation* loc)
{
  uint32_t bank = boolBank(w);
  return isLive(bank) ? recordResolved<Op, Dbg>(t, bank, w, 0, 0.0, 0.0, loc) : 0;
}

// ---------------------------------------------------------------------------
// Bools (values as the client's bytes; the bodies are out of line)
// ---------------------------------------------------------------------------

// and, or, xor. With one operand passive its byte decides: the result is
// then fixed (0), the other operand (with one more reference) or, for xor
// with true, the other operand's negation.
VarIdx recordBoolAnd(Tape& t, VarIdx a, uint8_t va, VarIdx b, uint8_t vb,
                     const SourceLocation* loc);
VarIdx recordBoolOr(Tape& t, VarIdx a, uint8_t va, VarIdx b, uint8_t vb,
                    const SourceLocation* loc);
VarIdx recordBoolXor(Tape& t, VarIdx a, uint8_t va, VarIdx b, uint8_t vb,
                     const SourceLocation* loc);
// not: a bool that is not LIVE has a fixed negation.
VarIdx recordBoolNot(Tape& t, VarIdx x, const SourceLocation* loc);

// ---------------------------------------------------------------------------
// Integers (values as their 8-byte patterns)
// ---------------------------------------------------------------------------

// x op y with Op an integer operation or comparison: recorded when an active
// operand is LIVE. A passive operand's 8 bytes are pooled first; commutative
// operations put that constant second, the others keep the source order.
// The sum or product of one active integer k (value vk) and the constant c,
// the constant always operand b; c is pooled first, also when nothing is
// recorded (k not LIVE).
template <uint32_t Op>
inline VarIdx recordIntOpConst(Tape& t, VarIdx k, double vk, double c, const SourceLocation* loc)
{
  VarIdx p = pooled(t, c);
  return isLive(k) ? recordResolved<Op, true>(t, intBank(k), k, p, vk, c, loc) : 0;
}
inline VarIdx recordIntAddConst(Tape& t, VarIdx k, double vk, double c, const SourceLocation* loc)
{
  return recordIntOpConst<CVORXNG_Op_iIntAdd>(t, k, vk, c, loc);
}
inline VarIdx recordIntMulConst(Tape& t, VarIdx k, double vk, double c, const SourceLocation* loc)
{
  return recordIntOpConst<CVORXNG_Op_iIntMul>(t, k, vk, c, loc);
}

template <uint32_t Op, bool Commutes, bool Compare>
inline VarIdx recordIntOp(Tape& t, VarIdx wx, VarIdx wy, double vx, double vy,
                          const SourceLocation* loc)
{
  if (!wx && !wy) return 0;
  if (Commutes && !(wx && wy)) {
    static_assert(!Commutes || Op == CVORXNG_Op_iIntAdd || Op == CVORXNG_Op_iIntMul,
                  "the commuting integer operations are the sum and the product");
    VarIdx k = wx ? wx : wy;
    double vk = wx ? vx : vy, c = wx ? vy : vx;
    return Op == CVORXNG_Op_iIntAdd ? recordIntAddConst(t, k, vk, c, loc)
                                    : recordIntMulConst(t, k, vk, c, loc);
  }
  VarIdx a = wx ? wx : pooled(t, vx);
  VarIdx b = wy ? wy : pooled(t, vy);
  uint32_t bank = Compare ? boolBank(wx | wy) : intBank(wx | wy);
  return isLive(bank) ? recordResolved<Op, true>(t, bank, a, b, vx, vy, loc) : 0;
}

// The conversions between doubles and integers: recorded for a LIVE source only.
template <uint32_t Op, uint32_t BankBits>
inline VarIdx recordConversion(Tape& t, VarIdx k, const SourceLocation* loc)
{
  if (!isLive(k)) return 0;
  return recordResolved<Op, true>(t, uint32_t((k & 5) | BankBits), k, 0, 0.0, 0.0, loc);
}

}  // namespace vorxNG
