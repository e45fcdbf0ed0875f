// Marking client variables: inputs, diff leaves, adjoint taps, outputs,
// print marks, pins and captured frozen values.
#include "recording/marking.h"

#include "recording/passive.h"
#include "recording/recorder.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

inline double readDouble(const void* addr)
{
  double v;
  std::memcpy(&v, addr, 8);
  return v;
}

const char* const kDiffOnLive =
    "markAsDiff on a LIVE variable freezes it at its record-time value, dropping whatever fed it "
    "(a producer edge, or an input binding on a leaf) \xE2\x80\x94 use markAdjointTap() to keep "
    "the chain";
const char* const kDiffScalarOnLive =
    "markAsDiffScalar on a LIVE variable freezes it at its record-time value, dropping whatever "
    "fed it (a producer edge, or an input binding on a leaf) \xE2\x80\x94 use "
    "markAdjointTapScalar() to keep the chain";

// A frozen slot a mark makes keeps the value at its address from the mark
// on: replays never recompute it, and every reader of it (workspace reads,
// solver settings, the stream) takes it from the bank's frozen plane. Any
// other slot is left as it is.
VarIdx keepFrozenValue(Tape& t, VarIdx w, const void* addr)
{
  if (w && isFrozenBank(bankOf(w))) t.storeFrozenOnce(bankOf(w), indexOf(w), readDouble(addr));
  return w;
}

VarIdx tapAdjoint(Recorder* rec, void* addr, VarIdx s)
{
  Tape& t = rec->tape;
  t.markUsed(s, 0);
  VarIdx r = t.recordCopyAs(s, bankOf(s) | uint32_t(kBankDiff), readDouble(addr));
  if (!t.addDiffTap(r)) {
    abortRecording();
    return 0;
  }
  rec->bindAddress(addr, r);
  t.markUsed(r, 0);
  return r;
}

VarIdx markDiff(void* addr, uint32_t bank, const char* warning)
{
  Recorder* rec = currentRecorder();
  if (!rec || !addr) return 0;
  VarIdx s = AddressMap::find(rec, addr);
  if ((s & 9) == 1) reportPassive(CVORXNG_A2P_DIFF_ON_LIVE, warning, 0, 0);
  return keepFrozenValue(rec->tape, rec->markAsInputAt(addr, bank), addr);
}

VarIdx markAdjointTap(double* addr)
{
  Recorder* rec = currentRecorder();
  if (!rec || !addr) return 0;
  VarIdx s = AddressMap::find(rec, addr);
  if ((s & 9) == 1) return tapAdjoint(rec, addr, s);
  return keepFrozenValue(rec->tape, rec->markAsInputAt(addr, 6), addr);
}

VarIdx markAdjointTapScalar(double* addr)
{
  Recorder* rec = currentRecorder();
  if (!rec || !addr) return 0;
  VarIdx s = AddressMap::find(rec, addr);
  uint32_t bank = bankOf(s);
  if (bank != 0 && !(bank & kBankDiscrete)) {
    if (bank & kBankLane) {
      tls.laneTapRefused = 1;
      return 0;
    }
    if (bank & kBankLive) return tapAdjoint(rec, addr, s);
  }
  return keepFrozenValue(rec->tape, rec->markAsInputAt(addr, 2), addr);
}

VarIdx markOutput(void* addr, double value)
{
  Recorder* rec = currentRecorder();
  return (rec && addr) ? rec->markAsOutputAt(addr, value) : 0;
}

VarIdx markPrint(const void* addr, const char* label, const void* debugRecord)
{
  Recorder* rec = currentRecorder();
  if (!rec || !addr) return 0;
  VarIdx s = AddressMap::find(rec, addr);
  if (s) rec->tape.addPrintMark(s, label, debugRecord);
  return s;
}

// The _DBG step of the marks: attach the declaration site once the plain
// mark (which keeps a frozen leaf's value itself) has run.
void attachAfter(VarIdx result, double* addr, const SourceLocation* loc)
{
  Recorder* rec = currentRecorder();
  if (!rec || !addr || !loc || !result) return;
  attachSourceLocation(&rec->tape, loc, result, readDouble(addr));
}

}  // namespace

namespace {

// The input mark in full: the address unbound, a fresh slot of the bank
// taken, used and marked, and bound to the address.
__attribute__((noinline)) VarIdx markInputFully(Recorder* rec, void* addr, uint32_t bank)
{
  Tape& tape = rec->tape;
  // unbindAddress, keeping the cell it finds for the binding below.
  uint64_t* c = rec->cell(addr);
  if (c) rec->bindCell(c, 0);
  uint64_t index = tape.newSlot(bank);
  VarIdx w = (index << 4) | bank;
  // Tape::markUsed on the record newSlot has just written, when it could.
  GrowableArray<SlotInfo>& table = tape.slotInfo[bank];
  if (index < table.size) {
    table.data[index].state |= 1;
    tape.setSlotFlags(w, SlotFlags::Marked);
  } else {
    tape.markUsed(w, 0);
  }
  // bindAddress: the address's page, when mapped, holds that same cell.
  if (!c && w) c = AddressMap::findOrInsert(rec, addr);
  if (c) rec->bindCell(c, w);
  return w;
}

// The slot flags' mark of a slot of the common road below, past the two
// cases it handles itself.
__attribute__((noinline)) VarIdx flagMarked(Tape& tape, VarIdx w)
{
  tape.setSlotFlags(w, SlotFlags::Marked);
  return w;
}

// The input mark of every entry point. The common case, an unbound address
// in one of the two windows its map keeps at hand and a slot record the
// table holds, is
// done here with no call: the record is written used at once, the cell
// bound, and the Marked flag set (a step of its own, after the binding).
// Any other case leaves before changing anything and marks in full.
__attribute__((always_inline)) inline VarIdx markInputAt(Recorder* rec, void* addr,
                                                         uint32_t bank)
{
  Tape& tape = rec->tape;
  bank &= 15;
  uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  const uint64_t key = a >> 20;
  const AddressMap& m = rec->addressMaps[a & 7];
  uint8_t* page = m.lastPage;
  if (!page || m.lastKey != key) {
    // The map's second window, which the recorders' quick road keeps.
    const Recorder::QuickWindow& q = rec->quickWindows[a & 7];
    if (!q.page || q.key != key) return markInputFully(rec, addr, bank);
    page = q.page;
  }
  uint64_t* c = cellIn(page, a);
  if (*c) return markInputFully(rec, addr, bank);
  uint64_t index = tape.nextSlot[bank];
  GrowableArray<SlotInfo>& table = tape.slotInfo[bank];
  // As in newSlot: a record below the table's length, or the next one below
  // the reached length (written, not zeroed).
  if (index >= table.size) {
    if (index != table.size || index >= tape.slotLength[bank])
      return markInputFully(rec, addr, bank);
    table.size = index + 1;
  }
  tape.nextSlot[bank] = index + 1;
  table.data[index] = SlotInfo{3, tape.opBytes, 0, 0};
  if (isCapturableBank(bank) && index < tape.captured[bank].size)
    tape.captured[bank].data[index] = 0;
  VarIdx w = (index << 4) | bank;
  // bindCell on a cell holding 0: its piece is marked.
  *c = w;
  markPieceOf(c);
  // setSlotFlags, its two common cases here.
  GrowableArray<uint8_t>& flags = tape.slotFlags[bank];
  if (index < flags.size) {
    flags.data[index] |= SlotFlags::Marked;
  } else if (index == flags.size && index < flags.capacity && !flags.failed) {
    flags.data[index] = SlotFlags::Marked;
    flags.size = index + 1;
  } else {
    return flagMarked(tape, w);
  }
  return w;
}

// An open recording always has its recorder: the flag alone decides.
__attribute__((always_inline)) inline VarIdx markInput(void* addr, uint32_t bank)
{
  if (tls.recordingActive != 1 || !addr) return 0;
  return markInputAt(tls.recorder, addr, bank);
}

}  // namespace

VarIdx Recorder::markAsInputAt(void* addr, uint32_t bank) { return markInputAt(this, addr, bank); }

uint32_t inputBankFromFlags(uint64_t flags)
{
  uint32_t bank = uint32_t(flags & 15);
  if (bank != 4 && bank != 12) return bank;
  if (currentRecorder()) abortRecording();
  return 0;
}

VarIdx markSlotAsOutput(Tape& t, VarIdx s, double value)
{
  if (!s) {
    VarIdx word = t.poolConstant(doubleBits(value)) << 4;
    t.addOutput(word);
    return word;
  }
  if ((s & 9) == 0 && t.isRecycledSlot(s)) {
    VarIdx c = t.recordCopy(s);
    t.addRef(c);
    s = c;
  }
  t.markUsed(s, 0);
  if (!isLive(s)) t.captureFrozen(s, value);
  t.addOutput(s);
  return s;
}

VarIdx Recorder::markAsOutputAt(void* addr, double value)
{
  VarIdx s = AddressMap::find(this, addr);
  VarIdx out = markSlotAsOutput(tape, s, value);
  if (s && out != s) bindAddress(addr, out);
  return out;
}

void attachSourceLocation(Tape* tape, const SourceLocation* loc, VarIdx s, double value)
{
  if (!loc || !tape->sourceTracing || bankOf(s) == 0) return;
  uint32_t bank = bankOf(s);
  uint64_t i = indexOf(s);
  GrowableArray<double>& values = tape->declValue[bank];
  if (values.size <= i) values.resize(i + 1, 0.0);
  if (values.size <= i) return;
  values[i] = value;
  int32_t id = tape->internSourceLocation(loc);
  if (id == -1) return;
  GrowableArray<int32_t>& sites = tape->declSite[bank];
  if (sites.size <= i) sites.resize(i + 1, -1);
  if (sites.size <= i) return;
  sites[i] = id;
}

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API uint64_t CVORXNG_MarkAsInput(double* addr) { return markInput(addr, 7); }
CVORXNG_API uint64_t CVORXNG_MarkAsInputNoDiff(double* addr) { return markInput(addr, 5); }
CVORXNG_API uint64_t CVORXNG_MarkAsInputScalar(double* addr) { return markInput(addr, 3); }
CVORXNG_API uint64_t CVORXNG_MarkAsInputScalarNoDiff(double* addr) { return markInput(addr, 1); }

CVORXNG_API uint64_t CVORXNG_MarkAsInputWithFlags(double* addr, uint64_t flags)
{
  uint32_t bank = inputBankFromFlags(flags);
  if (!bank) return 0;
  VarIdx w = markInput(addr, bank);
  return w && isFrozenBank(bank) ? keepFrozenValue(tls.recorder->tape, w, addr) : w;
}

CVORXNG_API uint64_t CVORXNG_iIntMarkAsInput(int64_t* addr) { return markInput(addr, 15); }
CVORXNG_API uint64_t CVORXNG_iIntMarkAsInputScalar(int64_t* addr) { return markInput(addr, 11); }
CVORXNG_API uint64_t CVORXNG_BoolMarkAsInput(unsigned char* addr) { return markInput(addr, 13); }
CVORXNG_API uint64_t CVORXNG_BoolMarkAsInputScalar(unsigned char* addr)
{
  return markInput(addr, 9);
}

CVORXNG_API uint64_t CVORXNG_MarkAsDiff(double* addr) { return markDiff(addr, 6, kDiffOnLive); }
CVORXNG_API uint64_t CVORXNG_MarkAsDiffScalar(double* addr)
{
  return markDiff(addr, 2, kDiffScalarOnLive);
}
CVORXNG_API uint64_t CVORXNG_MarkAdjointTap(double* addr) { return markAdjointTap(addr); }
CVORXNG_API uint64_t CVORXNG_MarkAdjointTapScalar(double* addr)
{
  return markAdjointTapScalar(addr);
}

CVORXNG_API uint64_t CVORXNG_MarkAsOutput(double* addr)
{
  return markOutput(addr, addr ? *addr : 0.0);
}

CVORXNG_API uint64_t CVORXNG_iIntMarkAsOutput(int64_t* addr)
{
  return markOutput(addr, addr ? readDouble(addr) : 0.0);
}

CVORXNG_API uint64_t CVORXNG_BoolMarkAsOutput(unsigned char* addr)
{
  return markOutput(addr, (addr && *addr) ? 1.0 : 0.0);
}

CVORXNG_API uint64_t CVORXNG_MarkAsPrint(const void* addr, const char* label)
{
  return markPrint(addr, label, nullptr);
}

CVORXNG_API uint64_t CVORXNG_MarkAsPrintWithDbg(const void* addr, const char* label,
                                                const void* debugRecord)
{
  return markPrint(addr, label, debugRecord);
}

CVORXNG_API uint64_t CVORXNG_PinVar(double* addr, uint32_t mode)
{
  Recorder* rec = currentRecorder();
  if (!rec || !addr) return 0;
  uint32_t b = mode & 3;
  VarIdx s = AddressMap::find(rec, addr);
  if (b == 0) return s;
  uint32_t want = b | uint32_t(kBankLane);
  Tape& t = rec->tape;
  if (s) {
    uint32_t bank = bankOf(s);
    double value;
    if (bank & kBankDiscrete) {
      if (!(mode & 1)) return s;
      want &= ~uint32_t(kBankDiff);
      // A bool is one byte: its record-time value is that byte as 1.0 or 0.0.
      if (!(bank & kBankDiff)) value = *reinterpret_cast<const unsigned char*>(addr) ? 1.0 : 0.0;
      else value = readDouble(addr);
    } else {
      value = readDouble(addr);
    }
    if ((bank & want) == want) {
      t.markUsed(s, 0);
      return s;
    }
    VarIdx m = t.recordCopyAs(s, want | bank, value);
    rec->bindAddress(addr, m);
    t.markUsed(m, 0);
    if (isFrozenBank(bankOf(m))) t.storeFrozenOnce(bankOf(m), indexOf(m), value);
    return m;
  }
  // A new leaf has no producing entry: a recycled index could still be
  // written (and its adjoint read) by the entry of the temporary that held
  // it, so the leaf takes a fresh one, as the input marks do.
  VarIdx w = (t.newSlot(want) << 4) | want;
  t.markUsed(w, 0);
  rec->bindAddress(addr, w);
  return keepFrozenValue(t, w, addr);
}

CVORXNG_API int32_t CVORXNG_Ctl_CaptureFrozenValue(uint64_t s, double value)
{
  Recorder* rec = currentRecorder();
  if (!rec || (s & 11) != 2) return 0;
  return rec->tape.captureFrozenValue(s, value);
}

#define VORXNG_MARK_DBG(name)                                                           \
  CVORXNG_API uint64_t name##_DBG(double* addr, const CVORXNG_SourceLocation* loc)      \
  {                                                                                     \
    VarIdx r = name(addr);                                                              \
    attachAfter(r, addr, loc);                                                          \
    return r;                                                                           \
  }
VORXNG_MARK_DBG(CVORXNG_MarkAsInput)
VORXNG_MARK_DBG(CVORXNG_MarkAsInputNoDiff)
VORXNG_MARK_DBG(CVORXNG_MarkAsInputScalar)
VORXNG_MARK_DBG(CVORXNG_MarkAsInputScalarNoDiff)
VORXNG_MARK_DBG(CVORXNG_MarkAsDiff)
VORXNG_MARK_DBG(CVORXNG_MarkAsDiffScalar)
VORXNG_MARK_DBG(CVORXNG_MarkAdjointTap)
VORXNG_MARK_DBG(CVORXNG_MarkAdjointTapScalar)
#undef VORXNG_MARK_DBG

CVORXNG_API uint64_t CVORXNG_MarkAsInputWithFlags_DBG(double* addr, uint64_t flags,
                                                      const CVORXNG_SourceLocation* loc)
{
  VarIdx r = CVORXNG_MarkAsInputWithFlags(addr, flags);
  attachAfter(r, addr, loc);
  return r;
}

CVORXNG_API uint64_t CVORXNG_MarkAsOutput_DBG(double* addr, const CVORXNG_SourceLocation* loc)
{
  VarIdx r = CVORXNG_MarkAsOutput(addr);
  if (bankOf(r) != 0) attachAfter(r, addr, loc);
  return r;
}

CVORXNG_API uint64_t CVORXNG_MarkAsPrint_DBG(const void* addr, const char* label,
                                             const CVORXNG_SourceLocation*)
{
  return CVORXNG_MarkAsPrint(addr, label);
}

CVORXNG_API uint64_t CVORXNG_MarkAsPrintWithDbg_DBG(const void* addr, const char* label,
                                                    const void* debugRecord,
                                                    const CVORXNG_SourceLocation*)
{
  return CVORXNG_MarkAsPrintWithDbg(addr, label, debugRecord);
}

CVORXNG_API uint64_t CVORXNG_BoolMarkAsInput_DBG(unsigned char* addr,
                                                 const CVORXNG_SourceLocation*)
{
  return CVORXNG_BoolMarkAsInput(addr);
}

CVORXNG_API uint64_t CVORXNG_BoolMarkAsInputScalar_DBG(unsigned char* addr,
                                                       const CVORXNG_SourceLocation*)
{
  return CVORXNG_BoolMarkAsInputScalar(addr);
}

CVORXNG_API uint64_t CVORXNG_iIntMarkAsInput_DBG(int64_t* addr, const CVORXNG_SourceLocation*)
{
  return CVORXNG_iIntMarkAsInput(addr);
}

CVORXNG_API uint64_t CVORXNG_iIntMarkAsInputScalar_DBG(int64_t* addr,
                                                       const CVORXNG_SourceLocation*)
{
  return CVORXNG_iIntMarkAsInputScalar(addr);
}

CVORXNG_API uint64_t CVORXNG_iIntMarkAsOutput_DBG(int64_t* addr, const CVORXNG_SourceLocation*)
{
  return CVORXNG_iIntMarkAsOutput(addr);
}

CVORXNG_API uint64_t CVORXNG_BoolMarkAsOutput_DBG(unsigned char* addr,
                                                  const CVORXNG_SourceLocation*)
{
  return CVORXNG_BoolMarkAsOutput(addr);
}

CVORXNG_API uint64_t CVORXNG_PinVar_DBG(double* addr, uint32_t mode,
                                        const CVORXNG_SourceLocation*)
{
  return CVORXNG_PinVar(addr, mode);
}

}  // extern "C"
