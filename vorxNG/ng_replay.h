/* vorx-ng: forward and reverse replay on workspaces of every
 * kind. Included by vorxNG/apiNG; not meant to be included alone. */
#ifndef VORXNG_NG_REPLAY_H
#define VORXNG_NG_REPLAY_H

#ifdef __cplusplus
extern "C" {
#endif

/* Workspace kinds: how the value and adjoint banks of a replay are laid out.
 * Even kinds are double precision, odd kinds single precision. */
typedef enum CVORXNG_WSKind {
  CVORXNG_WS_ScalarF64 = 0, /* 1 lane */
  CVORXNG_WS_ScalarF32 = 1, /* 1 lane */
  CVORXNG_WS_Avx2F64 = 2,   /* 4 lanes */
  CVORXNG_WS_Avx2F32 = 3,   /* 8 lanes */
  CVORXNG_WS_Avx512F64 = 4, /* 8 lanes */
  CVORXNG_WS_Avx512F32 = 5, /* 16 lanes */
  CVORXNG_WS_Arm64F64 = 6,  /* 2 lanes */
  CVORXNG_WS_Arm64F32 = 7   /* 4 lanes */
} CVORXNG_WSKind;

/* One pointer per bank (slot word & 15); null: the bank is absent.
 *
 * Values (v): LIVE banks hold the kind's cell (double, int64, bool byte),
 * one per lane in per-lane banks (lane l of slot e is cell e * lanes + l),
 * one per slot otherwise. Bank 0 (a copy of the tape's constant pool) and
 * every bank whose LIVE bit is clear hold one 64-bit cell per slot, shared
 * by all lanes. Adjoints (d): only banks 2, 3, 6 and 7; banks 6 and 7 hold
 * one double per lane, banks 2 and 3 one per slot. A bank holds cells for
 * every slot below its slot counter (CVORXNG_Ctl_TapeBankCount + 1). */
typedef void* CVORXNG_BankTable[16];

/* One byte plane per bank, one byte per slot (never per lane): byte s is 1
 * when the adjoint of slot s holds a value of the current reverse sweep, 0
 * when it reads as zero. Byte 0 of each plane is the plane state: 2 stale
 * (set by every forward and at the end of every full reverse sweep), 0
 * cleared, 1 live (seeding has begun since the planes were cleared). */
typedef uint8_t* CVORXNG_TouchedPlanes[16];

/* Statistics of the last replay; owned by the caller, null allowed. */
typedef struct CVORXNG_ReplayStats {
  uint8_t forwardUsedCompiled;
  uint8_t reverseUsedCompiled;
  uint64_t reversePrecondViolations;
  uint64_t reverseSegsRun;
  uint64_t reverseSegsSkipped;
  uint64_t forwardSegsRun;
  uint64_t forwardSegsSkipped;
} CVORXNG_ReplayStats;

/* One print event: kind 0 a forward value, 1 an adjoint contribution. */
typedef struct CVORXNG_PrintEvent {
  uint32_t kind;
  uint64_t slotIndex;
  const char* label;
  double value;     /* the value written, or the adjoint's new total */
  double increment; /* 0.0, or the contribution just added */
  const CVORXNG_SourceLocation* location;
  const void* debugRecord;
  uint64_t opPosition;
} CVORXNG_PrintEvent;

typedef void (*CVORXNG_PrintHandlerFn)(const CVORXNG_PrintEvent* event);

/* Forward replays. Segments are the stretches between checkpoints, 0 to
 * the checkpoint count; ranges are inclusive. Invalid arguments make every
 * replay a silent no-op. */
CVORXNG_API void CVORXNG_Ctl_Forward(const CVORXNG_Tape* tape, void* const* v, void* const* d,
                                     uint8_t* const* touched, CVORXNG_ReplayStats* result);
CVORXNG_API void CVORXNG_Ctl_ForwardRange(const CVORXNG_Tape* tape, void* const* v,
                                          void* const* d, uint8_t* const* touched,
                                          uint64_t first, uint64_t last,
                                          CVORXNG_ReplayStats* result);
/* Bytes held by the interpreters' cached form of the tape (built on its
 * first interpreted replay, freed with the tape); 0 before that. */
CVORXNG_API uint64_t CVORXNG_Ctl_TapeReplayProgramBytes(const CVORXNG_Tape* tape);
CVORXNG_API void CVORXNG_Ctl_ForwardWS(const CVORXNG_Tape* tape, void* const* v, void* const* d,
                                       uint8_t* const* touched, int32_t kind,
                                       CVORXNG_ReplayStats* result);
CVORXNG_API void CVORXNG_Ctl_ForwardRangeWS(const CVORXNG_Tape* tape, void* const* v,
                                            void* const* d, uint8_t* const* touched,
                                            int32_t kind, uint64_t first, uint64_t last,
                                            CVORXNG_ReplayStats* result);

/* Reverse sweeps over the whole tape. */
CVORXNG_API void CVORXNG_Ctl_Reverse(const CVORXNG_Tape* tape, void* const* v, void* const* d,
                                     uint8_t* const* touched, CVORXNG_ReplayStats* result);
CVORXNG_API void CVORXNG_Ctl_ReverseWS(const CVORXNG_Tape* tape, void* const* v, void* const* d,
                                       uint8_t* const* touched, int32_t kind,
                                       CVORXNG_ReplayStats* result);

/* Reverse sweeps over segments first .. last. */
CVORXNG_API void CVORXNG_Ctl_ReverseRange(const CVORXNG_Tape* tape, void* const* v,
                                          void* const* d, uint8_t* const* touched,
                                          uint64_t first, uint64_t last,
                                          CVORXNG_ReplayStats* result);
CVORXNG_API void CVORXNG_Ctl_ReverseRangeWS(const CVORXNG_Tape* tape, void* const* v,
                                            void* const* d, uint8_t* const* touched,
                                            int32_t kind, uint64_t first, uint64_t last,
                                            CVORXNG_ReplayStats* result);
CVORXNG_API void CVORXNG_Ctl_ReverseRangeNoClear(const CVORXNG_Tape* tape, void* const* v,
                                                 void* const* d, uint8_t* const* touched,
                                                 uint64_t first, uint64_t last,
                                                 CVORXNG_ReplayStats* result);
CVORXNG_API void CVORXNG_Ctl_ReverseRangeNoClearWS(const CVORXNG_Tape* tape, void* const* v,
                                                   void* const* d, uint8_t* const* touched,
                                                   int32_t kind, uint64_t first, uint64_t last,
                                                   CVORXNG_ReplayStats* result);
CVORXNG_API void CVORXNG_Ctl_ReverseRangeSeededWS(const CVORXNG_Tape* tape, void* const* v,
                                                  void* const* d, uint8_t* const* touched,
                                                  int32_t kind, uint64_t first, uint64_t last,
                                                  CVORXNG_ReplayStats* result);

/* Partial forward (kinds 0, 2 and 6; every other kind replays in full): runs
 * only the segments that depend on the changed slot words, reading all other
 * values from the table as the previous replay left them. */
CVORXNG_API void CVORXNG_Ctl_ForwardPartialWS(const CVORXNG_Tape* tape, void* const* v,
                                              void* const* d, uint8_t* const* touched,
                                              int32_t kind, const uint64_t* changed,
                                              uint64_t count, CVORXNG_ReplayStats* result);
/* A scalar-f64 interpreted forward in which every entry producing slotWord
 * is followed by overwriting its result with value. */
CVORXNG_API void CVORXNG_Ctl_ForwardWithIntermediateBump(const CVORXNG_Tape* tape, void* const* v,
                                                         void* const* d, uint8_t* const* touched,
                                                         uint64_t slotWord, double value,
                                                         CVORXNG_ReplayStats* result);
/* Builds the segment lists the partial replays use; 1 when they exist. */
CVORXNG_API int32_t CVORXNG_Ctl_TapeBuildSegLists(const CVORXNG_Tape* tape);

/* Print events of the scalar-f64 interpreters: a null handler restores the
 * default one, which writes to standard error. Process-wide; set them while
 * no replay runs. */
CVORXNG_API void CVORXNG_Ctl_SetPrintHandler(CVORXNG_PrintHandlerFn handler);
CVORXNG_API void CVORXNG_Ctl_SetPrintEnabled(int32_t enabled);

/* Fields of a statistics record; 0 for a null record. */
CVORXNG_API uint8_t CVORXNG_Ctl_WSLastForwardUsedCompiled(const CVORXNG_ReplayStats* stats);
CVORXNG_API uint8_t CVORXNG_Ctl_WSLastReverseUsedCompiled(const CVORXNG_ReplayStats* stats);
CVORXNG_API uint64_t CVORXNG_Ctl_WSLastReversePrecondViolations(const CVORXNG_ReplayStats* stats);
CVORXNG_API uint64_t CVORXNG_Ctl_WSLastReverseSegsRun(const CVORXNG_ReplayStats* stats);
CVORXNG_API uint64_t CVORXNG_Ctl_WSLastReverseSegsSkipped(const CVORXNG_ReplayStats* stats);
CVORXNG_API uint64_t CVORXNG_Ctl_WSLastForwardSegsRun(const CVORXNG_ReplayStats* stats);
CVORXNG_API uint64_t CVORXNG_Ctl_WSLastForwardSegsSkipped(const CVORXNG_ReplayStats* stats);

#ifdef __cplusplus
}
#endif

#endif
