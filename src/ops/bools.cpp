// Client bools: their life, plain, masked and literal assignment, and the
// recorders of and, or, xor, not and of the select between two doubles.
#include "ops/bools.h"

#include "ops/record.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

// not of a bound bool; a bool that is not LIVE has a fixed negation.
void recordNotOf(Recorder* rec, VarIdx a, unsigned char* dst, const SourceLocation* loc)
{
  VarIdx r = 0;
  if (isLive(a))
    r = recordResolved<CVORXNG_Op_BoolNot, true>(rec->tape, boolBank(a), a, 0, 0.0, 0.0, loc);
  rec->bindAddress(dst, r);
}

// and, or, xor. With one operand passive its byte decides: the result is
// then either fixed (dst unbound), the other operand (dst shares its binding)
// or, for xor with true, the other operand's negation.
template <uint32_t Op>
void recordBoolBinary(Recorder* rec, const unsigned char* x, const unsigned char* y,
                      unsigned char* dst, const SourceLocation* loc)
{
  VarIdx a = rec->find(x), b = rec->find(y);
  if (!a && !b) {
    rec->unbindAddress(dst);
    return;
  }
  if (a && b) {
    uint32_t bank = boolBank(a | b);
    VarIdx r = 0;
    if (isLive(bank))
      r = recordResolved<Op, true>(rec->tape, bank, a, b, clientValue(x), clientValue(y), loc);
    rec->bindAddress(dst, r);
    return;
  }
  unsigned char p = a ? *y : *x;
  const unsigned char* q = a ? x : y;
  bool takeOther;
  switch (Op) {
    case CVORXNG_Op_BoolAnd: takeOther = p & 1; break;
    case CVORXNG_Op_BoolOr: takeOther = p != 1; break;
    default:
      if (p & 1) {
        recordNotOf(rec, a | b, dst, loc);
        return;
      }
      takeOther = true;
      break;
  }
  if (takeOther) rec->assignAddress(q, dst);
  else rec->unbindAddress(dst);
}

}  // namespace

void recordBoolAndT(Recorder* rec, const unsigned char* x, const unsigned char* y,
                    unsigned char* dst, const SourceLocation* loc)
{
  recordBoolBinary<CVORXNG_Op_BoolAnd>(rec, x, y, dst, loc);
}

void recordBoolOrT(Recorder* rec, const unsigned char* x, const unsigned char* y,
                   unsigned char* dst, const SourceLocation* loc)
{
  recordBoolBinary<CVORXNG_Op_BoolOr>(rec, x, y, dst, loc);
}

void recordBoolXorT(Recorder* rec, const unsigned char* x, const unsigned char* y,
                    unsigned char* dst, const SourceLocation* loc)
{
  recordBoolBinary<CVORXNG_Op_BoolXor>(rec, x, y, dst, loc);
}

void recordBoolNotT(Recorder* rec, const unsigned char* x, unsigned char* dst,
                    const SourceLocation* loc)
{
  recordNotOf(rec, rec->find(x), dst, loc);
}

}  // namespace vorxNG

using namespace vorxNG;
using Loc = CVORXNG_SourceLocation;

extern "C" {

CVORXNG_API void CVORXNG_BoolConstructor(unsigned char* addr)
{
  Recorder* rec = activeRecorder();
  if (rec && addr) rec->unbindAddress(addr);
}

CVORXNG_API void CVORXNG_BoolConstructorConst(unsigned char* addr, int32_t)
{
  CVORXNG_BoolConstructor(addr);
}

CVORXNG_API void CVORXNG_BoolDestructor(unsigned char* addr) { CVORXNG_BoolConstructor(addr); }

CVORXNG_API void CVORXNG_BoolAssign(const unsigned char* src, unsigned char* dst, int32_t move)
{
  Recorder* rec = activeRecorder();
  if (rec && src && dst) rec->assignAddress(src, dst, move);
}

// A masked bool assignment always copies.
CVORXNG_API void CVORXNG_BoolMaskAssign(const unsigned char* src, unsigned char* dst, int32_t old)
{
  Recorder* rec = activeRecorder();
  if (rec && src && dst)
    maskedAssign<unsigned char>(rec, kSelectBool, src, dst, 0, static_cast<unsigned char>(old));
}

CVORXNG_API void CVORXNG_BoolAssignLiteral(int32_t literal, unsigned char* dst, int32_t old)
{
  Recorder* rec = activeRecorder();
  if (rec && dst)
    maskedAssignLiteral<unsigned char>(rec, kSelectBool, literal != 0, dst,
                                       static_cast<unsigned char>(old));
}

CVORXNG_API uint64_t CVORXNG_Ctl_BoolGetVarIdx(const unsigned char* addr)
{
  return CVORXNG_Ctl_GetVarIdx(addr);
}

#define VORXNG_BOOL_BINARY(name, body)                                                    \
  CVORXNG_API void name(const unsigned char* x, const unsigned char* y, unsigned char* dst) \
  {                                                                                       \
    name##_DBG(x, y, dst, nullptr);                                                       \
  }                                                                                       \
  CVORXNG_API void name##_DBG(const unsigned char* x, const unsigned char* y,            \
                              unsigned char* dst, const Loc* loc)                         \
  {                                                                                       \
    Recorder* rec = activeRecorder();                                                     \
    if (rec && x && y && dst) body(rec, x, y, dst, loc);                                  \
  }
VORXNG_BOOL_BINARY(CVORXNG_BoolAnd, recordBoolAndT)
VORXNG_BOOL_BINARY(CVORXNG_BoolOr, recordBoolOrT)
VORXNG_BOOL_BINARY(CVORXNG_BoolXor, recordBoolXorT)
#undef VORXNG_BOOL_BINARY

CVORXNG_API void CVORXNG_BoolNot_DBG(const unsigned char* x, unsigned char* dst, const Loc* loc)
{
  Recorder* rec = activeRecorder();
  if (rec && x && dst) recordBoolNotT(rec, x, dst, loc);
}
CVORXNG_API void CVORXNG_BoolNot(const unsigned char* x, unsigned char* dst)
{
  CVORXNG_BoolNot_DBG(x, dst, nullptr);
}

CVORXNG_API void CVORXNG_If_DBG(const unsigned char* cond, const double* a, const double* b,
                                double* dst, const Loc* loc)
{
  Recorder* rec = activeRecorder();
  if (rec && cond && a && b && dst) recordChoiceOnBool(rec, kSelectDouble, cond, a, b, dst, loc);
}
CVORXNG_API void CVORXNG_If(const unsigned char* cond, const double* a, const double* b,
                            double* dst)
{
  CVORXNG_If_DBG(cond, a, b, dst, nullptr);
}

// The life and assignment calls ignore their location.
CVORXNG_API void CVORXNG_BoolConstructor_DBG(unsigned char* addr, const Loc*)
{
  CVORXNG_BoolConstructor(addr);
}
CVORXNG_API void CVORXNG_BoolConstructorConst_DBG(unsigned char* addr, int32_t value, const Loc*)
{
  CVORXNG_BoolConstructorConst(addr, value);
}
CVORXNG_API void CVORXNG_BoolDestructor_DBG(unsigned char* addr, const Loc*)
{
  CVORXNG_BoolDestructor(addr);
}
CVORXNG_API void CVORXNG_BoolAssign_DBG(const unsigned char* src, unsigned char* dst,
                                        int32_t move, const Loc*)
{
  CVORXNG_BoolAssign(src, dst, move);
}
CVORXNG_API void CVORXNG_BoolMaskAssign_DBG(const unsigned char* src, unsigned char* dst,
                                            int32_t old, const Loc*)
{
  CVORXNG_BoolMaskAssign(src, dst, old);
}
CVORXNG_API void CVORXNG_BoolAssignLiteral_DBG(int32_t literal, unsigned char* dst, int32_t old,
                                               const Loc*)
{
  CVORXNG_BoolAssignLiteral(literal, dst, old);
}

}  // extern "C"
