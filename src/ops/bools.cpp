// Client bools: their life, plain, masked and literal assignment, and the
// recorders of and, or, xor, not and of the select between two doubles.
#include "ops/bools.h"

#include "ops/bodies.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

// A bool operation into a LIVE bank (operand values va and vb, b 0 for not):
// the quick road, else the full sequence.
template <uint32_t Op>
__attribute__((noinline)) VarIdx recordBoolFull(Tape& t, uint32_t bank, VarIdx a, VarIdx b,
                                                double va, double vb, const SourceLocation* loc)
{
  return recordResolved<Op, true>(t, bank, a, b, va, vb, loc);
}
template <uint32_t Op>
inline VarIdx recordBoolResolved(Tape& t, uint32_t bank, VarIdx a, VarIdx b, double va,
                                 double vb, const SourceLocation* loc)
{
  VarIdx r;
  if (quickResolved<Op, true>(t, bank, a, b, loc, &r)) return r;
  return recordBoolFull<Op>(t, bank, a, b, va, vb, loc);
}

}  // namespace

VarIdx recordBoolNot(Tape& t, VarIdx x, const SourceLocation* loc)
{
  if (!isLive(x)) return 0;
  return recordBoolResolved<CVORXNG_Op_BoolNot>(t, boolBank(x), x, 0, 0.0, 0.0, loc);
}

namespace {

template <uint32_t Op>
__attribute__((always_inline)) inline VarIdx recordBoolBinary(Tape& t, VarIdx a, uint8_t va,
                                                              VarIdx b, uint8_t vb,
                                                              const SourceLocation* loc)
{
  if (!a && !b) return 0;
  if (a && b) {
    uint32_t bank = boolBank(a | b);
    if (!isLive(bank)) return 0;
    return recordBoolResolved<Op>(t, bank, a, b, va ? 1.0 : 0.0, vb ? 1.0 : 0.0, loc);
  }
  uint8_t p = a ? vb : va;
  VarIdx q = a | b;
  bool takeOther;
  switch (Op) {
    case CVORXNG_Op_BoolAnd: takeOther = p & 1; break;
    case CVORXNG_Op_BoolOr: takeOther = p != 1; break;
    default:
      if (p & 1) return recordBoolNot(t, q, loc);
      takeOther = true;
      break;
  }
  if (!takeOther) return 0;
  t.addRef(q);
  return q;
}

}  // namespace

VarIdx recordBoolAnd(Tape& t, VarIdx a, uint8_t va, VarIdx b, uint8_t vb,
                     const SourceLocation* loc)
{
  return recordBoolBinary<CVORXNG_Op_BoolAnd>(t, a, va, b, vb, loc);
}
VarIdx recordBoolOr(Tape& t, VarIdx a, uint8_t va, VarIdx b, uint8_t vb,
                    const SourceLocation* loc)
{
  return recordBoolBinary<CVORXNG_Op_BoolOr>(t, a, va, b, vb, loc);
}
VarIdx recordBoolXor(Tape& t, VarIdx a, uint8_t va, VarIdx b, uint8_t vb,
                     const SourceLocation* loc)
{
  return recordBoolBinary<CVORXNG_Op_BoolXor>(t, a, va, b, vb, loc);
}

void recordBoolAndT(Recorder* rec, const unsigned char* x, const unsigned char* y,
                    unsigned char* dst, const SourceLocation* loc)
{
  rec->bindAddress(dst, recordBoolAnd(rec->tape, AddressMap::find(rec, x), *x, AddressMap::find(rec, y), *y, loc));
}

void recordBoolOrT(Recorder* rec, const unsigned char* x, const unsigned char* y,
                   unsigned char* dst, const SourceLocation* loc)
{
  rec->bindAddress(dst, recordBoolOr(rec->tape, AddressMap::find(rec, x), *x, AddressMap::find(rec, y), *y, loc));
}

void recordBoolXorT(Recorder* rec, const unsigned char* x, const unsigned char* y,
                    unsigned char* dst, const SourceLocation* loc)
{
  rec->bindAddress(dst, recordBoolXor(rec->tape, AddressMap::find(rec, x), *x, AddressMap::find(rec, y), *y, loc));
}

void recordBoolNotT(Recorder* rec, const unsigned char* x, unsigned char* dst,
                    const SourceLocation* loc)
{
  rec->bindAddress(dst, recordBoolNot(rec->tape, AddressMap::find(rec, x), loc));
}

namespace {

// The exports' fronts on client bools: two LIVE operands (one for not) and
// dst found through the maps' caches take the quick road, whose result is
// bound at dst's cell; every other call, and one whose quick road gives up
// (having changed nothing), takes the full body from the start.
template <uint32_t Op, void (*Full)(Recorder*, const unsigned char*, const unsigned char*,
                                    unsigned char*, const SourceLocation*)>
__attribute__((always_inline)) inline void recordBoolBinaryAt(const unsigned char* x,
                                                              const unsigned char* y,
                                                              unsigned char* dst,
                                                              const SourceLocation* loc)
{
  if (!recordingOnThread()) return;
  Recorder* rec = tls.recorder;
  uint64_t* cx = quickCell(rec, x);
  uint64_t* cy = cx ? quickCellNear(rec, y, x, cx) : nullptr;
  if (cy) {
    // x and y are not null when their cells hold words (see quickCell), nor
    // is dst when its cell is found here.
    VarIdx wx = *cx, wy = *cy;
    uint32_t bank = boolBank(wx | wy);
    if (wx && wy && isLive(bank)) {
      uint64_t* cd = dst == y ? cy : quickDestination(rec, dst, x, cx);
      VarIdx r;
      if (cd && quickResolved<Op, true>(rec->tape, bank, wx, wy, loc, &r)) {
        rec->bindCell(cd, r);
        return;
      }
    }
  }
  if (x && y && dst) Full(rec, x, y, dst, loc);
}

__attribute__((always_inline)) inline void recordBoolNotAt(const unsigned char* x,
                                                           unsigned char* dst,
                                                           const SourceLocation* loc)
{
  if (!recordingOnThread()) return;
  Recorder* rec = tls.recorder;
  uint64_t* cx = quickCell(rec, x);
  if (cx && isLive(*cx)) {
    VarIdx w = *cx;
    uint64_t* cd = quickDestination(rec, dst, x, cx);
    VarIdx r;
    if (cd && quickResolved<CVORXNG_Op_BoolNot, true>(rec->tape, boolBank(w), w, 0, loc, &r)) {
      rec->bindCell(cd, r);
      return;
    }
  }
  if (x && dst) recordBoolNotT(rec, x, dst, loc);
}

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;
using Loc = CVORXNG_SourceLocation;

extern "C" {

CVORXNG_API void CVORXNG_BoolConstructor(unsigned char* addr)
{
  Recorder* rec = currentRecorder();
  if (rec && addr) rec->unbindAddress(addr);
}

CVORXNG_API void CVORXNG_BoolConstructorConst(unsigned char* addr, int32_t)
{
  CVORXNG_BoolConstructor(addr);
}

CVORXNG_API void CVORXNG_BoolDestructor(unsigned char* addr) { CVORXNG_BoolConstructor(addr); }

CVORXNG_API void CVORXNG_BoolAssign(const unsigned char* src, unsigned char* dst, int32_t move)
{
  Recorder* rec = currentRecorder();
  if (rec && src && dst) rec->assignAddress(src, dst, move);
}

// A masked bool assignment always copies.
CVORXNG_API void CVORXNG_BoolMaskAssign(const unsigned char* src, unsigned char* dst, int32_t old)
{
  Recorder* rec = currentRecorder();
  if (rec && src && dst)
    maskedAssign<unsigned char>(rec, kSelectBool, src, dst, 0, static_cast<unsigned char>(old));
}

CVORXNG_API void CVORXNG_BoolAssignLiteral(int32_t literal, unsigned char* dst, int32_t old)
{
  Recorder* rec = currentRecorder();
  if (rec && dst)
    maskedAssignLiteral<unsigned char>(rec, kSelectBool, literal != 0, dst,
                                       static_cast<unsigned char>(old));
}

CVORXNG_API uint64_t CVORXNG_Ctl_BoolGetVarIdx(const unsigned char* addr)
{
  return CVORXNG_Ctl_GetVarIdx(addr);
}

#define VORXNG_BOOL_BINARY(name, op, body)                                                \
  CVORXNG_API void name(const unsigned char* x, const unsigned char* y, unsigned char* dst) \
  {                                                                                       \
    recordBoolBinaryAt<op, body>(x, y, dst, nullptr);                                     \
  }                                                                                       \
  CVORXNG_API void name##_DBG(const unsigned char* x, const unsigned char* y,            \
                              unsigned char* dst, const Loc* loc)                         \
  {                                                                                       \
    recordBoolBinaryAt<op, body>(x, y, dst, loc);                                         \
  }
VORXNG_BOOL_BINARY(CVORXNG_BoolAnd, CVORXNG_Op_BoolAnd, recordBoolAndT)
VORXNG_BOOL_BINARY(CVORXNG_BoolOr, CVORXNG_Op_BoolOr, recordBoolOrT)
VORXNG_BOOL_BINARY(CVORXNG_BoolXor, CVORXNG_Op_BoolXor, recordBoolXorT)
#undef VORXNG_BOOL_BINARY

CVORXNG_API void CVORXNG_BoolNot_DBG(const unsigned char* x, unsigned char* dst, const Loc* loc)
{
  recordBoolNotAt(x, dst, loc);
}
CVORXNG_API void CVORXNG_BoolNot(const unsigned char* x, unsigned char* dst)
{
  recordBoolNotAt(x, dst, nullptr);
}

CVORXNG_API void CVORXNG_If_DBG(const unsigned char* cond, const double* a, const double* b,
                                double* dst, const Loc* loc)
{
  recordIfT(cond, a, b, dst, loc);
}
CVORXNG_API void CVORXNG_If(const unsigned char* cond, const double* a, const double* b,
                            double* dst)
{
  recordIfT(cond, a, b, dst, nullptr);
}

// The life and assignment calls ignore their location.
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_BoolConstructor, (addr), unsigned char* addr)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_BoolConstructorConst, (addr, value), unsigned char* addr,
                            int32_t value)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_BoolDestructor, (addr), unsigned char* addr)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_BoolAssign, (src, dst, move), const unsigned char* src,
                            unsigned char* dst, int32_t move)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_BoolMaskAssign, (src, dst, old), const unsigned char* src,
                            unsigned char* dst, int32_t old)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_BoolAssignLiteral, (literal, dst, old), int32_t literal,
                            unsigned char* dst, int32_t old)

}  // extern "C"
