// Value handles: a slot word (bits 0-39) with the id of the recording session
// that made it (bits 40-63). A handle of another session is stale: it counts
// as passive, with a warning each time it is met.
#pragma once
#include "recording/passive.h"
#include "recording/tape.h"
#include "recording/thread_state.h"

namespace vorxNG {

using NggHandle = uint64_t;

// The slot word of a current handle; 0 for the handle 0 or a stale one (with
// the stale-handle warning).
inline VarIdx resolveNggHandle(NggHandle h)
{
  if (!h) return 0;
  if ((h >> 40) == CVORXNG_dbg_session_gen) return h & kField40;
  reportStaleHandle();
  return 0;
}

// The handle of slot word s in the thread's current session; 0 for 0.
inline NggHandle makeNggHandle(VarIdx s)
{
  return s ? (s | (CVORXNG_dbg_session_gen << 40)) : 0;
}

}  // namespace vorxNG
