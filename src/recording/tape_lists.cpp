// Outputs, adjoint taps, print marks and the copy recorders.
#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

void Tape::addOutput(VarIdx w)
{
  uint32_t bank = bankOf(w);
  uint64_t index = indexOf(w);
  GrowableArray<uint8_t>& flags = slotFlags[bank];
  if (index < flags.size) {
    if (flags[index] & SlotFlags::Output) return;
    flags[index] |= SlotFlags::Output;
  } else {
    flags.resize(index + 1, 0);
    if (index < flags.size) {
      flags[index] |= SlotFlags::Output;
    } else {
      for (uint64_t i = 0; i < outputs.size; ++i)
        if (outputs[i] == w) return;
    }
  }
  outputs.push(w);
}

int Tape::addDiffTap(VarIdx w)
{
  uint32_t bank = bankOf(w);
  uint64_t index = indexOf(w);
  GrowableArray<uint8_t>& flags = slotFlags[bank];
  if (index < flags.size && (flags[index] & SlotFlags::DiffTap)) return 1;
  uint64_t before = diffTaps.size;
  diffTaps.push(w);
  if (diffTaps.size == before) return 0;
  if (index >= flags.size) {
    flags.resize(index + 1, 0);
    if (index >= flags.size) {
      --diffTaps.size;
      return 0;
    }
  }
  flags[index] |= SlotFlags::DiffTap;
  return 1;
}

void Tape::addPrintMark(VarIdx w, const char* label, const void* debugRecord)
{
  uint32_t bank = bankOf(w);
  uint64_t index = indexOf(w);
  uint64_t from = index < slotInfo[bank].size ? slotInfo[bank][index].createdAt : 0;
  printMarks.push(PrintMark{w, from, ~uint64_t(0), label, debugRecord});
  noteReleaseRoad();
}

void Tape::closePrintMarks()
{
  for (uint64_t i = 0; i < printMarks.size; ++i)
    if (printMarks[i].to == ~uint64_t(0)) printMarks[i].to = opBytes;
}

namespace {
// A CopyT entry from w into a fresh, never recycled slot of the bank.
VarIdx appendCopy(Tape& t, VarIdx w, uint32_t bank)
{
  uint64_t index = t.newSlot(bank);
  VarIdx r = (index << 4) | bank;
  if ((w | (index << 4)) >= kWordLimit) {
    abortRecordingOverflow();
    return r;
  }
  t.appendEntry(CVORXNG_Op_CopyT, r, w, 0, nullptr);
  return r;
}
}  // namespace

VarIdx Tape::recordCopyAs(VarIdx w, uint32_t bank, double value)
{
  bank &= 15;
  // A LIVE copy of a frozen value reads it at replay: keep its record-time value.
  if (!isLive(w) && !(bankOf(w) == 0 && w != 0) && (bank & kBankLive))
    captureOperand(w, 0, value);
  return appendCopy(*this, w, bank);
}

VarIdx Tape::recordCopy(VarIdx w) { return appendCopy(*this, w, bankOf(w) & 7); }

uint64_t Tape::checkPoint()
{
  if (chunks.size == 0 || chunks.back() == nullptr) return checkPoints.size;
  OpChunk* s = chunks.back();
  uint64_t first;
  if (s->used != 0) {
    if (newChunkPending != 1) {
      newChunkPending = 1;
      chunkLimit = 0;
      syncQuickEnd();
    }
    first = chunks.size;
  } else {
    first = newChunkPending == 0 ? chunks.size - 1 : chunks.size;
  }
  std::memcpy(slotFloor, nextSlot, sizeof slotFloor);
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) freeSlots[k].size = 0;
  posAtLastCheckPoint = opBytes;
  uint64_t index = checkPoints.size;
  if (index < checkPoints.capacity) {
    // Written in place, without a record on the stack to copy.
    CheckPoint& cp = checkPoints.data[index];
    cp.firstChunk = first;
    std::memcpy(cp.nextSlot, nextSlot, sizeof cp.nextSlot);
    cp.zero = 0;
    cp.destroyedCount = destroyedCarried.size;
    checkPoints.size = index + 1;
  } else {
    CheckPoint cp;
    cp.firstChunk = first;
    std::memcpy(cp.nextSlot, nextSlot, sizeof cp.nextSlot);
    cp.zero = 0;
    cp.destroyedCount = destroyedCarried.size;
    checkPoints.push(cp);
  }
  noteReleaseRoad();
  return index;
}

}  // namespace vorxNG
