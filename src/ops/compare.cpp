// Comparisons and floating-point class tests of doubles held at client
// addresses, recorded into client bools, with their source-located twins.
#include "ops/bodies.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

// dst = x op y: the full sequence.
template <uint32_t Op, uint32_t Mirror, int32_t SwitchOp, bool Dbg>
__attribute__((noinline)) void recordCompareFull(const double* x, const double* y,
                                                 unsigned char* dst, const SourceLocation* loc)
{
  recordAtTwoAddresses(x, y, dst, [&](Recorder* rec, VarIdx wx, VarIdx wy, double vx, double vy) {
    return recordComparison<Op, Mirror, SwitchOp, Dbg>(rec->tape, wx, wy, vx, vy, loc);
  });
}

// The full sequence once x's and y's cells (words wx and wy, values vx and
// vy) and dst's cell cd were found.
template <uint32_t Op, uint32_t Mirror, int32_t SwitchOp, bool Dbg>
__attribute__((noinline)) void recordCompareAtCell(Recorder* rec, VarIdx wx, VarIdx wy, double vx,
                                                   double vy, uint64_t* cd,
                                                   const SourceLocation* loc)
{
  rec->bindCell(cd, recordComparisonFull<Op, Mirror, SwitchOp, Dbg>(rec->tape, wx, wy, vx, vy, loc));
}

// dst = x op y: the operands and dst found through the maps' caches and the
// common case recorded inline, else the full sequence.
template <uint32_t Op, uint32_t Mirror, int32_t SwitchOp, bool Dbg>
__attribute__((always_inline)) inline void recordCompare(const double* x, const double* y,
                                                         unsigned char* dst,
                                                         const SourceLocation* loc)
{
  if (!recordingOnThread()) return;
  Recorder* rec = tls.recorder;
  if (quickAtTwoAddresses(
          rec, x, y, dst,
          [&](VarIdx wx, VarIdx wy, double vx, double vy, VarIdx* r) {
            return quickComparison<Op, Mirror, Dbg>(
                rec->tape, wx, wy, [&] { return vx; }, [&] { return vy; }, loc, r);
          },
          [&](VarIdx wx, VarIdx wy, double vx, double vy, uint64_t* cd) {
            recordCompareAtCell<Op, Mirror, SwitchOp, Dbg>(rec, wx, wy, vx, vy, cd, loc);
          }))
    return;
  recordCompareFull<Op, Mirror, SwitchOp, Dbg>(x, y, dst, loc);
}

template <uint32_t Op, bool Dbg>
inline void recordClassTestT(const double* x, unsigned char* dst, const SourceLocation* loc)
{
  Recorder* rec = currentRecorder();
  if (!rec || !x || !dst) return;
  rec->bindAddress(dst, recordClassTest<Op, Dbg>(rec->tape, AddressMap::find(rec, x), loc));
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
    recordClassTestT<op, false>(x, dst, nullptr);                                          \
  }                                                                                       \
  CVORXNG_API void name##_DBG(const double* x, unsigned char* dst, const Loc* loc)       \
  {                                                                                       \
    recordClassTestT<op, true>(x, dst, loc);                                               \
  }
VORXNG_CLASS_TEST(CVORXNG_IsNan, CVORXNG_Op_IsNan)
VORXNG_CLASS_TEST(CVORXNG_IsFinite, CVORXNG_Op_IsFinite)
VORXNG_CLASS_TEST(CVORXNG_IsInf, CVORXNG_Op_IsInf)
#undef VORXNG_CLASS_TEST

}  // extern "C"
