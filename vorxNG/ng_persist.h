/* vorx-ng: saving a sealed tape as a byte stream and loading it back.
 * Included by vorxNG/apiNG; not meant to be included alone. */
#ifndef VORXNG_NG_PERSIST_H
#define VORXNG_NG_PERSIST_H

#ifdef __cplusplus
extern "C" {
#endif

/* The length of the byte stream that describes the tape in the given mode
 * (0 plain, 1 with kernel blobs). With a buffer, the stream is also written
 * into it, at most capacity bytes; the full length is returned even when the
 * buffer is shorter. A null tape, or a mode other than 0 or 1, gives 0 and
 * writes nothing. */
CVORXNG_API uint64_t CVORXNG_Ctl_TapeSaveBytes(const void* tape, int mode, void* buffer,
                                               uint64_t capacity);

/* A new sealed tape rebuilt from a saved stream, owned by the caller (freed
 * with CVORXNG_Ctl_FreeTape), or null with error code 4 when the stream is
 * refused. The bytes are only read. Client blocks come back without their
 * callback table until CVORXNG_Ctl_CBReinstallVTable. */
CVORXNG_API CVORXNG_Tape* CVORXNG_Ctl_TapeLoadBytes(const void* data, uint64_t size);

/* ------------------------------------------------------------------------ */
/* Markdown tape report                                                      */
/* ------------------------------------------------------------------------ */

enum {
  CVORXNG_Report_Full = 0,     /* the whole tape */
  CVORXNG_Report_Overview = 1, /* "Tape contents": functions, shape and runs */
  CVORXNG_Report_Range = 2     /* the full report over [range_begin, range_end) */
};

enum {
  CVORXNG_ReportDetail_Math = 1,     /* the model document: pins, no per-entry listing */
  CVORXNG_ReportDetail_NoSource = 2, /* never open a source file */
  CVORXNG_ReportDetail_Python = 4    /* recorded from Python: its sites are Python frames */
};

/* A caller's name for a marked variable; 16 bytes. */
typedef struct CVORXNG_ReportMark {
  uint64_t var_idx;
  const char* name;
} CVORXNG_ReportMark;

/* Report options: size is 72 (without the value fields) or 88. */
typedef struct CVORXNG_ReportOptions {
  uint64_t size;
  uint32_t kind;
  uint32_t detail;
  uint64_t range_begin;
  uint64_t range_end;
  const char* title;
  const CVORXNG_ReportMark* input_marks;
  const CVORXNG_ReportMark* output_marks;
  uint64_t input_mark_count;
  uint64_t output_mark_count;
  const double* input_values; /* 88-byte form only: by input-mark position */
  uint64_t input_value_count;
} CVORXNG_ReportOptions;

/* Renders the Markdown report of a sealed tape. Returns the full length of
 * the text (no terminator counted), and copies at most capacity bytes of it
 * into buffer (no terminator is written); 0 when the options are refused or
 * memory runs out. Call once without a buffer to learn the length. */
CVORXNG_API uint64_t CVORXNG_Ctl_TapeReport(const CVORXNG_Tape* tape,
                                            const CVORXNG_ReportOptions* options, char* buffer,
                                            uint64_t capacity);

#ifdef __cplusplus
}
#endif

#endif
