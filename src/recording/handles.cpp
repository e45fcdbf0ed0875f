// Value handles of doubles, bools and integers: creation, references, marks,
// assignment into client variables and handle variables, masked assignment,
// and resolution with the session check.
#include "recording/handles.h"

#include "ops/record.h"
#include "recording/binding.h"
#include "recording/marking.h"
#include "recording/passive.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

VarIdx Recorder::markHandleAsInput(uint64_t oldHandle, uint32_t bank, VarIdx oldSlot)
{
  if (oldSlot == ~VarIdx(0)) {
    if (oldHandle) tape.releaseSlot(resolveNggHandle(oldHandle));
  } else {
    tape.releaseSlot(oldSlot);
  }
  bank &= 15;
  VarIdx w = (tape.newSlot(bank) << 4) | bank;
  tape.markUsed(w, 0);
  return w;
}

namespace {

const char* const kHandleDiffOnLive =
    "idoubleNGG::markAsDiff on a LIVE variable freezes it at its record-time value, dropping "
    "whatever fed it (a producer edge, or an input binding on a leaf) \xE2\x80\x94 use "
    "markAdjointTap() to keep the chain";
const char* const kHandleDiffScalarOnLive =
    "idoubleNGG::markAsDiffScalar on a LIVE variable freezes it at its record-time value, "
    "dropping whatever fed it (a producer edge, or an input binding on a leaf) \xE2\x80\x94 use "
    "markAdjointTapScalar() to keep the chain";

// A bank of 0 would alias the constant pool: such a mark changes nothing.
VarIdx markInput(uint64_t* h, uint32_t bank)
{
  Recorder* rec = currentRecorder();
  if (!rec || !h || (bank & 15) == 0) return 0;
  VarIdx r = rec->markHandleAsInput(*h, bank, ~VarIdx(0));
  *h = makeNggHandle(r);
  return r;
}

VarIdx markDiff(uint64_t* h, uint32_t bank, const char* warning)
{
  Recorder* rec = currentRecorder();
  if (!rec || !h) return 0;
  VarIdx old = resolveNggHandle(*h);
  if ((old & 9) == 1) reportPassive(CVORXNG_A2P_DIFF_ON_LIVE, warning, 0, 0);
  VarIdx r = rec->markHandleAsInput(*h, bank, old);
  *h = makeNggHandle(r);
  return r;
}

VarIdx markPrint(uint64_t* h, const char* label, const void* debugRecord)
{
  Recorder* rec = currentRecorder();
  if (!rec || !h || !*h) return 0;
  VarIdx s = resolveNggHandle(*h);
  if (s) rec->tape.addPrintMark(s, label, debugRecord);
  return s;
}

// dst takes the resolved handle's slot word s (0: dst becomes passive).
void assignResolved(Recorder* rec, VarIdx s, void* dst, int32_t move)
{
  if (!s) {
    rec->unbindAddress(dst);
    return;
  }
  if (!(move & 1)) rec->tape.addRef(s);
  rec->bindAddress(dst, s);
}

// A handle stored into a client variable of type T under the assign mask.
// The client has stored the new value into dst and passes it as sv, with
// dst's previous value as old. A select of `code` takes the handle's place
// under a LIVE mask; a mask false at record time puts old back.
// Only bit 0 of move means a move, here as in every handle assignment: the
// reference a move hands over is released when the select (or nothing)
// takes the handle's place; any other move word copies.
template <typename T>
void maskAssignToVariable(Recorder* rec, uint32_t code, NggHandle h, T* dst, int32_t move, T sv,
                          T old)
{
  VarIdx m;
  MaskState state = maskState(rec, &m);
  VarIdx d = resolveNggHandle(h);
  switch (state) {
    case MaskState::Closed:
    case MaskState::PassiveTrue:
      assignResolved(rec, d, dst, move);
      return;
    case MaskState::Live:
      if (recordMaskedSelect(rec, code, m, d, dst, clientValue(&sv), clientValue(&old))) *dst = old;
      break;
    case MaskState::PassiveFalse:
      *dst = old;
      break;
  }
  // The select, or nothing, took the handle's place.
  if (move & 1) rec->tape.releaseSlot(d);
}

// A handle stored into a handle variable of type T with its value: here the
// core stores the handle and, when the assignment takes effect, sv itself.
// As above, only bit 0 of move releases the source handle's reference.
template <typename T>
void maskAssignToHandle(Recorder* rec, uint32_t code, NggHandle h, uint64_t* dstHandle,
                        T* dstValue, int32_t move, T sv)
{
  Tape& t = rec->tape;
  VarIdx m;
  switch (maskState(rec, &m)) {
    case MaskState::Live: {
      VarIdx c = resolveNggHandle(h);
      VarIdx g = resolveNggHandle(*dstHandle);
      double cv = rec->assignMask.value ? 1.0 : 0.0;
      VarIdx r = recordSelectSides(t, code, m, c, g, nullptr, cv, clientValue(&sv),
                                   clientValue(dstValue));
      t.releaseSlot(g);
      if (move & 1) t.releaseSlot(c);
      *dstHandle = makeNggHandle(r);
      if (rec->assignMask.value == 1) *dstValue = sv;
      return;
    }
    case MaskState::PassiveFalse:
      if (move & 1) t.releaseSlot(resolveNggHandle(h));
      return;
    case MaskState::Closed:
    case MaskState::PassiveTrue: {
      VarIdx c = resolveNggHandle(h);
      if (!(move & 1)) t.addRef(c);
      t.releaseSlot(resolveNggHandle(*dstHandle));
      *dstHandle = makeNggHandle(c);
      *dstValue = sv;
      return;
    }
  }
}

// A new handle of the slot bound at a client address (double, bool or
// integer alike); 0 when unbound.
// An open recording always has its recorder (the flag alone decides), and
// its tape holds the session id that makeNggHandle reads.
NggHandle handleFromVariable(const void* addr)
{
  if (!recordingOnThread() || !addr) return 0;
  Recorder* rec = tls.recorder;
  VarIdx s = AddressMap::find(rec, addr);
  rec->tape.addRef(s);
  return s ? (s | (rec->tape.session << 40)) : 0;
}

// A handle stored into a client variable (double, bool or integer alike).
void assignHandle(NggHandle h, void* dst, int32_t move)
{
  Recorder* rec = currentRecorder();
  if (rec && dst) assignResolved(rec, resolveNggHandle(h), dst, move);
}

// The output mark of a handle's value; value is the value's record-time
// pattern as a double.
VarIdx markHandleAsOutput(uint64_t* h, double value)
{
  Recorder* rec = currentRecorder();
  if (!rec || !h) return 0;
  VarIdx s = resolveNggHandle(*h);
  VarIdx out = markSlotAsOutput(rec->tape, s, value);
  if (s && out != s) {
    rec->tape.releaseSlot(s);
    *h = makeNggHandle(out);
  }
  return out;
}

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;
using Loc = CVORXNG_SourceLocation;

extern "C" {

CVORXNG_API void CVORXNG_VarGAddRef(uint64_t h)
{
  Recorder* rec = currentRecorder();
  if (rec && h) rec->tape.addRef(resolveNggHandle(h));
}

CVORXNG_API void CVORXNG_VarGDestructor(uint64_t h)
{
  // An open recording always has its recorder: the flag alone decides.
  if (!recordingOnThread()) return;
  // resolveNggHandle with the null test behind the session test: a null
  // handle fails that test (a session's id is never 0) and is no stale one.
  // A handle of the session naming slot word 0 stops at releaseSlot's state
  // test; releaseSlot drops the session bits itself.
  Recorder* rec = tls.recorder;
  if (__builtin_expect((h >> 40) != rec->tape.session, 0)) {
    if (h) reportStaleHandle();
    return;
  }
  rec->tape.releaseSlot<true>(h);
}

CVORXNG_API uint64_t CVORXNG_G_FromVar(const double* addr) { return handleFromVariable(addr); }
CVORXNG_API uint64_t CVORXNG_G_BoolFromVar(const unsigned char* addr)
{
  return handleFromVariable(addr);
}
CVORXNG_API uint64_t CVORXNG_G_iIntFromVar(const int64_t* addr) { return handleFromVariable(addr); }

CVORXNG_API uint64_t CVORXNG_G_MarkAsInput(uint64_t* h) { return markInput(h, 7); }
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputNoDiff(uint64_t* h) { return markInput(h, 5); }
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputScalar(uint64_t* h) { return markInput(h, 3); }
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputScalarNoDiff(uint64_t* h) { return markInput(h, 1); }
CVORXNG_API uint64_t CVORXNG_G_MarkAsInputWithFlags(uint64_t* h, uint64_t flags)
{
  uint32_t bank = inputBankFromFlags(flags);
  return bank ? markInput(h, bank) : 0;
}

CVORXNG_API uint64_t CVORXNG_G_MarkAsDiff(uint64_t* h)
{
  return markDiff(h, 6, kHandleDiffOnLive);
}
CVORXNG_API uint64_t CVORXNG_G_MarkAsDiffScalar(uint64_t* h)
{
  return markDiff(h, 2, kHandleDiffScalarOnLive);
}

CVORXNG_API uint64_t CVORXNG_G_MarkAsPrint(uint64_t* h, const char* label)
{
  return markPrint(h, label, nullptr);
}
CVORXNG_API uint64_t CVORXNG_G_MarkAsPrintWithDbg(uint64_t* h, const char* label,
                                                  const void* debugRecord)
{
  return markPrint(h, label, debugRecord);
}

// Bool and integer inputs: banks 13 and 9, 15 and 11.
CVORXNG_API uint64_t CVORXNG_G_BoolMarkAsInput(uint64_t* h) { return markInput(h, 13); }
CVORXNG_API uint64_t CVORXNG_G_BoolMarkAsInputScalar(uint64_t* h) { return markInput(h, 9); }
CVORXNG_API uint64_t CVORXNG_G_iIntMarkAsInput(uint64_t* h) { return markInput(h, 15); }
CVORXNG_API uint64_t CVORXNG_G_iIntMarkAsInputScalar(uint64_t* h) { return markInput(h, 11); }

CVORXNG_API uint64_t CVORXNG_G_MarkAsOutput(uint64_t* h, double value)
{
  return markHandleAsOutput(h, value);
}
CVORXNG_API uint64_t CVORXNG_G_BoolMarkAsOutput(uint64_t* h, int32_t value)
{
  return markHandleAsOutput(h, value != 0 ? 1.0 : 0.0);
}
CVORXNG_API uint64_t CVORXNG_G_iIntMarkAsOutput(uint64_t* h, int64_t value)
{
  return markHandleAsOutput(h, clientValue(&value));
}

CVORXNG_API void CVORXNG_AssignG(uint64_t h, double* dst, int32_t move) { assignHandle(h, dst, move); }
CVORXNG_API void CVORXNG_BoolAssignG(uint64_t h, unsigned char* dst, int32_t move)
{
  assignHandle(h, dst, move);
}
CVORXNG_API void CVORXNG_iIntAssignG(uint64_t h, int64_t* dst, int32_t move)
{
  assignHandle(h, dst, move);
}

CVORXNG_API void CVORXNG_VarMaskAssignG(uint64_t h, double* dst, int32_t move, double sv,
                                        double old)
{
  Recorder* rec = currentRecorder();
  if (rec && dst) maskAssignToVariable(rec, kSelectDouble, h, dst, move, sv, old);
}
CVORXNG_API void CVORXNG_BoolMaskAssignG(uint64_t h, int32_t value, unsigned char* dst,
                                         int32_t move, int32_t old)
{
  Recorder* rec = currentRecorder();
  if (rec && dst)
    maskAssignToVariable<unsigned char>(rec, kSelectBool, h, dst, move, value != 0,
                                        static_cast<unsigned char>(old));
}
CVORXNG_API void CVORXNG_iIntMaskAssignG(uint64_t h, int64_t value, int64_t* dst, int32_t move,
                                         int64_t old)
{
  Recorder* rec = currentRecorder();
  if (rec && dst) maskAssignToVariable(rec, kSelectInt, h, dst, move, value, old);
}

CVORXNG_API void CVORXNG_G_MaskAssign(uint64_t h, uint64_t* dstHandle, double* dstValue,
                                      int32_t move, double sv)
{
  Recorder* rec = currentRecorder();
  if (rec && dstHandle && dstValue)
    maskAssignToHandle(rec, kSelectDouble, h, dstHandle, dstValue, move, sv);
}
CVORXNG_API void CVORXNG_G_BoolMaskAssign(uint64_t h, int32_t value, uint64_t* dstHandle,
                                          unsigned char* dstValue, int32_t move)
{
  Recorder* rec = currentRecorder();
  if (rec && dstHandle && dstValue)
    maskAssignToHandle<unsigned char>(rec, kSelectBool, h, dstHandle, dstValue, move,
                                      value != 0);
}
CVORXNG_API void CVORXNG_G_iIntMaskAssign(uint64_t h, int64_t value, uint64_t* dstHandle,
                                          int64_t* dstValue, int32_t move)
{
  Recorder* rec = currentRecorder();
  if (rec && dstHandle && dstValue)
    maskAssignToHandle(rec, kSelectInt, h, dstHandle, dstValue, move, value);
}

CVORXNG_API uint64_t CVORXNG_Ctl_GResolveHandle(uint64_t h)
{
  return currentRecorder() && h ? resolveNggHandle(h) : 0;
}

// The twins ignore their location.
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_VarGAddRef, (h), uint64_t h)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_VarGDestructor, (h), uint64_t h)
VORXNG_DBG_IGNORES_LOCATION(uint64_t, CVORXNG_G_FromVar, (addr), const double* addr)
#define VORXNG_HANDLE_MARK_DBG(name) VORXNG_DBG_IGNORES_LOCATION(uint64_t, name, (h), uint64_t* h)
VORXNG_HANDLE_MARK_DBG(CVORXNG_G_MarkAsInput)
VORXNG_HANDLE_MARK_DBG(CVORXNG_G_MarkAsInputNoDiff)
VORXNG_HANDLE_MARK_DBG(CVORXNG_G_MarkAsInputScalar)
VORXNG_HANDLE_MARK_DBG(CVORXNG_G_MarkAsInputScalarNoDiff)
VORXNG_HANDLE_MARK_DBG(CVORXNG_G_MarkAsDiff)
VORXNG_HANDLE_MARK_DBG(CVORXNG_G_MarkAsDiffScalar)
VORXNG_HANDLE_MARK_DBG(CVORXNG_G_BoolMarkAsInput)
VORXNG_HANDLE_MARK_DBG(CVORXNG_G_BoolMarkAsInputScalar)
VORXNG_HANDLE_MARK_DBG(CVORXNG_G_iIntMarkAsInput)
VORXNG_HANDLE_MARK_DBG(CVORXNG_G_iIntMarkAsInputScalar)
#undef VORXNG_HANDLE_MARK_DBG
VORXNG_DBG_IGNORES_LOCATION(uint64_t, CVORXNG_G_MarkAsInputWithFlags, (h, flags), uint64_t* h,
                            uint64_t flags)
VORXNG_DBG_IGNORES_LOCATION(uint64_t, CVORXNG_G_MarkAsPrint, (h, label), uint64_t* h,
                            const char* label)
VORXNG_DBG_IGNORES_LOCATION(uint64_t, CVORXNG_G_MarkAsPrintWithDbg, (h, label, debugRecord),
                            uint64_t* h, const char* label, const void* debugRecord)
VORXNG_DBG_IGNORES_LOCATION(uint64_t, CVORXNG_G_MarkAsOutput, (h, value), uint64_t* h, double value)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_AssignG, (h, dst, move), uint64_t h, double* dst,
                            int32_t move)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_VarMaskAssignG, (h, dst, move, sv, old), uint64_t h,
                            double* dst, int32_t move, double sv, double old)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_G_MaskAssign, (h, dstHandle, dstValue, move, sv),
                            uint64_t h, uint64_t* dstHandle, double* dstValue, int32_t move,
                            double sv)

VORXNG_DBG_IGNORES_LOCATION(uint64_t, CVORXNG_G_BoolFromVar, (addr), const unsigned char* addr)
VORXNG_DBG_IGNORES_LOCATION(uint64_t, CVORXNG_G_iIntFromVar, (addr), const int64_t* addr)
VORXNG_DBG_IGNORES_LOCATION(uint64_t, CVORXNG_G_BoolMarkAsOutput, (h, value), uint64_t* h,
                            int32_t value)
VORXNG_DBG_IGNORES_LOCATION(uint64_t, CVORXNG_G_iIntMarkAsOutput, (h, value), uint64_t* h,
                            int64_t value)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_BoolAssignG, (h, dst, move), uint64_t h,
                            unsigned char* dst, int32_t move)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iIntAssignG, (h, dst, move), uint64_t h, int64_t* dst,
                            int32_t move)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_BoolMaskAssignG, (h, value, dst, move, old), uint64_t h,
                            int32_t value, unsigned char* dst, int32_t move, int32_t old)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iIntMaskAssignG, (h, value, dst, move, old), uint64_t h,
                            int64_t value, int64_t* dst, int32_t move, int64_t old)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_G_BoolMaskAssign, (h, value, dstHandle, dstValue, move),
                            uint64_t h, int32_t value, uint64_t* dstHandle, unsigned char* dstValue,
                            int32_t move)
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_G_iIntMaskAssign, (h, value, dstHandle, dstValue, move),
                            uint64_t h, int64_t value, uint64_t* dstHandle, int64_t* dstValue,
                            int32_t move)

}  // extern "C"
