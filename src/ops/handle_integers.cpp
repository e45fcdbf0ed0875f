// Integers on value handles: add, subtract, multiply and the comparisons
// less, greater and equal of two integer handles with their values, the
// select of one of two integer handles by a bool handle and the conversions
// between double and integer handles, each with its source-located twin. An
// integer value travels as a signed 64-bit integer and enters the pool by
// its 8 bytes.
#include "ops/handle_record.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

inline double intBits(int64_t v) { return clientValue(&v); }

template <uint32_t Op, bool Commutes, bool Compare>
inline NggHandle intBinary(NggHandle hx, int64_t vx, NggHandle hy, int64_t vy,
                           const SourceLocation* loc)
{
  Recorder* rec = currentRecorder();
  if (!rec) return 0;
  VarIdx a = resolveNggHandle(hx);
  VarIdx b = resolveNggHandle(hy);
  return resultHandle(
      rec, recordIntOp<Op, Commutes, Compare>(rec->tape, a, b, intBits(vx), intBits(vy), loc));
}

inline NggHandle intSelect(NggHandle hc, int32_t vc, NggHandle ha, int64_t va, NggHandle hb,
                           int64_t vb)
{
  Recorder* rec = currentRecorder();
  if (!rec) return 0;
  VarIdx c = resolveNggHandle(hc);
  VarIdx a = resolveNggHandle(ha);
  VarIdx b = resolveNggHandle(hb);
  return resultHandle(rec, recordChoice(rec->tape, kSelectInt, c, vc != 0, a, intBits(va), b,
                                        intBits(vb), nullptr));
}

// The conversions keep no source location.
template <uint32_t Op, uint32_t BankBits>
inline NggHandle conversion(NggHandle h)
{
  Recorder* rec = currentRecorder();
  if (!rec) return 0;
  return resultHandle(rec, recordConversion<Op, BankBits>(rec->tape, resolveNggHandle(h), nullptr));
}

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

#define VORXNG_G_INT_BINARY(name, op, commutes, compare)                                      \
  CVORXNG_API uint64_t name(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy)                 \
  {                                                                                           \
    return intBinary<op, commutes, compare>(hx, vx, hy, vy, nullptr);                         \
  }                                                                                           \
  CVORXNG_API uint64_t name##_DBG(uint64_t hx, int64_t vx, uint64_t hy, int64_t vy,           \
                                  const Loc* loc)                                             \
  {                                                                                           \
    return intBinary<op, commutes, compare>(hx, vx, hy, vy, loc);                             \
  }
VORXNG_G_INT_BINARY(CVORXNG_G_iIntAgg, CVORXNG_Op_iIntAdd, true, false)
VORXNG_G_INT_BINARY(CVORXNG_G_iIntSgg, CVORXNG_Op_iIntSub, false, false)
VORXNG_G_INT_BINARY(CVORXNG_G_iIntMgg, CVORXNG_Op_iIntMul, true, false)
VORXNG_G_INT_BINARY(CVORXNG_G_iIntCmpLTgg, CVORXNG_Op_iIntCmpLT, false, true)
VORXNG_G_INT_BINARY(CVORXNG_G_iIntCmpGTgg, CVORXNG_Op_iIntCmpGT, false, true)
VORXNG_G_INT_BINARY(CVORXNG_G_iIntCmpEQgg, CVORXNG_Op_iIntCmpEQ, false, true)
#undef VORXNG_G_INT_BINARY

CVORXNG_API uint64_t CVORXNG_G_iIntIfg(uint64_t hc, int32_t vc, uint64_t ha, int64_t va,
                                       uint64_t hb, int64_t vb)
{
  return intSelect(hc, vc, ha, va, hb, vb);
}
CVORXNG_API uint64_t CVORXNG_G_iIntIfg_DBG(uint64_t hc, int32_t vc, uint64_t ha, int64_t va,
                                           uint64_t hb, int64_t vb, const Loc*)
{
  return intSelect(hc, vc, ha, va, hb, vb);
}

#define VORXNG_G_CONVERSION(name, op, bankBits)                                               \
  CVORXNG_API uint64_t name(uint64_t h) { return conversion<op, bankBits>(h); }               \
  CVORXNG_API uint64_t name##_DBG(uint64_t h, const Loc*) { return conversion<op, bankBits>(h); }
VORXNG_G_CONVERSION(CVORXNG_G_iIntRoundFromDoubleg, CVORXNG_Op_iIntRound, 10)
VORXNG_G_CONVERSION(CVORXNG_G_iIntTruncFromDoubleg, CVORXNG_Op_iIntTrunc, 10)
VORXNG_G_CONVERSION(CVORXNG_G_iIntToDoubleg, CVORXNG_Op_iIntToDouble, 0)
#undef VORXNG_G_CONVERSION

}  // extern "C"
