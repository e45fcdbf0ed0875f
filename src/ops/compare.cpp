// Comparisons and floating-point class tests of doubles held at client
// addresses, recorded into client bools, with their source-located twins.
#include "ops/record.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

// x op y. The active operand stands first, so when only y is active the
// entry carries the mirrored relation; the switch row keeps source order.
template <uint32_t Op, uint32_t Mirror, int32_t SwitchOp, bool Dbg>
inline void recordCompare(const double* x, const double* y, unsigned char* dst,
                          const SourceLocation* loc)
{
  onTwoAddresses(x, y, dst, [&](Recorder* rec, VarIdx wx, VarIdx wy, double vx, double vy) {
    Tape& t = rec->tape;
    uint32_t bank = boolBank(wx | wy);
    VarIdx r = 0;
    if (wx) {
      VarIdx b = wy ? wy : pooled(t, vy);
      if (isLive(bank)) r = recordResolved<Op, Dbg>(t, bank, wx, b, vx, vy, loc);
    } else {
      VarIdx b = pooled(t, vx);
      if (isLive(bank)) r = recordResolved<Mirror, Dbg>(t, bank, wy, b, vy, vx, loc);
    }
    if (r && (t.switchRows & CVORXNG_SWITCH_JUMP))
      t.recordSwitch(CVORXNG_SWITCH_JUMP, SwitchOp, r, wx, wy, vx, vy);
    rec->bindAddress(dst, r);
  });
}

// isnan, isfinite, isinf: the operand's value is never read.
template <uint32_t Op, bool Dbg>
inline void recordClassTest(const double* x, unsigned char* dst, const SourceLocation* loc)
{
  Recorder* rec = activeRecorder();
  if (!rec || !x || !dst) return;
  VarIdx w = rec->find(x);
  uint32_t bank = boolBank(w);
  VarIdx r = isLive(bank) ? recordResolved<Op, Dbg>(rec->tape, bank, w, 0, 0.0, 0.0, loc) : 0;
  rec->bindAddress(dst, r);
}

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;
using Loc = CVORXNG_SourceLocation;

extern "C" {

#define VORXNG_CMP(name, op, mirror, switchOp)                                            \
  CVORXNG_API void name(const double* x, const double* y, unsigned char* dst)            \
  {                                                                                       \
    recordCompare<op, mirror, switchOp, false>(x, y, dst, nullptr);                       \
  }                                                                                       \
  CVORXNG_API void name##_DBG(const double* x, const double* y, unsigned char* dst,      \
                              const Loc* loc)                                             \
  {                                                                                       \
    recordCompare<op, mirror, switchOp, true>(x, y, dst, loc);                            \
  }
VORXNG_CMP(CVORXNG_CmpLT, CVORXNG_Op_CmpLT, CVORXNG_Op_CmpGT, CVORXNG_CmpSwitchOp_LT)
VORXNG_CMP(CVORXNG_CmpLE, CVORXNG_Op_CmpLE, CVORXNG_Op_CmpGE, CVORXNG_CmpSwitchOp_LE)
VORXNG_CMP(CVORXNG_CmpGT, CVORXNG_Op_CmpGT, CVORXNG_Op_CmpLT, CVORXNG_CmpSwitchOp_GT)
VORXNG_CMP(CVORXNG_CmpGE, CVORXNG_Op_CmpGE, CVORXNG_Op_CmpLE, CVORXNG_CmpSwitchOp_GE)
VORXNG_CMP(CVORXNG_CmpEQ, CVORXNG_Op_CmpEQ, CVORXNG_Op_CmpEQ, CVORXNG_CmpSwitchOp_EQ)
VORXNG_CMP(CVORXNG_CmpNE, CVORXNG_Op_CmpNE, CVORXNG_Op_CmpNE, CVORXNG_CmpSwitchOp_NE)
#undef VORXNG_CMP

#define VORXNG_CLASS_TEST(name, op)                                                       \
  CVORXNG_API void name(const double* x, unsigned char* dst)                             \
  {                                                                                       \
    recordClassTest<op, false>(x, dst, nullptr);                                          \
  }                                                                                       \
  CVORXNG_API void name##_DBG(const double* x, unsigned char* dst, const Loc* loc)       \
  {                                                                                       \
    recordClassTest<op, true>(x, dst, loc);                                               \
  }
VORXNG_CLASS_TEST(CVORXNG_IsNan, CVORXNG_Op_IsNan)
VORXNG_CLASS_TEST(CVORXNG_IsFinite, CVORXNG_Op_IsFinite)
VORXNG_CLASS_TEST(CVORXNG_IsInf, CVORXNG_Op_IsInf)
#undef VORXNG_CLASS_TEST

}  // extern "C"
