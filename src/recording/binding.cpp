// Binding client addresses: construction, destruction, assignment and
// assignment under the assign mask of a recorded branch.
#include "recording/marking.h"
#include "recording/recorder.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

using namespace vorxNG;

namespace {

inline Recorder* recordingRecorder() { return tls.recordingActive == 1 ? tls.recorder : nullptr; }

void assign(Recorder* rec, const void* src, void* dst, int32_t move)
{
  VarIdx s = rec->find(src);
  if (!s) {
    rec->unbindAddress(dst);
    return;
  }
  if (!(move & 1)) rec->tape.addRef(s);
  if (uint64_t* c = rec->findOrInsert(dst)) {
    VarIdx old = *c;
    *c = s;
    rec->tape.releaseSlot(old);
  }
  if (move) {
    if (uint64_t* c = rec->cell(src)) *c = 0;
  }
}

enum class MaskState { Closed, Live, PassiveTrue, PassiveFalse };

MaskState maskState(Recorder* rec)
{
  if (!(rec->assignMask.open & 1)) return MaskState::Closed;
  VarIdx m = rec->find(&rec->assignMask.value);
  if (isLive(m)) return MaskState::Live;
  return rec->assignMask.value == 1 ? MaskState::PassiveTrue : MaskState::PassiveFalse;
}

}  // namespace

extern "C" {

CVORXNG_API void CVORXNG_Assign(const void* src, void* dst, int32_t move)
{
  if (src == dst || !src || !dst) return;
  Recorder* rec = recordingRecorder();
  if (!rec) return;
  assign(rec, src, dst, move);
}

CVORXNG_API void CVORXNG_VarConstructor(void* addr)
{
  Recorder* rec = recordingRecorder();
  if (rec && addr) rec->unbindAddress(addr);
}

CVORXNG_API void CVORXNG_VarDestructor(void* addr)
{
  Recorder* rec = recordingRecorder();
  if (rec && addr) rec->unbindAddress(addr);
}

CVORXNG_API void CVORXNG_VarConstructor_DBG(double* addr, const CVORXNG_SourceLocation* loc)
{
  CVORXNG_VarConstructor(addr);
  Recorder* rec = recordingRecorder();
  if (!loc || !rec || !addr || !rec->tape.sourceTracing) return;
  double value = *addr;
  if (rec->tape.traceInputsAsRandom) {
    VarIdx v = rec->markAsInputAt(addr, 7);
    if (v) attachSourceLocation(&rec->tape, loc, v, value);
  } else {
    VarIdx v = CVORXNG_MarkAsDiff(addr);
    if (v) {
      attachSourceLocation(&rec->tape, loc, v, value);
      rec->tape.captureFrozenValue(v, value);
    }
  }
}

CVORXNG_API void CVORXNG_VarMaskAssign(const double* src, double* dst, int32_t move, double old)
{
  Recorder* rec = recordingRecorder();
  if (!rec || !src || !dst) return;
  switch (maskState(rec)) {
    case MaskState::Closed:
    case MaskState::PassiveTrue:
      if (src != dst) assign(rec, src, dst, move);
      return;
    case MaskState::PassiveFalse:
    case MaskState::Live:
      // A LIVE mask is only ever opened by the recorded branch scopes.
      *dst = old;
      return;
  }
}

CVORXNG_API void CVORXNG_VarAssignLiteral(double* dst, double literal, double old)
{
  Recorder* rec = recordingRecorder();
  if (!rec || !dst) return;
  switch (maskState(rec)) {
    case MaskState::PassiveFalse:
    case MaskState::Live:
      *dst = old;
      return;
    case MaskState::Closed:
    case MaskState::PassiveTrue:
      rec->unbindAddress(dst);
      return;
  }
}

CVORXNG_API int32_t CVORXNG_Ctl_BoolIsRandom(const unsigned char* addr)
{
  Recorder* rec = recordingRecorder();
  if (!rec || !addr) return 0;
  return int32_t(rec->find(addr) & 1);
}

CVORXNG_API void CVORXNG_Assign_DBG(const void* src, void* dst, int32_t move,
                                    const CVORXNG_SourceLocation*)
{
  CVORXNG_Assign(src, dst, move);
}

CVORXNG_API void CVORXNG_VarDestructor_DBG(void* addr, const CVORXNG_SourceLocation*)
{
  CVORXNG_VarDestructor(addr);
}

CVORXNG_API void CVORXNG_VarMaskAssign_DBG(const double* src, double* dst, int32_t move,
                                           double old, const CVORXNG_SourceLocation*)
{
  CVORXNG_VarMaskAssign(src, dst, move, old);
}

CVORXNG_API void CVORXNG_VarAssignLiteral_DBG(double* dst, double literal, double old,
                                              const CVORXNG_SourceLocation*)
{
  CVORXNG_VarAssignLiteral(dst, literal, old);
}

}  // extern "C"
