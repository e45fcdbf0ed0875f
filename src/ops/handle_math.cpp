// Functions of doubles on value handles: pow, atan2, max and min in nine
// operand forms; the smooth one-operand functions, negation, floor, ceil,
// trunc and abs in the forms t, g and g_r; each with its source-located twin.
#include "ops/handle_record.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

using TwoArgumentBody = VarIdx (*)(Tape&, VarIdx, VarIdx, const SourceLocation*, double, double);

// pow, atan2, max and min: the out-of-line body Fn of opcode Op, and the
// quick road of recordTwoArgument inline (when no kink row is asked for).
template <TwoArgumentBody Fn, uint32_t Op>
struct TwoArgument {
  template <bool Dbg>
  static inline VarIdx record(Tape& t, const Operand& x, const Operand& y,
                              const SourceLocation* loc)
  {
    return Fn(t, x.w, y.w, loc, x.v, y.v);
  }
  template <bool Dbg>
  static __attribute__((always_inline)) inline bool quick(Tape& t, const Operand& x,
                                                          const Operand& y,
                                                          const SourceLocation* loc, VarIdx* r)
  {
    return (kinkOf(Op) < 0 || !(t.switchRows & CVORXNG_SWITCH_KINK)) &&
           quickArithmetic<Op, Dbg>(t, x.w, y.w, x.v, y.v, loc, r);
  }
  template <bool Dbg>
  static inline VarIdx full(Tape& t, const Operand& x, const Operand& y, const SourceLocation* loc)
  {
    return recordTwoArgumentFull<Op, Dbg>(t, x.w, y.w, x.v, y.v, loc);
  }
};

using Pow = TwoArgument<recordPowG, CVORXNG_Op_PowTT>;
using Atan2 = TwoArgument<recordAtan2G, CVORXNG_Op_Atan2TT>;
using Max = TwoArgument<recordMaxG, CVORXNG_Op_MaxTT>;
using Min = TwoArgument<recordMinG, CVORXNG_Op_MinTT>;

template <uint32_t Op>
struct Smooth {
  static constexpr bool kReadsValue = Op != CVORXNG_Op_NegT;
  template <bool Dbg>
  static inline VarIdx record(Tape& t, const Operand& x, const SourceLocation* loc)
  {
    return recordSmooth<Op, Dbg>(t, x.w, x.v, loc);
  }
  // The two halves of record on an active operand (OneOperandForms::g).
  template <bool Dbg>
  static __attribute__((always_inline)) inline bool quick(Tape& t, const Operand& x,
                                                          const SourceLocation* loc, VarIdx* r)
  {
    return quickResolved<Op, Dbg>(t, uint32_t(x.w & 7), x.w, 0, loc, r);
  }
  template <bool Dbg>
  static inline VarIdx full(Tape& t, const Operand& x, const SourceLocation* loc)
  {
    return recordSmoothFull<Op, Dbg>(t, x.w, x.v, loc);
  }
};

template <uint32_t Op>
struct Piecewise {
  static constexpr bool kReadsValue = false;
  template <bool Dbg>
  static inline VarIdx record(Tape& t, const Operand& x, const SourceLocation* loc)
  {
    return recordFloorCeilTrunc(t, Op, x.w, loc);
  }
};

struct Absolute {
  static constexpr bool kReadsValue = true;
  template <bool Dbg>
  static inline VarIdx record(Tape& t, const Operand& x, const SourceLocation* loc)
  {
    return recordAbsolute<Dbg>(t, x.w, x.v, loc);
  }
};

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

VORXNG_G_NINE_FORMS(CVORXNG_G_Pow, Pow)
VORXNG_G_NINE_FORMS(CVORXNG_G_Atan2, Atan2)
VORXNG_G_NINE_FORMS(CVORXNG_G_Max, Max)
VORXNG_G_NINE_FORMS(CVORXNG_G_Min, Min)

VORXNG_G_UNARY(CVORXNG_G_E, Smooth<CVORXNG_Op_ExpT>)
VORXNG_G_UNARY(CVORXNG_G_Cbrt, Smooth<CVORXNG_Op_CbrtT>)
VORXNG_G_UNARY_NO_VALUE(CVORXNG_G_N, Smooth<CVORXNG_Op_NegT>)
VORXNG_G_UNARY(CVORXNG_G_L, Smooth<CVORXNG_Op_LogT>)
VORXNG_G_UNARY(CVORXNG_G_Sqrt, Smooth<CVORXNG_Op_SqrtT>)
VORXNG_G_UNARY(CVORXNG_G_Sin, Smooth<CVORXNG_Op_SinT>)
VORXNG_G_UNARY(CVORXNG_G_Cos, Smooth<CVORXNG_Op_CosT>)
VORXNG_G_UNARY(CVORXNG_G_Tan, Smooth<CVORXNG_Op_TanT>)
VORXNG_G_UNARY(CVORXNG_G_Asin, Smooth<CVORXNG_Op_AsinT>)
VORXNG_G_UNARY(CVORXNG_G_Acos, Smooth<CVORXNG_Op_AcosT>)
VORXNG_G_UNARY(CVORXNG_G_Atan, Smooth<CVORXNG_Op_AtanT>)
VORXNG_G_UNARY(CVORXNG_G_Sinh, Smooth<CVORXNG_Op_SinhT>)
VORXNG_G_UNARY(CVORXNG_G_Cosh, Smooth<CVORXNG_Op_CoshT>)
VORXNG_G_UNARY(CVORXNG_G_Tanh, Smooth<CVORXNG_Op_TanhT>)
VORXNG_G_UNARY(CVORXNG_G_Asinh, Smooth<CVORXNG_Op_AsinhT>)
VORXNG_G_UNARY(CVORXNG_G_Acosh, Smooth<CVORXNG_Op_AcoshT>)
VORXNG_G_UNARY(CVORXNG_G_Atanh, Smooth<CVORXNG_Op_AtanhT>)
VORXNG_G_UNARY(CVORXNG_G_Erf, Smooth<CVORXNG_Op_ErfT>)
VORXNG_G_UNARY(CVORXNG_G_Erfc, Smooth<CVORXNG_Op_ErfcT>)
VORXNG_G_UNARY(CVORXNG_G_Expm1, Smooth<CVORXNG_Op_Expm1T>)
VORXNG_G_UNARY(CVORXNG_G_Log1p, Smooth<CVORXNG_Op_Log1pT>)

VORXNG_G_UNARY_NO_VALUE(CVORXNG_G_Floor, Piecewise<CVORXNG_Op_FloorT>)
VORXNG_G_UNARY_NO_VALUE(CVORXNG_G_Ceil, Piecewise<CVORXNG_Op_CeilT>)
VORXNG_G_UNARY_NO_VALUE(CVORXNG_G_Trunc, Piecewise<CVORXNG_Op_TruncT>)
VORXNG_G_UNARY(CVORXNG_G_Abs, Absolute)

}  // extern "C"
