/* vorx-ng: tape inspection, rebuild from raw tables, diagnostics
 * channels and the debugger pointer map. Included by vorxNG/apiNG; not
 * meant to be included alone. */
#ifndef VORXNG_NG_TAPE_H
#define VORXNG_NG_TAPE_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
