// Slot banks: taking, counting and releasing the slots that name values.
#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

int Tape::growSlotTable(uint32_t bank, uint64_t index, bool withCaptured)
{
  // An index past the slot word's range fails at the recorder's overflow
  // check; there is no table to grow for it.
  if (index >= kIndexLimit) return 0;
  GrowableArray<SlotInfo>& table = slotInfo[bank];
  // A table given its length directly (rebuilt or loaded) starts from that.
  uint64_t length = slotLength[bank] > table.size ? slotLength[bank] : table.size;
  if (index >= length) {
    uint64_t n = length < 16 ? 16 : length;
    while (n <= index) n *= 2;
    const bool withBytes = withCaptured && isCapturableBank(bank);
    // A recording of the size of the thread's last one grows its tables
    // without copying them. The hint is bounded, so that one huge recording
    // does not make the thread's later ones ask for as much memory at once.
    constexpr uint64_t kHintLimit = uint64_t(1) << 18;
    uint64_t hint = slotCapacityHint ? slotCapacityHint[bank] : 0;
    if (hint > kHintLimit) hint = kHintLimit;
    if (hint > n) {
      if (table.capacity == 0) table.reserve(hint);
      if (withBytes && captured[bank].capacity == 0) captured[bank].reserve(hint);
    }
    table.reserveDoubling(n);
    if (withBytes) captured[bank].resize(n, 0);
    if (table.failed || table.capacity < n) return 0;
    slotLength[bank] = n;
    quickSlotEnd[bank] = n < kIndexLimit ? n : kIndexLimit;
    if (withBytes && (captured[bank].failed || captured[bank].size <= index)) return 0;
  }
  table.resizeZeroed(index + 1);
  return table.size > index ? 1 : 0;
}

void Tape::coverSlot(uint32_t bank, uint64_t index, bool withCaptured)
{
  if (index < slotInfo[bank].size) return;
  growSlotTable(bank, index, withCaptured);
}

namespace {

// The record of a slot newSlot has taken and the table covers.
inline uint64_t writeNewSlot(Tape& t, uint32_t bank, uint64_t index)
{
  t.slotInfo[bank].data[index] = SlotInfo{2, t.opBytes, 0, 0};
  if (isCapturableBank(bank) && index < t.captured[bank].size) t.captured[bank].data[index] = 0;
  return index;
}

// newSlot when the table has to grow to the slot.
__attribute__((noinline)) uint64_t newSlotGrowing(Tape& t, uint32_t bank, uint64_t index)
{
  if (!t.growSlotTable(bank, index)) return index;
  return writeNewSlot(t, bank, index);
}

}  // namespace

uint64_t Tape::newSlot(uint32_t bank)
{
  uint64_t index = nextSlot[bank]++;
  GrowableArray<SlotInfo>& table = slotInfo[bank];
  if (index >= table.size) {
    // As in takeSlot: the next record below the reached length is written,
    // not zeroed.
    if (index != table.size || index >= slotLength[bank]) return newSlotGrowing(*this, bank, index);
    table.size = index + 1;
  }
  return writeNewSlot(*this, bank, index);
}

int Tape::releaseSlotSlow(VarIdx w)
{
  // A slot whose last reference went while the tape has checkpoints or
  // print marks; the print-mark scan stays out of the common case.
  uint32_t bank = bankOf(w);
  uint64_t i = indexOf(w);
  if (i < slotInfo[bank].size) slotInfo[bank].data[i].releasedAt = opBytes + 1;
  noteDestroyedCarried(w);
  if (printMarks.size) closePrintMarksOf(w);
  if (i >= slotFloor[bank]) freeSlots[bank].push(i);
  return 0;
}

void Tape::closePrintMarksOf(VarIdx w)
{
  for (uint64_t m = 0; m < printMarks.size; ++m) {
    PrintMark& pm = printMarks[m];
    if (pm.var == w && pm.to == ~uint64_t(0)) pm.to = opBytes;
  }
}

uint8_t Tape::isRecycledSlot(VarIdx w) const
{
  uint64_t i = indexOf(w);
  const GrowableArray<SlotInfo>& table = slotInfo[bankOf(w)];
  return i < table.size ? table[i].reused : 0;
}

uint8_t Tape::isSlotUsed(VarIdx w) const
{
  if (w <= 15) return 0;
  uint64_t i = indexOf(w);
  const GrowableArray<SlotInfo>& table = slotInfo[bankOf(w)];
  return i < table.size ? uint8_t(table[i].state & 1) : 0;
}

uint64_t Tape::slotRefCount(VarIdx w) const
{
  if (w <= 15) return 0;
  uint64_t i = indexOf(w);
  const GrowableArray<SlotInfo>& table = slotInfo[bankOf(w)];
  return i < table.size ? table[i].state >> 1 : 0;
}

namespace {

// setSlotFlags on a record past the flags' length: the array grows to it.
__attribute__((noinline)) int setFlagsGrowing(GrowableArray<uint8_t>& flags, uint64_t i,
                                              uint8_t bits)
{
  flags.resizeZeroed(i + 1);
  if (i >= flags.size) return 0;
  flags[i] |= bits;
  return 1;
}

}  // namespace

int Tape::setSlotFlags(VarIdx w, uint8_t bits)
{
  uint32_t bank = bankOf(w);
  uint64_t i = indexOf(w);
  GrowableArray<uint8_t>& flags = slotFlags[bank];
  if (i < flags.size) {
    flags.data[i] |= bits;
    return 1;
  }
  // The next record within the capacity, as marking in order meets it.
  if (i == flags.size && i < flags.capacity && !flags.failed) {
    flags.data[i] = bits;
    flags.size = i + 1;
    return 1;
  }
  return setFlagsGrowing(flags, i, bits);
}

}  // namespace vorxNG
