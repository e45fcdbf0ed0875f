// Recording sessions: start, pause, resume, checkpoints and stop.
#include <cstdlib>

#include "blocks/block_tree.h"
#include "recording/debugger_map.h"
#include "recording/flag_registry.h"
#include "recording/recorder.h"
#include "recording/seal.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

uint64_t sessionCounter = 0;
uint8_t breakEnvRead = 0;

constexpr uint64_t kLastSessionId = 0xFFFFFF;

struct FoldedOptions {
  uint64_t chunkBytes = kDefaultChunkBytes;
  uint8_t recycle = 1;
  uint8_t tracing = 0;
  uint8_t randomInputs = 0;
  uint8_t switches = 0;
};

bool optionLegal(uint64_t id, uint64_t value)
{
  switch (id) {
    case CVORXNG_RecOpt_ChunkBytes:
      return (value & 15) == 0 && value >= 32 && value <= 0x40000000ull;
    case CVORXNG_RecOpt_DisableSlotRecycling:
    case CVORXNG_RecOpt_SourceTracing:
    case CVORXNG_RecOpt_TraceInputsAsRandom:
      return value < 2;
    case CVORXNG_RecOpt_RegisterSwitches:
      return value < 4;
    default:
      return false;
  }
}

void readBreakPosOnce()
{
  uint8_t expected = 0;
  if (!__atomic_compare_exchange_n(&breakEnvRead, &expected, 1, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE))
    return;
  if (breakOnOpPos() != kNoBreak) return;
  const char* s = std::getenv("VORX_BREAK_ON_OP_POS");
  if (!s || !*s) return;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (end != s) __atomic_store_n(&breakOnOpPosStore, uint64_t(v), __ATOMIC_RELAXED);
}

void startRecording(const FoldedOptions& o)
{
  if (tls.recorder) return;
  uint64_t id = __atomic_load_n(&sessionCounter, __ATOMIC_RELAXED);
  for (;;) {
    if (id >= kLastSessionId) {
      tls.sessionsExhausted = 1;
      return;
    }
    if (__atomic_compare_exchange_n(&sessionCounter, &id, id + 1, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_RELAXED))
      break;
  }
  CVORXNG_dbg_session_gen = id + 1;
  tls.allocFailed = 0;
  tls.idOverflow = 0;
  tls.laneTapRefused = 0;
  Recorder* rec = Recorder::create(o.chunkBytes);
  if (!rec) return;
  tls.recorder = rec;
  rec->tape.session = id + 1;
  rec->tape.setRecycling(o.recycle);
  rec->tape.sourceTracing = o.tracing;
  rec->tape.traceInputsAsRandom = o.randomInputs;
  rec->tape.switchRows = o.switches;
  registerDebuggerMap(rec);
  // A failure while building the recorder (its first chunk, say) leaves the
  // recording failed from the start: it never becomes active.
  if (tls.allocFailed) return;
  tls.recordingActive = 1;
  installDiagConfig(&rec->diag);
  diagInitFromEnv();
  readBreakPosOnce();
  RecordingFlagRegistry::raiseCount();
  cbOpenRoot(&rec->tape);
}

}  // namespace

}  // namespace vorxNG

using namespace vorxNG;

extern "C" CVORXNG_API void CVORXNG_Ctl_StartRecording(void) { startRecording(FoldedOptions{}); }

extern "C" CVORXNG_API void CVORXNG_Ctl_StartRecordingWithOptions(
    const CVORXNG_RecordingOption* options, uint64_t count)
{
  FoldedOptions o;
  if (options) {
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t id = options[i].id, v = options[i].value;
      if (!optionLegal(id, v)) continue;
      switch (id) {
        case CVORXNG_RecOpt_ChunkBytes: o.chunkBytes = v; break;
        case CVORXNG_RecOpt_DisableSlotRecycling: o.recycle = uint8_t(1 - v); break;
        case CVORXNG_RecOpt_SourceTracing: o.tracing = uint8_t(v); break;
        case CVORXNG_RecOpt_TraceInputsAsRandom: o.randomInputs = uint8_t(v); break;
        case CVORXNG_RecOpt_RegisterSwitches: o.switches = uint8_t(v); break;
      }
    }
  }
  startRecording(o);
}

extern "C" CVORXNG_API int32_t CVORXNG_Ctl_RecordingOptionLegal(uint64_t id, uint64_t value)
{
  return optionLegal(id, value) ? 1 : 0;
}

extern "C" CVORXNG_API int32_t CVORXNG_Ctl_IsRecording(void)
{
  return (tls.recorder && tls.recordingActive == 1) ? 1 : 0;
}

extern "C" CVORXNG_API void CVORXNG_Ctl_PauseRecording(void)
{
  if (tls.recorder && tls.recordingActive == 1) {
    tls.recordingActive = 0;
    RecordingFlagRegistry::lowerCount();
  }
}

extern "C" CVORXNG_API void CVORXNG_Ctl_ResumeRecording(void)
{
  if (tls.recorder && tls.recordingActive == 0 && !tls.allocFailed) {
    tls.recordingActive = 1;
    RecordingFlagRegistry::raiseCount();
  }
}

extern "C" CVORXNG_API uint64_t CVORXNG_CheckPoint(void)
{
  Recorder* rec = currentRecorder();
  return rec ? rec->tape.checkPoint() : 0;
}

extern "C" CVORXNG_API CVORXNG_Tape* CVORXNG_Ctl_StopRecording(void)
{
  Recorder* rec = tls.recorder;
  if (!rec) return nullptr;
  uint8_t wasActive = tls.recordingActive;
  tls.recordingActive = 0;
  if (wasActive == 1) RecordingFlagRegistry::lowerCount();
  rec->diag.closeOwnedFile();
  clearDiagConfig();
  Tape* sealed = nullptr;
  if (!tls.allocFailed) {
    finishTape(rec);
    if (!tls.allocFailed) sealed = sealTape(rec);
  }
  unregisterDebuggerMap();
  Recorder::destroy(rec);
  tls.recorder = nullptr;
  return toHandle(sealed);
}

extern "C" CVORXNG_API void CVORXNG_Ctl_Test_SetSessionCounter(uint64_t value)
{
  __atomic_store_n(&vorxNG::sessionCounter, value, __ATOMIC_RELAXED);
}

extern "C" CVORXNG_API uint64_t CVORXNG_Ctl_Test_GetSessionGen(void)
{
  return CVORXNG_dbg_session_gen;
}

extern "C" CVORXNG_API const char* CVORXNG_Ctl_Version(void) { return "2.0.0"; }

extern "C" CVORXNG_API int32_t CVORXNG_Ctl_AbiRevision(void) { return 3; }
