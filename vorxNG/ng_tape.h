/* vorx-ng: tape inspection, rebuild from raw tables, diagnostics
 * channels and the debugger pointer map. Included by vorxNG/apiNG; not
 * meant to be included alone. */
#ifndef VORXNG_NG_TAPE_H
#define VORXNG_NG_TAPE_H

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Rebuilding a tape from raw tables                                         */
/* ------------------------------------------------------------------------ */

/* Builds a sealed tape from the raw tables of one: its entries (a multiple of
 * 16 bytes), its constant pool (index 0 included), the 16 per-bank slot
 * counts, the slot words whose values are used, its outputs, and per bank
 * its frozen values. Every table is only read. The tables are checked before
 * anything is built: among other rules, every slot a bank count claims must
 * be named by an entry, a used slot or an output, or have a frozen value.
 * A frozen plane may end short of its bank's count (never past it); the
 * slots past it, and a frozen bank given no plane, read zero.
 * Tables that do not describe a tape this library can rebuild, a wrong IR
 * version or a lack of memory give null with error code 4. The caller frees
 * the tape with CVORXNG_Ctl_FreeTape. */
CVORXNG_API CVORXNG_Tape* CVORXNG_Ctl_TapeFromBytes(
    const void* ops, uint64_t opsLength, const uint64_t* constants, uint64_t constantCount,
    const uint64_t* bankCounts, const uint64_t* usedSlots, uint64_t usedCount,
    const uint64_t* outputs, uint64_t outputCount, const double* const* frozenPlanes,
    const uint64_t* frozenLengths, int32_t irVersion);

/* ------------------------------------------------------------------------ */
/* Segment state, frozen and converted planes                                */
/* ------------------------------------------------------------------------ */

/* Segment k lies between checkpoints k - 1 and k (0 to the checkpoint count). */
CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateCreatedCount(const CVORXNG_Tape* tape,
                                                          uint64_t segment);
CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateCreatedAt(const CVORXNG_Tape* tape, uint64_t segment,
                                                       uint64_t i);
CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateDestroyedCount(const CVORXNG_Tape* tape,
                                                            uint64_t segment);
CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateDestroyedAt(const CVORXNG_Tape* tape,
                                                         uint64_t segment, uint64_t i);
CVORXNG_API const double* CVORXNG_Ctl_TapeFrozenValuePlane(const CVORXNG_Tape* tape,
                                                           uint64_t bank);
CVORXNG_API uint64_t CVORXNG_Ctl_TapeFrozenValueCount(const CVORXNG_Tape* tape, uint64_t bank);
CVORXNG_API const float* CVORXNG_Ctl_TapeF32ConstPlane(const CVORXNG_Tape* tape);
CVORXNG_API const int32_t* CVORXNG_Ctl_TapeI32ConstPlane(const CVORXNG_Tape* tape);
CVORXNG_API const float* CVORXNG_Ctl_TapeF32FrozenPlane(const CVORXNG_Tape* tape, uint64_t bank);

/* ------------------------------------------------------------------------ */
/* Constant arrays, cross-segment adjoints, scoped reset                     */
/* ------------------------------------------------------------------------ */

/* One constant array of a tape; 24 bytes. */
typedef struct CVORXNG_ConstArrayInfo {
  uint8_t kind;
  uint8_t reserved[7];
  uint64_t first; /* pool index of the first payload word */
  uint64_t count; /* number of elements */
} CVORXNG_ConstArrayInfo;

CVORXNG_API int32_t CVORXNG_Ctl_TapeArrayInfo(const CVORXNG_Tape* tape, uint64_t i,
                                              CVORXNG_ConstArrayInfo* out);
CVORXNG_API int32_t CVORXNG_Ctl_TapeIntConstsFitInt32(const CVORXNG_Tape* tape,
                                                      uint64_t* poolIndex);
CVORXNG_API uint64_t CVORXNG_Ctl_TapeXsegAdjCount(const CVORXNG_Tape* tape);
CVORXNG_API uint64_t CVORXNG_Ctl_TapeXsegAdjAt(const CVORXNG_Tape* tape, uint64_t i);
/* planes: 16 byte planes indexed by bank, one byte per slot index (each at
 * least the bank's count plus one long); null planes are skipped. */
CVORXNG_API void CVORXNG_Ctl_ScopedResetDiff(const CVORXNG_Tape* tape, uint64_t from, uint64_t to,
                                             uint8_t* const* planes);

/* ------------------------------------------------------------------------ */
/* Diagnostics channels                                                      */
/* ------------------------------------------------------------------------ */

/* Event words: bits 0-15 sub-event, 16-20 channel, 24-27 level. Levels:
 * 0 trace, 1 debug, 2 info, 3 warn, 4 error. Every call below does nothing
 * (or returns null) outside a recording. */
CVORXNG_API uint32_t* CVORXNG_Ctl_DiagMaskPtr(void);
CVORXNG_API uint8_t* CVORXNG_Ctl_DiagFloorPtr(void);
CVORXNG_API void CVORXNG_Ctl_DiagEnable(uint32_t channel, uint32_t level);
CVORXNG_API void CVORXNG_Ctl_DiagDisable(uint32_t channel);
CVORXNG_API void CVORXNG_Ctl_DiagDisableAll(void);
/* The sink stays the client's: a stop drops it but never closes its file. */
CVORXNG_API void CVORXNG_Ctl_DiagSetSink(const CVORXNG_DiagSink* sink);
/* Fills the record with the default file sink on the path, opened for
 * appending; 0 when it cannot be opened. Closed with CVORXNG_Ctl_DiagSinkClose. */
CVORXNG_API int32_t CVORXNG_Ctl_DiagSinkInitFile(CVORXNG_DiagSink* sink, const char* path);
CVORXNG_API void CVORXNG_Ctl_DiagSinkClose(CVORXNG_DiagSink* sink);
CVORXNG_API void CVORXNG_Ctl_DiagFire(uint32_t event, uint64_t a0, uint64_t a1, uint64_t a2);
CVORXNG_API void CVORXNG_Ctl_DiagInitFromEnv(void);

/* ------------------------------------------------------------------------ */
/* Debugger pointer map                                                      */
/* ------------------------------------------------------------------------ */

/* One recording thread's registration; 64 bytes, a fixed layout. */
typedef struct CVORXNG_DbgPtrMapEntry {
  uint64_t threadId; /* the kernel's id of the owning thread */
  uint32_t state;    /* 1 once claimed */
  uint32_t layout[7];
  uint64_t mapStride;
  void* mapBase; /* the owner's first address map while it records, else null */
  struct CVORXNG_DbgPtrMapEntry* next;
} CVORXNG_DbgPtrMapEntry;

/* Head of the list of claimed entries, newest first; entries are never
 * removed. Read with acquire loads. */
extern CVORXNG_API CVORXNG_DbgPtrMapEntry* CVORXNG_dbg_ptr_map_head;
/* While exactly one thread records (and has an entry): the address of its
 * entry's state field; null otherwise. */
extern CVORXNG_API uint32_t* CVORXNG_dbg_ptr_map_sole;

#ifdef __cplusplus
}
#endif

#endif
