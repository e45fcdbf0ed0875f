// The recording sequence shared by every recorder of an operation: slot,
// captures, overflow check, entry append, source step and break check. Each
// exported recorder instantiates it with its opcode fixed; the opcode's row
// of the opcode table fixes the capture rule and the tape flag, so its path
// has no dispatch on the operation.
#pragma once
#include <cmath>

#include "recording/binding.h"
#include "recording/recorder.h"
#include "recording/select.h"

namespace vorxNG {

// One operand's capture under its condition `need` (the operand's value is
// read by an adjoint that will run).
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

// Which parts of a rule will run, in the encoding of the opcode table's
// dependency masks: bit 0 when operand a carries an adjoint, bit 1 when
// operand b does, bit 2 when the result does (r: its slot word or bank).
inline uint32_t adjointBits(VarIdx a, VarIdx b, VarIdx r)
{
  return (carriesAdjoint(a) ? 1u : 0u) | (carriesAdjoint(b) ? 2u : 0u) |
         (carriesAdjoint(r) ? 4u : 0u);
}

// The tape's op-class flags, set by every recorder of an opcode that has one.
template <uint32_t Op>
inline void noteOpClass(Tape& t)
{
  if (isTranscendentalOp(Op)) t.usesTranscendental = 1;
  if (isDivideOp(Op)) t.usesDivide = 1;
}

// The record-time value of an operation whose adjoint reads its result,
// from the operand values (a constant side passes its value).
template <uint32_t Op>
struct RecordTimeValue {
  double operator()(double a, double b) const
  {
    switch (Op) {
      case CVORXNG_Op_ExpT: return std::exp(a);
      case CVORXNG_Op_SqrtT: return std::sqrt(a);
      case CVORXNG_Op_TanT: return std::tan(a);
      case CVORXNG_Op_TanhT: return std::tanh(a);
      case CVORXNG_Op_CbrtT: return std::cbrt(a);
      case CVORXNG_Op_PowTT: return std::pow(a, b);
      default: return 0.0;
    }
  }
};

// A record-time result value the caller already holds.
struct GivenValue {
  double value;
  double operator()(double, double) const { return value; }
};

// Records `Op` with operands a and b (slot words or pooled constants, b 0 for
// one-operand opcodes) into a result of `bank` and returns the result's slot
// word, holding one reference. The caller binds or returns it. The result
// value is computed only when a frozen result keeps it.
template <uint32_t Op, bool Dbg, typename ResultValue = RecordTimeValue<Op>>
__attribute__((always_inline)) inline VarIdx recordResolved(Tape& t, uint32_t bank, VarIdx a,
                                                            VarIdx b, double va, double vb,
                                                            const SourceLocation* loc,
                                                            ResultValue result = ResultValue())
{
  constexpr OpInfo row = opRow(Op);
  noteOpClass<Op>(t);
  Tape::TakenSlot slot = t.takeSlot(bank);
  VarIdx r = (slot.index << 4) | bank;
  uint32_t adj = (row.readsA | row.readsB | row.readsR) ? adjointBits(a, b, r) : 0;
  bool live = isLive(r);
  captureFor(t, a, (row.readsA & adj) != 0, live, va);
  captureFor(t, b, (row.readsB & adj) != 0, live, vb);
  // A LIVE result is recomputed at replay: it only gets its used bit.
  if (row.readsR & adj) t.captureResult(r, live ? 1 : 0, live ? 0.0 : result(va, vb));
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

inline uint64_t pooled(Tape& t, double v) { return t.poolConstant(doubleBits(v)) << 4; }

// The quick road of the recorders: the common case of the sequence above
// (no capture beyond the used bits of LIVE slots, the result's slot within
// its table, room in the current chunk, no source list, no break at this
// entry) recorded without a call. Everything is checked before anything
// changes; when a check fails the caller runs the full sequence.

// The pooled operand of a constant found in the recorder's rows or, when its
// row holds another pattern (or the tape has no rows), in the tape's
// eight-entry cache; 0 when pooling it takes more (the full sequence then
// interns it). Both only hold patterns the pool has, with their indices, so
// the order of the probes changes no index: the rows come first because a
// recording's constants outnumber the eight entries far more often than
// they collide in the rows. The quick road leaves the entries as they are.
__attribute__((always_inline)) inline VarIdx quickPooled(Tape& t, double v)
{
  uint64_t b = doubleBits(v);
  const ConstCacheRow* row = t.constCacheRows;
  if (__builtin_expect(row != nullptr, 1)) {
    row += constCacheRow(b);
    if (__builtin_expect(row->bits == b, 1)) return row->index << 4;
  }
  uint32_t e = constCacheEntry(b);
  return t.constCacheBits[e] == b ? t.constCacheIndex[e] << 4 : 0;
}

// The thread check of the quick frames: a recording is active on the thread
// only while the thread has its recorder (tls.recorder is then not null), so
// the flag alone decides.
__attribute__((always_inline)) inline bool recordingOnThread()
{
  return tls.recordingActive == 1;
}

// The value a recorder reads at a client address: a double as it is, an
// integer as its 8-byte pattern, a bool as 1.0 or 0.0.
inline double clientValue(const double* p) { return *p; }
inline double clientValue(const int64_t* p)
{
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
inline double clientValue(const unsigned char* p) { return *p ? 1.0 : 0.0; }

// A client value the full sequence needs when the quick road gives up after
// the operands were found: read at once into a floating-point register, so
// that the address need not be kept past this point.
template <typename T>
__attribute__((always_inline)) inline double quickValue(const T* p)
{
  double v = clientValue(p);
  asm("" : "+x"(v));
  return v;
}

// The address's cell when its window is the map's cached one, the quick
// road's second window of the map, or sits at its first probe (it then
// becomes the map's cached one when that is empty, else the second window);
// null when finding it takes more, or when the window has no page.
//
// No address the recorders bind is null, so a cell found here that holds a
// slot word is not the null address's: the quick road tests the pointers
// only where a cell's word does not.
__attribute__((always_inline)) inline uint64_t* quickCell(Recorder* rec, const void* address)
{
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  AddressMap& m = rec->addressMaps[a & 7];
  uint64_t key = a >> 20;
  uint8_t* page = m.lastPage;
  if (__builtin_expect(page && m.lastKey == key, 1)) return cellIn(page, a);
  Recorder::QuickWindow& w = rec->quickWindows[a & 7];
  if (w.page && w.key == key) return cellIn(w.page, a);
  const AddressMap::Entry& e = m.entries[key & (kMapEntries - 1)];
  if (e.key != key || !e.page) return nullptr;
  if (!page) {
    m.lastKey = key;
    m.lastPage = e.page;
  } else {
    w.key = key;
    w.page = e.page;
  }
  return cellIn(e.page, a);
}

// quickCell of an address next to one whose cell cx is known: in the same
// map and window its cell is as far from cx as the address is from x.
__attribute__((always_inline)) inline uint64_t* quickCellNear(Recorder* rec, const void* address,
                                                              const void* x, uint64_t* cx)
{
  uintptr_t a = reinterpret_cast<uintptr_t>(address), n = reinterpret_cast<uintptr_t>(x);
  if (((a ^ n) & ~uintptr_t(kShadowPageBytes - 8)) == 0)
    return reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(cx) + (a - n));
  return quickCell(rec, address);
}

// The destination's cell for the quick road: an operand's when dst is one,
// else its own (null when finding it takes more, or when dst is null).
__attribute__((always_inline)) inline uint64_t* quickDestination(Recorder* rec, const void* dst,
                                                                 const void* x, uint64_t* cx)
{
  return dst == x ? cx : dst ? quickCellNear(rec, dst, x, cx) : nullptr;
}

// The quick frame of the one-address recorders: x and dst found through the
// maps' caches, then `quick` (x's slot word and where the result's goes ->
// false when the call is not the common case) and the binding, or `full` (x's slot word, x's
// value, dst's cell) when the call needs the full sequence after all. False,
// having changed nothing, when the lookups take more (the caller then runs
// the full sequence, which tests x and dst for null).
template <typename Quick, typename Full>
__attribute__((always_inline)) inline bool quickAtOneAddress(Recorder* rec, const void* x,
                                                             const void* dst, Quick&& quick,
                                                             Full&& full)
{
  uint64_t* cx = quickCell(rec, x);
  if (!cx) return false;
  VarIdx w = *cx;
  uint64_t* cd = quickDestination(rec, dst, x, cx);
  if (!w || !cd) return false;
  double v = quickValue(static_cast<const double*>(x));
  VarIdx r;
  if (quick(w, &r)) rec->bindCell(cd, r);
  else full(w, v, cd);
  return true;
}

// The quick frame of the two-address recorders that may record a passive
// side as a constant (comparisons, pow, atan2, max, min): x, y and dst found
// through the maps' caches, then `quick` (the words and values -> false when
// the call is not the common case) and the binding at dst's cell, or `full`
// (the words, the values, dst's cell) when the call needs the full sequence
// after all. A side whose cell holds a word is not null (see quickCell); a
// passive one may be; dst is not null when its cell was found here and x
// and y are not (a dst that is x or y is either). False, having changed
// nothing, when the lookups take more.
template <typename Quick, typename Full>
__attribute__((always_inline)) inline bool quickAtTwoAddresses(Recorder* rec, const double* x,
                                                               const double* y, const void* dst,
                                                               Quick&& quick, Full&& full)
{
  uint64_t* cx = quickCell(rec, x);
  uint64_t* cy = cx ? quickCellNear(rec, y, x, cx) : nullptr;
  if (!cy) return false;
  VarIdx wx = *cx, wy = *cy;
  uint64_t* cd = dst == static_cast<const void*>(y) ? cy : quickDestination(rec, dst, x, cx);
  if (!cd || !((wx && wy) || (x && y))) return false;
  double vx = quickValue(x), vy = quickValue(y);
  VarIdx r;
  if (quick(wx, wy, vx, vy, &r)) rec->bindCell(cd, r);
  else full(wx, wy, vx, vy, cd);
  return true;
}

// The quick road's view of one operand x of a result that is LIVE or not:
// false when x must be captured (the full road); *mark is x's slot record
// when x is LIVE and its value is read (its used bit is then set), else the
// operand's scratch record, emptied (no reference, so that a release through
// it, see rebindOperandCell, takes the full binding; its used bit set there
// changes nothing), so that setting the bit takes no test.
__attribute__((always_inline)) inline bool quickOperand(Tape& t, VarIdx x, bool need,
                                                        bool resultLive, SlotInfo* scratch,
                                                        SlotInfo** mark)
{
  if (isLive(x)) {
    // An operand whose value is read is the common case where it can be.
    if (__builtin_expect(need, 1)) {
      GrowableArray<SlotInfo>& table = t.slotInfo[bankOf(x)];
      if (indexOf(x) >= table.size) return false;
      *mark = table.data + indexOf(x);
      return true;
    }
  } else if (bankOf(x) != 0 && (resultLive || need)) {
    return false;
  }
  scratch->state = 0;
  *mark = scratch;
  return true;
}
inline void setUsedBit(SlotInfo* mark) { mark->state |= 1; }

// The slot the quick road takes in a bank: the free list's last or the
// counter's next when that is the next record of the bank's table, below its
// capacity. False when it takes more (a counter behind the table's reached
// length, as a rebuilt or loaded table may have, takes the full sequence).
//
// A slot on the free list needs no test: only a release of a slot its
// table holds puts it there (index at least the bank's floor, 1 or more,
// and below the index limit, as every slot the table covers), tables never
// shrink, and a checkpoint empties the lists.
struct QuickSlot {
  uint64_t index;
  bool reuse;
};
__attribute__((always_inline)) inline bool quickSlot(const Tape& t, uint32_t bank, QuickSlot* s)
{
  const GrowableArray<uint64_t>& free = t.freeSlots[bank];
  uint64_t length = t.slotInfo[bank].size;
  if (free.size > t.quickReuseAbove) {
    s->reuse = true;
    s->index = free.data[free.size - 1];
    return true;
  }
  s->reuse = false;
  s->index = t.nextSlot[bank];
  return s->index == length && s->index < t.quickSlotEnd[bank];
}

// The tape's op byte position for N entries; false when the quick room
// ends before them (the chunk is full, has no quick room, or the source list
// runs: see Tape::quickEnd), a traced location would start the source list,
// or the break position falls on one of them. Once everything is checked,
// quickAdvance takes the room.
template <uint32_t N, bool Dbg>
__attribute__((always_inline)) inline bool quickPlace(const Tape& t, const SourceLocation* loc,
                                                      uint64_t* pos)
{
  uint64_t p = t.opBytes;
  *pos = p;
  if (p + 16 * N > t.quickEnd) return false;
  if (Dbg && loc && t.sourceTracing) return false;
  uint64_t b = breakOnOpPos() - p;
  return !(b < 16 * N && (b & 15) == 0);
}
// Takes the room of quickPlace before anything else is stored (the values
// the tape held are then still its own): the current chunk, which quickEnd
// tells is there, grows by the entries at op byte position pos. Returns
// their place.
template <uint32_t N>
__attribute__((always_inline)) inline uint8_t* quickAdvance(Tape& t, uint64_t pos)
{
  OpChunk* chunk = t.currentChunk;
  uint64_t used = chunk->used;
  chunk->used = used + 16 * N;
  t.opBytes = pos + 16 * N;
  return chunk->data + used;
}

// Takes the slot and writes its record, created at op byte position pos.
// Returns the result's slot word.
__attribute__((always_inline)) inline VarIdx quickTake(Tape& t, uint32_t bank, QuickSlot s,
                                                       bool resultUsed, uint64_t pos)
{
  GrowableArray<SlotInfo>& table = t.slotInfo[bank];
  if (s.reuse) {
    --t.freeSlots[bank].size;
  } else {
    t.nextSlot[bank] = s.index + 1;
    table.size = s.index + 1;
  }
  table.data[s.index] = SlotInfo{resultUsed ? 3u : 2u, pos, 0, uint8_t(s.reuse)};
  if (isCapturableBank(bank) && s.index < t.captured[bank].size) t.captured[bank].data[s.index] = 0;
  // The index is 1 or more (the counter starts at 1, the free lists hold
  // indices at or above their bank's floor): the word is never 0, which
  // spares the frames their test of it.
  if (s.index == 0) __builtin_unreachable();
  VarIdx r = (s.index << 4) | bank;
  return r;
}

// recordResolved when the whole call is the common case: true with the
// result's slot word, holding one reference, in *result; false, having
// changed nothing, otherwise. (Success is told apart by the branch taken,
// not by testing the word.)
// recordOfA, when given, gets a's slot record when the call set its used bit,
// else scratchOfA, the caller's scratch record for a (see quickOperand).
template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline bool quickResolved(Tape& t, uint32_t bank, VarIdx a,
                                                         VarIdx b, const SourceLocation* loc,
                                                         VarIdx* result,
                                                         SlotInfo** recordOfA = nullptr,
                                                         SlotInfo* scratchOfA = nullptr)
{
  constexpr OpInfo row = opRow(Op);
  // (reads & adjointBits(a, b, result)) != 0, with the row's bits known here.
  bool adjA = carriesAdjoint(a), adjB = carriesAdjoint(b), adjR = carriesAdjoint(bank);
  auto reads = [&](uint32_t bits) {
    return ((bits & 1) && adjA) || ((bits & 2) && adjB) || ((bits & 4) && adjR);
  };
  bool live = (bank & kBankLive) != 0;
  bool resultUsed = reads(row.readsR);
  SlotInfo ownScratchA, scratchB;
  SlotInfo *markA, *markB;
  if (!quickOperand(t, a, reads(row.readsA), live, scratchOfA ? scratchOfA : &ownScratchA,
                    &markA) ||
      !quickOperand(t, b, reads(row.readsB), live, &scratchB, &markB))
    return false;
  // A frozen result keeps its value: the full road.
  if ((resultUsed && !live) || (a | b) >= kWordLimit) return false;
  QuickSlot slot;
  if (!quickSlot(t, bank, &slot)) return false;
  uint64_t pos;
  if (!quickPlace<1, Dbg>(t, loc, &pos)) return false;

  // The slot first: past it only the result's word is needed of the slot.
  VarIdx r = quickTake(t, bank, slot, resultUsed, pos);
  // The used bits after the new record, as in the full sequence (a slot a
  // handle released once too often may be both).
  setUsedBit(markA);
  setUsedBit(markB);
  noteOpClass<Op>(t);
  writeEntry(quickAdvance<1>(t, pos), Op, r, a, b);
  if (r == 0) __builtin_unreachable();  // see quickTake
  *result = r;
  if (recordOfA) *recordOfA = markA;
  return true;
}

// Tape::recordSelect of two active sides when the whole call is the common
// case, as quickResolved.
template <uint32_t Code>
__attribute__((always_inline)) inline bool quickSelect(Tape& t, VarIdx cond, VarIdx ifTrue,
                                                       VarIdx ifFalse, const SourceLocation* source,
                                                       VarIdx* result)
{
  constexpr uint32_t first = CVORXNG_Op_IfTrue + 2 * (Code - kSelectDouble);
  constexpr OpInfo row1 = opRow(first), row2 = opRow(first + 1);
  uint32_t bank = uint32_t(((cond | ifTrue | ifFalse) & 15 & row1.bankMask) | row1.bankBits);
  if ((bank & kBankDiscrete) && !(bank & kBankLive)) bank &= 10;
  uint32_t adj1 = adjointBits(cond, ifTrue, bank), adj2 = adjointBits(cond, ifFalse, bank);
  bool live = (bank & kBankLive) != 0;
  SlotInfo scratchC, scratchT, scratchF;
  SlotInfo *markC, *markT, *markF;
  if (!quickOperand(t, cond, ((row1.readsA & adj1) | (row2.readsA & adj2)) != 0, live,
                    &scratchC, &markC) ||
      !quickOperand(t, ifTrue, (row1.readsB & adj1) != 0, live, &scratchT, &markT) ||
      !quickOperand(t, ifFalse, (row2.readsB & adj2) != 0, live, &scratchF, &markF))
    return false;
  bool resultUsed = (row1.readsR & (adj1 | adj2)) != 0;
  if ((resultUsed && !live) || (cond | ifTrue | ifFalse) >= kWordLimit) return false;
  QuickSlot slot;
  if (!quickSlot(t, bank, &slot)) return false;
  uint64_t pos;
  if (!quickPlace<2, true>(t, source, &pos)) return false;

  uint8_t* place = quickAdvance<2>(t, pos);
  VarIdx r = quickTake(t, bank, slot, resultUsed, pos);
  setUsedBit(markC);
  setUsedBit(markT);
  setUsedBit(markF);
  writeEntry(place, first, r, cond, ifTrue);
  writeEntry(place + 16, first + 1, r, cond, ifFalse);
  *result = r;
  return true;
}

// bindCell of r at the cell of an operand whose slot word the cell holds and
// whose record is known (null, or a scratch record without references: not
// known): when the slot keeps references after this one goes, giving it
// back is the count's decrement alone (the word names a taken slot, whose
// index is 1 or more, so releaseSlot would find this record too).
__attribute__((always_inline)) inline void rebindOperandCell(Recorder* rec, uint64_t* cell,
                                                             VarIdx r, SlotInfo* record)
{
  if (record && record->state > 2) {
    record->state -= 2;
    *cell = r;
    return;
  }
  rec->bindCell(cell, r);
}

// Result banks of bool and integer results from the OR of their operands'
// slot words. A bool keeps the LIVE and per-lane bits; an integer all four
// (the integer bit set). Either is recorded only when LIVE: a result that is
// not is a fixed value of this recording.
inline uint32_t boolBank(VarIdx operands) { return uint32_t((operands & 5) | 8); }
inline uint32_t intBank(VarIdx operands) { return uint32_t((operands & 15) | 10); }

// Records `Op` on operands in source order: a passive side (slot word 0)
// becomes the pooled constant of its value and keeps its place.
template <uint32_t Op, bool Dbg>
__attribute__((always_inline)) inline VarIdx recordInOrder(Tape& t, uint32_t bank, VarIdx wa,
                                                           VarIdx wb, double va, double vb,
                                                           const SourceLocation* loc)
{
  VarIdx a = wa ? wa : pooled(t, va);
  VarIdx b = wb ? wb : pooled(t, vb);
  return recordResolved<Op, Dbg>(t, bank, a, b, va, vb, loc);
}

// The operand step of the two-operand recorders: lookup of x then y, and the
// exit when neither is active (the destination is unbound). `body` gets
// (x's slot word, y's slot word, x's value, y's value) and dst's cell when
// dst is one of the operands and its cell was found (else null).
template <typename T, typename Body>
__attribute__((always_inline)) inline void withTwoOperandCells(Recorder* rec, const T* x,
                                                               const T* y, const void* dst,
                                                               Body&& body)
{
  uint64_t* cx = rec->cell(x);
  uint64_t* cy = rec->cell(y);
  VarIdx wx = cx ? *cx : 0, wy = cy ? *cy : 0;
  uint64_t* cd = dst == static_cast<const void*>(x) ? cx
                 : dst == static_cast<const void*>(y) ? cy
                                                      : nullptr;
  if (!wx && !wy) {
    rec->bindAt(cd, dst, 0);
    return;
  }
  body(wx, wy, clientValue(x), clientValue(y), cd);
}

// The two-operand recorders whose body returns the result's slot word: it is
// bound at dst, through the operand's cell when dst is an operand.
template <typename T, typename Body>
__attribute__((always_inline)) inline void recordAtTwoAddresses(const T* x, const T* y,
                                                                const void* dst, Body&& body)
{
  Recorder* rec = currentRecorder();
  if (!rec || !x || !y || !dst) return;
  withTwoOperandCells(rec, x, y, dst,
                      [&](VarIdx wx, VarIdx wy, double vx, double vy, uint64_t* cd) {
                        rec->bindAt(cd, dst, body(rec, wx, wy, vx, vy));
                      });
}

// The one-operand front: `body` gets (recorder, slot word, value) and dst's
// cell when dst is x and its cell was found (else null).
template <typename T, typename Body>
__attribute__((always_inline)) inline void onOneAddressCell(const T* x, const void* dst,
                                                            Body&& body)
{
  Recorder* rec = currentRecorder();
  if (!rec || !x || !dst) return;
  uint64_t* cx = rec->cell(x);
  VarIdx w = cx ? *cx : 0;
  uint64_t* cd = dst == static_cast<const void*>(x) ? cx : nullptr;
  if (!w) {
    rec->bindAt(cd, dst, 0);
    return;
  }
  body(rec, w, clientValue(x), cd);
}

// The one-operand recorders whose body returns the result's slot word, bound
// at dst as by recordAtTwoAddresses.
template <typename T, typename Body>
__attribute__((always_inline)) inline void recordAtOneAddress(const T* x, const void* dst,
                                                              Body&& body)
{
  onOneAddressCell(x, dst, [&](Recorder* rec, VarIdx w, double v, uint64_t* cd) {
    rec->bindAt(cd, dst, body(rec, w, v));
  });
}

// dst = src under the assign mask; the client has stored the new value into
// dst and passes dst's previous value as old. A closed or fixed-true mask
// makes it a plain assignment, a LIVE one a select of `code`, a fixed-false
// one puts old back.
template <typename T>
inline void maskedAssign(Recorder* rec, uint32_t code, const T* src, T* dst, int32_t move, T old)
{
  VarIdx m;
  switch (maskState(rec, &m)) {
    case MaskState::Closed:
    case MaskState::PassiveTrue:
      rec->assignAddress(src, dst, move);
      return;
    case MaskState::Live:
      // src keeps its binding whatever move says: the select reads it.
      if (recordMaskedSelect(rec, code, m, AddressMap::find(rec, src), dst, clientValue(src),
                             clientValue(&old)))
        *dst = old;
      return;
    case MaskState::PassiveFalse:
      *dst = old;
      return;
  }
}

// dst = literal under the assign mask; outside a LIVE mask a literal leaves
// dst passive.
template <typename T>
inline void maskedAssignLiteral(Recorder* rec, uint32_t code, T literal, T* dst, T old)
{
  VarIdx m;
  switch (maskState(rec, &m)) {
    case MaskState::Live:
      if (recordMaskedSelect(rec, code, m, 0, dst, clientValue(&literal), clientValue(&old)))
        *dst = old;
      return;
    case MaskState::PassiveFalse:
      *dst = old;
      return;
    case MaskState::Closed:
    case MaskState::PassiveTrue:
      rec->unbindAddress(dst);
      return;
  }
}

// cond ? a : b as a select of `code` when cond (value cv) is LIVE; otherwise
// the chosen side with one more reference (0 when it is passive).
inline VarIdx recordChoice(Tape& t, uint32_t code, VarIdx c, bool cv, VarIdx a, double va,
                           VarIdx b, double vb, const SourceLocation* loc)
{
  if (!isLive(c)) {
    VarIdx chosen = cv ? a : b;
    t.addRef(chosen);
    return chosen;
  }
  return recordSelectSides(t, code, c, a, b, loc, cv ? 1.0 : 0.0, va, vb);
}

// dst = cond ? a : b: a select of `code` when cond is LIVE, else dst takes
// the chosen side's binding (a fixed condition, bound or not). The caller has
// done the thread check.
template <typename T>
inline void recordChoiceOnBool(Recorder* rec, uint32_t code, const unsigned char* cond,
                               const T* a, const T* b, T* dst, const SourceLocation* loc)
{
  rec->bindAddress(dst, recordChoice(rec->tape, code, AddressMap::find(rec, cond), *cond != 0, AddressMap::find(rec, a),
                                     clientValue(a), AddressMap::find(rec, b), clientValue(b), loc));
}

// The bodies of CVORXNG_If and CVORXNG_iIntIf (and their twins): the thread
// check, then the double (152) or integer (154) choice.
template <uint32_t Code, typename T>
__attribute__((noinline)) void recordIfOnThreadFull(const unsigned char* cond, const T* a,
                                                    const T* b, T* dst, const SourceLocation* loc)
{
  Recorder* rec = currentRecorder();
  if (rec && cond && a && b && dst) recordChoiceOnBool(rec, Code, cond, a, b, dst, loc);
}
// The choice once the cells of cond, a, b (words wc, wa, wb, values cv, va,
// vb) and dst (cd) were found.
template <uint32_t Code>
__attribute__((noinline)) void recordIfAtCell(Recorder* rec, VarIdx wc, VarIdx wa, VarIdx wb,
                                              double cv, double va, double vb, uint64_t* cd,
                                              const SourceLocation* loc)
{
  rec->bindCell(cd, recordChoice(rec->tape, Code, wc, cv != 0.0, wa, va, wb, vb, loc));
}
// The common case first: a LIVE condition and two active sides found
// through the maps' caches, recorded inline.
template <uint32_t Code, typename T>
__attribute__((always_inline)) inline void recordIfOnThread(const unsigned char* cond, const T* a,
                                                            const T* b, T* dst,
                                                            const SourceLocation* loc)
{
  if (!recordingOnThread()) return;
  Recorder* rec = tls.recorder;
  // cond, a and b are not null when their cells hold words (see quickCell).
  uint64_t* cc = quickCell(rec, cond);
  uint64_t* ca = quickCell(rec, a);
  uint64_t* cb = ca ? quickCellNear(rec, b, a, ca) : nullptr;
  if (cc && cb) {
    VarIdx wc = *cc, wa = *ca, wb = *cb;
    if (isLive(wc) && wa && wb) {
      uint64_t* cd = dst == a ? ca : quickDestination(rec, dst, b, cb);
      if (cd) {
        double cv = quickValue(cond), va = quickValue(a), vb = quickValue(b);
        VarIdx r;
        if (quickSelect<Code>(rec->tape, wc, wa, wb, loc, &r))
          rec->bindCell(cd, r);
        else
          recordIfAtCell<Code>(rec, wc, wa, wb, cv, va, vb, cd, loc);
        return;
      }
    }
  }
  recordIfOnThreadFull<Code>(cond, a, b, dst, loc);
}
inline void recordIfT(const unsigned char* cond, const double* a, const double* b, double* dst,
                      const SourceLocation* loc)
{
  recordIfOnThread<kSelectDouble>(cond, a, b, dst, loc);
}
inline void recordIntIfT(const unsigned char* cond, const int64_t* a, const int64_t* b,
                         int64_t* dst, const SourceLocation* loc)
{
  recordIfOnThread<kSelectInt>(cond, a, b, dst, loc);
}

}  // namespace vorxNG
