// pow, atan2, max, min and abs of doubles held at client addresses, in the
// tt, tc and ct forms and their source-located twins. Operands keep their
// source order; max, min and abs register kink switch rows when asked to.
#include "ops/bodies.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

// The out-of-line bodies the value-handle recorders call.
VarIdx recordPowG(Tape& t, VarIdx x, VarIdx y, const SourceLocation* loc, double vx, double vy)
{
  return recordTwoArgument<CVORXNG_Op_PowTT, true>(t, x, y, vx, vy, loc);
}
VarIdx recordAtan2G(Tape& t, VarIdx x, VarIdx y, const SourceLocation* loc, double vx, double vy)
{
  return recordTwoArgument<CVORXNG_Op_Atan2TT, true>(t, x, y, vx, vy, loc);
}
VarIdx recordMaxG(Tape& t, VarIdx x, VarIdx y, const SourceLocation* loc, double vx, double vy)
{
  return recordTwoArgument<CVORXNG_Op_MaxTT, true>(t, x, y, vx, vy, loc);
}
VarIdx recordMinG(Tape& t, VarIdx x, VarIdx y, const SourceLocation* loc, double vx, double vy)
{
  return recordTwoArgument<CVORXNG_Op_MinTT, true>(t, x, y, vx, vy, loc);
}

namespace {

// The fronts: the body gets the slot words of the first and second argument
// (0 for a constant side) and their values.
template <uint32_t Op, bool Dbg>
inline void recordTT(const double* x, const double* y, double* dst, const SourceLocation* loc)
{
  recordAtTwoAddresses(x, y, dst, [&](Recorder* rec, VarIdx wx, VarIdx wy, double vx, double vy) {
    return recordTwoArgument<Op, Dbg>(rec->tape, wx, wy, vx, vy, loc);
  });
}

template <uint32_t Op, bool Dbg>
inline void recordTC(const double* x, double* dst, double c, const SourceLocation* loc)
{
  recordAtOneAddress(x, dst, [&](Recorder* rec, VarIdx w, double v) {
    return recordTwoArgument<Op, Dbg>(rec->tape, w, 0, v, c, loc);
  });
}

template <uint32_t Op, bool Dbg>
inline void recordCT(const double* y, double* dst, double c, const SourceLocation* loc)
{
  recordAtOneAddress(y, dst, [&](Recorder* rec, VarIdx w, double v) {
    return recordTwoArgument<Op, Dbg>(rec->tape, 0, w, c, v, loc);
  });
}

template <bool Dbg>
inline void recordAbs(const double* x, double* dst, const SourceLocation* loc)
{
  recordAtOneAddress(x, dst, [&](Recorder* rec, VarIdx w, double v) {
    return recordAbsolute<Dbg>(rec->tape, w, v, loc);
  });
}

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;
using Loc = CVORXNG_SourceLocation;

extern "C" {

#define VORXNG_FORMS(stem, op)                                                            \
  CVORXNG_API void stem##tt(const double* x, const double* y, double* dst)               \
  {                                                                                       \
    recordTT<op, false>(x, y, dst, nullptr);                                              \
  }                                                                                       \
  CVORXNG_API void stem##tt_DBG(const double* x, const double* y, double* dst, const Loc* loc) \
  {                                                                                       \
    recordTT<op, true>(x, y, dst, loc);                                                   \
  }                                                                                       \
  CVORXNG_API void stem##tc(const double* x, double* dst, double c)                      \
  {                                                                                       \
    recordTC<op, false>(x, dst, c, nullptr);                                              \
  }                                                                                       \
  CVORXNG_API void stem##tc_DBG(const double* x, double* dst, double c, const Loc* loc)  \
  {                                                                                       \
    recordTC<op, true>(x, dst, c, loc);                                                   \
  }                                                                                       \
  CVORXNG_API void stem##ct(const double* y, double* dst, double c)                      \
  {                                                                                       \
    recordCT<op, false>(y, dst, c, nullptr);                                              \
  }                                                                                       \
  CVORXNG_API void stem##ct_DBG(const double* y, double* dst, double c, const Loc* loc)  \
  {                                                                                       \
    recordCT<op, true>(y, dst, c, loc);                                                   \
  }
VORXNG_FORMS(CVORXNG_Pow, CVORXNG_Op_PowTT)
VORXNG_FORMS(CVORXNG_Atan2, CVORXNG_Op_Atan2TT)
VORXNG_FORMS(CVORXNG_Max, CVORXNG_Op_MaxTT)
VORXNG_FORMS(CVORXNG_Min, CVORXNG_Op_MinTT)
#undef VORXNG_FORMS

CVORXNG_API void CVORXNG_Abst(const double* x, double* dst) { recordAbs<false>(x, dst, nullptr); }
CVORXNG_API void CVORXNG_Abst_DBG(const double* x, double* dst, const Loc* loc)
{
  recordAbs<true>(x, dst, loc);
}

}  // extern "C"
