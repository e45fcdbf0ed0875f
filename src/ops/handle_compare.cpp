// Comparisons of doubles on value handles, in the forms tg, gt and gg and
// their source-located twins; each returns a LIVE bool handle or 0.
#include "ops/handle_record.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

template <uint32_t Op, uint32_t Mirror, int32_t SwitchOp>
struct Comparison {
  template <bool Dbg>
  static inline VarIdx record(Tape& t, const Operand& x, const Operand& y,
                              const SourceLocation* loc)
  {
    return recordComparison<Op, Mirror, SwitchOp, Dbg>(t, x.w, y.w, x.v, y.v, loc);
  }
  // The two halves of record, for the frames that return the quick road's
  // result at once (TwoOperandForms::finish and sessionQuick).
  template <bool Dbg>
  static __attribute__((always_inline)) inline bool quick(Tape& t, const Operand& x,
                                                          const Operand& y,
                                                          const SourceLocation* loc, VarIdx* r)
  {
    return quickComparison<Op, Mirror, Dbg>(
        t, x.w, y.w, [&] { return x.v; }, [&] { return y.v; }, loc, r);
  }
  template <bool Dbg>
  static inline VarIdx full(Tape& t, const Operand& x, const Operand& y, const SourceLocation* loc)
  {
    return recordComparisonFull<Op, Mirror, SwitchOp, Dbg>(t, x.w, y.w, x.v, y.v, loc);
  }
};

using LT = Comparison<CVORXNG_Op_CmpLT, CVORXNG_Op_CmpGT, CVORXNG_CmpSwitchOp_LT>;
using LE = Comparison<CVORXNG_Op_CmpLE, CVORXNG_Op_CmpGE, CVORXNG_CmpSwitchOp_LE>;
using GT = Comparison<CVORXNG_Op_CmpGT, CVORXNG_Op_CmpLT, CVORXNG_CmpSwitchOp_GT>;
using GE = Comparison<CVORXNG_Op_CmpGE, CVORXNG_Op_CmpLE, CVORXNG_CmpSwitchOp_GE>;
using EQ = Comparison<CVORXNG_Op_CmpEQ, CVORXNG_Op_CmpEQ, CVORXNG_CmpSwitchOp_EQ>;
using NE = Comparison<CVORXNG_Op_CmpNE, CVORXNG_Op_CmpNE, CVORXNG_CmpSwitchOp_NE>;

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

// The mirrored relation stands in the entry when only the right side is active.
#define VORXNG_G_CMP(stem, Body) \
  VORXNG_G_TG(stem##tg, Body, 0) \
  VORXNG_G_GT(stem##gt, Body, 0) \
  VORXNG_G_GG(stem##gg, Body)
VORXNG_G_CMP(CVORXNG_G_CmpLT, LT)
VORXNG_G_CMP(CVORXNG_G_CmpLE, LE)
VORXNG_G_CMP(CVORXNG_G_CmpGT, GT)
VORXNG_G_CMP(CVORXNG_G_CmpGE, GE)
VORXNG_G_CMP(CVORXNG_G_CmpEQ, EQ)
VORXNG_G_CMP(CVORXNG_G_CmpNE, NE)
#undef VORXNG_G_CMP

}  // extern "C"
