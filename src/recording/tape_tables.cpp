// The segment-state and plane tables of a sealed tape, and their getters.
#include "recording/tape_tables.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

template <typename T>
T* newTable()
{
  void* mem = memAlloc(sizeof(T));
  if (!mem) {
    abortRecording();
    return nullptr;
  }
  return new (mem) T();
}

template <typename T>
void freeTable(T* table)
{
  if (!table) return;
  table->~T();
  memFree(table);
}

// Publishes a freshly built table in `field` unless another thread was
// first; returns the table that is published.
template <typename T>
T* publish(void** field, T* fresh)
{
  void* expected = nullptr;
  if (__atomic_compare_exchange_n(field, &expected, static_cast<void*>(fresh), false,
                                  __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return fresh;
  T::destroy(fresh);
  return static_cast<T*>(expected);
}

// Walks the slots segment by segment: for every segment k and bank b (1 to
// 15), the indices [lo, hi) that segment k created. A checkpoint's counter
// of a bank tells which indices existed when it was taken, and no index
// below it is handed out again afterwards, so the counters cut each bank
// into the segments' ranges.
// This is the rule of segment membership for the whole engine: a slot
// belongs to the segment whose checkpoint counters enclose its index, not to
// the segment holding its createdAt position. The two agree for every slot
// taken once; a slot recycled within its segment keeps that segment either
// way, and the counters need no search.
template <typename Fn>
void forEachSegmentRange(const Tape& t, Fn fn)
{
  uint64_t next[16];
  for (int b = 0; b < 16; ++b) next[b] = 1;
  uint64_t c = t.checkPoints.size;
  for (uint64_t k = 0; k <= c; ++k) {
    for (uint32_t b = 1; b < 16; ++b) {
      uint64_t n = t.nextSlot[b];
      uint64_t hi = k < c ? t.checkPoints[k].nextSlot[b] : n;
      if (hi > n) hi = n;
      if (hi > next[b]) {
        fn(k, b, next[b], hi);
        next[b] = hi;
      }
    }
  }
}

// IEEE conversion to single precision, round to nearest even. Finite values
// beyond the float range are handled here: the plain cast would be undefined.
inline float toF32(double v)
{
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) {
    float edge = std::fabs(v) >= 0x1.ffffffp127 ? INFINITY : FLT_MAX;
    return v < 0 ? -edge : edge;
  }
  return static_cast<float>(v);
}

}  // namespace

void SegStateTable::destroy(SegStateTable* table) { freeTable(table); }

void PlaneTable::destroy(PlaneTable* table) { freeTable(table); }

SegStateTable* Tape::ensureSegStateTable()
{
  void* published = __atomic_load_n(&segStateTable, __ATOMIC_ACQUIRE);
  if (published) return static_cast<SegStateTable*>(published);
  SegStateTable* table = newTable<SegStateTable>();
  if (!table) return nullptr;
  uint64_t segments = checkPoints.size + 1;
  uint64_t total = 0;
  forEachSegmentRange(*this, [&](uint64_t, uint32_t, uint64_t lo, uint64_t hi) { total += hi - lo; });
  table->offsets.reserve(segments + 1);
  table->vars.reserve(total);
  if (table->offsets.failed || table->vars.failed) {
    SegStateTable::destroy(table);
    return nullptr;
  }
  uint64_t segment = 0;
  table->offsets.push(0);
  forEachSegmentRange(*this, [&](uint64_t k, uint32_t b, uint64_t lo, uint64_t hi) {
    for (; segment < k; ++segment) table->offsets.push(table->vars.size);
    for (uint64_t j = lo; j < hi; ++j) table->vars.push((j << 4) | b);
  });
  for (; segment < segments; ++segment) table->offsets.push(table->vars.size);
  return publish(&segStateTable, table);
}

uint64_t Tape::segStateCreatedCount(uint64_t segment)
{
  SegStateTable* table = ensureSegStateTable();
  if (!table || segment >= table->offsets.size - 1) return 0;
  return table->offsets[segment + 1] - table->offsets[segment];
}

uint64_t Tape::segStateCreatedAt(uint64_t segment, uint64_t i)
{
  SegStateTable* table = ensureSegStateTable();
  if (!table || segment >= table->offsets.size - 1) return 0;
  uint64_t base = table->offsets[segment];
  if (i >= table->offsets[segment + 1] - base) return 0;
  return table->vars[base + i];
}

PlaneTable* Tape::ensurePlaneTable()
{
  void* published = __atomic_load_n(&planeTable, __ATOMIC_ACQUIRE);
  if (published) return static_cast<PlaneTable*>(published);
  PlaneTable* table = newTable<PlaneTable>();
  if (!table) return nullptr;
  uint64_t n = constants.size;
  if (n) {
    table->f32Const.resize(n, 0.0f);
    table->i32Const.resize(n, 0);
    if (table->f32Const.size != n || table->i32Const.size != n) {
      PlaneTable::destroy(table);
      return nullptr;
    }
    for (uint64_t i = 0; i < n; ++i) {
      table->f32Const[i] = toF32(bitsDouble(constants[i]));
      table->i32Const[i] = static_cast<int32_t>(static_cast<uint32_t>(constants[i]));
    }
  }
  for (int b = 0; b < 16; ++b) {
    uint64_t m = frozen[b].size;
    if (!frozen[b].data) continue;
    // Like the plane's storage, the copy covers every slot the bank hands
    // out; the slots past the plane hold no value and read zero.
    uint64_t cover = m < nextSlot[b] ? nextSlot[b] : m;
    GrowableArray<float>& plane = table->f32Frozen[b];
    plane.resize(cover, 0.0f);
    if (plane.size != cover) {
      PlaneTable::destroy(table);
      return nullptr;
    }
    for (uint64_t i = 0; i < m; ++i) plane[i] = toF32(frozen[b][i]);
  }
  return publish(&planeTable, table);
}

const float* Tape::f32ConstPlane()
{
  PlaneTable* table = ensurePlaneTable();
  return table && table->f32Const.size ? table->f32Const.data : nullptr;
}

const int32_t* Tape::i32ConstPlane()
{
  PlaneTable* table = ensurePlaneTable();
  return table && table->i32Const.size ? table->i32Const.data : nullptr;
}

const float* Tape::f32FrozenPlane(uint64_t bank)
{
  if (bank > 15) return nullptr;
  PlaneTable* table = ensurePlaneTable();
  return table && table->f32Frozen[bank].size ? table->f32Frozen[bank].data : nullptr;
}

}  // namespace vorxNG

using namespace vorxNG;

namespace {

Tape* mutableTape(const CVORXNG_Tape* tape) { return const_cast<Tape*>(fromHandle(tape)); }

// The stretch of destroyedCarried that segment k covers; false past the last
// segment.
bool destroyedRange(const Tape* t, uint64_t k, uint64_t* base, uint64_t* end)
{
  uint64_t c = t->checkPoints.size;
  if (k > c) return false;
  uint64_t n = t->destroyedCarried.size;
  uint64_t b = k == 0 ? 0 : t->checkPoints[k - 1].destroyedCount;
  uint64_t e = k == c ? n : t->checkPoints[k].destroyedCount;
  if (e > n) e = n;
  if (b > e) b = e;
  *base = b;
  *end = e;
  return true;
}

}  // namespace

extern "C" {

CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateCreatedCount(const CVORXNG_Tape* tape,
                                                          uint64_t segment)
{
  return tape ? mutableTape(tape)->segStateCreatedCount(segment) : 0;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateCreatedAt(const CVORXNG_Tape* tape, uint64_t segment,
                                                       uint64_t i)
{
  return tape ? mutableTape(tape)->segStateCreatedAt(segment, i) : 0;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateDestroyedCount(const CVORXNG_Tape* tape,
                                                            uint64_t segment)
{
  uint64_t base, end;
  if (!tape || !destroyedRange(fromHandle(tape), segment, &base, &end)) return 0;
  return end - base;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeSegStateDestroyedAt(const CVORXNG_Tape* tape,
                                                         uint64_t segment, uint64_t i)
{
  uint64_t base, end;
  if (!tape || !destroyedRange(fromHandle(tape), segment, &base, &end)) return 0;
  return i < end - base ? fromHandle(tape)->destroyedCarried[base + i] : 0;
}

CVORXNG_API const double* CVORXNG_Ctl_TapeFrozenValuePlane(const CVORXNG_Tape* tape,
                                                           uint64_t bank)
{
  if (!tape || bank > 15) return nullptr;
  // A loaded or rebuilt tape's plane has storage for every slot of its
  // bank, even when it holds no value.
  return fromHandle(tape)->frozen[bank].data;
}

CVORXNG_API uint64_t CVORXNG_Ctl_TapeFrozenValueCount(const CVORXNG_Tape* tape, uint64_t bank)
{
  if (!tape || bank > 15) return 0;
  return fromHandle(tape)->frozen[bank].size;
}

CVORXNG_API const float* CVORXNG_Ctl_TapeF32ConstPlane(const CVORXNG_Tape* tape)
{
  return tape ? mutableTape(tape)->f32ConstPlane() : nullptr;
}

CVORXNG_API const int32_t* CVORXNG_Ctl_TapeI32ConstPlane(const CVORXNG_Tape* tape)
{
  return tape ? mutableTape(tape)->i32ConstPlane() : nullptr;
}

CVORXNG_API const float* CVORXNG_Ctl_TapeF32FrozenPlane(const CVORXNG_Tape* tape, uint64_t bank)
{
  return tape ? mutableTape(tape)->f32FrozenPlane(bank) : nullptr;
}

}  // extern "C"
