// Bools on value handles: and, or and xor in the forms bg, gb and gg, not,
// the class tests of a double handle and the select of one of two double
// handles by a bool handle, each with its source-located twin. A bool value
// travels as an integer (non-zero: true); a `b` operand is a client bool.
#include "ops/bodies.h"
#include "ops/handle_record.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

using BoolBody = VarIdx (*)(Tape&, VarIdx, uint8_t, VarIdx, uint8_t, const SourceLocation*);

inline uint8_t boolByte(int32_t v) { return v != 0 ? 1 : 0; }

template <BoolBody Fn>
inline NggHandle boolBG(const unsigned char* x, NggHandle hy, int32_t vy,
                        const SourceLocation* loc)
{
  Recorder* rec = currentRecorder();
  if (!rec || !x) return 0;
  VarIdx a = AddressMap::find(rec, x);
  VarIdx b = resolveNggHandle(hy);
  return resultHandle(rec, Fn(rec->tape, a, *x, b, boolByte(vy), loc));
}

template <BoolBody Fn>
inline NggHandle boolGB(NggHandle hx, int32_t vx, const unsigned char* y,
                        const SourceLocation* loc)
{
  Recorder* rec = currentRecorder();
  if (!rec || !y) return 0;
  VarIdx a = resolveNggHandle(hx);
  VarIdx b = AddressMap::find(rec, y);
  return resultHandle(rec, Fn(rec->tape, a, boolByte(vx), b, *y, loc));
}

template <BoolBody Fn>
__attribute__((noinline)) NggHandle boolGGFull(NggHandle hx, int32_t vx, NggHandle hy, int32_t vy,
                                               const SourceLocation* loc)
{
  Recorder* rec = currentRecorder();
  if (!rec) return 0;
  VarIdx a = resolveNggHandle(hx);
  VarIdx b = resolveNggHandle(hy);
  return resultHandle(rec, Fn(rec->tape, a, boolByte(vx), b, boolByte(vy), loc));
}

// Two active bools of the thread's session whose result is LIVE: the quick
// road inline (it cannot stop the recording, so its handle is returned as it
// is); every other call, and one whose quick road gives up, takes the full
// body (where a passive side's byte decides).
template <uint32_t Op, BoolBody Fn>
__attribute__((always_inline)) inline NggHandle boolGG(NggHandle hx, int32_t vx, NggHandle hy,
                                                       int32_t vy, const SourceLocation* loc)
{
  if (!recordingOnThread()) return 0;
  const uint64_t gen = CVORXNG_dbg_session_gen;
  if ((hx >> 40) == gen && (hy >> 40) == gen) {
    const VarIdx a = hx & kField40, b = hy & kField40;
    const uint32_t bank = boolBank(a | b);
    VarIdx r;
    if (a && b && isLive(bank) && quickResolved<Op, true>(tls.recorder->tape, bank, a, b, loc, &r))
      return r | (gen << 40);  // makeNggHandle(r) in this session
  }
  return boolGGFull<Fn>(hx, vx, hy, vy, loc);
}

inline NggHandle boolNot(NggHandle hx, const SourceLocation* loc)
{
  Recorder* rec = currentRecorder();
  if (!rec) return 0;
  return resultHandle(rec, recordBoolNot(rec->tape, resolveNggHandle(hx), loc));
}

template <uint32_t Op, bool Dbg>
inline NggHandle classTest(NggHandle h, const SourceLocation* loc)
{
  Recorder* rec = currentRecorder();
  if (!rec) return 0;
  return resultHandle(rec, recordClassTest<Op, Dbg>(rec->tape, resolveNggHandle(h), loc));
}

__attribute__((noinline)) NggHandle selectDoubleFull(NggHandle hc, int32_t vc, NggHandle ha,
                                                     double va, NggHandle hb, double vb,
                                                     const SourceLocation* loc)
{
  Recorder* rec = currentRecorder();
  if (!rec) return 0;
  VarIdx c = resolveNggHandle(hc);
  VarIdx a = resolveNggHandle(ha);
  VarIdx b = resolveNggHandle(hb);
  return resultHandle(rec, recordChoice(rec->tape, kSelectDouble, c, vc != 0, a, va, b, vb, loc));
}

// A LIVE condition choosing between two active sides, all three of the
// thread's session: the select's quick road inline, else the full body.
__attribute__((always_inline)) inline NggHandle selectDouble(NggHandle hc, int32_t vc, NggHandle ha,
                                                             double va, NggHandle hb, double vb,
                                                             const SourceLocation* loc)
{
  if (!recordingOnThread()) return 0;
  const uint64_t gen = CVORXNG_dbg_session_gen;
  if ((hc >> 40) == gen && (ha >> 40) == gen && (hb >> 40) == gen) {
    const VarIdx c = hc & kField40, a = ha & kField40, b = hb & kField40;
    VarIdx r;
    if (isLive(c) && a && b && quickSelect<kSelectDouble>(tls.recorder->tape, c, a, b, loc, &r))
      return r | (gen << 40);  // makeNggHandle(r) in this session
  }
  return selectDoubleFull(hc, vc, ha, va, hb, vb, loc);
}

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

#define VORXNG_G_BOOL_BINARY(stem, op, body)                                                    \
  CVORXNG_API uint64_t stem##bg(const unsigned char* x, uint64_t hy, int32_t vy)              \
  {                                                                                           \
    return boolBG<body>(x, hy, vy, nullptr);                                                  \
  }                                                                                           \
  CVORXNG_API uint64_t stem##bg_DBG(const unsigned char* x, uint64_t hy, int32_t vy,          \
                                    const Loc* loc)                                           \
  {                                                                                           \
    return boolBG<body>(x, hy, vy, loc);                                                      \
  }                                                                                           \
  CVORXNG_API uint64_t stem##gb(uint64_t hx, int32_t vx, const unsigned char* y)              \
  {                                                                                           \
    return boolGB<body>(hx, vx, y, nullptr);                                                  \
  }                                                                                           \
  CVORXNG_API uint64_t stem##gb_DBG(uint64_t hx, int32_t vx, const unsigned char* y,          \
                                    const Loc* loc)                                           \
  {                                                                                           \
    return boolGB<body>(hx, vx, y, loc);                                                      \
  }                                                                                           \
  CVORXNG_API uint64_t stem##gg(uint64_t hx, int32_t vx, uint64_t hy, int32_t vy)             \
  {                                                                                           \
    return boolGG<op, body>(hx, vx, hy, vy, nullptr);                                         \
  }                                                                                           \
  CVORXNG_API uint64_t stem##gg_DBG(uint64_t hx, int32_t vx, uint64_t hy, int32_t vy,         \
                                    const Loc* loc)                                           \
  {                                                                                           \
    return boolGG<op, body>(hx, vx, hy, vy, loc);                                             \
  }
VORXNG_G_BOOL_BINARY(CVORXNG_G_BoolAnd, CVORXNG_Op_BoolAnd, recordBoolAnd)
VORXNG_G_BOOL_BINARY(CVORXNG_G_BoolOr, CVORXNG_Op_BoolOr, recordBoolOr)
VORXNG_G_BOOL_BINARY(CVORXNG_G_BoolXor, CVORXNG_Op_BoolXor, recordBoolXor)
#undef VORXNG_G_BOOL_BINARY

// Not reads no value: the negation of a LIVE bool is recorded whatever it is.
CVORXNG_API uint64_t CVORXNG_G_BoolNotg(uint64_t hx, int32_t) { return boolNot(hx, nullptr); }
CVORXNG_API uint64_t CVORXNG_G_BoolNotg_DBG(uint64_t hx, int32_t, const Loc* loc)
{
  return boolNot(hx, loc);
}

#define VORXNG_G_CLASS_TEST(name, op)                                                         \
  CVORXNG_API uint64_t name(uint64_t h) { return classTest<op, false>(h, nullptr); }          \
  CVORXNG_API uint64_t name##_DBG(uint64_t h, const Loc* loc) { return classTest<op, true>(h, loc); }
VORXNG_G_CLASS_TEST(CVORXNG_G_IsNang, CVORXNG_Op_IsNan)
VORXNG_G_CLASS_TEST(CVORXNG_G_IsFiniteg, CVORXNG_Op_IsFinite)
VORXNG_G_CLASS_TEST(CVORXNG_G_IsInfg, CVORXNG_Op_IsInf)
#undef VORXNG_G_CLASS_TEST

CVORXNG_API uint64_t CVORXNG_G_Ifg(uint64_t hc, int32_t vc, uint64_t ha, double va, uint64_t hb,
                                   double vb)
{
  return selectDouble(hc, vc, ha, va, hb, vb, nullptr);
}
CVORXNG_API uint64_t CVORXNG_G_Ifg_DBG(uint64_t hc, int32_t vc, uint64_t ha, double va,
                                       uint64_t hb, double vb, const Loc* loc)
{
  return selectDouble(hc, vc, ha, va, hb, vb, loc);
}

}  // extern "C"
