// The recording sequence shared by every recorder of an operation on
// doubles: slot, captures, overflow check, entry append, source step and
// break check. Each exported recorder instantiates it with its opcode and
// capture rule fixed, so its path has no dispatch on the operation.
#pragma once
#include "recording/recorder.h"

namespace vorxNG {

// Which record-time values an opcode's adjoint needs.
enum class CaptureRule {
  FrozenOperand,  // AddTT, SubTT, NegT: frozen operands of a LIVE result only
  Product,        // MulTT: each operand when the other carries an adjoint
  Quotient,       // DivTT: a when b carries one; b when either does
  OwnOperand,     // log, sin, ...: the operand when it carries an adjoint
  Result,         // exp, sqrt, tan, tanh: the result when the operand carries one
  None,           // floor, ceil, trunc
};

template <CaptureRule R>
struct CaptureNeeds {
  static bool a(VarIdx a, VarIdx b)
  {
    switch (R) {
      case CaptureRule::Product:
      case CaptureRule::Quotient: return carriesAdjoint(b);
      case CaptureRule::OwnOperand: return carriesAdjoint(a);
      default: return false;
    }
  }
  static bool b(VarIdx a, VarIdx b)
  {
    switch (R) {
      case CaptureRule::Product: return carriesAdjoint(a);
      case CaptureRule::Quotient: return carriesAdjoint(a) || carriesAdjoint(b);
      default: return false;
    }
  }
};

// One operand's capture under its condition `need`.
inline void captureFor(Tape& t, VarIdx x, bool need, bool resultLive, double value)
{
  if (bankOf(x) == 0) return;
  if (!resultLive && !need) return;
  if (!isLive(x)) {
    t.captureOperand(x, need ? 1 : 0, value);
  } else if (need) {
    GrowableArray<SlotInfo>& table = t.slotInfo[bankOf(x)];
    uint64_t i = indexOf(x);
    if (i < table.size) table.data[i].state |= 1;
    else t.markUsed(x, 1);
  }
}

// Records `Op` with operands a and b (slot words or pooled constants, b 0 for
// one-operand opcodes) into a result of `bank` and returns the result's slot
// word, holding one reference. The caller binds or returns it.
template <uint32_t Op, CaptureRule R, bool Dbg>
__attribute__((always_inline)) inline VarIdx recordResolved(Tape& t, uint32_t bank, VarIdx a, VarIdx b, double va, double vb,
                             const SourceLocation* loc, double resultValue = 0.0)
{
  Tape::TakenSlot slot = t.takeSlot(bank);
  VarIdx r = (slot.index << 4) | bank;
  if (R != CaptureRule::None) {
    bool live = isLive(r);
    captureFor(t, a, CaptureNeeds<R>::a(a, b), live, va);
    captureFor(t, b, CaptureNeeds<R>::b(a, b), live, vb);
    if (R == CaptureRule::Result && carriesAdjoint(a))
      t.captureResult(r, isLive(a) ? 1 : 0, resultValue);
  }
  if (slot.index >= kIndexLimit || a >= kWordLimit || b >= kWordLimit) {
    failIdOverflow();
    return r;
  }
  uint64_t pos;
  uint8_t* place = t.appendEntrySpace(&pos);
  if (!place) return r;
  t.noteEntrySource(pos, loc, Dbg);
  writeEntry(place, Op, r, a, b);
  breakCheck(pos);
  return r;
}

// The thread check of every recorder: the recorder of an open, unpaused
// recording, else null.
inline Recorder* activeRecorder()
{
  return tls.recordingActive == 1 ? tls.recorder : nullptr;
}

inline uint64_t pooled(Tape& t, double v) { return t.poolConstant(doubleBits(v)) << 4; }

}  // namespace vorxNG
