// Client integers (signed 64-bit, handled as their 8-byte patterns): their
// life, plain, masked and literal assignment, arithmetic and comparisons,
// the select between two integers and the conversions from and to doubles.
// An integer result that would not be LIVE is a fixed number of this
// recording: its destination is left unbound instead.
#include "ops/bodies.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG_OF(Int)

namespace vorxNG {
namespace {

// The binding of every integer recorder's result: Recorder::bindAddress.
inline void bindVarIdxAtAddress(Recorder* rec, const void* address, VarIdx s)
{
  rec->bindAddress(address, s);
}

template <uint32_t Op, bool Commutes, bool Compare>
void recordIntBinary(Recorder* rec, const int64_t* x, const int64_t* y, void* dst,
                     const SourceLocation* loc)
{
  withTwoOperandCells(rec, x, y, dst, [&](VarIdx wx, VarIdx wy, double vx, double vy, uint64_t* cd) {
    rec->bindAt(cd, dst, recordIntOp<Op, Commutes, Compare>(rec->tape, wx, wy, vx, vy, loc));
  });
}

template <uint32_t Op, uint32_t BankBits>
void recordConversionT(Recorder* rec, const void* src, void* dst, const SourceLocation* loc)
{
  bindVarIdxAtAddress(rec, dst, recordConversion<Op, BankBits>(rec->tape, AddressMap::find(rec, src), loc));
}

}  // namespace

void recordIntAddT(Recorder* rec, const int64_t* x, const int64_t* y, int64_t* dst,
                   const SourceLocation* loc)
{
  recordIntBinary<CVORXNG_Op_iIntAdd, true, false>(rec, x, y, dst, loc);
}
void recordIntSubT(Recorder* rec, const int64_t* x, const int64_t* y, int64_t* dst,
                   const SourceLocation* loc)
{
  recordIntBinary<CVORXNG_Op_iIntSub, false, false>(rec, x, y, dst, loc);
}
void recordIntMulT(Recorder* rec, const int64_t* x, const int64_t* y, int64_t* dst,
                   const SourceLocation* loc)
{
  recordIntBinary<CVORXNG_Op_iIntMul, true, false>(rec, x, y, dst, loc);
}
void recordIntCmpLTT(Recorder* rec, const int64_t* x, const int64_t* y, unsigned char* dst,
                     const SourceLocation* loc)
{
  recordIntBinary<CVORXNG_Op_iIntCmpLT, false, true>(rec, x, y, dst, loc);
}
void recordIntCmpGTT(Recorder* rec, const int64_t* x, const int64_t* y, unsigned char* dst,
                     const SourceLocation* loc)
{
  recordIntBinary<CVORXNG_Op_iIntCmpGT, false, true>(rec, x, y, dst, loc);
}
void recordIntCmpEQT(Recorder* rec, const int64_t* x, const int64_t* y, unsigned char* dst,
                     const SourceLocation* loc)
{
  recordIntBinary<CVORXNG_Op_iIntCmpEQ, false, true>(rec, x, y, dst, loc);
}

void recordIntRoundT(Recorder* rec, const double* x, int64_t* dst, const SourceLocation* loc)
{
  recordConversionT<CVORXNG_Op_iIntRound, 10>(rec, x, dst, loc);
}
void recordIntTruncT(Recorder* rec, const double* x, int64_t* dst, const SourceLocation* loc)
{
  recordConversionT<CVORXNG_Op_iIntTrunc, 10>(rec, x, dst, loc);
}
void recordIntToDoubleT(Recorder* rec, const int64_t* i, double* dst, const SourceLocation* loc)
{
  recordConversionT<CVORXNG_Op_iIntToDouble, 0>(rec, i, dst, loc);
}

}  // namespace vorxNG

using namespace vorxNG;
using Loc = CVORXNG_SourceLocation;

extern "C" {

CVORXNG_API void CVORXNG_iIntConstructor(int64_t* addr)
{
  Recorder* rec = currentRecorder();
  if (rec && addr) rec->unbindAddress(addr);
}
CVORXNG_API void CVORXNG_iIntConstructorConst(int64_t* addr, int64_t)
{
  CVORXNG_iIntConstructor(addr);
}
CVORXNG_API void CVORXNG_iIntDestructor(int64_t* addr) { CVORXNG_iIntConstructor(addr); }

CVORXNG_API void CVORXNG_iIntAssign(const int64_t* src, int64_t* dst, int32_t move)
{
  Recorder* rec = currentRecorder();
  if (rec && src && dst) rec->assignAddress(src, dst, move);
}

CVORXNG_API void CVORXNG_iIntMaskAssign(const int64_t* src, int64_t* dst, int32_t move,
                                        int64_t old)
{
  Recorder* rec = currentRecorder();
  if (rec && src && dst) maskedAssign(rec, kSelectInt, src, dst, move, old);
}

CVORXNG_API void CVORXNG_iIntAssignLiteral(int64_t value, int64_t* dst, int64_t old)
{
  Recorder* rec = currentRecorder();
  if (rec && dst) maskedAssignLiteral(rec, kSelectInt, value, dst, old);
}

#define VORXNG_INT_BINARY(name, body, D)                                                  \
  CVORXNG_API void name##_DBG(const int64_t* x, const int64_t* y, D* dst, const Loc* loc) \
  {                                                                                       \
    Recorder* rec = currentRecorder();                                                     \
    if (rec && x && y && dst) body(rec, x, y, dst, loc);                                  \
  }                                                                                       \
  CVORXNG_API void name(const int64_t* x, const int64_t* y, D* dst)                      \
  {                                                                                       \
    name##_DBG(x, y, dst, nullptr);                                                       \
  }
VORXNG_INT_BINARY(CVORXNG_iIntAtt, recordIntAddT, int64_t)
VORXNG_INT_BINARY(CVORXNG_iIntStt, recordIntSubT, int64_t)
VORXNG_INT_BINARY(CVORXNG_iIntMtt, recordIntMulT, int64_t)
VORXNG_INT_BINARY(CVORXNG_iIntCmpLT, recordIntCmpLTT, unsigned char)
VORXNG_INT_BINARY(CVORXNG_iIntCmpGT, recordIntCmpGTT, unsigned char)
VORXNG_INT_BINARY(CVORXNG_iIntCmpEQ, recordIntCmpEQT, unsigned char)
#undef VORXNG_INT_BINARY

CVORXNG_API void CVORXNG_iIntIf_DBG(const unsigned char* cond, const int64_t* a, const int64_t* b,
                                    int64_t* dst, const Loc* loc)
{
  recordIntIfT(cond, a, b, dst, loc);
}
CVORXNG_API void CVORXNG_iIntIf(const unsigned char* cond, const int64_t* a, const int64_t* b,
                                int64_t* dst)
{
  recordIntIfT(cond, a, b, dst, nullptr);
}

#define VORXNG_CONVERSION(name, body, S, D)                                               \
  CVORXNG_API void name##_DBG(const S* x, D* dst, const Loc* loc)                         \
  {                                                                                       \
    Recorder* rec = currentRecorder();                                                     \
    if (rec && x && dst) body(rec, x, dst, loc);                                          \
  }                                                                                       \
  CVORXNG_API void name(const S* x, D* dst) { name##_DBG(x, dst, nullptr); }
VORXNG_CONVERSION(CVORXNG_iIntRoundFromDouble, recordIntRoundT, double, int64_t)
VORXNG_CONVERSION(CVORXNG_iIntTruncFromDouble, recordIntTruncT, double, int64_t)
VORXNG_CONVERSION(CVORXNG_iIntToDouble, recordIntToDoubleT, int64_t, double)
#undef VORXNG_CONVERSION

// The life and assignment calls ignore their location.
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iIntConstructor, (addr), int64_t* addr)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iIntConstructorConst, (addr, value), int64_t* addr,
                            int64_t value)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iIntDestructor, (addr), int64_t* addr)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iIntAssign, (src, dst, move), const int64_t* src,
                            int64_t* dst, int32_t move)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iIntMaskAssign, (src, dst, move, old), const int64_t* src,
                            int64_t* dst, int32_t move, int64_t old)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iIntAssignLiteral, (value, dst, old), int64_t value,
                            int64_t* dst, int64_t old)

}  // extern "C"
