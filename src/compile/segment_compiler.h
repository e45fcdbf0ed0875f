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
#include "recording/thread_state.h"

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
      abortRecording();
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
  if (!list) {
    abortRecording();
    return -1;
  }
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
    e.poolPosition = info.first + (info.kind == 4 ? 2 * uint64_t(i) : uint64_t(i));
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

// Without the maps (their allocation failed, which init reports): every
// entry loads its operands, computes into register 0 and stores, for the
// common floating operations only; anything else leaves the segment on the
// interpreter.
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

// The emitter of each register-translated opcode, listed once: a null entry
// means the opcode is not of that shape.
template <class P>
using EmitRRR = void (P::*)(unsigned, unsigned, unsigned);
template <class P>
using EmitRR = void (P::*)(unsigned, unsigned);

// Value = f(value, value); the integer ones read their operands typed.
template <class P>
EmitRRR<P> valueBinaryEmitter(uint64_t op)
{
  switch (op) {
    case CVORXNG_Op_AddTT: return &P::emitAdd;
    case CVORXNG_Op_SubTT: return &P::emitSub;
    case CVORXNG_Op_MulTT: return &P::emitMul;
    case CVORXNG_Op_DivTT: return &P::emitDiv;
    case CVORXNG_Op_PowTT: return &P::emitPow;
    case CVORXNG_Op_Atan2TT: return &P::emitAtan2;
    case CVORXNG_Op_MaxTT: return &P::emitMax;
    case CVORXNG_Op_MinTT: return &P::emitMin;
    case CVORXNG_Op_iIntAdd: return &P::emitIntAdd;
    case CVORXNG_Op_iIntSub: return &P::emitIntSub;
    case CVORXNG_Op_iIntMul: return &P::emitIntMul;
    default: return nullptr;
  }
}

// Value = f(value); only the int-to-double conversion reads its operand typed.
template <class P>
EmitRR<P> valueUnaryEmitter(uint64_t op)
{
  switch (op) {
    case CVORXNG_Op_NegT: return &P::emitNeg;
    case CVORXNG_Op_ExpT: return &P::emitExp;
    case CVORXNG_Op_LogT: return &P::emitLog;
    case CVORXNG_Op_SqrtT: return &P::emitSqrt;
    case CVORXNG_Op_SinT: return &P::emitSin;
    case CVORXNG_Op_CosT: return &P::emitCos;
    case CVORXNG_Op_TanT: return &P::emitTan;
    case CVORXNG_Op_AsinT: return &P::emitAsin;
    case CVORXNG_Op_AcosT: return &P::emitAcos;
    case CVORXNG_Op_AtanT: return &P::emitAtan;
    case CVORXNG_Op_SinhT: return &P::emitSinh;
    case CVORXNG_Op_CoshT: return &P::emitCosh;
    case CVORXNG_Op_TanhT: return &P::emitTanh;
    case CVORXNG_Op_AsinhT: return &P::emitAsinh;
    case CVORXNG_Op_AcoshT: return &P::emitAcosh;
    case CVORXNG_Op_AtanhT: return &P::emitAtanh;
    case CVORXNG_Op_ErfT: return &P::emitErf;
    case CVORXNG_Op_ErfcT: return &P::emitErfc;
    case CVORXNG_Op_CbrtT: return &P::emitCbrt;
    case CVORXNG_Op_Expm1T: return &P::emitExpm1;
    case CVORXNG_Op_Log1pT: return &P::emitLog1p;
    case CVORXNG_Op_FloorT: return &P::emitFloor;
    case CVORXNG_Op_CeilT: return &P::emitCeil;
    case CVORXNG_Op_TruncT: return &P::emitTrunc;
    case CVORXNG_Op_AbsT: return &P::emitAbs;
    case CVORXNG_Op_CopyT: return &P::emitMove;
    case CVORXNG_Op_iIntRound: return &P::emitIntRound;
    case CVORXNG_Op_iIntToDouble: return &P::emitIntToDouble;
    case CVORXNG_Op_iIntTrunc: return &P::emitIntTrunc;
    default: return nullptr;
  }
}

// Mask = f(mask, mask).
template <class P>
EmitRRR<P> maskLogicEmitter(uint64_t op)
{
  switch (op) {
    case CVORXNG_Op_BoolAnd: return &P::emitMaskAnd;
    case CVORXNG_Op_BoolOr: return &P::emitMaskOr;
    case CVORXNG_Op_BoolXor: return &P::emitMaskXor;
    default: return nullptr;
  }
}

// Mask = value <cmp> value; the integer comparisons read typed operands.
template <class P>
EmitRRR<P> compareEmitter(uint64_t op)
{
  switch (op) {
    case CVORXNG_Op_CmpLT: return &P::emitCmpLt;
    case CVORXNG_Op_CmpLE: return &P::emitCmpLe;
    case CVORXNG_Op_CmpGT: return &P::emitCmpGt;
    case CVORXNG_Op_CmpGE: return &P::emitCmpGe;
    case CVORXNG_Op_CmpEQ: return &P::emitCmpEq;
    case CVORXNG_Op_CmpNE: return &P::emitCmpNe;
    case CVORXNG_Op_iIntCmpLT: return &P::emitIntCmpLt;
    case CVORXNG_Op_iIntCmpGT: return &P::emitIntCmpGt;
    case CVORXNG_Op_iIntCmpEQ: return &P::emitIntCmpEq;
    default: return nullptr;
  }
}

// Mask = class of value.
template <class P>
EmitRR<P> classifyEmitter(uint64_t op)
{
  switch (op) {
    case CVORXNG_Op_IsNan: return &P::emitIsNan;
    case CVORXNG_Op_IsFinite: return &P::emitIsFinite;
    case CVORXNG_Op_IsInf: return &P::emitIsInf;
    default: return nullptr;
  }
}

// One tape entry under translation: its fields, whether its result lives in
// a boolean bank, and the value (rr) or mask (kk) register it wrote.
struct SegmentEntry {
  uint64_t op, w, a, b;
  bool boolResult;
  int rr = -1, kk = -1;
};

template <class S>
int readValue(S& s, uint64_t v, bool typed)
{
  return typed ? s.readOperandTyped(v) : s.readOperand(v);
}

template <class S, class P>
bool translateValueBinary(S& s, P& proc, SegmentEntry& e, EmitRRR<P> emit)
{
  const uint64_t op = e.op;
  const bool integer = op == CVORXNG_Op_iIntAdd || op == CVORXNG_Op_iIntSub || op == CVORXNG_Op_iIntMul;
  int x = readValue(s, e.a, integer);
  int y = readValue(s, e.b, integer);
  if (s.refused || e.boolResult) return false;
  e.rr = s.defineOperand(e.w);
  if (s.refused) return false;
  (proc.*emit)(unsigned(e.rr), unsigned(x), unsigned(y));
  return true;
}

template <class S, class P>
bool translateValueUnary(S& s, P& proc, SegmentEntry& e, EmitRR<P> emit)
{
  int x = readValue(s, e.a, e.op == CVORXNG_Op_iIntToDouble);
  if (s.refused || e.boolResult) return false;
  e.rr = s.defineOperand(e.w);
  if (s.refused) return false;
  (proc.*emit)(unsigned(e.rr), unsigned(x));
  return true;
}

template <class S, class P>
bool translateMaskLogic(S& s, P& proc, SegmentEntry& e, EmitRRR<P> emit)
{
  int x = s.readMask(e.a), y = s.readMask(e.b);
  if (s.refused || !e.boolResult) return false;
  e.kk = s.defineMaskOperand(e.w);
  if (s.refused) return false;
  (proc.*emit)(unsigned(e.kk), unsigned(x), unsigned(y));
  s.dropTransientMask(x);
  s.dropTransientMask(y);
  return true;
}

template <class S, class P>
bool translateMaskNot(S& s, P& proc, SegmentEntry& e)
{
  int x = s.readMask(e.a);
  if (s.refused || !e.boolResult) return false;
  e.kk = s.defineMaskOperand(e.w);
  if (s.refused) return false;
  proc.emitMaskNot(unsigned(e.kk), unsigned(x));
  s.dropTransientMask(x);
  return true;
}

template <class S, class P>
bool translateCompare(S& s, P& proc, SegmentEntry& e, EmitRRR<P> emit)
{
  const bool integer = e.op >= CVORXNG_Op_iIntCmpLT;
  int x = readValue(s, e.a, integer);
  int y = readValue(s, e.b, integer);
  if (s.refused || !e.boolResult) return false;
  e.kk = s.defineMaskOperand(e.w);
  if (s.refused) return false;
  (proc.*emit)(unsigned(e.kk), unsigned(x), unsigned(y));
  return true;
}

template <class S, class P>
bool translateClassify(S& s, P& proc, SegmentEntry& e, EmitRR<P> emit)
{
  int x = s.readOperand(e.a);
  if (s.refused || !e.boolResult) return false;
  e.kk = s.defineMaskOperand(e.w);
  if (s.refused) return false;
  (proc.*emit)(unsigned(e.kk), unsigned(x));
  return true;
}

// The true branch of a select writes its operand outright.
template <class S, class P>
bool translateIfTrue(S& s, P& proc, SegmentEntry& e)
{
  int y = readValue(s, e.b, e.op == CVORXNG_Op_iIntIfTrue);
  if (s.refused || e.boolResult) return false;
  e.rr = s.defineOperand(e.w);
  if (s.refused) return false;
  proc.emitMove(unsigned(e.rr), unsigned(y));
  return true;
}

// The false branch blends its operand into the value the true branch left.
template <class S, class P>
bool translateIfFalse(S& s, P& proc, SegmentEntry& e)
{
  if (e.boolResult) return false;
  int old = s.loadValueOperand(e.w);
  int m = s.readMask(e.a);
  int y = readValue(s, e.b, e.op == CVORXNG_Op_iIntIfFalse);
  if (s.refused) return false;
  e.rr = old;
  s.touchValue(e.rr);
  proc.emitSelect(unsigned(e.rr), unsigned(m), unsigned(e.rr), unsigned(y));
  s.dropTransientMask(m);
  return true;
}

template <class S, class P>
bool translateBoolIfTrue(S& s, P& proc, const Tape* t, SegmentEntry& e)
{
  if (!e.boolResult) return false;
  const uint64_t b = e.b;
  if ((b & 15) == 0) {
    if ((b >> 4) >= t->constants.size) return false;
    e.kk = s.defineMaskOperand(e.w);
    if (s.refused) return false;
    proc.emitMaskConst(unsigned(e.kk), constantTruth(t->constants.data[b >> 4], proc.f32));
    return true;
  }
  int y = s.readMask(b);
  if (s.refused) return false;
  e.kk = s.defineMaskOperand(e.w);
  if (s.refused) return false;
  proc.emitMaskAnd(unsigned(e.kk), unsigned(y), unsigned(y));
  s.dropTransientMask(y);
  return true;
}

// Mask register 0 is the scratch of the boolean blend.
template <class S, class P>
bool translateBoolIfFalse(S& s, P& proc, const Tape* t, SegmentEntry& e)
{
  if (!e.boolResult) return false;
  int old = s.readMask(e.w);
  int m = s.readMask(e.a);
  if (s.refused) return false;
  e.kk = old;
  const unsigned K = unsigned(e.kk), M = unsigned(m);
  const uint64_t b = e.b;
  if ((b & 15) == 0) {
    if ((b >> 4) >= t->constants.size) return false;
    if (!constantTruth(t->constants.data[b >> 4], proc.f32)) {
      proc.emitMaskAnd(K, K, M);
    } else {
      proc.emitMaskNot(0, M);
      proc.emitMaskOr(K, K, 0);
    }
  } else {
    int y = s.readMask(b);
    if (s.refused) return false;
    proc.emitMaskNot(0, M);
    proc.emitMaskAnd(0, 0, unsigned(y));
    proc.emitMaskAnd(K, M, K);
    proc.emitMaskOr(K, K, 0);
    s.dropTransientMask(y);
  }
  s.dropTransientMask(m);
  return true;
}

template <class S, class P>
bool translateArrayEntry(S& s, P& proc, SegmentEntry& e)
{
  if (e.boolResult) return false;
  e.rr = translateArrayRead(s, proc, e.op, e.w, e.a, e.b);
  return e.rr >= 0;
}

// One entry into registers; false leaves the segment on the interpreter.
template <class S, class P>
bool translateEntry(S& s, P& proc, const Tape* t, SegmentEntry& e)
{
  if (EmitRRR<P> f = valueBinaryEmitter<P>(e.op)) return translateValueBinary(s, proc, e, f);
  if (EmitRR<P> f = valueUnaryEmitter<P>(e.op)) return translateValueUnary(s, proc, e, f);
  if (EmitRRR<P> f = maskLogicEmitter<P>(e.op)) return translateMaskLogic(s, proc, e, f);
  if (EmitRRR<P> f = compareEmitter<P>(e.op)) return translateCompare(s, proc, e, f);
  if (EmitRR<P> f = classifyEmitter<P>(e.op)) return translateClassify(s, proc, e, f);
  switch (e.op) {
    case CVORXNG_Op_BoolNot: return translateMaskNot(s, proc, e);
    case CVORXNG_Op_IfTrue: case CVORXNG_Op_iIntIfTrue: return translateIfTrue(s, proc, e);
    case CVORXNG_Op_IfFalse: case CVORXNG_Op_iIntIfFalse: return translateIfFalse(s, proc, e);
    case CVORXNG_Op_BoolIfTrue: return translateBoolIfTrue(s, proc, t, e);
    case CVORXNG_Op_BoolIfFalse: return translateBoolIfFalse(s, proc, t, e);
    case CVORXNG_Op_ArrayGetD0: case CVORXNG_Op_ArrayGetD1: case CVORXNG_Op_ArrayGetD2:
    case CVORXNG_Op_ArrayGetD3: case CVORXNG_Op_ArrayGetI0: case CVORXNG_Op_ArrayGetI1:
    case CVORXNG_Op_ArrayGetI2: case CVORXNG_Op_ArrayGetI3: case CVORXNG_Op_ArrayGetD4:
    case CVORXNG_Op_ArrayGetI4: case CVORXNG_Op_LowerBound: return translateArrayEntry(s, proc, e);
    default: return false;
  }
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
    if (ChunkHooks<P>::full(proc)) {
      s.flushDirty();
      s.forgetAll();
      ChunkHooks<P>::close(proc);
    }
    if (c.op == CVORXNG_Op_DeallocVar || !(c.r & 1)) {
      s.releaseOperand(c.r);
      continue;
    }
    SegmentEntry e{c.op, c.r, c.a, c.b, bankIsBool(uint32_t(c.r & 15))};
    if (e.op > 72 || !translateEntry(s, proc, t, e)) {
      ok = 0;
      break;
    }
    if (e.rr > 0) s.valueDirty[e.rr] = 1;
    if (e.kk > 0) s.maskDirty[e.kk] = 1;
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
