// Arithmetic on doubles held at client addresses: +, -, *, / and negation,
// in the tt, tc and ct forms and their source-located twins.
#include <cmath>

#include "compile/kernel_tables.h"
#include "ops/record.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

constexpr uint32_t kAdd = CVORXNG_Op_AddTT, kSub = CVORXNG_Op_SubTT, kMul = CVORXNG_Op_MulTT,
                   kDiv = CVORXNG_Op_DivTT, kNeg = CVORXNG_Op_NegT;

// Addition and multiplication put the active operand first whichever side the
// constant came from; subtraction and division keep the source order.
template <uint32_t Op>
constexpr bool constantGoesSecond()
{
  return Op == kAdd || Op == kMul;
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

// x / c with x active: a product by the reciprocal or a division.
template <bool Dbg>
inline void divideByConstant(Recorder* rec, VarIdx wx, double vx, double c, double* dst,
                             const SourceLocation* loc)
{
  double inv;
  Tape& t = rec->tape;
  uint32_t bank = uint32_t(wx & 7);
  VarIdx r = divideByReciprocal(c, &inv)
                 ? recordResolved<kMul, Dbg>(t, bank, wx, pooled(t, inv), vx, inv, loc)
                 : recordResolved<kDiv, Dbg>(t, bank, wx, pooled(t, c), vx, c, loc);
  rec->bindAddress(dst, r);
}

template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline void recordTT(const double* x, const double* y, double* dst,
                                                    const SourceLocation* loc)
{
  onTwoAddresses(x, y, dst, [&](Recorder* rec, VarIdx wx, VarIdx wy, double vx, double vy) {
    if (Op == kDiv && !wy) {
      divideByConstant<Dbg>(rec, wx, vx, vy, dst, loc);
      return;
    }
    Tape& t = rec->tape;
    uint32_t bank = uint32_t((wx | wy) & 7);
    VarIdx r = constantGoesSecond<Op>() && !wx
                   ? recordInOrder<Op, Dbg>(t, bank, wy, 0, vy, vx, loc)
                   : recordInOrder<Op, Dbg>(t, bank, wx, wy, vx, vy, loc);
    rec->bindAddress(dst, r);
  });
}

// x op c (ConstantFirst: c op y).
template <uint32_t Op, bool ConstantFirst, bool Dbg>
inline void recordWithConstant(const double* v, double* dst, double c, const SourceLocation* loc)
{
  onOneAddress(v, dst, [&](Recorder* rec, VarIdx w, double value) {
    if (Op == kDiv && !ConstantFirst) {
      divideByConstant<Dbg>(rec, w, value, c, dst, loc);
      return;
    }
    Tape& t = rec->tape;
    uint32_t bank = uint32_t(w & 7);
    VarIdx r = ConstantFirst ? recordInOrder<Op, Dbg>(t, bank, 0, w, c, value, loc)
                             : recordInOrder<Op, Dbg>(t, bank, w, 0, value, c, loc);
    rec->bindAddress(dst, r);
  });
}

template <bool Dbg>
inline void recordNeg(const double* x, double* dst, const SourceLocation* loc)
{
  onOneAddress(x, dst, [&](Recorder* rec, VarIdx w, double value) {
    rec->bindAddress(dst, recordResolved<kNeg, Dbg>(rec->tape, uint32_t(w & 7), w, 0, value,
                                                    0.0, loc));
  });
}

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;
using Loc = CVORXNG_SourceLocation;

extern "C" {

#define VORXNG_TT(name, op)                                                              \
  CVORXNG_API void name(const double* x, const double* y, double* dst)                  \
  {                                                                                      \
    recordTT<op, false>(x, y, dst, nullptr);                                             \
  }                                                                                      \
  CVORXNG_API void name##_DBG(const double* x, const double* y, double* dst, const Loc* loc) \
  {                                                                                      \
    recordTT<op, true>(x, y, dst, loc);                                                  \
  }
VORXNG_TT(CVORXNG_Att, kAdd)
VORXNG_TT(CVORXNG_Stt, kSub)
VORXNG_TT(CVORXNG_Mtt, kMul)
VORXNG_TT(CVORXNG_Dtt, kDiv)
#undef VORXNG_TT

#define VORXNG_TC(name, op, constantFirst)                                                \
  CVORXNG_API void name(const double* v, double* dst, double c)                          \
  {                                                                                       \
    recordWithConstant<op, constantFirst, false>(v, dst, c, nullptr);                     \
  }                                                                                       \
  CVORXNG_API void name##_DBG(const double* v, double* dst, double c, const Loc* loc)    \
  {                                                                                       \
    recordWithConstant<op, constantFirst, true>(v, dst, c, loc);                          \
  }
VORXNG_TC(CVORXNG_Atc, kAdd, false)
VORXNG_TC(CVORXNG_Stc, kSub, false)
VORXNG_TC(CVORXNG_Mtc, kMul, false)
VORXNG_TC(CVORXNG_Dtc, kDiv, false)
VORXNG_TC(CVORXNG_Sct, kSub, true)
VORXNG_TC(CVORXNG_Dct, kDiv, true)
#undef VORXNG_TC

CVORXNG_API void CVORXNG_Nt(const double* x, double* dst) { recordNeg<false>(x, dst, nullptr); }
CVORXNG_API void CVORXNG_Nt_DBG(const double* x, double* dst, const Loc* loc)
{
  recordNeg<true>(x, dst, loc);
}

}  // extern "C"
