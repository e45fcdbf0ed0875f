// The forward segment compiler: translates the entries of one tape segment
// into one kernel body through a processor P, keeping recorded values in P's
// registers with a least-recently-used cache. Written once, instantiated per
// processor class.
#pragma once
#include <cstdint>
#include <cstring>

#include "compile/kernel_semantics.h"
#include "compile/processor_interface.h"
#include "recording/mem.h"
#include "recording/opcodes.h"
#include "recording/tape.h"

namespace vorxNG {
namespace processor {

// The entries of a tape in order, read straight from its op chunks (no
// decoder that touches the tape's location caches).
struct EntryCursor {
  const Tape* t;
  uint64_t chunk, offset;
  uint64_t op, r, a, b, pos;

  bool next(uint64_t end)
  {
    while (chunk < t->chunks.size) {
      const OpChunk* c = t->chunks.data[chunk];
      if (!c || offset >= c->used) {
        ++chunk;
        offset = 0;
        continue;
      }
      pos = t->chunkStarts.data[chunk] + offset;
      if (pos >= end) return false;
      uint64_t w0, w1;
      std::memcpy(&w0, c->data + offset, 8);
      std::memcpy(&w1, c->data + offset + 8, 8);
      op = w0 & 255;
      r = (w0 >> 8) & kField40;
      a = ((w0 >> 48) | (w1 << 16)) & kField40;
      b = w1 >> 24;
      offset += 16;
      return true;
    }
    return false;
  }
};

// A cursor positioned at the first entry at or after byte position start.
inline EntryCursor cursorAt(const Tape* t, uint64_t start)
{
  EntryCursor c{t, 0, 0, 0, 0, 0, 0, 0};
  while (c.chunk < t->chunks.size) {
    const OpChunk* ch = t->chunks.data[c.chunk];
    uint64_t s = t->chunkStarts.data[c.chunk];
    uint64_t used = ch ? ch->used : 0;
    if (start < s + used) {
      c.offset = start > s ? start - s : 0;
      break;
    }
    ++c.chunk;
  }
  return c;
}

inline uint64_t tapeEntryBytes(const Tape* t)
{
  return CVORXNG_Ctl_TapeBytes(reinterpret_cast<const CVORXNG_Tape*>(t));
}

// The registers the cache hands out: values from register valueFirst on,
// masks from maskFirst on; the registers below each file are the scratch of
// the processor's emitters (register 0 of either file always is). A
// processor with several variants (files that leave room for the scratch of
// math routines or gathers) passes its own.
struct DefaultRegFiles {
  static constexpr int valueFirst = 1, valueCount = 31, maskFirst = 1, maskCount = 15;
};

template <class P, class F = DefaultRegFiles>
struct SegmentRegState {
  static constexpr int kValues = 32, kMasks = 16;
  static constexpr int kValueEnd = F::valueFirst + F::valueCount;
  static constexpr int kMaskEnd = F::maskFirst + F::maskCount;
  static_assert(F::valueFirst >= 1 && kValueEnd <= kValues && F::maskFirst >= 1 && kMaskEnd <= kMasks,
                "register files out of range");
  static constexpr uint64_t kNone = ~uint64_t(0);
  P* proc;
  const Tape* tape;
  uint64_t bankBase[16];
  uint64_t unifiedSize;
  int32_t* slotMap;
  int32_t* constMap;
  int32_t* scalarMap;
  uint64_t valueSlot[kValues], valueConst[kValues], valueScalar[kValues];
  uint8_t valueDirty[kValues];
  // 1 when the register holds a constant or frozen cell read as an integer.
  uint8_t valueIsInt[kValues];
  uint64_t maskSlot[kMasks];
  uint8_t maskDirty[kMasks];
  // Recency: a stamp per register, the oldest in use is evicted.
  uint64_t valueStamp[kValues], maskStamp[kMasks];
  uint8_t valueUsed[kValues], maskUsed[kMasks];
  uint64_t clock;
  uint8_t refused;

  uint64_t unified(uint64_t w) const { return bankBase[w & 15] + (w >> 4); }

  bool init(P* p, const Tape* t)
  {
    proc = p;
    tape = t;
    const CVORXNG_Tape* h = reinterpret_cast<const CVORXNG_Tape*>(t);
    uint64_t base = 0;
    for (int b = 0; b < 16; ++b) {
      bankBase[b] = base;
      uint64_t n = b == 0 ? t->constants.size : CVORXNG_Ctl_TapeBankCount(h, uint64_t(b));
      base += n ? n + 1 : 0;
    }
    unifiedSize = base + 1;
    uint64_t nc = t->constants.size + 1;
    slotMap = static_cast<int32_t*>(memAlloc(unifiedSize * 4));
    scalarMap = static_cast<int32_t*>(memAlloc(unifiedSize * 4));
    constMap = static_cast<int32_t*>(memAlloc(nc * 4));
    if (!slotMap || !scalarMap || !constMap) {
      release();
      return false;
    }
    std::memset(slotMap, 0xFF, unifiedSize * 4);
    std::memset(scalarMap, 0xFF, unifiedSize * 4);
    std::memset(constMap, 0xFF, nc * 4);
    for (int i = 0; i < kValues; ++i) {
      valueSlot[i] = valueConst[i] = valueScalar[i] = kNone;
      valueDirty[i] = valueUsed[i] = valueIsInt[i] = 0;
      valueStamp[i] = 0;
    }
    for (int i = 0; i < kMasks; ++i) {
      maskSlot[i] = kNone;
      maskDirty[i] = maskUsed[i] = 0;
      maskStamp[i] = 0;
    }
    clock = 0;
    refused = 0;
    return true;
  }

  void release()
  {
    memFree(slotMap);
    memFree(scalarMap);
    memFree(constMap);
    slotMap = scalarMap = constMap = nullptr;
  }

  bool inRange(uint64_t w) const { return unified(w) < unifiedSize; }

  // A dirty register is always written back when it is evicted or flushed,
  // never elided after its last use in the segment: the interpreter writes
  // every LIVE result, the reverse interpreter reads the forward values of
  // intermediate results and operands, and a later replay of any kind may
  // read any cell.
  void storeValue(unsigned reg, uint64_t w)
  {
    uint32_t bank = uint32_t(w & 15);
    if (bankIsInt(bank)) proc->emitStoreInt(reg, w >> 4, bank);
    else proc->emitStore(reg, w >> 4, bank);
  }

  int allocReg()
  {
    int pick = -1;
    for (int i = F::valueFirst; i < kValueEnd && pick < 0; ++i)
      if (!valueUsed[i]) pick = i;
    if (pick < 0) {
      pick = F::valueFirst;
      for (int i = F::valueFirst + 1; i < kValueEnd; ++i)
        if (valueStamp[i] < valueStamp[pick]) pick = i;
      if (valueSlot[pick] != kNone) {
        if (valueDirty[pick]) storeValue(unsigned(pick), valueSlot[pick]);
        slotMap[unified(valueSlot[pick])] = -1;
      }
      if (valueConst[pick] != kNone) constMap[valueConst[pick]] = -1;
      if (valueScalar[pick] != kNone) scalarMap[valueScalar[pick]] = -1;
      valueSlot[pick] = valueConst[pick] = valueScalar[pick] = kNone;
      valueDirty[pick] = 0;
    }
    valueIsInt[pick] = 0;
    valueUsed[pick] = 1;
    valueStamp[pick] = ++clock;
    return pick;
  }

  int allocMaskReg()
  {
    int pick = -1;
    for (int i = F::maskFirst; i < kMaskEnd && pick < 0; ++i)
      if (!maskUsed[i]) pick = i;
    if (pick < 0) {
      pick = F::maskFirst;
      for (int i = F::maskFirst + 1; i < kMaskEnd; ++i)
        if (maskStamp[i] < maskStamp[pick]) pick = i;
      if (maskSlot[pick] != kNone) {
        uint64_t w = maskSlot[pick];
        if (maskDirty[pick]) proc->emitStoreBool(unsigned(pick), w >> 4, uint32_t(w & 15));
        slotMap[unified(w)] = -1;
      }
      maskSlot[pick] = kNone;
      maskDirty[pick] = 0;
    }
    maskUsed[pick] = 1;
    maskStamp[pick] = ++clock;
    return pick;
  }

  void touchValue(int r) { valueStamp[r] = ++clock; }
  void touchMask(int m) { maskStamp[m] = ++clock; }

  // A floating operand; readOperandTyped reads an integer one. The two
  // differ only for constants and frozen cells of single-precision kernels,
  // which narrow a 64-bit cell to float for a number and keep its low 32
  // bits for an integer; one register never serves both readings.
  int readOperand(uint64_t w) { return readScalarOrVariable(w, false); }
  int readOperandTyped(uint64_t w) { return readScalarOrVariable(w, true); }

  int readScalarOrVariable(uint64_t w, bool integer)
  {
    uint32_t bank = uint32_t(w & 15);
    if (bankIsBool(bank) && bankIsLive(bank)) {
      refused = 1;  // a LIVE bool read as a number: left to the interpreter
      return 0;
    }
    if (bank & 1) return loadValueOperand(w);
    const bool typed = integer && proc->f32;
    if (bank == 0) {
      uint64_t c = w >> 4;
      if (c >= tape->constants.size) {
        refused = 1;
        return 0;
      }
      int r = constMap[c];
      if (r >= 0) {
        if (proc->f32 && valueIsInt[r] != uint8_t(typed)) proc->unsupported = 1;
        touchValue(r);
        return r;
      }
      r = allocReg();
      if (typed) proc->emitLoadIntConst(unsigned(r), c);
      else proc->emitLoadConst(unsigned(r), c);
      constMap[c] = r;
      valueConst[r] = c;
      valueIsInt[r] = uint8_t(typed);
      return r;
    }
    if (!inRange(w)) {
      refused = 1;
      return 0;
    }
    uint64_t u = unified(w);
    int r = scalarMap[u];
    if (r >= 0) {
      if (proc->f32 && valueIsInt[r] != uint8_t(typed)) proc->unsupported = 1;
      touchValue(r);
      return r;
    }
    r = allocReg();
    if (typed) ScalarIntLoad<P>::emit(*proc, unsigned(r), w >> 4, bank);
    else proc->emitLoadScalar(unsigned(r), w >> 4, bank);
    scalarMap[u] = r;
    valueScalar[r] = u;
    valueIsInt[r] = uint8_t(typed);
    return r;
  }

  // Before a list gather reads its sources from the banks: every source held
  // in a dirty register is stored first.
  void flushForList(const ListSource* list, uint64_t n)
  {
    for (uint64_t i = 0; i < n; ++i) {
      if (!list[i].isSlot) continue;
      uint64_t w = (list[i].slot << 4) | list[i].bank;
      if (!(w & 1) || !inRange(w)) continue;
      int r = slotMap[unified(w)];
      if (r < 0 || bankIsBool(list[i].bank) || !valueDirty[r]) continue;
      storeValue(unsigned(r), w);
      valueDirty[r] = 0;
    }
  }

  int loadValueOperand(uint64_t w)
  {
    if (!inRange(w)) {
      refused = 1;
      return 0;
    }
    uint32_t bank = uint32_t(w & 15);
    uint64_t u = unified(w);
    int r = slotMap[u];
    if (r >= 0) {
      touchValue(r);
      return r;
    }
    r = allocReg();
    if (bankIsInt(bank)) proc->emitLoadInt(unsigned(r), w >> 4, bank);
    else proc->emitLoad(unsigned(r), w >> 4, bank);
    slotMap[u] = r;
    valueSlot[r] = w;
    return r;
  }

  // The register a result is written to: the slot's cached register, or a
  // new one bound to it (value registers for numbers and integers, mask
  // registers for bools).
  int defineResult(uint64_t w, bool mask)
  {
    if (!inRange(w) || bankIsBool(uint32_t(w & 15)) != mask) {
      refused = 1;
      return 0;
    }
    uint64_t u = unified(w);
    int r = slotMap[u];
    if (r >= 0) {
      if (mask) touchMask(r);
      else touchValue(r);
      return r;
    }
    r = mask ? allocMaskReg() : allocReg();
    slotMap[u] = r;
    (mask ? maskSlot : valueSlot)[r] = w;
    return r;
  }
  int defineOperand(uint64_t w) { return defineResult(w, false); }

  // A bool operand: LIVE bool slots through the mask registers; constants
  // and frozen cells are loaded as truth of their 64-bit cell.
  int readMask(uint64_t w)
  {
    uint32_t bank = uint32_t(w & 15);
    if ((bank & 1) && !bankIsBool(bank)) {
      refused = 1;
      return 0;
    }
    if (bank == 0 ? (w >> 4) >= tape->constants.size : !inRange(w)) {
      refused = 1;
      return 0;
    }
    if (bank & 1) {
      uint64_t u = unified(w);
      int m = slotMap[u];
      if (m >= 0) {
        touchMask(m);
        return m;
      }
      m = allocMaskReg();
      proc->emitLoadBool(unsigned(m), w >> 4, bank);
      slotMap[u] = m;
      maskSlot[m] = w;
      return m;
    }
    // Not cached: a short-lived mask of a constant or frozen cell.
    int m = allocMaskReg();
    proc->emitLoadBool(unsigned(m), w >> 4, bank);
    return m;
  }

  int defineMaskOperand(uint64_t w) { return defineResult(w, true); }

  void releaseOperand(uint64_t w)
  {
    if (!inRange(w)) return;
    uint64_t u = unified(w);
    int r = slotMap[u];
    if (r < 0) return;
    if (bankIsBool(uint32_t(w & 15))) {
      if (maskDirty[r]) proc->emitStoreBool(unsigned(r), w >> 4, uint32_t(w & 15));
      maskDirty[r] = 0;
      maskUsed[r] = 0;
      maskSlot[r] = kNone;
    } else {
      if (valueDirty[r]) storeValue(unsigned(r), w);
      valueDirty[r] = 0;
      valueUsed[r] = 0;
      valueSlot[r] = kNone;
    }
    slotMap[u] = -1;
  }

  // Writes back every dirty register (the variables stay bound).
  void flushDirty()
  {
    for (int r = F::valueFirst; r < kValueEnd; ++r) {
      if (!valueDirty[r] || valueSlot[r] == kNone) continue;
      storeValue(unsigned(r), valueSlot[r]);
      valueDirty[r] = 0;
    }
    for (int m = F::maskFirst; m < kMaskEnd; ++m) {
      if (!maskDirty[m] || maskSlot[m] == kNone) continue;
      uint64_t w = maskSlot[m];
      proc->emitStoreBool(unsigned(m), w >> 4, uint32_t(w & 15));
      maskDirty[m] = 0;
    }
  }

  // Forgets every binding: registers do not survive a chunk boundary.
  void forgetAll()
  {
    for (int r = F::valueFirst; r < kValueEnd; ++r) {
      if (valueSlot[r] != kNone) slotMap[unified(valueSlot[r])] = -1;
      if (valueConst[r] != kNone) constMap[valueConst[r]] = -1;
      if (valueScalar[r] != kNone) scalarMap[valueScalar[r]] = -1;
      valueSlot[r] = valueConst[r] = valueScalar[r] = kNone;
      valueUsed[r] = valueDirty[r] = valueIsInt[r] = 0;
    }
    for (int m = F::maskFirst; m < kMaskEnd; ++m) {
      if (maskSlot[m] != kNone) slotMap[unified(maskSlot[m])] = -1;
      maskSlot[m] = kNone;
      maskUsed[m] = maskDirty[m] = 0;
    }
  }

  // A mask read only for this entry (constant or frozen) goes back at once.
  void dropTransientMask(int m)
  {
    if (m > 0 && maskSlot[m] == kNone) maskUsed[m] = 0;
  }
};

// The truth of a constant used as a bool: its value (narrowed to float in
// single-precision kernels, as the interpreter reads it) is not 0.0.
inline bool constantTruth(uint64_t bits, bool f32)
{
  double c;
  std::memcpy(&c, &bits, 8);
  if (f32) return narrowToFloat(c) != 0.0f;
  return c != 0.0;
}

// A read of a constant array (opcodes 43-53): the array's kind decides the
// layout, as in the interpreter: kind 0 one table of values, kind 2 a table
// of pairs whose second words are the values, kinds 1 and 3 lists of slot
// words, kind 4 lists of pairs (a LIVE slot word, or the constant beside
// it). Returns the result register, -1 when the read cannot be compiled.
template <class P, class F>
int translateArrayRead(SegmentRegState<P, F>& s, P& proc, uint64_t op, uint64_t w, uint64_t a,
                       uint64_t b)
{
  const Tape* t = s.tape;
  if ((b & 15) != 0 || (b >> 4) >= t->constants.size) return -1;
  uint64_t num = t->constants.data[b >> 4];
  if (num >= t->constArrays.size) return -1;
  const ConstArrayInfo info = t->constArrays.data[num];
  const bool search = op == CVORXNG_Op_LowerBound;
  const bool integer = op == CVORXNG_Op_ArrayGetI0 || op == CVORXNG_Op_ArrayGetI1 ||
                       op == CVORXNG_Op_ArrayGetI2 || op == CVORXNG_Op_ArrayGetI3 ||
                       op == CVORXNG_Op_ArrayGetI4;
  const long long n = (long long)info.count;
  if (info.kind == 0 || info.kind == 2) {
    uint64_t first = info.kind == 0 ? info.first : info.first + 1;
    long long stride = info.kind == 0 ? 1 : 2;
    if (n > 0 && info.first + uint64_t(stride) * uint64_t(n) > t->constants.size) return -1;
    int x = search ? s.readOperand(a) : s.readOperandTyped(a);
    if (s.refused) return -1;
    int r = s.defineOperand(w);
    if (s.refused) return -1;
    if (search) proc.emitLowerBound(unsigned(r), first, stride, n, unsigned(x));
    else if (integer) proc.emitArrayGetInt(unsigned(r), first, stride, n, unsigned(x));
    else proc.emitArrayGet(unsigned(r), first, stride, n, unsigned(x));
    return r;
  }
  if (info.kind != 1 && info.kind != 3 && info.kind != 4) return -1;
  if (n <= 0) return -1;
  const uint64_t words = info.kind == 4 ? 2 * uint64_t(n) : uint64_t(n);
  if (info.first + words > t->constants.size) return -1;
  ListSource* list = static_cast<ListSource*>(memAlloc(sizeof(ListSource) * uint64_t(n)));
  if (!list) return -1;
  int r = -1;
  bool fine = true;
  for (long long i = 0; i < n && fine; ++i) {
    ListSource& e = list[i];
    uint64_t word = t->constants.data[info.first + (info.kind == 4 ? 2 * uint64_t(i) : uint64_t(i))];
    if (info.kind == 4 && !(word & 1)) {
      e.isSlot = 0;
      e.bank = 0;
      e.slot = 0;
      e.poolPosition = info.first + 2 * uint64_t(i) + 1;
      continue;
    }
    e.isSlot = 1;
    e.bank = uint8_t(word & 15);
    e.slot = word >> 4;
    e.poolPosition = 0;
    // Bytes of LIVE bools are not numbers to the list code; cells outside
    // the tape's banks cannot be addressed.
    if (bankHoldsBytes(e.bank)) fine = false;
    else if (e.bank == 0 ? e.slot >= t->constants.size : !s.inRange(word)) fine = false;
  }
  if (fine) {
    s.flushForList(list, uint64_t(n));
    int x = search ? s.readOperand(a) : s.readOperandTyped(a);
    if (!s.refused) r = s.defineOperand(w);
    if (s.refused) r = -1;
    if (r >= 0) {
      if (search) proc.emitLowerBoundList(unsigned(r), list, n, unsigned(x));
      else if (integer) proc.emitArrayGetListInt(unsigned(r), list, n, unsigned(x));
      else proc.emitArrayGetList(unsigned(r), list, n, unsigned(x));
    }
  }
  memFree(list);
  return r;
}

// Without the maps: every entry loads its operands, computes into register
// 0 and stores, for the common floating operations only; anything else
// leaves the segment on the interpreter.
template <class P>
int compileSegmentStraight(P& proc, const char* name, const Tape* t, uint64_t start, uint64_t end)
{
  if (end == ~uint64_t(0)) end = tapeEntryBytes(t);
  proc.beginKernel(name, 5, 0, 0);
  auto load = [&](unsigned reg, uint64_t w) {
    uint32_t bank = uint32_t(w & 15);
    if (bank == 0) {
      if ((w >> 4) >= t->constants.size) return false;
      proc.emitLoadConst(reg, w >> 4);
    } else if (bankIsBool(bank) && bankIsLive(bank)) {
      return false;
    } else if (bankIsLive(bank)) {
      proc.emitLoad(reg, w >> 4, bank);
    } else {
      proc.emitLoadScalar(reg, w >> 4, bank);
    }
    return true;
  };
  EntryCursor c = cursorAt(t, start);
  while (c.next(end)) {
    if (c.op == CVORXNG_Op_DeallocVar || !(c.r & 1)) continue;
    if (c.op > 72) return 0;
    const uint32_t rb = uint32_t(c.r & 15);
    if (bankIsBool(rb) || bankIsInt(rb)) return 0;
    const uint64_t op = c.op;
    const bool binary = op <= 3 || op == CVORXNG_Op_PowTT || op == CVORXNG_Op_Atan2TT ||
                        op == CVORXNG_Op_MaxTT || op == CVORXNG_Op_MinTT;
    if (!load(1, c.a) || (binary && !load(2, c.b))) return 0;
    switch (op) {
      case CVORXNG_Op_AddTT: proc.emitAdd(0, 1, 2); break;
      case CVORXNG_Op_SubTT: proc.emitSub(0, 1, 2); break;
      case CVORXNG_Op_MulTT: proc.emitMul(0, 1, 2); break;
      case CVORXNG_Op_DivTT: proc.emitDiv(0, 1, 2); break;
      case CVORXNG_Op_PowTT: proc.emitPow(0, 1, 2); break;
      case CVORXNG_Op_Atan2TT: proc.emitAtan2(0, 1, 2); break;
      case CVORXNG_Op_MaxTT: proc.emitMax(0, 1, 2); break;
      case CVORXNG_Op_MinTT: proc.emitMin(0, 1, 2); break;
      case CVORXNG_Op_NegT: proc.emitNeg(0, 1); break;
      case CVORXNG_Op_ExpT: proc.emitExp(0, 1); break;
      case CVORXNG_Op_LogT: proc.emitLog(0, 1); break;
      case CVORXNG_Op_SqrtT: proc.emitSqrt(0, 1); break;
      case CVORXNG_Op_SinT: proc.emitSin(0, 1); break;
      case CVORXNG_Op_CosT: proc.emitCos(0, 1); break;
      case CVORXNG_Op_CopyT: proc.emitMove(0, 1); break;
      case CVORXNG_Op_CbrtT: proc.emitCbrt(0, 1); break;
      case CVORXNG_Op_Expm1T: proc.emitExpm1(0, 1); break;
      case CVORXNG_Op_Log1pT: proc.emitLog1p(0, 1); break;
      case CVORXNG_Op_FloorT: proc.emitFloor(0, 1); break;
      case CVORXNG_Op_CeilT: proc.emitCeil(0, 1); break;
      case CVORXNG_Op_TruncT: proc.emitTrunc(0, 1); break;
      case CVORXNG_Op_AbsT: proc.emitAbs(0, 1); break;
      default: return 0;
    }
    proc.emitStore(0, c.r >> 4, rb);
  }
  proc.endKernel();
  return 1;
}

template <class P, class F = DefaultRegFiles>
int compileSegment(P& proc, const char* name, const Tape* t, uint64_t start, uint64_t end)
{
  SegmentRegState<P, F> s;
  if (!s.init(&proc, t)) return compileSegmentStraight(proc, name, t, start, end);
  const uint64_t total = tapeEntryBytes(t);
  if (end == ~uint64_t(0)) end = total;
  proc.beginKernel(name, 32, 16, 0);
  EntryCursor c = cursorAt(t, start);
  int ok = 1;
  while (ok && c.next(end)) {
    const uint64_t op = c.op, w = c.r, a = c.a, b = c.b;
    if (ChunkHooks<P>::full(proc)) {
      s.flushDirty();
      s.forgetAll();
      ChunkHooks<P>::close(proc);
    }
    if (op == CVORXNG_Op_DeallocVar || !(w & 1)) {
      s.releaseOperand(w);
      continue;
    }
    if (op > 72) {
      ok = 0;
      break;
    }
    const bool boolResult = bankIsBool(uint32_t(w & 15));
    int rr = -1, kk = -1;
    switch (op) {
      case CVORXNG_Op_AddTT: case CVORXNG_Op_SubTT: case CVORXNG_Op_MulTT: case CVORXNG_Op_DivTT:
      case CVORXNG_Op_PowTT: case CVORXNG_Op_Atan2TT: case CVORXNG_Op_MaxTT: case CVORXNG_Op_MinTT:
      case CVORXNG_Op_iIntAdd: case CVORXNG_Op_iIntSub: case CVORXNG_Op_iIntMul: {
        const bool integer = op == CVORXNG_Op_iIntAdd || op == CVORXNG_Op_iIntSub || op == CVORXNG_Op_iIntMul;
        int x = integer ? s.readOperandTyped(a) : s.readOperand(a);
        int y = integer ? s.readOperandTyped(b) : s.readOperand(b);
        if (s.refused || boolResult) { ok = 0; break; }
        rr = s.defineOperand(w);
        if (s.refused) { ok = 0; break; }
        unsigned R = unsigned(rr), X = unsigned(x), Y = unsigned(y);
        switch (op) {
          case CVORXNG_Op_AddTT: proc.emitAdd(R, X, Y); break;
          case CVORXNG_Op_SubTT: proc.emitSub(R, X, Y); break;
          case CVORXNG_Op_MulTT: proc.emitMul(R, X, Y); break;
          case CVORXNG_Op_DivTT: proc.emitDiv(R, X, Y); break;
          case CVORXNG_Op_PowTT: proc.emitPow(R, X, Y); break;
          case CVORXNG_Op_Atan2TT: proc.emitAtan2(R, X, Y); break;
          case CVORXNG_Op_MaxTT: proc.emitMax(R, X, Y); break;
          case CVORXNG_Op_MinTT: proc.emitMin(R, X, Y); break;
          case CVORXNG_Op_iIntAdd: proc.emitIntAdd(R, X, Y); break;
          case CVORXNG_Op_iIntSub: proc.emitIntSub(R, X, Y); break;
          default: proc.emitIntMul(R, X, Y); break;
        }
        break;
      }
      case CVORXNG_Op_NegT: case CVORXNG_Op_ExpT: case CVORXNG_Op_LogT: case CVORXNG_Op_SqrtT:
      case CVORXNG_Op_SinT: case CVORXNG_Op_CosT: case CVORXNG_Op_TanT: case CVORXNG_Op_AsinT:
      case CVORXNG_Op_AcosT: case CVORXNG_Op_AtanT: case CVORXNG_Op_SinhT: case CVORXNG_Op_CoshT:
      case CVORXNG_Op_TanhT: case CVORXNG_Op_AsinhT: case CVORXNG_Op_AcoshT: case CVORXNG_Op_AtanhT:
      case CVORXNG_Op_ErfT: case CVORXNG_Op_ErfcT: case CVORXNG_Op_CbrtT: case CVORXNG_Op_Expm1T:
      case CVORXNG_Op_Log1pT: case CVORXNG_Op_FloorT: case CVORXNG_Op_CeilT: case CVORXNG_Op_TruncT:
      case CVORXNG_Op_AbsT: case CVORXNG_Op_CopyT: case CVORXNG_Op_iIntRound:
      case CVORXNG_Op_iIntToDouble: case CVORXNG_Op_iIntTrunc: {
        int x = op == CVORXNG_Op_iIntToDouble ? s.readOperandTyped(a) : s.readOperand(a);
        if (s.refused || boolResult) { ok = 0; break; }
        rr = s.defineOperand(w);
        if (s.refused) { ok = 0; break; }
        unsigned R = unsigned(rr), X = unsigned(x);
        switch (op) {
          case CVORXNG_Op_NegT: proc.emitNeg(R, X); break;
          case CVORXNG_Op_ExpT: proc.emitExp(R, X); break;
          case CVORXNG_Op_LogT: proc.emitLog(R, X); break;
          case CVORXNG_Op_SqrtT: proc.emitSqrt(R, X); break;
          case CVORXNG_Op_SinT: proc.emitSin(R, X); break;
          case CVORXNG_Op_CosT: proc.emitCos(R, X); break;
          case CVORXNG_Op_TanT: proc.emitTan(R, X); break;
          case CVORXNG_Op_AsinT: proc.emitAsin(R, X); break;
          case CVORXNG_Op_AcosT: proc.emitAcos(R, X); break;
          case CVORXNG_Op_AtanT: proc.emitAtan(R, X); break;
          case CVORXNG_Op_SinhT: proc.emitSinh(R, X); break;
          case CVORXNG_Op_CoshT: proc.emitCosh(R, X); break;
          case CVORXNG_Op_TanhT: proc.emitTanh(R, X); break;
          case CVORXNG_Op_AsinhT: proc.emitAsinh(R, X); break;
          case CVORXNG_Op_AcoshT: proc.emitAcosh(R, X); break;
          case CVORXNG_Op_AtanhT: proc.emitAtanh(R, X); break;
          case CVORXNG_Op_ErfT: proc.emitErf(R, X); break;
          case CVORXNG_Op_ErfcT: proc.emitErfc(R, X); break;
          case CVORXNG_Op_CbrtT: proc.emitCbrt(R, X); break;
          case CVORXNG_Op_Expm1T: proc.emitExpm1(R, X); break;
          case CVORXNG_Op_Log1pT: proc.emitLog1p(R, X); break;
          case CVORXNG_Op_FloorT: proc.emitFloor(R, X); break;
          case CVORXNG_Op_CeilT: proc.emitCeil(R, X); break;
          case CVORXNG_Op_TruncT: proc.emitTrunc(R, X); break;
          case CVORXNG_Op_AbsT: proc.emitAbs(R, X); break;
          case CVORXNG_Op_CopyT: proc.emitMove(R, X); break;
          case CVORXNG_Op_iIntRound: proc.emitIntRound(R, X); break;
          case CVORXNG_Op_iIntToDouble: proc.emitIntToDouble(R, X); break;
          default: proc.emitIntTrunc(R, X); break;
        }
        break;
      }
      case CVORXNG_Op_BoolAnd: case CVORXNG_Op_BoolOr: case CVORXNG_Op_BoolXor: {
        int x = s.readMask(a), y = s.readMask(b);
        if (s.refused || !boolResult) { ok = 0; break; }
        kk = s.defineMaskOperand(w);
        if (s.refused) { ok = 0; break; }
        if (op == CVORXNG_Op_BoolAnd) proc.emitMaskAnd(unsigned(kk), unsigned(x), unsigned(y));
        else if (op == CVORXNG_Op_BoolOr) proc.emitMaskOr(unsigned(kk), unsigned(x), unsigned(y));
        else proc.emitMaskXor(unsigned(kk), unsigned(x), unsigned(y));
        s.dropTransientMask(x);
        s.dropTransientMask(y);
        break;
      }
      case CVORXNG_Op_BoolNot: {
        int x = s.readMask(a);
        if (s.refused || !boolResult) { ok = 0; break; }
        kk = s.defineMaskOperand(w);
        if (s.refused) { ok = 0; break; }
        proc.emitMaskNot(unsigned(kk), unsigned(x));
        s.dropTransientMask(x);
        break;
      }
      case CVORXNG_Op_CmpLT: case CVORXNG_Op_CmpLE: case CVORXNG_Op_CmpGT: case CVORXNG_Op_CmpGE:
      case CVORXNG_Op_CmpEQ: case CVORXNG_Op_CmpNE: case CVORXNG_Op_iIntCmpLT:
      case CVORXNG_Op_iIntCmpGT: case CVORXNG_Op_iIntCmpEQ: {
        const bool integer = op >= CVORXNG_Op_iIntCmpLT;
        int x = integer ? s.readOperandTyped(a) : s.readOperand(a);
        int y = integer ? s.readOperandTyped(b) : s.readOperand(b);
        if (s.refused || !boolResult) { ok = 0; break; }
        kk = s.defineMaskOperand(w);
        if (s.refused) { ok = 0; break; }
        unsigned K = unsigned(kk), X = unsigned(x), Y = unsigned(y);
        switch (op) {
          case CVORXNG_Op_CmpLT: proc.emitCmpLt(K, X, Y); break;
          case CVORXNG_Op_CmpLE: proc.emitCmpLe(K, X, Y); break;
          case CVORXNG_Op_CmpGT: proc.emitCmpGt(K, X, Y); break;
          case CVORXNG_Op_CmpGE: proc.emitCmpGe(K, X, Y); break;
          case CVORXNG_Op_CmpEQ: proc.emitCmpEq(K, X, Y); break;
          case CVORXNG_Op_CmpNE: proc.emitCmpNe(K, X, Y); break;
          case CVORXNG_Op_iIntCmpLT: proc.emitIntCmpLt(K, X, Y); break;
          case CVORXNG_Op_iIntCmpGT: proc.emitIntCmpGt(K, X, Y); break;
          default: proc.emitIntCmpEq(K, X, Y); break;
        }
        break;
      }
      case CVORXNG_Op_IsNan: case CVORXNG_Op_IsFinite: case CVORXNG_Op_IsInf: {
        int x = s.readOperand(a);
        if (s.refused || !boolResult) { ok = 0; break; }
        kk = s.defineMaskOperand(w);
        if (s.refused) { ok = 0; break; }
        if (op == CVORXNG_Op_IsNan) proc.emitIsNan(unsigned(kk), unsigned(x));
        else if (op == CVORXNG_Op_IsFinite) proc.emitIsFinite(unsigned(kk), unsigned(x));
        else proc.emitIsInf(unsigned(kk), unsigned(x));
        break;
      }
      case CVORXNG_Op_IfTrue: case CVORXNG_Op_iIntIfTrue: {
        int y = op == CVORXNG_Op_iIntIfTrue ? s.readOperandTyped(b) : s.readOperand(b);
        if (s.refused || boolResult) { ok = 0; break; }
        rr = s.defineOperand(w);
        if (s.refused) { ok = 0; break; }
        proc.emitMove(unsigned(rr), unsigned(y));
        break;
      }
      case CVORXNG_Op_IfFalse: case CVORXNG_Op_iIntIfFalse: {
        if (boolResult) { ok = 0; break; }
        int old = s.loadValueOperand(w);
        int m = s.readMask(a);
        int y = op == CVORXNG_Op_iIntIfFalse ? s.readOperandTyped(b) : s.readOperand(b);
        if (s.refused) { ok = 0; break; }
        rr = old;
        s.touchValue(rr);
        proc.emitSelect(unsigned(rr), unsigned(m), unsigned(rr), unsigned(y));
        s.dropTransientMask(m);
        break;
      }
      case CVORXNG_Op_BoolIfTrue: {
        if (!boolResult) { ok = 0; break; }
        if ((b & 15) == 0) {
          if ((b >> 4) >= t->constants.size) { ok = 0; break; }
          kk = s.defineMaskOperand(w);
          if (s.refused) { ok = 0; break; }
          proc.emitMaskConst(unsigned(kk), constantTruth(t->constants.data[b >> 4], proc.f32));
        } else {
          int y = s.readMask(b);
          if (s.refused) { ok = 0; break; }
          kk = s.defineMaskOperand(w);
          if (s.refused) { ok = 0; break; }
          proc.emitMaskAnd(unsigned(kk), unsigned(y), unsigned(y));
          s.dropTransientMask(y);
        }
        break;
      }
      case CVORXNG_Op_BoolIfFalse: {
        if (!boolResult) { ok = 0; break; }
        int old = s.readMask(w);
        int m = s.readMask(a);
        if (s.refused) { ok = 0; break; }
        kk = old;
        if ((b & 15) == 0) {
          if ((b >> 4) >= t->constants.size) { ok = 0; break; }
          if (!constantTruth(t->constants.data[b >> 4], proc.f32)) {
            proc.emitMaskAnd(unsigned(kk), unsigned(kk), unsigned(m));
          } else {
            proc.emitMaskNot(0, unsigned(m));
            proc.emitMaskOr(unsigned(kk), unsigned(kk), 0);
          }
        } else {
          int y = s.readMask(b);
          if (s.refused) { ok = 0; break; }
          proc.emitMaskNot(0, unsigned(m));
          proc.emitMaskAnd(0, 0, unsigned(y));
          proc.emitMaskAnd(unsigned(kk), unsigned(m), unsigned(kk));
          proc.emitMaskOr(unsigned(kk), unsigned(kk), 0);
          s.dropTransientMask(y);
        }
        s.dropTransientMask(m);
        break;
      }
      case CVORXNG_Op_ArrayGetD0: case CVORXNG_Op_ArrayGetD1: case CVORXNG_Op_ArrayGetD2:
      case CVORXNG_Op_ArrayGetD3: case CVORXNG_Op_ArrayGetI0: case CVORXNG_Op_ArrayGetI1:
      case CVORXNG_Op_ArrayGetI2: case CVORXNG_Op_ArrayGetI3: case CVORXNG_Op_ArrayGetD4:
      case CVORXNG_Op_ArrayGetI4: case CVORXNG_Op_LowerBound: {
        if (boolResult) { ok = 0; break; }
        rr = translateArrayRead(s, proc, op, w, a, b);
        if (rr < 0) ok = 0;
        break;
      }
      default: ok = 0; break;
    }
    if (!ok) break;
    if (rr > 0) s.valueDirty[rr] = 1;
    if (kk > 0) s.maskDirty[kk] = 1;
  }
  if (ok) {
    s.flushDirty();
    proc.endKernel();
  }
  s.release();
  return ok;
}

}  // namespace processor
}  // namespace vorxNG
