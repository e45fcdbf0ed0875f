/* vorx-ng: recorders of math, comparisons, bools, integers, selects,
 * constant-array lookups, branch scopes and value handles on client
 * addresses. Included by vorxNG/apiNG; not meant to be included alone. */
#ifndef VORXNG_NG_RECORDERS_H
#define VORXNG_NG_RECORDERS_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
