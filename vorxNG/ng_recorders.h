/* vorx-ng: recorders of math, comparisons, bools, integers, selects,
 * constant-array lookups, branch scopes and value handles on client
 * addresses. Included by vorxNG/apiNG; not meant to be included alone.
 *
 * Like the arithmetic recorders, every recorder here reads its operands at
 * their addresses while it runs and never writes the client's result: call
 * the recorder first, then store the value you computed. A bool is one byte
 * (0 or 1), an integer a signed 64-bit value. */
#ifndef VORXNG_NG_RECORDERS_H
#define VORXNG_NG_RECORDERS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Unary math on doubles at client addresses                                */
/* ------------------------------------------------------------------------ */

CVORXNG_API void CVORXNG_Et(const double* x, double* dst);
CVORXNG_API void CVORXNG_Et_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Lt(const double* x, double* dst);
CVORXNG_API void CVORXNG_Lt_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Sqrtt(const double* x, double* dst);
CVORXNG_API void CVORXNG_Sqrtt_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Sint(const double* x, double* dst);
CVORXNG_API void CVORXNG_Sint_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Cost(const double* x, double* dst);
CVORXNG_API void CVORXNG_Cost_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Tant(const double* x, double* dst);
CVORXNG_API void CVORXNG_Tant_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Asint(const double* x, double* dst);
CVORXNG_API void CVORXNG_Asint_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Acost(const double* x, double* dst);
CVORXNG_API void CVORXNG_Acost_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Atant(const double* x, double* dst);
CVORXNG_API void CVORXNG_Atant_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Sinht(const double* x, double* dst);
CVORXNG_API void CVORXNG_Sinht_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Cosht(const double* x, double* dst);
CVORXNG_API void CVORXNG_Cosht_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Tanht(const double* x, double* dst);
CVORXNG_API void CVORXNG_Tanht_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Asinht(const double* x, double* dst);
CVORXNG_API void CVORXNG_Asinht_DBG(const double* x, double* dst,
                                    const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Acosht(const double* x, double* dst);
CVORXNG_API void CVORXNG_Acosht_DBG(const double* x, double* dst,
                                    const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Atanht(const double* x, double* dst);
CVORXNG_API void CVORXNG_Atanht_DBG(const double* x, double* dst,
                                    const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Erft(const double* x, double* dst);
CVORXNG_API void CVORXNG_Erft_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Erfct(const double* x, double* dst);
CVORXNG_API void CVORXNG_Erfct_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Expm1t(const double* x, double* dst);
CVORXNG_API void CVORXNG_Expm1t_DBG(const double* x, double* dst,
                                    const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Log1pt(const double* x, double* dst);
CVORXNG_API void CVORXNG_Log1pt_DBG(const double* x, double* dst,
                                    const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Floort(const double* x, double* dst);
CVORXNG_API void CVORXNG_Floort_DBG(const double* x, double* dst,
                                    const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Ceilt(const double* x, double* dst);
CVORXNG_API void CVORXNG_Ceilt_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Trunct(const double* x, double* dst);
CVORXNG_API void CVORXNG_Trunct_DBG(const double* x, double* dst,
                                    const CVORXNG_SourceLocation* loc);

/* ------------------------------------------------------------------------ */
/* Power, atan2, cube root, max, min and abs                                */
/* ------------------------------------------------------------------------ */

CVORXNG_API void CVORXNG_Powtt(const double* x, const double* y, double* dst);
CVORXNG_API void CVORXNG_Powtt_DBG(const double* x, const double* y, double* dst,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Powtc(const double* x, double* dst, double c);
CVORXNG_API void CVORXNG_Powtc_DBG(const double* x, double* dst, double c,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Powct(const double* y, double* dst, double c);
CVORXNG_API void CVORXNG_Powct_DBG(const double* y, double* dst, double c,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Atan2tt(const double* x, const double* y, double* dst);
CVORXNG_API void CVORXNG_Atan2tt_DBG(const double* x, const double* y, double* dst,
                                     const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Atan2tc(const double* x, double* dst, double c);
CVORXNG_API void CVORXNG_Atan2tc_DBG(const double* x, double* dst, double c,
                                     const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Atan2ct(const double* y, double* dst, double c);
CVORXNG_API void CVORXNG_Atan2ct_DBG(const double* y, double* dst, double c,
                                     const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Maxtt(const double* x, const double* y, double* dst);
CVORXNG_API void CVORXNG_Maxtt_DBG(const double* x, const double* y, double* dst,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Maxtc(const double* x, double* dst, double c);
CVORXNG_API void CVORXNG_Maxtc_DBG(const double* x, double* dst, double c,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Maxct(const double* y, double* dst, double c);
CVORXNG_API void CVORXNG_Maxct_DBG(const double* y, double* dst, double c,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Mintt(const double* x, const double* y, double* dst);
CVORXNG_API void CVORXNG_Mintt_DBG(const double* x, const double* y, double* dst,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Mintc(const double* x, double* dst, double c);
CVORXNG_API void CVORXNG_Mintc_DBG(const double* x, double* dst, double c,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Minct(const double* y, double* dst, double c);
CVORXNG_API void CVORXNG_Minct_DBG(const double* y, double* dst, double c,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Cbrtt(const double* x, double* dst);
CVORXNG_API void CVORXNG_Cbrtt_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Abst(const double* x, double* dst);
CVORXNG_API void CVORXNG_Abst_DBG(const double* x, double* dst, const CVORXNG_SourceLocation* loc);

/* ------------------------------------------------------------------------ */
/* Comparisons and class tests of doubles, into client bools                */
/* ------------------------------------------------------------------------ */

CVORXNG_API void CVORXNG_CmpLT(const double* x, const double* y, unsigned char* dst);
CVORXNG_API void CVORXNG_CmpLT_DBG(const double* x, const double* y, unsigned char* dst,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_CmpLE(const double* x, const double* y, unsigned char* dst);
CVORXNG_API void CVORXNG_CmpLE_DBG(const double* x, const double* y, unsigned char* dst,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_CmpGT(const double* x, const double* y, unsigned char* dst);
CVORXNG_API void CVORXNG_CmpGT_DBG(const double* x, const double* y, unsigned char* dst,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_CmpGE(const double* x, const double* y, unsigned char* dst);
CVORXNG_API void CVORXNG_CmpGE_DBG(const double* x, const double* y, unsigned char* dst,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_CmpEQ(const double* x, const double* y, unsigned char* dst);
CVORXNG_API void CVORXNG_CmpEQ_DBG(const double* x, const double* y, unsigned char* dst,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_CmpNE(const double* x, const double* y, unsigned char* dst);
CVORXNG_API void CVORXNG_CmpNE_DBG(const double* x, const double* y, unsigned char* dst,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_IsNan(const double* x, unsigned char* dst);
CVORXNG_API void CVORXNG_IsNan_DBG(const double* x, unsigned char* dst,
                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_IsFinite(const double* x, unsigned char* dst);
CVORXNG_API void CVORXNG_IsFinite_DBG(const double* x, unsigned char* dst,
                                      const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_IsInf(const double* x, unsigned char* dst);
CVORXNG_API void CVORXNG_IsInf_DBG(const double* x, unsigned char* dst,
                                   const CVORXNG_SourceLocation* loc);

/* ------------------------------------------------------------------------ */
/* Bools                                                                    */
/* ------------------------------------------------------------------------ */

CVORXNG_API void CVORXNG_BoolConstructor(unsigned char* addr);
CVORXNG_API void CVORXNG_BoolConstructor_DBG(unsigned char* addr,
                                             const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_BoolConstructorConst(unsigned char* addr, int32_t value);
CVORXNG_API void CVORXNG_BoolConstructorConst_DBG(unsigned char* addr, int32_t value,
                                                  const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_BoolDestructor(unsigned char* addr);
CVORXNG_API void CVORXNG_BoolDestructor_DBG(unsigned char* addr, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_BoolAssign(const unsigned char* src, unsigned char* dst, int32_t move);
CVORXNG_API void CVORXNG_BoolAssign_DBG(const unsigned char* src, unsigned char* dst, int32_t move,
                                        const CVORXNG_SourceLocation* loc);
/* The client stores the new byte into dst first and passes dst's previous byte as old. */
CVORXNG_API void CVORXNG_BoolMaskAssign(const unsigned char* src, unsigned char* dst, int32_t old);
CVORXNG_API void CVORXNG_BoolMaskAssign_DBG(const unsigned char* src, unsigned char* dst,
                                            int32_t old, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_BoolAssignLiteral(int32_t literal, unsigned char* dst, int32_t old);
CVORXNG_API void CVORXNG_BoolAssignLiteral_DBG(int32_t literal, unsigned char* dst, int32_t old,
                                               const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_Ctl_BoolGetVarIdx(const unsigned char* addr);
CVORXNG_API void CVORXNG_BoolAnd(const unsigned char* x, const unsigned char* y,
                                 unsigned char* dst);
CVORXNG_API void CVORXNG_BoolAnd_DBG(const unsigned char* x, const unsigned char* y,
                                     unsigned char* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_BoolOr(const unsigned char* x, const unsigned char* y, unsigned char* dst);
CVORXNG_API void CVORXNG_BoolOr_DBG(const unsigned char* x, const unsigned char* y,
                                    unsigned char* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_BoolXor(const unsigned char* x, const unsigned char* y,
                                 unsigned char* dst);
CVORXNG_API void CVORXNG_BoolXor_DBG(const unsigned char* x, const unsigned char* y,
                                     unsigned char* dst, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_BoolNot(const unsigned char* x, unsigned char* dst);
CVORXNG_API void CVORXNG_BoolNot_DBG(const unsigned char* x, unsigned char* dst,
                                     const CVORXNG_SourceLocation* loc);
/* dst = cond ? a : b on doubles. */
CVORXNG_API void CVORXNG_If(const unsigned char* cond, const double* a, const double* b,
                            double* dst);
CVORXNG_API void CVORXNG_If_DBG(const unsigned char* cond, const double* a, const double* b,
                                double* dst, const CVORXNG_SourceLocation* loc);

/* ------------------------------------------------------------------------ */
/* Integers                                                                 */
/* ------------------------------------------------------------------------ */

CVORXNG_API void CVORXNG_iIntConstructor(int64_t* addr);
CVORXNG_API void CVORXNG_iIntConstructor_DBG(int64_t* addr, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntConstructorConst(int64_t* addr, int64_t value);
CVORXNG_API void CVORXNG_iIntConstructorConst_DBG(int64_t* addr, int64_t value,
                                                  const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntDestructor(int64_t* addr);
CVORXNG_API void CVORXNG_iIntDestructor_DBG(int64_t* addr, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntAssign(const int64_t* src, int64_t* dst, int32_t move);
CVORXNG_API void CVORXNG_iIntAssign_DBG(const int64_t* src, int64_t* dst, int32_t move,
                                        const CVORXNG_SourceLocation* loc);
/* The client stores the new value into dst first and passes dst's previous value as old. */
CVORXNG_API void CVORXNG_iIntMaskAssign(const int64_t* src, int64_t* dst, int32_t move,
                                        int64_t old);
CVORXNG_API void CVORXNG_iIntMaskAssign_DBG(const int64_t* src, int64_t* dst, int32_t move,
                                            int64_t old, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntAssignLiteral(int64_t value, int64_t* dst, int64_t old);
CVORXNG_API void CVORXNG_iIntAssignLiteral_DBG(int64_t value, int64_t* dst, int64_t old,
                                               const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntAtt(const int64_t* x, const int64_t* y, int64_t* dst);
CVORXNG_API void CVORXNG_iIntAtt_DBG(const int64_t* x, const int64_t* y, int64_t* dst,
                                     const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntStt(const int64_t* x, const int64_t* y, int64_t* dst);
CVORXNG_API void CVORXNG_iIntStt_DBG(const int64_t* x, const int64_t* y, int64_t* dst,
                                     const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntMtt(const int64_t* x, const int64_t* y, int64_t* dst);
CVORXNG_API void CVORXNG_iIntMtt_DBG(const int64_t* x, const int64_t* y, int64_t* dst,
                                     const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntCmpLT(const int64_t* x, const int64_t* y, unsigned char* dst);
CVORXNG_API void CVORXNG_iIntCmpLT_DBG(const int64_t* x, const int64_t* y, unsigned char* dst,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntCmpGT(const int64_t* x, const int64_t* y, unsigned char* dst);
CVORXNG_API void CVORXNG_iIntCmpGT_DBG(const int64_t* x, const int64_t* y, unsigned char* dst,
                                       const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntCmpEQ(const int64_t* x, const int64_t* y, unsigned char* dst);
CVORXNG_API void CVORXNG_iIntCmpEQ_DBG(const int64_t* x, const int64_t* y, unsigned char* dst,
                                       const CVORXNG_SourceLocation* loc);
/* dst = cond ? a : b on integers. */
CVORXNG_API void CVORXNG_iIntIf(const unsigned char* cond, const int64_t* a, const int64_t* b,
                                int64_t* dst);
CVORXNG_API void CVORXNG_iIntIf_DBG(const unsigned char* cond, const int64_t* a, const int64_t* b,
                                    int64_t* dst, const CVORXNG_SourceLocation* loc);
/* Nearest integer (halves away from zero) and truncation towards zero of a double. */
CVORXNG_API void CVORXNG_iIntRoundFromDouble(const double* x, int64_t* dst);
CVORXNG_API void CVORXNG_iIntRoundFromDouble_DBG(const double* x, int64_t* dst,
                                                 const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntTruncFromDouble(const double* x, int64_t* dst);
CVORXNG_API void CVORXNG_iIntTruncFromDouble_DBG(const double* x, int64_t* dst,
                                                 const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntToDouble(const int64_t* i, double* dst);
CVORXNG_API void CVORXNG_iIntToDouble_DBG(const int64_t* i, double* dst,
                                          const CVORXNG_SourceLocation* loc);

/* ------------------------------------------------------------------------ */
/* Lookups in client arrays (element i at base + i * stride * 8 bytes)      */
/* ------------------------------------------------------------------------ */

/* dst = base[clamp(index, 0, count - 1)]; an empty array leaves dst passive. */
CVORXNG_API void CVORXNG_iIntArrayGetD(const double* base, uint64_t stride, int64_t count,
                                       const int64_t* index, double* dst);
CVORXNG_API void CVORXNG_iIntArrayGetD_DBG(const double* base, uint64_t stride, int64_t count,
                                           const int64_t* index, double* dst,
                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iIntArrayGetI(const int64_t* base, uint64_t stride, int64_t count,
                                       const int64_t* index, int64_t* dst);
CVORXNG_API void CVORXNG_iIntArrayGetI_DBG(const int64_t* base, uint64_t stride, int64_t count,
                                           const int64_t* index, int64_t* dst,
                                           const CVORXNG_SourceLocation* loc);
/* dst = the number of elements less than x in an ascending array. */
CVORXNG_API void CVORXNG_iIntLowerBound(const double* base, uint64_t stride, int64_t count,
                                        const double* x, int64_t* dst);
CVORXNG_API void CVORXNG_iIntLowerBound_DBG(const double* base, uint64_t stride, int64_t count,
                                            const double* x, int64_t* dst,
                                            const CVORXNG_SourceLocation* loc);

/* ------------------------------------------------------------------------ */
/* Recorded branch scopes                                                   */
/* ------------------------------------------------------------------------ */

/* A bool of a scope record: its address is bound like a client bool's. */
typedef struct CVORXNG_ScopeBool {
  uint8_t value;
  uint8_t set;
} CVORXNG_ScopeBool;

/* One per recorded function call, from FunctionBegin to FunctionEnd. */
typedef struct CVORXNG_FunctionBranchScope {
  CVORXNG_ScopeBool entryMask; /* the assign mask at entry; set: it was open */
  CVORXNG_ScopeBool returned;  /* a recorded return happened on this path */
  CVORXNG_ScopeBool condition; /* the condition of the branch being run */
} CVORXNG_FunctionBranchScope;

/* One per if chain, from IfBegin to IfEnd. */
typedef struct CVORXNG_IfBranchScope {
  CVORXNG_ScopeBool savedCondition; /* the function's condition when the chain began */
  CVORXNG_ScopeBool taken;          /* some branch of the chain was taken */
} CVORXNG_IfBranchScope;

/* The out-parameters are written only while the thread records: preset them (to the
 * condition's byte for a branch, to 1 for a return). */
CVORXNG_API void CVORXNG_iVarBranchFunctionBegin(CVORXNG_FunctionBranchScope* f);
CVORXNG_API void CVORXNG_iVarBranchFunctionBegin_DBG(CVORXNG_FunctionBranchScope* f,
                                                     const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iVarBranchFunctionEnd(CVORXNG_FunctionBranchScope* f);
CVORXNG_API void CVORXNG_iVarBranchFunctionEnd_DBG(CVORXNG_FunctionBranchScope* f,
                                                   const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iVarBranchFunctionReturn(CVORXNG_FunctionBranchScope* f,
                                                  unsigned char* out);
CVORXNG_API void CVORXNG_iVarBranchFunctionReturn_DBG(CVORXNG_FunctionBranchScope* f,
                                                      unsigned char* out,
                                                      const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iVarBranchIfBegin(CVORXNG_IfBranchScope* i,
                                           CVORXNG_FunctionBranchScope* f);
CVORXNG_API void CVORXNG_iVarBranchIfBegin_DBG(CVORXNG_IfBranchScope* i,
                                               CVORXNG_FunctionBranchScope* f,
                                               const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iVarBranchIf(const unsigned char* cond, CVORXNG_FunctionBranchScope* f,
                                      CVORXNG_IfBranchScope* i, unsigned char* out);
CVORXNG_API void CVORXNG_iVarBranchIf_DBG(const unsigned char* cond, CVORXNG_FunctionBranchScope* f,
                                          CVORXNG_IfBranchScope* i, unsigned char* out,
                                          const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iVarBranchIfElse(const unsigned char* cond, CVORXNG_FunctionBranchScope* f,
                                          CVORXNG_IfBranchScope* i, unsigned char* out);
CVORXNG_API void CVORXNG_iVarBranchIfElse_DBG(const unsigned char* cond,
                                              CVORXNG_FunctionBranchScope* f,
                                              CVORXNG_IfBranchScope* i, unsigned char* out,
                                              const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iVarBranchElse(CVORXNG_FunctionBranchScope* f, CVORXNG_IfBranchScope* i,
                                        unsigned char* out);
CVORXNG_API void CVORXNG_iVarBranchElse_DBG(CVORXNG_FunctionBranchScope* f,
                                            CVORXNG_IfBranchScope* i, unsigned char* out,
                                            const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_iVarBranchIfEnd(CVORXNG_FunctionBranchScope* f, CVORXNG_IfBranchScope* i);
CVORXNG_API void CVORXNG_iVarBranchIfEnd_DBG(CVORXNG_FunctionBranchScope* f,
                                             CVORXNG_IfBranchScope* i,
                                             const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_Test_SetActiveAssignMask(const unsigned char* m, int32_t on);
CVORXNG_API void CVORXNG_Test_SetActiveAssignMask_DBG(const unsigned char* m, int32_t on,
                                                      const CVORXNG_SourceLocation* loc);

/* ------------------------------------------------------------------------ */
/* Value handles: slot word (bits 0-39) and session id (bits 40-63)         */
/* ------------------------------------------------------------------------ */

/* Every handle the library returns holds one reference of its slot; give it back with
 * CVORXNG_VarGDestructor or a move flag of 1. A handle of an earlier recording session
 * counts as passive (with an active-to-passive warning). */
CVORXNG_API void CVORXNG_VarGAddRef(uint64_t h);
CVORXNG_API void CVORXNG_VarGAddRef_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_VarGDestructor(uint64_t h);
CVORXNG_API void CVORXNG_VarGDestructor_DBG(uint64_t h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_FromVar(const double* addr);
CVORXNG_API uint64_t CVORXNG_G_FromVar_DBG(const double* addr, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_MarkAsInput(uint64_t* h);
CVORXNG_API uint64_t CVORXNG_G_MarkAsInput_DBG(uint64_t* h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputNoDiff(uint64_t* h);
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputNoDiff_DBG(uint64_t* h,
                                                     const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputScalar(uint64_t* h);
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputScalar_DBG(uint64_t* h,
                                                     const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputScalarNoDiff(uint64_t* h);
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputScalarNoDiff_DBG(uint64_t* h,
                                                           const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputWithFlags(uint64_t* h, uint64_t flags);
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputWithFlags_DBG(uint64_t* h, uint64_t flags,
                                                        const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_MarkAsDiff(uint64_t* h);
CVORXNG_API uint64_t CVORXNG_G_MarkAsDiff_DBG(uint64_t* h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_MarkAsDiffScalar(uint64_t* h);
CVORXNG_API uint64_t CVORXNG_G_MarkAsDiffScalar_DBG(uint64_t* h, const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_MarkAsPrint(uint64_t* h, const char* label);
CVORXNG_API uint64_t CVORXNG_G_MarkAsPrint_DBG(uint64_t* h, const char* label,
                                               const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_MarkAsPrintWithDbg(uint64_t* h, const char* label,
                                                  const void* debugRecord);
CVORXNG_API uint64_t CVORXNG_G_MarkAsPrintWithDbg_DBG(uint64_t* h, const char* label,
                                                      const void* debugRecord,
                                                      const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_G_MarkAsOutput(uint64_t* h, double value);
CVORXNG_API uint64_t CVORXNG_G_MarkAsOutput_DBG(uint64_t* h, double value,
                                                const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_AssignG(uint64_t h, double* dst, int32_t move);
CVORXNG_API void CVORXNG_AssignG_DBG(uint64_t h, double* dst, int32_t move,
                                     const CVORXNG_SourceLocation* loc);
/* sv: the value the client stored into dst; old: dst's previous value. */
CVORXNG_API void CVORXNG_VarMaskAssignG(uint64_t h, double* dst, int32_t move, double sv,
                                        double old);
CVORXNG_API void CVORXNG_VarMaskAssignG_DBG(uint64_t h, double* dst, int32_t move, double sv,
                                            double old, const CVORXNG_SourceLocation* loc);
/* Stores the handle and, when the assignment takes effect, sv itself: call before storing. */
CVORXNG_API void CVORXNG_G_MaskAssign(uint64_t h, uint64_t* dstHandle, double* dstValue,
                                      int32_t move, double sv);
CVORXNG_API void CVORXNG_G_MaskAssign_DBG(uint64_t h, uint64_t* dstHandle, double* dstValue,
                                          int32_t move, double sv,
                                          const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_Ctl_GResolveHandle(uint64_t h);

/* ------------------------------------------------------------------------ */
/* Variable queries and passive extraction                                  */
/* ------------------------------------------------------------------------ */

CVORXNG_API uint64_t CVORXNG_Ctl_GetVarIdx(const void* addr);
/* The slot's state word: bit 0 used, the reference count times 2 above it. */
CVORXNG_API uint64_t CVORXNG_Ctl_GetVarInfo(uint64_t slotWord);
CVORXNG_API uint64_t CVORXNG_Ctl_MapChunkCount(void);
CVORXNG_API int64_t CVORXNG_Ctl_MapOpCount(void);
CVORXNG_API uint64_t CVORXNG_CheckPoint_DBG(const CVORXNG_SourceLocation* loc);
/* Reports converting an active double into a plain number at a source site: *out becomes 1
 * (and a warning is recorded) when the value is LIVE, or when flag is set and it carries a
 * derivative; otherwise *out is not written. */
CVORXNG_API void CVORXNG_iVarExtractPassive(const double* addr, const char* text, uint64_t line,
                                            uint64_t col, int32_t flag, unsigned char* out);
CVORXNG_API void CVORXNG_iVarExtractPassive_DBG(const double* addr, const char* text,
                                                uint64_t line, uint64_t col, int32_t flag,
                                                unsigned char* out, const void* unused,
                                                const CVORXNG_SourceLocation* loc);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
