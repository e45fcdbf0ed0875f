// Binding client addresses: construction, destruction, assignment and
// assignment under the assign mask of a recorded branch.
#include "ops/record.h"
#include "recording/marking.h"
#include "recording/recorder.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

using namespace vorxNG;

extern "C" {

CVORXNG_API void CVORXNG_Assign(const void* src, void* dst, int32_t move)
{
  Recorder* rec = currentRecorder();
  if (rec && src && dst) rec->assignAddress(src, dst, move);
}

CVORXNG_API void CVORXNG_VarConstructor(void* addr)
{
  Recorder* rec = currentRecorder();
  if (rec && addr) rec->unbindAddress(addr);
}

CVORXNG_API void CVORXNG_VarDestructor(void* addr)
{
  Recorder* rec = currentRecorder();
  if (rec && addr) rec->unbindAddress(addr);
}

CVORXNG_API void CVORXNG_VarConstructor_DBG(double* addr, const CVORXNG_SourceLocation* loc)
{
  CVORXNG_VarConstructor(addr);
  Recorder* rec = currentRecorder();
  if (!loc || !rec || !addr || !rec->tape.sourceTracing) return;
  double value = *addr;
  if (rec->tape.traceInputsAsRandom) {
    VarIdx v = rec->markAsInputAt(addr, 7);
    if (v) attachSourceLocation(&rec->tape, loc, v, value);
  } else {
    VarIdx v = CVORXNG_MarkAsDiff(addr);
    if (v) attachSourceLocation(&rec->tape, loc, v, value);
  }
}

CVORXNG_API void CVORXNG_VarMaskAssign(const double* src, double* dst, int32_t move, double old)
{
  Recorder* rec = currentRecorder();
  if (rec && src && dst) maskedAssign(rec, kSelectDouble, src, dst, move, old);
}

CVORXNG_API void CVORXNG_VarAssignLiteral(double* dst, double literal, double old)
{
  Recorder* rec = currentRecorder();
  if (rec && dst) maskedAssignLiteral(rec, kSelectDouble, literal, dst, old);
}

CVORXNG_API int32_t CVORXNG_Ctl_BoolIsRandom(const unsigned char* addr)
{
  Recorder* rec = currentRecorder();
  if (!rec || !addr) return 0;
  return int32_t(AddressMap::find(rec, addr) & 1);
}

VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_Assign, (src, dst, move), const void* src, void* dst,
                            int32_t move)

VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_VarDestructor, (addr), void* addr)

VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_VarMaskAssign, (src, dst, move, old), const double* src,
                            double* dst, int32_t move, double old)

VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_VarAssignLiteral, (dst, literal, old), double* dst,
                            double literal, double old)

}  // extern "C"
