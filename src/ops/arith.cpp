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

template <uint32_t Op>
constexpr CaptureRule ruleOf()
{
  return Op == kMul ? CaptureRule::Product
                    : Op == kDiv ? CaptureRule::Quotient : CaptureRule::FrozenOperand;
}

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

template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline void finish(Recorder* rec, VarIdx a, VarIdx b, double va, double vb, uint32_t bank,
                   double* dst, const SourceLocation* loc)
{
  Tape& t = rec->tape;
  if (Op == kDiv) t.usesDivide = 1;
  VarIdx r = recordResolved<Op, ruleOf<Op>(), Dbg>(t, bank, a, b, va, vb, loc);
  rec->bindAddress(dst, r);
}

// x / c with x active: a product by the reciprocal or a division.
template <bool Dbg>
inline void divideByConstant(Recorder* rec, VarIdx wx, double vx, double c, double* dst,
                             const SourceLocation* loc)
{
  double inv;
  Tape& t = rec->tape;
  if (divideByReciprocal(c, &inv)) {
    finish<kMul, Dbg>(rec, wx, pooled(t, inv), vx, inv, uint32_t(wx & 7), dst, loc);
  } else {
    finish<kDiv, Dbg>(rec, wx, pooled(t, c), vx, c, uint32_t(wx & 7), dst, loc);
  }
}

template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline void recordTT(const double* x, const double* y, double* dst, const SourceLocation* loc)
{
  Recorder* rec = activeRecorder();
  if (!rec || !x || !y || !dst) return;
  VarIdx wx = rec->find(x), wy = rec->find(y);
  if (!wx && !wy) {
    rec->unbindAddress(dst);
    return;
  }
  Tape& t = rec->tape;
  double vx = *x, vy = *y;
  if (wx && wy) {
    finish<Op, Dbg>(rec, wx, wy, vx, vy, uint32_t((wx | wy) & 7), dst, loc);
  } else if (wx) {
    if (Op == kDiv) {
      divideByConstant<Dbg>(rec, wx, vx, vy, dst, loc);
    } else {
      finish<Op, Dbg>(rec, wx, pooled(t, vy), vx, vy, uint32_t(wx & 7), dst, loc);
    }
  } else if (constantGoesSecond<Op>()) {
    finish<Op, Dbg>(rec, wy, pooled(t, vx), vy, vx, uint32_t(wy & 7), dst, loc);
  } else {
    finish<Op, Dbg>(rec, pooled(t, vx), wy, vx, vy, uint32_t(wy & 7), dst, loc);
  }
}

// x op c (ConstantFirst: c op y).
template <uint32_t Op, bool ConstantFirst, bool Dbg>
inline void recordWithConstant(const double* v, double* dst, double c, const SourceLocation* loc)
{
  Recorder* rec = activeRecorder();
  if (!rec || !v || !dst) return;
  VarIdx w = rec->find(v);
  if (!w) {
    rec->unbindAddress(dst);
    return;
  }
  Tape& t = rec->tape;
  double value = *v;
  if (ConstantFirst) {
    finish<Op, Dbg>(rec, pooled(t, c), w, c, value, uint32_t(w & 7), dst, loc);
  } else if (Op == kDiv) {
    divideByConstant<Dbg>(rec, w, value, c, dst, loc);
  } else {
    finish<Op, Dbg>(rec, w, pooled(t, c), value, c, uint32_t(w & 7), dst, loc);
  }
}

template <bool Dbg>
inline void recordNeg(const double* x, double* dst, const SourceLocation* loc)
{
  Recorder* rec = activeRecorder();
  if (!rec || !x || !dst) return;
  VarIdx w = rec->find(x);
  if (!w) {
    rec->unbindAddress(dst);
    return;
  }
  finish<kNeg, Dbg>(rec, w, 0, *x, 0.0, uint32_t(w & 7), dst, loc);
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
