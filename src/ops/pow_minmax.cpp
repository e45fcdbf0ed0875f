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
// (0 for a constant side) and their values. Each takes the quick road when
// the operands and dst are found through the maps' caches and the call is
// the common case, else the full sequence as before.
template <uint32_t Op, bool Dbg>
__attribute__((noinline)) void recordTTFull(const double* x, const double* y, double* dst,
                                            const SourceLocation* loc)
{
  recordAtTwoAddresses(x, y, dst, [&](Recorder* rec, VarIdx wx, VarIdx wy, double vx, double vy) {
    return recordTwoArgument<Op, Dbg>(rec->tape, wx, wy, vx, vy, loc);
  });
}

// The full sequence once the operands' words and values and dst's cell cd
// were found.
template <uint32_t Op, bool Dbg>
__attribute__((noinline)) void recordTwoArgumentAtCell(Recorder* rec, VarIdx wx, VarIdx wy,
                                                       double vx, double vy, uint64_t* cd,
                                                       const SourceLocation* loc)
{
  rec->bindCell(cd, recordTwoArgumentFull<Op, Dbg>(rec->tape, wx, wy, vx, vy, loc));
}

// recordTwoArgument's quick road: none when a kink row is asked for.
template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline bool quickTwoArgument(Tape& t, VarIdx wx, VarIdx wy,
                                                            double vx, double vy,
                                                            const SourceLocation* loc, VarIdx* r)
{
  return (kinkOf(Op) < 0 || !(t.switchRows & CVORXNG_SWITCH_KINK)) &&
         quickArithmetic<Op, Dbg>(t, wx, wy, vx, vy, loc, r);
}

template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline void recordTT(const double* x, const double* y, double* dst,
                                                    const SourceLocation* loc)
{
  if (!recordingOnThread()) return;
  Recorder* rec = tls.recorder;
  if (quickAtTwoAddresses(
          rec, x, y, dst,
          [&](VarIdx wx, VarIdx wy, double vx, double vy, VarIdx* r) {
            return quickTwoArgument<Op, Dbg>(rec->tape, wx, wy, vx, vy, loc, r);
          },
          [&](VarIdx wx, VarIdx wy, double vx, double vy, uint64_t* cd) {
            recordTwoArgumentAtCell<Op, Dbg>(rec, wx, wy, vx, vy, cd, loc);
          }))
    return;
  recordTTFull<Op, Dbg>(x, y, dst, loc);
}

template <uint32_t Op, bool Dbg>
__attribute__((noinline)) void recordTCFull(const double* x, double* dst, double c,
                                            const SourceLocation* loc)
{
  recordAtOneAddress(x, dst, [&](Recorder* rec, VarIdx w, double v) {
    return recordTwoArgument<Op, Dbg>(rec->tape, w, 0, v, c, loc);
  });
}

// x op c (ConstantSecond) or c op x: the active side's value is read only
// by the full sequence.
template <uint32_t Op, bool Dbg, bool ConstantSecond>
__attribute__((always_inline)) inline bool quickWithConstant(const double* x, double* dst,
                                                             double c, const SourceLocation* loc)
{
  if (!recordingOnThread()) return true;
  Recorder* rec = tls.recorder;
  return quickAtOneAddress(
      rec, x, dst,
      [&](VarIdx w, VarIdx* r) {
        return ConstantSecond ? quickTwoArgument<Op, Dbg>(rec->tape, w, 0, 0.0, c, loc, r)
                              : quickTwoArgument<Op, Dbg>(rec->tape, 0, w, c, 0.0, loc, r);
      },
      [&](VarIdx w, double v, uint64_t* cd) {
        if (ConstantSecond) recordTwoArgumentAtCell<Op, Dbg>(rec, w, 0, v, c, cd, loc);
        else recordTwoArgumentAtCell<Op, Dbg>(rec, 0, w, c, v, cd, loc);
      });
}

template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline void recordTC(const double* x, double* dst, double c,
                                                    const SourceLocation* loc)
{
  if (!quickWithConstant<Op, Dbg, true>(x, dst, c, loc)) recordTCFull<Op, Dbg>(x, dst, c, loc);
}

template <uint32_t Op, bool Dbg>
__attribute__((noinline)) void recordCTFull(const double* y, double* dst, double c,
                                            const SourceLocation* loc)
{
  recordAtOneAddress(y, dst, [&](Recorder* rec, VarIdx w, double v) {
    return recordTwoArgument<Op, Dbg>(rec->tape, 0, w, c, v, loc);
  });
}

template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline void recordCT(const double* y, double* dst, double c,
                                                    const SourceLocation* loc)
{
  if (!quickWithConstant<Op, Dbg, false>(y, dst, c, loc)) recordCTFull<Op, Dbg>(y, dst, c, loc);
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
