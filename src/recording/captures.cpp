// Captured values: the record-time values that replay cannot recompute.
#include <cstring>

#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {
inline void setUsedBit(Tape& t, uint32_t bank, uint64_t index)
{
  if (index < t.slotInfo[bank].size) t.slotInfo[bank][index].state |= 1;
}
}  // namespace

int Tape::storeFrozenOnce(uint32_t bank, uint64_t index, double value)
{
  if (frozenValueStored(bank, index)) return 1;
  GrowableArray<uint8_t>& cap = captured[bank];
  GrowableArray<double>& plane = frozen[bank];
  if (plane.size <= index) plane.resize(index + 1, 0.0);
  if (cap.size <= index) cap.resize(index + 1, 0);
  if (plane.size <= index || cap.size <= index) return 0;
  plane[index] = value;
  cap[index] = 1;
  return 1;
}

bool Tape::installFrozenPlane(uint32_t b, const void* values, uint64_t n)
{
  const uint64_t cover = n < nextSlot[b] ? nextSlot[b] : n;
  frozen[b].resizeZeroed(cover);
  captured[b].resize(n, 1);
  if (frozen[b].size != cover || captured[b].size != n) return false;
  frozen[b].resize(n, 0.0);
  if (n) std::memcpy(frozen[b].data, values, 8 * n);
  return true;
}

void Tape::captureOperand(VarIdx w, int flag, double value)
{
  uint32_t bank = bankOf(w);
  uint64_t index = indexOf(w);
  if (isLive(w)) {
    if (flag != 1) return;
    coverSlot(bank, index, false);
    setUsedBit(*this, bank, index);
    return;
  }
  coverSlot(bank, index, true);
  setUsedBit(*this, bank, index);
  storeFrozenOnce(bank, index, value);
}

void Tape::markUsed(VarIdx w, int keepFlags)
{
  uint32_t bank = bankOf(w);
  uint64_t index = indexOf(w);
  coverSlot(bank, index, true);
  if (index >= slotInfo[bank].size) return;
  slotInfo[bank][index].state |= 1;
  if (keepFlags == 1) return;
  setSlotFlags(w, SlotFlags::Marked);
}

void Tape::captureResult(VarIdx w, int flag, double value)
{
  uint32_t bank = bankOf(w);
  uint64_t index = indexOf(w);
  coverSlot(bank, index, true);
  setUsedBit(*this, bank, index);
  if (flag == 1) return;
  storeFrozenOnce(bank, index, value);
}

void Tape::captureFrozen(VarIdx w, double value)
{
  uint32_t bank = bankOf(w);
  if (isCapturableBank(bank)) {
    if (!storeFrozenOnce(bank, indexOf(w), value)) return;
  }
  recordedValues.push(RecordedValue{w, value});
}

int Tape::captureFrozenValue(VarIdx w, double value)
{
  uint32_t bank = bankOf(w);
  uint64_t index = indexOf(w);
  if ((w & 11) != 2 || index >= nextSlot[bank]) return 0;
  markUsed(w, 0);
  storeFrozenOnce(bank, index, value);
  return 1;
}

}  // namespace vorxNG
