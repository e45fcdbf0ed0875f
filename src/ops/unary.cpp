// One-operand math on doubles held at client addresses: the smooth functions
// and floor, ceil and trunc, with their source-located twins.
#include "ops/bodies.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

// Floor, ceil and trunc share one body: their result is piecewise constant,
// so it is recorded only for a LIVE operand and never carries an adjoint.
VarIdx recordFloorCeilTrunc(Tape& t, uint32_t op, VarIdx w, const SourceLocation* loc)
{
  if (!isLive(w)) return 0;
  uint32_t bank = uint32_t(w & 5);
  switch (op) {
    case CVORXNG_Op_FloorT:
      return recordResolved<CVORXNG_Op_FloorT, true>(t, bank, w, 0, 0.0, 0.0, loc);
    case CVORXNG_Op_CeilT:
      return recordResolved<CVORXNG_Op_CeilT, true>(t, bank, w, 0, 0.0, 0.0, loc);
    default:
      return recordResolved<CVORXNG_Op_TruncT, true>(t, bank, w, 0, 0.0, 0.0, loc);
  }
}

namespace {

// The shared body of the six exports, after their thread check.
inline void recordFloorCeilTruncT(Recorder* rec, uint32_t op, const double* x, double* dst,
                                  const SourceLocation* loc)
{
  rec->bindAddress(dst, recordFloorCeilTrunc(rec->tape, op, AddressMap::find(rec, x), loc));
}

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;
using Loc = CVORXNG_SourceLocation;

extern "C" {

#define VORXNG_SMOOTH(name, op)                                                           \
  CVORXNG_API void name(const double* x, double* dst)                                    \
  {                                                                                       \
    recordSmoothAt<op, false>(x, dst, nullptr);                                             \
  }                                                                                       \
  CVORXNG_API void name##_DBG(const double* x, double* dst, const Loc* loc)              \
  {                                                                                       \
    recordSmoothAt<op, true>(x, dst, loc);                                                  \
  }
VORXNG_SMOOTH(CVORXNG_Et, CVORXNG_Op_ExpT)
VORXNG_SMOOTH(CVORXNG_Lt, CVORXNG_Op_LogT)
VORXNG_SMOOTH(CVORXNG_Sqrtt, CVORXNG_Op_SqrtT)
VORXNG_SMOOTH(CVORXNG_Sint, CVORXNG_Op_SinT)
VORXNG_SMOOTH(CVORXNG_Cost, CVORXNG_Op_CosT)
VORXNG_SMOOTH(CVORXNG_Tant, CVORXNG_Op_TanT)
VORXNG_SMOOTH(CVORXNG_Asint, CVORXNG_Op_AsinT)
VORXNG_SMOOTH(CVORXNG_Acost, CVORXNG_Op_AcosT)
VORXNG_SMOOTH(CVORXNG_Atant, CVORXNG_Op_AtanT)
VORXNG_SMOOTH(CVORXNG_Sinht, CVORXNG_Op_SinhT)
VORXNG_SMOOTH(CVORXNG_Cosht, CVORXNG_Op_CoshT)
VORXNG_SMOOTH(CVORXNG_Tanht, CVORXNG_Op_TanhT)
VORXNG_SMOOTH(CVORXNG_Asinht, CVORXNG_Op_AsinhT)
VORXNG_SMOOTH(CVORXNG_Acosht, CVORXNG_Op_AcoshT)
VORXNG_SMOOTH(CVORXNG_Atanht, CVORXNG_Op_AtanhT)
VORXNG_SMOOTH(CVORXNG_Erft, CVORXNG_Op_ErfT)
VORXNG_SMOOTH(CVORXNG_Erfct, CVORXNG_Op_ErfcT)
VORXNG_SMOOTH(CVORXNG_Expm1t, CVORXNG_Op_Expm1T)
VORXNG_SMOOTH(CVORXNG_Log1pt, CVORXNG_Op_Log1pT)
VORXNG_SMOOTH(CVORXNG_Cbrtt, CVORXNG_Op_CbrtT)
#undef VORXNG_SMOOTH

#define VORXNG_FLOOR_CEIL_TRUNC(name, op)                                                 \
  CVORXNG_API void name(const double* x, double* dst)                                    \
  {                                                                                       \
    Recorder* rec = currentRecorder();                                                    \
    if (rec && x && dst) recordFloorCeilTruncT(rec, op, x, dst, nullptr);                 \
  }                                                                                       \
  CVORXNG_API void name##_DBG(const double* x, double* dst, const Loc* loc)              \
  {                                                                                       \
    Recorder* rec = currentRecorder();                                                    \
    if (rec && x && dst) recordFloorCeilTruncT(rec, op, x, dst, loc);                     \
  }
VORXNG_FLOOR_CEIL_TRUNC(CVORXNG_Floort, CVORXNG_Op_FloorT)
VORXNG_FLOOR_CEIL_TRUNC(CVORXNG_Ceilt, CVORXNG_Op_CeilT)
VORXNG_FLOOR_CEIL_TRUNC(CVORXNG_Trunct, CVORXNG_Op_TruncT)
#undef VORXNG_FLOOR_CEIL_TRUNC

}  // extern "C"
