#include "recording/thread_state.h"

#include "recording/flag_registry.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

extern "C" {
CVORXNG_API __thread uint64_t CVORXNG_dbg_session_gen __attribute__((tls_model("initial-exec")));
CVORXNG_API __thread uint32_t* vorxng_diag_mask_ptr;
CVORXNG_API __thread uint8_t* vorxng_diag_floor_ptr;
}

namespace vorxNG {

__thread ThreadState tls __attribute__((tls_model("initial-exec")));

void abortRecording()
{
  tls.allocFailed = 1;
  if (tls.recordingActive == 1) {
    tls.recordingActive = 0;
    RecordingFlagRegistry::lowerCount();
  }
}

void abortRecordingOverflow()
{
  tls.idOverflow = 1;
  abortRecording();
}

}  // namespace vorxNG

using vorxNG::tls;

extern "C" CVORXNG_API int32_t CVORXNG_Ctl_GetLastError(void)
{
  if (tls.sessionsExhausted & 1) return CVORXNG_Err_SessionsExhausted;
  if (tls.idOverflow & 1) return CVORXNG_Err_IdOverflow;
  if (tls.tapeBytesRejected & 1) return CVORXNG_Err_TapeBytesRejected;
  if (tls.allocFailed & 1) return CVORXNG_Err_RecordingFailed;
  if (tls.laneTapRefused) return CVORXNG_Err_LaneTap;
  return CVORXNG_Err_None;
}

extern "C" CVORXNG_API void CVORXNG_Ctl_ClearError(void)
{
  tls.allocFailed = 0;
  tls.idOverflow = 0;
  tls.sessionsExhausted = 0;
  tls.tapeBytesRejected = 0;
  tls.laneTapRefused = 0;
}

// Per-entry call-site words are not collected; the switch is kept for
// clients that still call it.
extern "C" CVORXNG_API void CVORXNG_Ctl_SetCallSiteTracking(int32_t) {}
