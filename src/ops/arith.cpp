// Arithmetic on doubles held at client addresses: +, -, *, / and negation,
// in the tt, tc and ct forms and their source-located twins.
#include "ops/bodies.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

constexpr uint32_t kAdd = CVORXNG_Op_AddTT, kSub = CVORXNG_Op_SubTT, kMul = CVORXNG_Op_MulTT,
                   kDiv = CVORXNG_Op_DivTT, kNeg = CVORXNG_Op_NegT;

// The full sequence of the two-address forms.
template <uint32_t Op, bool Dbg>
__attribute__((noinline)) void recordTTFull(const double* x, const double* y, double* dst,
                                            const SourceLocation* loc)
{
  recordAtTwoAddresses(x, y, dst, [&](Recorder* rec, VarIdx wx, VarIdx wy, double vx, double vy) {
    return recordArithmetic<Op, Dbg>(rec->tape, wx, wy, vx, vy, loc);
  });
}

// The full sequence once x and y were found bound (words wx and wy, values
// vx and vy) and dst's cell cd.
template <uint32_t Op, bool Dbg>
__attribute__((noinline)) void recordTTAtCell(Recorder* rec, VarIdx wx, VarIdx wy, double vx,
                                              double vy, uint64_t* cd, const SourceLocation* loc)
{
  rec->bindCell(cd, recordArithmeticFull<Op, Dbg>(rec->tape, wx, wy, vx, vy, loc));
}

// dst = x op y: both operands and dst found through the maps' caches and the
// common case recorded inline, else the full sequence.
template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline void recordTT(const double* x, const double* y, double* dst,
                                                    const SourceLocation* loc)
{
  if (!recordingOnThread()) return;
  Recorder* rec = tls.recorder;
  // x and y are not null when their cells hold words (see quickCell).
  uint64_t* cx = quickCell(rec, x);
  uint64_t* cy = cx ? quickCellNear(rec, y, x, cx) : nullptr;
  if (cy) {
    VarIdx wx = *cx, wy = *cy;
    // dst = x op y is the common form of an update in place.
    uint64_t* cd = dst == x ? cx : quickDestination(rec, dst, y, cy);
    if (wx && wy && cd) {
      // From here on the addresses are not needed (see quickValue).
      double vx = quickValue(x), vy = quickValue(y);
      VarIdx r;
      SlotInfo* recordOfX;
      SlotInfo scratch;
      if (quickResolved<Op, Dbg>(rec->tape, uint32_t((wx | wy) & 7), wx, wy, loc, &r,
                                 &recordOfX, &scratch))
        rebindOperandCell(rec, cd, r, cd == cx ? recordOfX : nullptr);
      else
        recordTTAtCell<Op, Dbg>(rec, wx, wy, vx, vy, cd, loc);
      return;
    }
  }
  recordTTFull<Op, Dbg>(x, y, dst, loc);
}

// x op c (ConstantFirst: c op y): the full sequence.
template <uint32_t Op, bool ConstantFirst, bool Dbg>
__attribute__((noinline)) void recordWithConstantFull(const double* v, double* dst, double c,
                                                      const SourceLocation* loc)
{
  recordAtOneAddress(v, dst, [&](Recorder* rec, VarIdx w, double value) {
    Tape& t = rec->tape;
    return ConstantFirst ? recordArithmetic<Op, Dbg>(t, 0, w, c, value, loc)
                         : recordArithmetic<Op, Dbg>(t, w, 0, value, c, loc);
  });
}

// The full sequence once v was found bound (word w, value value) and dst's
// cell cd.
template <uint32_t Op, bool ConstantFirst, bool Dbg>
__attribute__((noinline)) void recordWithConstantAtCell(Recorder* rec, VarIdx w, double value,
                                                        double c, uint64_t* cd,
                                                        const SourceLocation* loc)
{
  Tape& t = rec->tape;
  rec->bindCell(cd, ConstantFirst ? recordArithmeticFull<Op, Dbg>(t, 0, w, c, value, loc)
                                  : recordArithmeticFull<Op, Dbg>(t, w, 0, value, c, loc));
}

template <uint32_t Op, bool ConstantFirst, bool Dbg>
__attribute__((always_inline)) inline void recordWithConstant(const double* v, double* dst,
                                                              double c, const SourceLocation* loc)
{
  if (!recordingOnThread()) return;
  Recorder* rec = tls.recorder;
  if (quickAtOneAddress(
          rec, v, dst,
          [&](VarIdx w, VarIdx* r) {
            return ConstantFirst ? quickArithmetic<Op, Dbg>(rec->tape, 0, w, c, 0.0, loc, r)
                                 : quickArithmetic<Op, Dbg>(rec->tape, w, 0, 0.0, c, loc, r);
          },
          [&](VarIdx w, double value, uint64_t* cd) {
            recordWithConstantAtCell<Op, ConstantFirst, Dbg>(rec, w, value, c, cd, loc);
          }))
    return;
  recordWithConstantFull<Op, ConstantFirst, Dbg>(v, dst, c, loc);
}

template <bool Dbg>
inline void recordNeg(const double* x, double* dst, const SourceLocation* loc)
{
  recordSmoothAt<kNeg, Dbg>(x, dst, loc);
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
