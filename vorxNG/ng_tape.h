/* vorx-ng: tape inspection, rebuild from raw tables, diagnostics
 * channels and the debugger pointer map. Included by vorxNG/apiNG; not
 * meant to be included alone. */
#ifndef VORXNG_NG_TAPE_H
#define VORXNG_NG_TAPE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the adjoints of the slots created between checkpoint numbers from
 * and to (counted from 1; from 0 = the tape's start; to 0 or past the last
 * checkpoint = the tape's end) in the touched planes of the double banks 1,
 * 2, 3, 5, 6 and 7, and sets byte 0 of those planes to 0. */
CVORXNG_API void CVORXNG_Ctl_ScopedResetDiff(const CVORXNG_Tape* tape, uint64_t from, uint64_t to,
                                             uint8_t* const* touched);

#ifdef __cplusplus
}
#endif

#endif
