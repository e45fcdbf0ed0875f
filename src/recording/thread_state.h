// The calling thread's recording state. Every field is a zero-initialised
// thread-local, so a thread that never records needs no set-up.
#pragma once
#include <cstdint>

#include "vorxNG/apiNG"

namespace vorxNG {

class Recorder;
struct DiagConfig;

struct A2PHandler {
  CVORXNG_A2PHandlerFn handler;  // null: CVORXNG_Ctl_DebugStopHook
  void* userData;
  uint8_t breakOnConversion;
};

struct ThreadState {
  uint8_t allocFailed;        // error flag: an allocation failed
  uint8_t idOverflow;         // error flag: a slot index or operand no longer fits
  uint8_t sessionsExhausted;  // error flag: no session id left
  uint8_t tapeBytesRejected;  // error flag: a rebuild or load was refused
  uint8_t laneTapRefused;     // error flag: scalar adjoint tap on a per-lane variable
  uint8_t recordingActive;    // 1 while the recording is open and not paused
  uint8_t dbgSlotless;        // counted as a recording thread without a debugger slot
  Recorder* recorder;         // from a successful start until stop
  void* dbgEntry;             // debugger-map slot; (void*)1 when none was free
  void* lmBlockContext;       // owned by the compute blocks
  void* lmSolveCallback;      // owned by the compute blocks
  DiagConfig* diagConfig;     // installed diagnostics configuration
  uint64_t divRoutineSlots[3];  // owned by the kernel compiler
  A2PHandler a2pHandler;
};

}  // namespace vorxNG

// The library reads the exported session id on every handle it resolves or
// makes: it too is reached with one load from the thread pointer.
extern "C" __thread uint64_t CVORXNG_dbg_session_gen __attribute__((tls_model("initial-exec")));

namespace vorxNG {

// Initial-exec TLS keeps the per-operation check of the recording state to a
// single load from the thread pointer.
extern __thread ThreadState tls __attribute__((tls_model("initial-exec")));

// The thread check of every recording call: the recorder of an open,
// unpaused recording, else null.
inline Recorder* currentRecorder()
{
  return tls.recordingActive == 1 ? tls.recorder : nullptr;
}

// The failure exit of every allocation failure: set the flag, pause an open
// recording (lowering the count of recording threads), keep the recorder.
void abortRecording();
// The same after a slot index or operand overflow, with the overflow flag.
void abortRecordingOverflow();

}  // namespace vorxNG
