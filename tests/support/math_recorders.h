// Unary math recorders on client addresses for white-box tests and the
// benchmark, built on the recording core alone: each computes the value,
// records the entry with the captures its adjoint needs and binds the
// destination. They stand in where the exported math recorders are not
// linked; they never recycle slots.
#pragma once
#include <cmath>

#include "recording/recorder.h"

namespace mathrec {

inline void unary(uint32_t op, const double* x, double* dst, double value, bool readsResult)
{
  using namespace vorxNG;
  Recorder* rec = tls.recordingActive == 1 ? tls.recorder : nullptr;
  if (rec) {
    VarIdx w = AddressMap::find(rec, x);
    if (!w) {
      rec->unbindAddress(dst);
    } else {
      Tape& t = rec->tape;
      if (isTranscendentalOp(op)) t.usesTranscendental = 1;
      if (isDivideOp(op)) t.usesDivide = 1;
      uint32_t bank = uint32_t(w & 7);
      VarIdx r = (t.newSlot(bank) << 4) | bank;
      if (carriesAdjoint(w)) {
        if (readsResult) t.captureResult(r, isLive(w) ? 1 : 0, value);
        else t.captureOperand(w, 1, *x);
      }
      t.appendEntry(op, r, w, 0, nullptr);
      rec->bindAddress(dst, r);
    }
  }
  *dst = value;
}

inline void exp(const double* x, double* dst) { unary(CVORXNG_Op_ExpT, x, dst, std::exp(*x), true); }
inline void log(const double* x, double* dst) { unary(CVORXNG_Op_LogT, x, dst, std::log(*x), false); }
inline void sqrt(const double* x, double* dst)
{
  unary(CVORXNG_Op_SqrtT, x, dst, std::sqrt(*x), true);
}
inline void erfc(const double* x, double* dst)
{
  unary(CVORXNG_Op_ErfcT, x, dst, std::erfc(*x), false);
}
inline void sin(const double* x, double* dst) { unary(CVORXNG_Op_SinT, x, dst, std::sin(*x), false); }
inline void tanh(const double* x, double* dst)
{
  unary(CVORXNG_Op_TanhT, x, dst, std::tanh(*x), true);
}

}  // namespace mathrec
