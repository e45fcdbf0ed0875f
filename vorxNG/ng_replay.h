/* vorx-ng: forward and reverse replay on workspaces of every
 * kind. Included by vorxNG/apiNG; not meant to be included alone. */
#ifndef VORXNG_NG_REPLAY_H
#define VORXNG_NG_REPLAY_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
