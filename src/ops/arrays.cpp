// Lookups in client arrays by an active integer index, and the lower bound
// of a double in a sorted client array. The array is frozen into the tape at
// the call as a constant array of values and slot words; replay evaluates
// the lookup again with the scenario's index or value.
#include "ops/record.h"
#include "recording/const_arrays.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

// An element's class by its binding.
enum : uint32_t {
  kPassive = 1,
  kLiveNoAdjoint = 2,
  kFrozenAdjoint = 4,
  kLiveAdjoint = 8,
};

inline uint32_t classOf(VarIdx w)
{
  if (!w) return kPassive;
  if ((w & 11) == 3) return kLiveAdjoint;
  if (isLive(w)) return kLiveNoAdjoint;
  if ((w & 10) == 2) return kFrozenAdjoint;
  return 0;  // no class: takes the form the kind gives everyone
}

inline uint8_t kindOf(uint32_t classes)
{
  switch (classes) {
    case 0:
    case kPassive: return kArrayPassive;
    case kLiveNoAdjoint: return kArrayLive;
    case kFrozenAdjoint: return kArrayFrozenDiff;
    case kLiveAdjoint: return kArrayLiveDiff;
    default: return kArrayMixed;
  }
}

// A bound element that is not LIVE keeps its value in a frozen plane.
inline bool frozenElement(VarIdx w) { return w && !isLive(w) && isCapturableBank(bankOf(w)); }

// A frozen element that a recorded lookup reads, captured like any frozen
// operand: the tape keeps its record-time value in its frozen plane (where
// replay reads an element named by its slot word, and where a workspace
// finds the leaf), and the slot is never recycled. The value is read as the
// recorders read one at a client address: a bool's truth, the 8 bytes of a
// double or an integer.
inline void captureElement(Tape& t, VarIdx w, const uint8_t* p)
{
  double value = *p ? 1.0 : 0.0;
  if ((w & 10) != kBankDiscrete) std::memcpy(&value, p, 8);
  t.captureOperand(w, 0, value);
}

// A client array interned as a constant array: its number (-1 when it could
// not be interned), its kind, the OR of the slot words of its elements, and
// whether one of them is frozen and was not captured.
struct InternedArray {
  int64_t number;
  uint8_t kind;
  VarIdx elementBits;
  bool uncaptured;
};

// A negative count, or elements at a null base, cannot be interned. With
// `capture`, for a lookup that will be recorded, the frozen elements are
// captured on the way.
InternedArray internClientArray(Recorder* rec, const void* base, uint64_t stride, int64_t count,
                                bool capture)
{
  if (count < 0 || (count > 0 && !base)) return InternedArray{-1, 0, 0, false};
  uint64_t n = uint64_t(count);
  // One pass: (slot word, value) per element; then compacted to the kind's form.
  GrowableArray<uint64_t> payload;
  payload.reserve(2 * n);
  if (payload.failed || payload.capacity < 2 * n) return InternedArray{-1, 0, 0, false};
  const uint8_t* p = static_cast<const uint8_t*>(base);
  uint32_t classes = 0;
  VarIdx bits = 0;
  bool uncaptured = false;
  for (uint64_t i = 0; i < n; ++i, p += stride * 8) {
    VarIdx w = AddressMap::find(rec, p);
    classes |= classOf(w);
    bits |= w;
    if (frozenElement(w)) {
      if (capture) captureElement(rec->tape, w, p);
      else uncaptured = true;
    }
    payload.data[2 * i] = w;
    std::memcpy(&payload.data[2 * i + 1], p, 8);
  }
  uint8_t kind = kindOf(classes);
  uint64_t m = 2 * n;
  if (kind == kArrayPassive || kind == kArrayLive || kind == kArrayLiveDiff) {
    uint64_t pick = kind == kArrayPassive ? 1 : 0;
    for (uint64_t i = 0; i < n; ++i) payload.data[i] = payload.data[2 * i + pick];
    m = n;
  }
  return InternedArray{rec->tape.internArray(kind, n, payload.data, m), kind, bits, uncaptured};
}

// The frozen elements captured after all: a lower bound of a value that is
// not LIVE is recorded when an element is.
void captureFrozenElements(Recorder* rec, const void* base, uint64_t stride, int64_t count)
{
  const uint8_t* p = static_cast<const uint8_t*>(base);
  for (int64_t i = 0; i < count; ++i, p += stride * 8) {
    VarIdx w = AddressMap::find(rec, p);
    if (frozenElement(w)) captureElement(rec->tape, w, p);
  }
}

inline VarIdx pooledNumber(Tape& t, int64_t number)
{
  return t.poolConstant(uint64_t(number)) << 4;
}

// The lookup of element clamp(index) of an array whose kind gives the
// opcode: First + kind, where kind 4 has its own code.
template <uint32_t First, uint32_t Mixed, bool Doubles>
void recordArrayGet(Recorder* rec, const void* base, uint64_t stride, int64_t count,
                    const int64_t* index, void* dst)
{
  VarIdx k = AddressMap::find(rec, index);
  InternedArray array = internClientArray(rec, base, stride, count, isLive(k));
  // Over an empty array there is no element to read: the client's own result
  // is a plain number.
  if (array.number < 0 || count == 0) {
    rec->unbindAddress(dst);
    return;
  }
  Tape& t = rec->tape;
  if (!isLive(k)) {
    int64_t i = *index < 0 ? 0 : *index >= count ? count - 1 : *index;
    rec->assignAddress(static_cast<const uint8_t*>(base) + uint64_t(i) * stride * 8, dst);
    return;
  }
  uint32_t op = array.kind == kArrayMixed ? Mixed : First + array.kind;
  uint32_t elementBits = uint32_t(array.elementBits & (Doubles ? 7 : 5));
  VarIdx r = t.recordBinaryByOpcode(op, k, pooledNumber(t, array.number), nullptr, nullptr,
                                    elementBits, clientValue(index), 0.0, 0.0);
  if (Doubles && (elementBits & kBankDiff)) {
    t.markUsed(r, 0);
    t.markUsed(k, 0);
  }
  rec->bindAddress(dst, r);
}

void recordLowerBound(Recorder* rec, const double* base, uint64_t stride, int64_t count,
                      const double* x, int64_t* dst)
{
  VarIdx kx = AddressMap::find(rec, x);
  InternedArray array = internClientArray(rec, base, stride, count, isLive(kx));
  if (array.number < 0) {
    rec->unbindAddress(dst);
    return;
  }
  Tape& t = rec->tape;
  VarIdx elementBits = array.elementBits & 5;
  if (!kx && !elementBits) {
    rec->unbindAddress(dst);
    return;
  }
  double vx = *x;
  VarIdx a = kx ? kx : pooled(t, vx);
  VarIdx ref = pooledNumber(t, array.number);
  uint32_t bank = uint32_t(elementBits | (a & 15) | 10);
  VarIdx r = 0;
  if (isLive(bank) && array.uncaptured) captureFrozenElements(rec, base, stride, count);
  if (isLive(bank))
    r = recordResolved<CVORXNG_Op_LowerBound, false>(t, bank, a, ref, vx, 0.0, nullptr);
  rec->bindAddress(dst, r);
}

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;
using Loc = CVORXNG_SourceLocation;

extern "C" {

CVORXNG_API void CVORXNG_iIntArrayGetD(const double* base, uint64_t stride, int64_t count,
                                       const int64_t* index, double* dst)
{
  Recorder* rec = currentRecorder();
  if (rec && index && dst)
    recordArrayGet<CVORXNG_Op_ArrayGetD0, CVORXNG_Op_ArrayGetD4, true>(rec, base, stride, count,
                                                                        index, dst);
}

CVORXNG_API void CVORXNG_iIntArrayGetI(const int64_t* base, uint64_t stride, int64_t count,
                                       const int64_t* index, int64_t* dst)
{
  Recorder* rec = currentRecorder();
  if (rec && index && dst)
    recordArrayGet<CVORXNG_Op_ArrayGetI0, CVORXNG_Op_ArrayGetI4, false>(rec, base, stride, count,
                                                                         index, dst);
}

CVORXNG_API void CVORXNG_iIntLowerBound(const double* base, uint64_t stride, int64_t count,
                                        const double* x, int64_t* dst)
{
  Recorder* rec = currentRecorder();
  if (rec && x && dst) recordLowerBound(rec, base, stride, count, x, dst);
}

// The twins ignore their location: no entry of a lookup carries one.
VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iIntArrayGetD, (base, stride, count, index, dst),
                            const double* base, uint64_t stride, int64_t count,
                            const int64_t* index, double* dst)

VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iIntArrayGetI, (base, stride, count, index, dst),
                            const int64_t* base, uint64_t stride, int64_t count,
                            const int64_t* index, int64_t* dst)

VORXNG_DBG_IGNORES_LOCATION(void, CVORXNG_iIntLowerBound, (base, stride, count, x, dst),
                            const double* base, uint64_t stride, int64_t count, const double* x,
                            int64_t* dst)

}  // extern "C"
