// Arithmetic on value handles: +, -, * and / in the eleven operand forms
// (tt, tg, gt, gg, gg_r, gt_r, tg_r, gc, cg, gc_r, cg_r) and their
// source-located twins. Each returns a new handle holding one reference.
#include "ops/handle_record.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

template <uint32_t Op>
struct Arithmetic {
  template <bool Dbg>
  static inline VarIdx record(Tape& t, const Operand& x, const Operand& y,
                              const SourceLocation* loc)
  {
    return recordArithmetic<Op, Dbg>(t, x.w, y.w, x.v, y.v, loc);
  }
  // The two halves of record, for the frames that return the quick road's
  // result at once (TwoOperandForms::finish).
  template <bool Dbg>
  static __attribute__((always_inline)) inline bool quick(Tape& t, const Operand& x,
                                                          const Operand& y,
                                                          const SourceLocation* loc, VarIdx* r)
  {
    return quickArithmetic<Op, Dbg>(t, x.w, y.w, x.v, y.v, loc, r);
  }
  template <bool Dbg>
  static inline VarIdx full(Tape& t, const Operand& x, const Operand& y, const SourceLocation* loc)
  {
    return recordArithmeticFull<Op, Dbg>(t, x.w, y.w, x.v, y.v, loc);
  }
};

using Add = Arithmetic<CVORXNG_Op_AddTT>;
using Sub = Arithmetic<CVORXNG_Op_SubTT>;
using Mul = Arithmetic<CVORXNG_Op_MulTT>;
using Div = Arithmetic<CVORXNG_Op_DivTT>;

}  // namespace
}  // namespace vorxNG

extern "C" {

VORXNG_G_ELEVEN_FORMS(CVORXNG_G_A, ::vorxNG::Add)
VORXNG_G_ELEVEN_FORMS(CVORXNG_G_S, ::vorxNG::Sub)
VORXNG_G_ELEVEN_FORMS(CVORXNG_G_M, ::vorxNG::Mul)
VORXNG_G_ELEVEN_FORMS(CVORXNG_G_D, ::vorxNG::Div)

}  // extern "C"
