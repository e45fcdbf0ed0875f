/* vorx-ng: compute blocks, client blocks and recorded error checks.
 * Included by vorxNG/apiNG; not meant to be included alone. */
#ifndef VORXNG_NG_BLOCKS_H
#define VORXNG_NG_BLOCKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Compute blocks                                                            */
/* ------------------------------------------------------------------------ */

/* The execution record of one workspace and one tape: per-run block states,
 * the errors of the current run, the client's self pointer. Opaque. */
typedef struct CVORXNG_CBExec CVORXNG_CBExec;

/* What a block sees of the current run while one of its callbacks runs. The
 * frame lives on the stack of the call that built it. The tables are those
 * of the workspace (null in a describe call); begin and end are the block's
 * half-open range of segments, also the numbers of the checkpoints taken at
 * its open and close. */
typedef struct CVORXNG_CBSelfFrame {
  void* const* v;
  void* const* d;
  uint8_t* const* touched;
  uint32_t kind;
  uint32_t lanes;
  const CVORXNG_Tape* tape;
  uint64_t begin;
  uint64_t end;
  CVORXNG_CBExec* exec;
  uint64_t block;
} CVORXNG_CBSelfFrame;

/* One named row of a block's state: count doubles. */
typedef void (*CVORXNG_CBRowFn)(void* user, const char* key, const double* values,
                                uint32_t count);

/* The callbacks of a client block; copied into the tape when the block is
 * opened. Every callback may be null: forward and reverse then replay the
 * block's recorded body, describe reports nothing. */
typedef struct CVORXNG_CBClientVTable {
  void* self;
  uint32_t supported_kinds; /* bit k: workspace kind k */
  void* (*forward)(void* self, const CVORXNG_CBSelfFrame* frame);
  void (*reverse)(void* self, const CVORXNG_CBSelfFrame* frame, void* state);
  void (*describe_state)(void* self, const CVORXNG_CBSelfFrame* frame, void* state, void* user,
                         CVORXNG_CBRowFn emit);
  void (*state_deleter)(void* self, void* state);
  void (*destroy)(void* self);
} CVORXNG_CBClientVTable;

/* Error codes a block replay records; clients may record any other
 * non-zero code through CVORXNG_Ctl_CBSetError. */
typedef enum CVORXNG_CBError {
  CVORXNG_CBErr_None = 0,
  CVORXNG_CBErr_KindUnsupported = -1,
  CVORXNG_CBErr_TreeUnsealed = -2,
  CVORXNG_CBErr_Unconfigured = -4,
  CVORXNG_CBErr_AllocFailed = -5,
  CVORXNG_CBErr_SlotRange = -6,
  CVORXNG_CBErr_NoClientTable = -7,
  CVORXNG_CBErr_BrentUnconfigured = -8,
  CVORXNG_CBErr_NoSignChange = -9,
  CVORXNG_CBErr_LMUnusable = -10,
  CVORXNG_CBErr_LMStructural = -11,
  CVORXNG_CBErr_LMMaxIter = -12,
  CVORXNG_CBErr_NotConverged = -13,
  /* The run's value table lacks a bank the tape uses: nothing replayed. */
  CVORXNG_CBErr_ValueBankMissing = -14
} CVORXNG_CBError;

/* Recording: blocks of the calling thread's recording tape. */
CVORXNG_API int64_t CVORXNG_Ctl_CBOpenRoot(void);
CVORXNG_API void CVORXNG_Ctl_CBSealRoot(void);
CVORXNG_API int64_t CVORXNG_Ctl_CBOpen(const char* name, const CVORXNG_CBClientVTable* table);
CVORXNG_API int64_t CVORXNG_Ctl_CBAttachEmpty(const char* name,
                                              const CVORXNG_CBClientVTable* table);
CVORXNG_API void CVORXNG_Ctl_CBClose(int64_t index);

/* Execution records. Messages stay valid until the next replay with the
 * record or its destruction. */
CVORXNG_API CVORXNG_CBExec* CVORXNG_Ctl_CBExecCreate(const CVORXNG_Tape* tape);
CVORXNG_API void CVORXNG_Ctl_CBExecDestroy(CVORXNG_CBExec* exec);
CVORXNG_API int32_t CVORXNG_Ctl_CBExecError(const CVORXNG_CBExec* exec);
CVORXNG_API const char* CVORXNG_Ctl_CBExecErrorMessage(const CVORXNG_CBExec* exec);
CVORXNG_API int64_t CVORXNG_Ctl_CBExecErrorBlock(const CVORXNG_CBExec* exec);
CVORXNG_API uint64_t CVORXNG_Ctl_CBExecErrorCount(const CVORXNG_CBExec* exec);
CVORXNG_API int64_t CVORXNG_Ctl_CBExecErrorAtBlock(const CVORXNG_CBExec* exec, uint64_t i);
CVORXNG_API const char* CVORXNG_Ctl_CBExecErrorAtMessage(const CVORXNG_CBExec* exec, uint64_t i);
CVORXNG_API int32_t CVORXNG_Ctl_CBExecErrorAtCode(const CVORXNG_CBExec* exec, uint64_t i);
CVORXNG_API void CVORXNG_Ctl_CBExecSetSelf(CVORXNG_CBExec* exec, void* self);
CVORXNG_API void* CVORXNG_Ctl_CBExecSelf(const CVORXNG_CBExec* exec);
CVORXNG_API void CVORXNG_Ctl_CBExecSetObservables(CVORXNG_CBExec* exec,
                                                  CVORXNG_ReplayStats* observables);
CVORXNG_API CVORXNG_ReplayStats* CVORXNG_Ctl_CBExecObservables(const CVORXNG_CBExec* exec);

/* The block tree of a tape (null: the calling thread's recording tape).
 * 1 when the node exists (the out-argument is then written), else 0. */
CVORXNG_API int32_t CVORXNG_Ctl_CBTreeSealed(const CVORXNG_Tape* tape);
CVORXNG_API int32_t CVORXNG_Ctl_CBNodeRange(const CVORXNG_Tape* tape, uint64_t index,
                                            uint64_t* begin, uint64_t* end);
CVORXNG_API int32_t CVORXNG_Ctl_CBNodeChildCount(const CVORXNG_Tape* tape, uint64_t index,
                                                 uint64_t* count);
CVORXNG_API int32_t CVORXNG_Ctl_CBNodeChildAt(const CVORXNG_Tape* tape, uint64_t index,
                                              uint64_t i, uint64_t* child);
CVORXNG_API const char* CVORXNG_Ctl_CBNodeName(const CVORXNG_Tape* tape, uint64_t index);
CVORXNG_API int32_t CVORXNG_Ctl_CBNodeSupportedKinds(const CVORXNG_Tape* tape, uint64_t index,
                                                     uint32_t* mask);
CVORXNG_API int32_t CVORXNG_Ctl_CBNodeIsSequential(const CVORXNG_Tape* tape, uint64_t index,
                                                   int32_t* flag);
CVORXNG_API int32_t CVORXNG_Ctl_CBNodeParent(const CVORXNG_Tape* tape, uint64_t index,
                                             int64_t* parent);

/* Block replays on a workspace; block 0 is the root. Errors are read from
 * the record afterwards. */
CVORXNG_API void CVORXNG_Ctl_CBForwardBlock(CVORXNG_CBExec* exec, void* const* v, void* const* d,
                                            uint8_t* const* touched, int32_t kind,
                                            uint64_t block);
CVORXNG_API void CVORXNG_Ctl_CBReverseBlock(CVORXNG_CBExec* exec, void* const* v, void* const* d,
                                            uint8_t* const* touched, int32_t kind,
                                            uint64_t block);
CVORXNG_API void CVORXNG_Ctl_CBReverseNoClearBlock(CVORXNG_CBExec* exec, void* const* v,
                                                   void* const* d, uint8_t* const* touched,
                                                   int32_t kind, uint64_t block);
CVORXNG_API void CVORXNG_Ctl_CBForwardPartial(CVORXNG_CBExec* exec, void* const* v,
                                              void* const* d, uint8_t* const* touched,
                                              int32_t kind, const uint64_t* changed,
                                              int32_t count, int32_t partial);
CVORXNG_API void CVORXNG_Ctl_CBReversePartial(CVORXNG_CBExec* exec, void* const* v,
                                              void* const* d, uint8_t* const* touched,
                                              int32_t kind);
CVORXNG_API void* CVORXNG_Ctl_CBBlockState(const CVORXNG_CBExec* exec, uint64_t block);
CVORXNG_API void CVORXNG_Ctl_CBDescribeState(CVORXNG_CBExec* exec, uint64_t block, void* user,
                                             CVORXNG_CBRowFn emit);
CVORXNG_API int32_t CVORXNG_Ctl_CBReinstallVTable(CVORXNG_Tape* tape, uint64_t index,
                                                  const CVORXNG_CBClientVTable* table);

/* Inside a block's callbacks: values and adjoints by slot word and lane,
 * replays of the block's own body, block errors. Every one accepts a null
 * frame and then does nothing (readers give 0). Values and adjoints pass as
 * doubles on every workspace kind: on the single-precision kinds the cells
 * hold floats and 32-bit integers (wrapping), and bank 0 and frozen values
 * are read narrowed to float, as the run sees them. */
CVORXNG_API double CVORXNG_Ctl_CBVal(const CVORXNG_CBSelfFrame* frame, uint64_t slotWord,
                                     uint32_t lane);
CVORXNG_API void CVORXNG_Ctl_CBSetVal(const CVORXNG_CBSelfFrame* frame, uint64_t slotWord,
                                      uint32_t lane, double value);
CVORXNG_API double CVORXNG_Ctl_CBDiff(const CVORXNG_CBSelfFrame* frame, uint64_t slotWord,
                                      uint32_t lane);
CVORXNG_API void CVORXNG_Ctl_CBSetDiff(const CVORXNG_CBSelfFrame* frame, uint64_t slotWord,
                                       uint32_t lane, double value);
CVORXNG_API void CVORXNG_Ctl_CBReplaySelfForward(const CVORXNG_CBSelfFrame* frame);
CVORXNG_API void CVORXNG_Ctl_CBReplaySelfReverse(const CVORXNG_CBSelfFrame* frame,
                                                 int32_t seeded);
CVORXNG_API void CVORXNG_Ctl_CBResetDiffSegmentRange(const CVORXNG_CBSelfFrame* frame,
                                                     uint64_t from, uint64_t to);
/* CVORXNG_Ctl_CBSetError fails every lane of the block and ends the run;
 * CVORXNG_Ctl_CBSetErrorLane fails one lane (a negative lane: every lane, and
 * the run ends), and the run goes on for the other lanes. */
CVORXNG_API void CVORXNG_Ctl_CBSetError(const CVORXNG_CBSelfFrame* frame, int32_t code,
                                        const char* message);
CVORXNG_API void CVORXNG_Ctl_CBSetErrorLane(const CVORXNG_CBSelfFrame* frame, int32_t code,
                                            const char* message, int32_t lane);

/* ------------------------------------------------------------------------ */
/* Recorded error checks                                                     */
/* ------------------------------------------------------------------------ */

/* Item types of check and context messages. */
enum {
  CVORXNG_ErrItem_Text = 3,       /* address of a text (interned when stored) */
  CVORXNG_ErrItem_TextCopy = 4,   /* address of a text (interned when stored) */
  CVORXNG_ErrItem_PoolText = 5,   /* offset of a text in the string pool */
  CVORXNG_ErrItem_Int = 6,        /* 64-bit signed integer */
  CVORXNG_ErrItem_Double = 7,     /* bit pattern of a double */
  CVORXNG_ErrItem_VarAddr = 8,    /* address of a client double (checks only) */
  CVORXNG_ErrItem_Var = 9         /* slot word of a recorded value */
};

/* Tags of the check records. */
enum {
  CVORXNG_ErrCheck_FileAddress = 1,
  CVORXNG_ErrCheck_FileOffset = 2,
  CVORXNG_ErrCheck_BlockFailed = 10
};

#pragma pack(push, 1)
/* One message item: a type byte and an 8-byte little-endian payload. */
typedef struct CVORXNG_ErrorCheckItem {
  uint8_t type;
  uint64_t payload;
} CVORXNG_ErrorCheckItem;

/* Where a check lives: the client bool that must hold, file and line. */
typedef struct CVORXNG_ErrorCheckSite {
  uint8_t reserved;
  const unsigned char* condition;
  const char* file;
  uint16_t line;
} CVORXNG_ErrorCheckSite;
#pragma pack(pop)

/* Check record (28 + 9n bytes): tag, condition slot word, file (address or
 * pool offset), u16 line, context id (block index for tag 10), item count,
 * items. Context record (9 + 9n bytes): parent id, item count, items; a
 * context's id is its record's offset in the context stream. */

CVORXNG_API void CVORXNG_InitRootErrorCheckContext(void);
CVORXNG_API uint64_t CVORXNG_RegisterErrorCheckContextBegin(uint32_t count,
                                                            const CVORXNG_ErrorCheckItem* items);
CVORXNG_API void CVORXNG_RegisterErrorCheckContextEnd(uint64_t contextId);
CVORXNG_API void CVORXNG_RegisterErrorCheck(const CVORXNG_ErrorCheckSite* site, uint32_t count,
                                            const CVORXNG_ErrorCheckItem* items);
CVORXNG_API void CVORXNG_InitRootErrorCheckContext_DBG(const CVORXNG_SourceLocation* loc);
CVORXNG_API uint64_t CVORXNG_RegisterErrorCheckContextBegin_DBG(
    uint32_t count, const CVORXNG_ErrorCheckItem* items, const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_RegisterErrorCheckContextEnd_DBG(uint64_t contextId,
                                                          const CVORXNG_SourceLocation* loc);
CVORXNG_API void CVORXNG_RegisterErrorCheck_DBG(const CVORXNG_ErrorCheckSite* site,
                                                uint32_t count,
                                                const CVORXNG_ErrorCheckItem* items,
                                                const CVORXNG_SourceLocation* loc);

/* Hands the recording's check streams and string pool to the caller (each
 * out-pointer may be null; what is received is freed with
 * CVORXNG_Ctl_ReleaseMem) and copies them once into the tape. */
CVORXNG_API void CVORXNG_Ctl_GetRegisteredChecks(
    uint64_t* allChecksOk, uint8_t** checks, uint64_t* checksSize, uint64_t* checksCapacity,
    uint64_t* checkCount, uint8_t** strings, uint64_t* stringsSize, uint8_t** contexts,
    uint64_t* contextsSize, uint64_t* contextsCapacity);
/* Replaces the text addresses in handed-over streams by offsets into the
 * string pool, which grows (a new buffer) to hold the texts. */
CVORXNG_API void CVORXNG_Ctl_CollectAllStaticStrings(uint8_t* checks, uint64_t checksSize,
                                                     uint8_t* contexts, uint64_t contextsSize,
                                                     uint8_t** pool, uint64_t* poolSize);

/* ------------------------------------------------------------------------ */
/* Solver blocks                                                             */
/* ------------------------------------------------------------------------ */

/* A Newton root of f(x) = 0 per lane; the body reads x and computes f. */
typedef struct CVORXNG_NewtonConfig {
  uint64_t x_var;          /* solved for; the block writes each lane's iterate */
  uint64_t f_var;          /* the objective */
  uint64_t x0_var;         /* initial guess per lane; 0: 0.0 */
  double record_time_root; /* the value of a lane that does not converge */
  double tol;              /* converged when |f/f'| < tol (absolute) */
  int32_t max_iter;
} CVORXNG_NewtonConfig;

/* A Brent root of f(x) = 0 per lane on the bracket [lo, hi]. */
typedef struct CVORXNG_BrentConfig {
  uint64_t x_var;
  uint64_t f_var;
  uint64_t lo_var; /* 0: 0.0 */
  uint64_t hi_var; /* 0: 0.0 */
  double record_time_root;
  double tol;
  int32_t max_iter;
} CVORXNG_BrentConfig;

/* Solver blocks of the calling thread's recording: open returns the node's
 * index or -1; close them with CVORXNG_Ctl_CBClose; configure returns 1, or
 * 0 for a bad index, a node of another kind or no recording. */
CVORXNG_API int64_t CVORXNG_Ctl_CBOpenNewton(const char* name);
CVORXNG_API int32_t CVORXNG_Ctl_CBNewtonConfigure(uint64_t index,
                                                  const CVORXNG_NewtonConfig* config);
CVORXNG_API int64_t CVORXNG_Ctl_CBOpenBrent(const char* name);
CVORXNG_API int32_t CVORXNG_Ctl_CBBrentConfigure(uint64_t index,
                                                 const CVORXNG_BrentConfig* config);

/* A Levenberg-Marquardt least-squares fit per lane: the body computes ny
 * residuals from nx parameter variables; every lane starts from x0.
 * The reverse passes adjoints through the solution by the Gauss-Newton form
 * of the implicit derivative, -(J'J)^-1 J' dr/dy with J = dr/dx at the
 * solution: it leaves out the residuals' second derivatives. That is exact
 * for fits the model meets (zero residuals) and close otherwise: on Bard's
 * inconsistent 15-point fit (residual sum of squares 8.2e-3) the adjoints
 * differ from the true derivative by up to 1.1% of the largest one. */
typedef struct CVORXNG_LMConfig {
  const uint64_t* params;
  const uint64_t* residuals;
  const double* x0;
  int32_t nx;
  int32_t ny;
  double ftol;
  double xtol;
  double gtol;
  int32_t max_fev;
  int32_t recording_failed; /* non-zero: the body is broken; the block refuses to run */
} CVORXNG_LMConfig;

CVORXNG_API int64_t CVORXNG_Ctl_CBOpenLM(const char* name);
CVORXNG_API int32_t CVORXNG_Ctl_CBLMConfigure(uint64_t index, const CVORXNG_LMConfig* config);

/* ------------------------------------------------------------------------ */
/* Plain least squares                                                       */
/* ------------------------------------------------------------------------ */

/* Writes the m residuals at x into fvec; returns 0, or a negative value to
 * stop the solve (it becomes info). */
typedef int (*CVORXNG_LMResidualFn)(void* data, int m, int n, const double* x, double* fvec);

/* Minimises 0.5 * sum f_i(x)^2 by Levenberg-Marquardt with forward-difference
 * Jacobians; no tape is involved. x: the guess in, the solution out. fvec,
 * nfev, njev (always 0) and info may be null. Returns 1 when the solver ran
 * (whatever info says), 0 for bad arguments or when its buffer could not be
 * allocated. Solves nest on one thread. */
CVORXNG_API int32_t CVORXNG_Ctl_LMSolveD(CVORXNG_LMResidualFn fn, void* data, int32_t m,
                                         int32_t n, double* x, int32_t maxfev, double* fvec,
                                         int32_t* nfev, double ftol, double xtol, double gtol,
                                         int32_t* njev, int32_t* info);

#ifdef __cplusplus
}
#endif

#endif
