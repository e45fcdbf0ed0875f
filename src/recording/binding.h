// The assign mask as the masked assignments of doubles, bools, integers and
// value handles read it.
#pragma once
#include "recording/recorder.h"
#include "recording/select.h"

namespace vorxNG {

enum class MaskState { Closed, Live, PassiveTrue, PassiveFalse };

// The mask's state; *m gets its slot word when it is open.
inline MaskState maskState(Recorder* rec, VarIdx* m)
{
  *m = 0;
  if (!(rec->assignMask.open & 1)) return MaskState::Closed;
  *m = AddressMap::find(rec, &rec->assignMask.value);
  if (isLive(*m)) return MaskState::Live;
  return rec->assignMask.value == 1 ? MaskState::PassiveTrue : MaskState::PassiveFalse;
}

// Under the LIVE mask m: dst = mask ? the new value : dst's old value, as a
// select of `code` whose true side is e (or the constant newValue when e is
// 0) and whose false side is dst's binding (or the constant oldValue); dst is
// bound to the select. Returns true when the mask is false at record time, so
// that dst's memory must get its old value back.
inline bool recordMaskedSelect(Recorder* rec, uint32_t code, VarIdx m, VarIdx e, void* dst,
                               double newValue, double oldValue)
{
  VarIdx g = AddressMap::find(rec, dst);
  double cv = rec->assignMask.value ? 1.0 : 0.0;
  VarIdx r = recordSelectSides(rec->tape, code, m, e, g, nullptr, cv, newValue, oldValue);
  rec->bindAddress(dst, r);
  return !(rec->assignMask.value & 1);
}

}  // namespace vorxNG
