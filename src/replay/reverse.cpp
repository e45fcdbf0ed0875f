// Reverse replay: the full-tape sweeps, the per-segment dispatch between a
// compiled reverse kernel and the reverse interpreter, and the range sweeps
// through which compute blocks reverse the stretches of a tape.
//
// An adjoint whose touched byte is 0 reads as zero, so a sweep never clears
// whole adjoint banks: it only brings into a defined state the adjoints that
// are read before they are written (outputs, taps, and what a compiled kernel
// adds into).
#include <cstring>
#include <type_traits>

#include "compile/pick_plan.h"
#include "compile/reverse_analysis.h"
#include "replay/replay.h"
#include "replay/workspace_kinds.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

bool replayKindSupported(int32_t kind)
{
  return kind >= CVORXNG_WS_ScalarF64 && kind <= CVORXNG_WS_Arm64F32;
}

// A frozen bank without a plane: no entry of a recorded tape reads a value
// of it (every reader captures the frozen values it reads), so a workspace
// that points the bank at the tape's plane passes null there. A loaded or
// rebuilt tape has storage for every frozen bank with slots.
inline bool unreadFrozenBank(const Tape* t, int b)
{
  return isCapturableBank(uint32_t(b)) && t->frozen[b].data == nullptr;
}

int valueTableMissingBank(const Tape* t, void* const* v)
{
  if (t->constants.size && !v[0]) return 0;
  for (int b = 1; b < 16; ++b)
    if (b != 4 && b != 12 && t->nextSlot[b] > 1 && !v[b] && !unreadFrozenBank(t, b)) return b;
  return -1;
}

bool valueTableCoversTape(const Tape* t, void* const* v)
{
  return v && valueTableMissingBank(t, v) < 0;
}

void clearTouchedPlanes(const Tape* t, uint8_t* const* touched)
{
  if (!touched) return;
  for (int k = 0; k < 16; ++k) {
    if (!touched[k]) continue;
    uint64_t n = t->nextSlot[k] > 1 ? t->nextSlot[k] : 1;
    std::memset(touched[k], 0, n);
  }
}

namespace {

inline uint8_t* firstPlane(uint8_t* const* touched)
{
  for (int k = 0; k < 16; ++k)
    if (touched[k]) return touched[k];
  return nullptr;
}

inline bool hasPlane(uint8_t* const* touched, VarIdx w) { return touched[bankOf(w)] != nullptr; }
inline uint8_t& touchedByte(uint8_t* const* touched, VarIdx w)
{
  return touched[bankOf(w)][indexOf(w)];
}

// Zeroes the adjoint cells of w: with +0.0, or with -0.0 for the cells a
// compiled kernel adds into. -0.0 is the additive identity (-0.0 + c is c for
// every c, -0.0 included), so a kernel's first contribution lands with the
// bits the interpreter stores into an untouched cell.
template <typename K>
void zeroAdjoint(void* const* d, VarIdx w, bool negative = false)
{
  void* base = d[bankOf(w)];
  if (!base) return;
  // Whole cells of the zero's bit pattern: one store per cell, no byte
  // written over a wider store (a kernel reads the row back at once).
  using Cell = typename std::conditional<K::cellBytes == 8, uint64_t, uint32_t>::type;
  static_assert(sizeof(Cell) == K::cellBytes, "adjoint cells are 4 or 8 bytes");
  const Cell fill = negative ? Cell(Cell(1) << (8 * sizeof(Cell) - 1)) : Cell(0);
  uint8_t* cells = static_cast<uint8_t*>(base);
  if (processor::adjointIsPerLane(bankOf(w))) {
    cells += K::cellBytes * K::lanes * indexOf(w);
    for (uint64_t l = 0; l < K::lanes; ++l) std::memcpy(cells + K::cellBytes * l, &fill, sizeof fill);
  } else {
    std::memcpy(cells + K::cellBytes * indexOf(w), &fill, sizeof fill);
  }
}

// Marks an untouched slot and zeroes its adjoint; true when it was untouched.
template <typename K>
bool defineAdjoint(void* const* d, uint8_t* const* touched, VarIdx w, bool negative = false)
{
  if (!hasPlane(touched, w) || touchedByte(touched, w)) return false;
  touchedByte(touched, w) = 1;
  zeroAdjoint<K>(d, w, negative);
  return true;
}

template <typename K>
void resetUntouchedTaps(const Tape* t, void* const* d, uint8_t* const* touched)
{
  for (uint64_t i = 0; i < t->diffTaps.size; ++i) defineAdjoint<K>(d, touched, t->diffTaps.data[i]);
}

// Starts from +0 the untouched outputs that carry an adjoint and whose slot a
// sweep ending at segment last reaches: all of them when last is the tape's
// last segment, otherwise those taken before the segment's end (one taken
// later, perhaps a recycled slot, belongs to the stretches after it).
template <typename K>
void defineUntouchedOutputs(const Tape* t, void* const* d, uint8_t* const* touched, uint64_t last)
{
  const bool all = last == lastSegment(t);
  const uint64_t end = all ? 0 : segmentEndPosition(t, last);
  for (uint64_t i = 0; i < t->outputs.size; ++i) {
    VarIdx w = t->outputs.data[i];
    if (carriesAdjoint(w) && d[bankOf(w)] && (all || slotCreatedAt(t, w) < end))
      defineAdjoint<K>(d, touched, w);
  }
}

// The reset list of a segment: its touched bytes are cleared for the
// interpreter and the ones that were set are restored afterwards. Ordinary
// lists remember their positions on the stack, so the common case cannot
// lose adjoints to a failed allocation.
template <typename K>
void interpretWithResets(const Tape* t, const SegmentStateView* view, void* const* v,
                         void* const* d, uint8_t* const* touched, uint64_t s)
{
  uint64_t begin = 0, end = 0;
  if (view && view->localWritten && s < view->segmentCount) {
    begin = view->localWrittenBegin[s];
    end = view->localWrittenEnd[s];
  }
  uint64_t live = 0;
  for (uint64_t i = begin; i < end; ++i) {
    VarIdx w = view->localWritten[i];
    if (hasPlane(touched, w) && touchedByte(touched, w) == 1) ++live;
  }
  uint64_t stackBuffer[kResetStackEntries];
  uint64_t* saved = nullptr;
  if (live) {
    if (live <= kResetStackEntries) {
      saved = stackBuffer;
    } else {
      saved = static_cast<uint64_t*>(memAlloc(live * sizeof(uint64_t)));
      if (!saved) abortRecording();
    }
  }
  uint64_t count = 0;
  for (uint64_t i = begin; i < end; ++i) {
    VarIdx w = view->localWritten[i];
    if (!hasPlane(touched, w)) continue;
    if (saved && touchedByte(touched, w) == 1) saved[count++] = i;
    touchedByte(touched, w) = 0;
  }
  if (s <= lastSegment(t))
    K::reverse(t, v, d, touched, segmentStartChunk(t, s), segmentEndChunk(t, s));
  for (uint64_t i = 0; i < count; ++i) touchedByte(touched, view->localWritten[saved[i]]) = 1;
  if (saved && saved != stackBuffer) memFree(saved);
}

// Calls f(w) for every created variable w of s whose adjoint the segment
// reads before writing it (flag bit 0).
template <typename F>
void forFlaggedCreated(const SegmentStateView* view, uint64_t s, F&& f)
{
  if (!view->createdVars) return;
  for (uint64_t i = view->createdBegin[s]; i < view->createdEnd[s]; ++i)
    if (view->createdFlags[i] & 1) f(view->createdVars[i]);
}

// How many flagged created variables of s are still untouched.
uint64_t untouchedFlaggedCreated(const SegmentStateView* view, uint8_t* const* touched, uint64_t s)
{
  uint64_t n = 0;
  forFlaggedCreated(view, s, [&](VarIdx w) { n += !(hasPlane(touched, w) && touchedByte(touched, w)); });
  return n;
}

bool anyTouched(const ReverseKernelRef::Words& list, uint8_t* const* touched)
{
  for (uint64_t i = 0; i < list.count; ++i)
    if (hasPlane(touched, list.words[i]) && touchedByte(touched, list.words[i])) return true;
  return false;
}

bool anyUntouched(const ReverseKernelRef::Words& list, uint8_t* const* touched)
{
  for (uint64_t i = 0; i < list.count; ++i)
    if (hasPlane(touched, list.words[i]) && !touchedByte(touched, list.words[i])) return true;
  return false;
}

// Whether the kernel of s gives the interpreter's bits on the adjoints as
// they stand. A kernel keeps some adjoints in registers from zero (a seed or
// a contribution there would be lost), and takes the adjoint of some results
// from memory as their entry's seed (while one is untouched the interpreter
// passes over that rule). Kernels installed from a stored stream carry
// neither list: they run in full sweeps only, where no caller seeds
// intermediates, and not while a flagged created variable is untouched.
bool kernelMatchesInterpreter(const ReverseKernelRef& ref, const SegmentStateView* view,
                              uint8_t* const* touched, uint64_t s, bool rangeSweep)
{
  if (ref.memoryListsKnown)
    return !anyTouched(ref.localSeeds, touched) && !anyUntouched(ref.entrySeeds, touched);
  return !rangeSweep && !(view->reverseKernelsPossible && untouchedFlaggedCreated(view, touched, s));
}

// Defines (-0.0, marked) the untouched adjoints the kernel of s reads and
// adds into: the additive identity gives the interpreter's first
// contribution, and marking them shows the rest of the sweep what the kernel
// wrote.
template <typename K>
void defineKernelReads(const ReverseKernelRef& ref, const SegmentStateView* view, void* const* d,
                       uint8_t* const* touched, uint64_t s)
{
  auto define = [&](const uint64_t* words, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) defineAdjoint<K>(d, touched, words[i], true);
  };
  if (ref.memoryListsKnown) {
    define(ref.addReads.words, ref.addReads.count);
  } else if (view->reverseKernelsPossible && view->carried) {
    define(view->carried + view->carriedBegin[s], view->carriedEnd[s] - view->carriedBegin[s]);
  }
  define(ref.preZeroWords, ref.preZeroCount);
}

// Lane l of a slot word's value as a lookup reads its index: the integer
// view of the cell (a bool byte reads as the bits of 1.0 or 0.0).
template <typename K>
int64_t indexLane(void* const* v, VarIdx w, uint64_t l)
{
  const uint32_t bank = uint32_t(w & 15);
  const uint64_t e = w >> 4;
  const uint8_t* base = static_cast<const uint8_t*>(v[bank]);
  if (!base) return 0;
  if (!(bank & 1)) {
    uint64_t x;
    std::memcpy(&x, base + 8 * e, 8);
    return K::cellBytes == 8 ? int64_t(x) : int64_t(int32_t(uint32_t(x)));
  }
  const uint64_t i = processor::bankIsPerLane(bank) ? e * K::lanes + l : e;
  if ((bank & 10) == 8) {
    if (!base[i]) return 0;
    return K::cellBytes == 8 ? int64_t(0x3FF0000000000000) : int64_t(0x3F800000);
  }
  if (K::cellBytes == 8) {
    int64_t x;
    std::memcpy(&x, base + 8 * i, 8);
    return x;
  }
  int32_t x;
  std::memcpy(&x, base + 4 * i, 4);
  return x;
}

// Scratch memory for the length of one replay call: a buffer on the stack,
// or for more than it holds the thread's spare block of that use, taken for
// the call and given back after it. A steady stream of replays allocates
// nothing; replays on other threads, of the same tape or not, never share a
// block; a nested replay on the same thread (from a client block's
// callback) finds the spare taken and allocates one of its own.
enum class SpareUse { Sweep, Picks };
struct SpareBlock {
  void* block;
  size_t bytes;
};
thread_local SpareBlock spareBlocks[2] = {};
thread_local bool spareBlocksGone = false;  // the thread's end has released them

void releaseSpareBlocks()
{
  for (SpareBlock& s : spareBlocks) {
    memFree(s.block);
    s = SpareBlock{nullptr, 0};
  }
  spareBlocksGone = true;
}
ThreadEndHook spareBlocksHook = {releaseSpareBlocks, 0, {}};

template <size_t StackBytes>
class CallScratch {
 public:
  // Null data when memory runs out.
  CallScratch(SpareUse use, size_t bytes) : use_(use)
  {
    if (bytes <= StackBytes) {
      data_ = stack_;
      return;
    }
    SpareBlock& spare = spareBlocks[int(use)];
    if (spare.block && spare.bytes >= bytes) {
      data_ = static_cast<uint8_t*>(spare.block);
      bytes_ = spare.bytes;
      spare = SpareBlock{nullptr, 0};
      return;
    }
    data_ = static_cast<uint8_t*>(memAlloc(bytes));
    if (!data_) abortRecording();
    bytes_ = data_ ? bytes : 0;
  }
  ~CallScratch()
  {
    if (!bytes_) return;
    SpareBlock& spare = spareBlocks[int(use_)];
    if (spareBlocksGone || (spare.block && spare.bytes >= bytes_) || !armThreadEnd(spareBlocksHook)) {
      memFree(data_);
      return;
    }
    memFree(spare.block);
    spare = SpareBlock{data_, bytes_};
  }
  CallScratch(const CallScratch&) = delete;
  CallScratch& operator=(const CallScratch&) = delete;

  uint8_t* data() const { return data_; }

 private:
  alignas(64) uint8_t stack_[StackBytes];
  uint8_t* data_ = nullptr;
  size_t bytes_ = 0;  // a block from the heap or the spare
  SpareUse use_;
};

// The pick plan of a kernel (compile/pick_plan.h), worked out from the
// lookups' indices before the kernel runs. An element met first through a
// lookup holds no adjoint for the interpreter until a lookup that runs picks
// it, and the interpreter passes over the rules of results that hold none;
// the kernel runs those rules under a class and adds -0.0 where nothing
// reaches the class. The check finds which classes are reached, fills the
// rows the kernel reads, gives the reached elements in memory the cell the
// interpreter's first meeting leaves, and afterwards leaves untouched the
// adjoints that nothing reached. Its work grows with what the lanes reach:
// the touched bytes of the elements in memory are read a word at a time over
// runs of slots, the elements in memory are defined by reached class, and
// the rows are one fill of -0.0 with the reached ones written over it.
template <typename K>
class PickCheck {
 public:
  static constexpr uint64_t kNever = ~uint64_t(0);

  explicit PickCheck(const ReverseKernelRef::Words& words)
      : plan_(pickplan::PlanView::of(words.words, words.count)), scratch_(SpareUse::Picks, scratchBytes(plan_))
  {
    if (!plan_.header || !scratch_.data()) return;
    const pickplan::Header& h = *plan_.header;
    uint8_t* p = scratch_.data();
    first_ = reinterpret_cast<uint64_t*>(p);
    p += 8 * h.elements;
    pending_ = reinterpret_cast<uint32_t*>(p);
    p += 4 * h.classes;
    marked_ = reinterpret_cast<uint32_t*>(p);
    p += 4 * h.classes;
    picked_ = reinterpret_cast<uint32_t*>(p);
    p += 4 * h.elements;
    reached_ = p;
    p += h.classes + 1;
    isPicked_ = p;
    p += h.elements;
    untouched_ = p;
    p += h.reach;
    rowPlane_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
  }
  PickCheck(const PickCheck&) = delete;
  PickCheck& operator=(const PickCheck&) = delete;

  // Whether the kernel gives the interpreter's adjoints and touched bytes:
  // it does unless a class the kernel cannot mask is not reached, or an
  // element met at a deallocation is not picked before it.
  bool allows(void* const* v, uint8_t* const* touched)
  {
    using namespace pickplan;
    if (!plan_.header) return true;
    if (!first_) return false;
    const Header& h = *plan_.header;
    std::memset(reached_, 0, h.classes + 1);
    std::memset(isPicked_, 0, h.elements);
    fillRows();
    pickedCount_ = markedCount_ = 0;
    for (uint64_t r = 0, begin = 0; r < h.probeRuns; begin = plan_.probeRuns[r++].probeEnd) {
      const ProbeRun& run = plan_.probeRuns[r];
      const uint8_t* plane = touched[run.bank];
      if (!plane || !anyByteSet(plane + run.first, run.bytes)) continue;
      for (uint64_t i = begin; i < run.probeEnd; ++i)
        if (plane[indexOf(plan_.probes[i].slot)]) reach(plan_.probes[i].atom);
    }
    for (uint64_t k = 0; k < h.lookups; ++k) {
      const Lookup& p = plan_.lookups[k];
      if (p.ruleClass && !reached_[p.ruleClass]) continue;  // the lookup's rule does not run
      const uint64_t* at = plan_.tables + p.table;
      auto pick = [&](int64_t raw) {
        const uint64_t j = raw < 0 ? 0 : uint64_t(raw) >= p.count ? p.count - 1 : uint64_t(raw);
        const uint64_t i = at[j];
        if (i < h.elements && !isPicked_[i]) {
          isPicked_[i] = 1;
          first_[i] = k;
          picked_[pickedCount_++] = uint32_t(i);
          reach(plan_.elements[i].atom);
        }
      };
      const uint32_t bank = bankOf(p.index);
      if (!processor::bankIsPerLane(bank)) {
        pick(indexLane<K>(v, p.index, 0));  // one cell for every lane
      } else if (processor::bankIsBool(bank) || !v[bank]) {
        for (uint64_t l = 0; l < K::lanes; ++l) pick(indexLane<K>(v, p.index, l));
      } else {
        // A per-lane cell of numbers: the lanes side by side.
        const uint8_t* cells = static_cast<const uint8_t*>(v[bank]) + K::cellBytes * K::lanes * indexOf(p.index);
        for (uint64_t l = 0; l < K::lanes; ++l) {
          if (K::cellBytes == 8) {
            int64_t x;
            std::memcpy(&x, cells + 8 * l, 8);
            pick(x);
          } else {
            int32_t x;
            std::memcpy(&x, cells + 4 * l, 4);
            pick(x);
          }
        }
      }
    }
    for (uint64_t r = 0; r < h.required; ++r)
      if (!reached_[plan_.required[r]]) return false;
    for (uint64_t r = 0; r < h.pickBefore; ++r) {
      const uint64_t i = plan_.pickBefore[r];
      const Element& e = plan_.elements[i];
      if (fresh(touched, e) && !(firstPick(i) < e.deadline)) return false;
    }
    for (uint64_t r = 0; r < h.reach; ++r) {
      const VarIdx w = plan_.reach[r].slot;
      untouched_[r] = hasPlane(touched, w) && !touchedByte(touched, w);
    }
    return true;
  }

  // The adjoint table the kernel runs with: the caller's, with the rows of
  // this run as bank processor::kPlanRowBank. The start rows of the picked
  // elements are written here, once every class's mark is known.
  void* const* kernelAdjoints(void* const* d, void** table)
  {
    if (!plan_.header || !plan_.header->rows) return d;
    for (int b = 0; b < 16; ++b) table[b] = d[b];
    for (uint64_t n = 0; n < pickedCount_; ++n) {
      const uint64_t i = picked_[n];
      const uint64_t row = plan_.elements[i].startRow;
      if (row != pickplan::kNoRow && pickedInTime(i)) fillRow(row, kPosZero);
    }
    table[processor::kPlanRowBank] = rowPlane_;
    return table;
  }

  // Gives the untouched elements in memory that something reaches the cell
  // the interpreter's first meeting leaves: +0.0 in every lane of a per-lane
  // adjoint of several lanes picked before its first other meeting, -0.0
  // otherwise. One that nothing reaches stays as it is, untouched: the
  // kernel masks every use of its cell.
  void defineBefore(void* const* d, uint8_t* const* touched)
  {
    using namespace pickplan;
    if (!plan_.header) return;
    defineClass(d, touched, 0);
    for (uint64_t n = 0; n < markedCount_; ++n) defineClass(d, touched, marked_[n]);
  }

  void untouchAfter(uint8_t* const* touched)
  {
    if (!plan_.header) return;
    for (uint64_t r = 0; r < plan_.header->reach; ++r)
      if (untouched_[r] && !reached_[plan_.reach[r].cls]) touchedByte(touched, plan_.reach[r].slot) = 0;
  }

 private:
  enum Fill { kNegZero, kPosZero, kNaN };
  static constexpr uint64_t kRowBytes = K::cellBytes * K::lanes;
  using Cell = typename std::conditional<K::cellBytes == 8, uint64_t, uint32_t>::type;

  static size_t scratchBytes(const pickplan::PlanView& plan)
  {
    if (!plan.header) return 0;
    const pickplan::Header& h = *plan.header;
    return 8 * h.elements + 8 * h.classes + 4 * h.elements + h.classes + 1 + h.elements + h.reach + 63 +
           kRowBytes * h.rows;
  }

  // The adjoints the plan defines when class c is reached: the elements in
  // memory whose reach class is c, and the adjoints of the kernel's lists
  // reached only under c (-0.0).
  void defineClass(void* const* d, uint8_t* const* touched, uint64_t c)
  {
    for (uint64_t n = plan_.defineStart[c]; n < plan_.defineStart[c + 1]; ++n) {
      const pickplan::Define& x = plan_.defines[n];
      const bool positive = K::lanes > 1 && x.element != pickplan::kNoRow &&
                            processor::adjointIsPerLane(bankOf(x.slot)) && pickedInTime(x.element);
      defineAdjoint<K>(d, touched, x.slot, !positive);
    }
  }

  static bool anyByteSet(const uint8_t* bytes, uint64_t n)
  {
    uint64_t any = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, bytes + i, 8);
      any |= w;
    }
    for (; i < n; ++i) any |= bytes[i];
    return any != 0;
  }

  // Every row -0.0 in every lane: words of two or one -0.0 cells (a plane
  // of 4-byte rows may end in half a word), on x86-64 as one string store.
  void fillRows()
  {
    const uint64_t bytes = kRowBytes * plan_.header->rows;
    const uint64_t word = K::cellBytes == 8 ? 0x8000000000000000ull : 0x8000000080000000ull;
    uint64_t words = bytes / 8;
#if defined(__x86_64__)
    void* at = rowPlane_;
    __asm__ volatile("rep stosq" : "+D"(at), "+c"(words) : "a"(word) : "memory");
#else
    for (uint64_t i = 0; i < words; ++i) std::memcpy(rowPlane_ + 8 * i, &word, 8);
#endif
    if (bytes % 8) std::memcpy(rowPlane_ + bytes - 4, &word, 4);
  }

  // Class c is reached, and with it every union above it that the replay
  // reads: each class is marked once, through a list of the classes marked
  // but not yet climbed. A mark writes the class's rows.
  void reach(uint64_t c)
  {
    if (reached_[c]) return;
    mark(c);
    uint64_t pending = 0;
    pending_[pending++] = uint32_t(c);
    while (pending) {
      const uint64_t x = pending_[--pending];
      for (uint64_t u = plan_.parentStart[x]; u < plan_.parentStart[x + 1]; ++u) {
        const uint64_t up = plan_.above[u];
        if (reached_[up]) continue;
        mark(up);
        pending_[pending++] = uint32_t(up);
      }
    }
  }
  void mark(uint64_t c)
  {
    reached_[c] = 1;
    marked_[markedCount_++] = uint32_t(c);
    const pickplan::Class& k = plan_.classes[c - 1];
    if (k.maskRow != pickplan::kNoRow) fillRow(k.maskRow, kNaN);
    if (k.foldRow != pickplan::kNoRow) fillRow(k.foldRow, kPosZero);
  }
  // Picked before its first other meeting through a rule that runs.
  bool pickedInTime(uint64_t i) const
  {
    const pickplan::Element& e = plan_.elements[i];
    const uint64_t first = firstPick(i);
    if (!e.meetClass) return first < e.deadline;
    return first < e.softDeadline || (first < e.deadline && !reached_[e.meetClass]);
  }
  // The first lookup that picks element i, kNever for none.
  uint64_t firstPick(uint64_t i) const { return isPicked_[i] ? first_[i] : kNever; }

  void fillRow(uint64_t row, Fill f)
  {
    const Cell sign = Cell(Cell(1) << (8 * sizeof(Cell) - 1));
    const Cell nan = K::cellBytes == 8 ? Cell(0x7FF8000000000000ull) : Cell(0x7FC00000u);
    const Cell x = f == kNegZero ? sign : f == kPosZero ? Cell(0) : nan;
    uint8_t* cells = rowPlane_ + kRowBytes * row;
    for (uint64_t l = 0; l < K::lanes; ++l) std::memcpy(cells + K::cellBytes * l, &x, sizeof x);
  }
  static bool fresh(uint8_t* const* touched, const pickplan::Element& e)
  {
    if (!hasPlane(touched, e.slot)) return false;
    return !(e.flags & pickplan::kInMemory) || !touchedByte(touched, e.slot);
  }

  pickplan::PlanView plan_;
  CallScratch<4096> scratch_;
  uint64_t* first_ = nullptr;    // per element picked: the first lookup that picks it
  uint32_t* pending_ = nullptr;  // classes marked, their unions not yet
  uint32_t* marked_ = nullptr;   // the classes marked, in the order of their marks
  uint32_t* picked_ = nullptr;   // the elements picked, in the order of their first picks
  uint64_t markedCount_ = 0, pickedCount_ = 0;
  uint8_t* reached_ = nullptr;    // per class number: reached
  uint8_t* isPicked_ = nullptr;   // per element: first_ holds its first pick
  uint8_t* untouched_ = nullptr;  // per reach entry: untouched at entry
  uint8_t* rowPlane_ = nullptr;
};

// Runs the kernel of s when its pick plan allows it; false when the segment
// is left to the interpreter.
template <typename K>
bool runKernel(const ReverseKernelRef& ref, const SegmentStateView* view, void* const* v, void* const* d,
               uint8_t* const* touched, uint64_t s)
{
  PickCheck<K> picks(ref.picks);
  if (!picks.allows(v, touched)) return false;
  defineKernelReads<K>(ref, view, d, touched, s);
  picks.defineBefore(d, touched);
  void* table[16];
  void* const* dk = picks.kernelAdjoints(d, table);
  if (ref.chunkEntries && ref.entryCount >= 2) {
    for (uint64_t i = 0; i < ref.entryCount; ++i) ref.chunkEntries[i](v, dk);
  } else {
    ref.entry(v, dk);
  }
  picks.untouchAfter(touched);
  return true;
}

template <int Kind>
void reverseDispatchSegmentT(const Tape* t, const SegmentStateView* view, void* const* v,
                             void* const* d, uint8_t* const* touched, uint64_t s,
                             int kernelsAllowed, uint8_t* usedCompiled, uint8_t* firstForeign,
                             int seededRange, CVORXNG_ReplayStats* result,
                             bool rangeSweep = false)
{
  using K = KindTraits<Kind>;
  if (kernelsAllowed) {
    const bool possible = view->reverseKernelsPossible != 0;
    ReverseKernelRef ref = reverseKernelLookup(t, s);
    bool run = false;
    if (ref.entry && ref.tag() != K::tag && *firstForeign == 255) {
      *firstForeign = ref.tag();
    } else if (ref.entry && ref.tag() == K::tag) {
      if (ref.usesTranscendental() && (!v[4] || !v[12])) reportTranscTablesMissing();
      else run = kernelMatchesInterpreter(ref, view, touched, s, rangeSweep);
    }
    // A sweep that is not seeded counts the flagged created variables a
    // kernel would need and finds untouched (a later segment did not reach
    // them), whatever then runs.
    if (possible && !seededRange && result)
      result->reversePrecondViolations += untouchedFlaggedCreated(view, touched, s);
    if (run && runKernel<K>(ref, view, v, d, touched, s)) {
      *usedCompiled = 1;
      return;
    }
  }
  interpretWithResets<K>(t, view, v, d, touched, s);
}

bool seedsOnResetList(const SegmentStateView* view, uint8_t* const* touched, uint64_t first,
                      uint64_t last)
{
  if (!view->localWritten) return false;
  for (uint64_t s = first; s <= last && s < view->segmentCount; ++s)
    for (uint64_t i = view->localWrittenBegin[s]; i < view->localWrittenEnd[s]; ++i) {
      VarIdx w = view->localWritten[i];
      if (hasPlane(touched, w) && touchedByte(touched, w)) return true;
    }
  return false;
}

template <int Kind>
void reverseSegmentsT(const Tape* t, void* const* v, void* const* d, uint8_t* const* touched,
                      int keepCarried, CVORXNG_ReplayStats* result)
{
  using K = KindTraits<Kind>;
  const uint64_t n = lastSegment(t);

  uint8_t* plane = firstPlane(touched);
  if (plane && plane[0] == 2) clearTouchedPlanes(t, touched);
  const bool live = plane && plane[0] == 1;

  SegmentStateView view;
  bool segmentPath = reverseSegStateView(t, &view) && view.reverseKernelsPossible;
  // The segment path clears the reset lists' touched bytes before it
  // interprets a segment; a seed the caller put on one of them (an
  // intermediate no output depends on) counts on the whole-tape path, as it
  // does on a tape without segment lists.
  if (segmentPath && live && seedsOnResetList(&view, touched, 0, n)) segmentPath = false;

  bool anyOutput = false, allOutputsTouched = true;
  for (uint64_t i = 0; i < t->outputs.size; ++i) {
    VarIdx w = t->outputs.data[i];
    if (!carriesAdjoint(w)) continue;
    anyOutput = true;
    if (!keepCarried && live && d[bankOf(w)]) defineAdjoint<K>(d, touched, w);
    if (!hasPlane(touched, w) || touchedByte(touched, w) != 1) allOutputsTouched = false;
  }
  resetUntouchedTaps<K>(t, d, touched);
  if (result) result->reversePrecondViolations = 0;

  uint8_t usedCompiled = 0;
  // Per segment a stack entry and a mark.
  const uint64_t segments = segmentPath && view.segmentCount ? view.segmentCount : 1;
  CallScratch<4096> sweep(SpareUse::Sweep, segmentPath ? segments * (sizeof(uint64_t) + 1) : 0);
  uint64_t* stack = reinterpret_cast<uint64_t*>(sweep.data());
  uint8_t* marked = sweep.data() ? sweep.data() + segments * sizeof(uint64_t) : nullptr;
  if (segmentPath && !marked) segmentPath = false;
  if (segmentPath) std::memset(marked, 0, segments);

  if (segmentPath) {
    int kernelsAllowed;
    if (!keepCarried) {
      kernelsAllowed = live && reverseKernelTableValid(t) && reverseKernelInstalledCount(t) > 0 &&
                       anyOutput;
    } else {
      kernelsAllowed = reverseKernelTableValid(t) && reverseKernelInstalledCount(t) > 0 &&
                       t->outputs.size && allOutputsTouched && anyOutput;
    }
    uint64_t top = 0;
    for (uint64_t i = 0; i < t->outputs.size; ++i) {
      VarIdx w = t->outputs.data[i];
      if (!carriesAdjoint(w) || !hasPlane(touched, w) || touchedByte(touched, w) != 1) continue;
      uint32_t b = view.outputSegment[i];
      if (b != UINT32_MAX && b < view.segmentCount && !marked[b]) {
        marked[b] = 1;
        stack[top++] = b;
      }
    }
    // An adjoint tap holds an adjoint in every sweep, seeded or not, and its
    // segment passes it on as the whole-tape walk does.
    for (uint64_t i = 0; view.tapSegment && i < t->diffTaps.size; ++i) {
      VarIdx w = t->diffTaps.data[i];
      if (!hasPlane(touched, w) || touchedByte(touched, w) != 1) continue;
      uint32_t b = view.tapSegment[i];
      if (b < view.segmentCount && !marked[b]) {
        marked[b] = 1;
        stack[top++] = b;
      }
    }
    while (top) {
      uint64_t s = stack[--top];
      if (!view.carried) continue;
      for (uint64_t i = view.carriedBegin[s]; i < view.carriedEnd[s]; ++i) {
        uint32_t u = view.carriedBirth[i];
        if (u < view.segmentCount && !marked[u]) {
          marked[u] = 1;
          stack[top++] = u;
        }
      }
    }
    uint8_t firstForeign = 255;
    uint64_t run = 0, skipped = 0;
    for (uint64_t s = view.segmentCount; s-- > 0;) {
      if (!marked[s]) {
        ++skipped;
        continue;
      }
      ++run;
      reverseDispatchSegmentT<Kind>(t, &view, v, d, touched, s, kernelsAllowed, &usedCompiled,
                                    &firstForeign, 0, result);
    }
    finishKernelDispatch(t, 1, K::tag, usedCompiled, firstForeign);
    if (result) {
      result->reverseSegsRun = run;
      result->reverseSegsSkipped = skipped;
    }
  } else {
    if (result) {
      result->reverseSegsRun = n + 1;
      result->reverseSegsSkipped = 0;
    }
    K::reverse(t, v, d, touched, 0, t->chunks.size);
  }
  if (result) result->reverseUsedCompiled = usedCompiled;
  markTouchedPlanesStale(touched);
}

// Runs segments last .. first through the dispatcher when compiled reverse
// kernels may run; 0 when the caller has to interpret the range itself.
template <int Kind>
int reverseRangeSeededT(const Tape* t, void* const* v, void* const* d, uint8_t* const* touched,
                        uint64_t first, uint64_t last, uint8_t* usedCompiled,
                        CVORXNG_ReplayStats* result, int seededRange)
{
  using K = KindTraits<Kind>;
  SegmentStateView view;
  if (!reverseSegStateView(t, &view) || !view.reverseKernelsPossible ||
      !reverseKernelTableValid(t) || reverseKernelInstalledCount(t) == 0)
    return 0;
  // As in the full sweep: a value on a reset-list slot is interpreted where
  // it is, on the interpreter's whole-range path.
  if (seedsOnResetList(&view, touched, first, last)) return 0;
  uint8_t firstForeign = 255;
  for (uint64_t s = last + 1; s-- > first;)
    reverseDispatchSegmentT<Kind>(t, &view, v, d, touched, s, 1, usedCompiled, &firstForeign,
                                  seededRange, result, true);
  finishKernelDispatch(t, 1, K::tag, *usedCompiled, firstForeign);
  return 1;
}

enum class RangeMode { Clear, NoClear, Seeded };

template <int Kind>
void reverseRangeT(const Tape* t, void* const* v, void* const* d, uint8_t* const* touched,
                   uint64_t first, uint64_t last, RangeMode mode, CVORXNG_ReplayStats* result)
{
  using K = KindTraits<Kind>;
  const uint64_t c0 = segmentStartChunk(t, first), c1 = segmentEndChunk(t, last);
  // The dispatcher adds this sweep's repairs to the count.
  if (result) result->reversePrecondViolations = 0;
  if (mode == RangeMode::Clear) {
    uint8_t* plane = firstPlane(touched);
    if (plane && plane[0] == 2) clearTouchedPlanes(t, touched);
    // The general range sweep starts the outputs nothing seeded from +0, as
    // the whole-tape sweep does, so that an unseeded output passes on the
    // same +0 (not a -0 or a signalling NaN of a reader's rule stored as it
    // comes).
    if (plane && plane[0] == 1) defineUntouchedOutputs<K>(t, d, touched, last);
  }
  // Untouched adjoint taps start from +0, as in the whole-tape sweep: always
  // in the general range sweep, so that every kind gives the whole-tape
  // sweep's bits, and in the no-clear sweep only on kind 0. The
  // block replay, which drives the no-clear and seeded sweeps, resets the
  // taps itself before a block reverse.
  if (mode == RangeMode::Clear || (mode == RangeMode::NoClear && Kind == CVORXNG_WS_ScalarF64))
    resetUntouchedTaps<K>(t, d, touched);
  if (mode == RangeMode::Clear) {
    K::reverse(t, v, d, touched, c0, c1);
    if (result) {
      result->reverseSegsRun = last - first + 1;
      result->reverseSegsSkipped = 0;
    }
    markTouchedPlanesStale(touched);
    return;
  }
  uint8_t usedCompiled = 0;
  if (!reverseRangeSeededT<Kind>(t, v, d, touched, first, last, &usedCompiled, result,
                                 mode == RangeMode::Seeded ? 1 : 0))
    K::reverse(t, v, d, touched, c0, c1);
  if (result) {
    result->reverseSegsRun = last - first + 1;
    result->reverseSegsSkipped = 0;
    result->reverseUsedCompiled = usedCompiled;
  }
}

}  // namespace

#define VORXNG_KIND_SWITCH(kind, call)                               \
  switch (kind) {                                                    \
    case CVORXNG_WS_ScalarF64: call(CVORXNG_WS_ScalarF64); break;    \
    case CVORXNG_WS_Avx2F64: call(CVORXNG_WS_Avx2F64); break;        \
    case CVORXNG_WS_Avx512F64: call(CVORXNG_WS_Avx512F64); break;    \
    case CVORXNG_WS_Arm64F64: call(CVORXNG_WS_Arm64F64); break;      \
    case CVORXNG_WS_ScalarF32: call(CVORXNG_WS_ScalarF32); break;    \
    case CVORXNG_WS_Avx2F32: call(CVORXNG_WS_Avx2F32); break;        \
    case CVORXNG_WS_Avx512F32: call(CVORXNG_WS_Avx512F32); break;    \
    case CVORXNG_WS_Arm64F32: call(CVORXNG_WS_Arm64F32); break;      \
    default: break;                                                  \
  }

void reverseDispatchSegment(int32_t kind, const Tape* t, const SegmentStateView* view,
                            void* const* v, void* const* d, uint8_t* const* touched, uint64_t s,
                            int kernelsAllowed, uint8_t* usedCompiled, uint8_t* firstForeign,
                            int seededRange, CVORXNG_ReplayStats* result)
{
#define VORXNG_CALL(K)                                                                          \
  reverseDispatchSegmentT<K>(t, view, v, d, touched, s, kernelsAllowed, usedCompiled,           \
                             firstForeign, seededRange, result)
  VORXNG_KIND_SWITCH(kind, VORXNG_CALL)
#undef VORXNG_CALL
}

namespace {

void reverseFull(const CVORXNG_Tape* tape, void* const* v, void* const* d, uint8_t* const* touched,
                 int32_t kind, int keepCarried, CVORXNG_ReplayStats* result)
{
  if (!tape || !v || !d || !touched || !replayKindSupported(kind)) return;
  const Tape* t = fromHandle(tape);
  if (!valueTableCoversTape(t, v)) return;
#define VORXNG_CALL(K) reverseSegmentsT<K>(t, v, d, touched, keepCarried, result)
  VORXNG_KIND_SWITCH(kind, VORXNG_CALL)
#undef VORXNG_CALL
}

void reverseRangeCovered(const Tape* t, void* const* v, void* const* d, uint8_t* const* touched,
                         int32_t kind, uint64_t first, uint64_t last, RangeMode mode,
                         CVORXNG_ReplayStats* result)
{
  if (!d || !touched || first > last || last > lastSegment(t)) return;
#define VORXNG_CALL(K) reverseRangeT<K>(t, v, d, touched, first, last, mode, result)
  VORXNG_KIND_SWITCH(kind, VORXNG_CALL)
#undef VORXNG_CALL
}

void reverseRange(const CVORXNG_Tape* tape, void* const* v, void* const* d,
                  uint8_t* const* touched, int32_t kind, uint64_t first, uint64_t last,
                  RangeMode mode, CVORXNG_ReplayStats* result)
{
  if (!tape || !v || !replayKindSupported(kind)) return;
  const Tape* t = fromHandle(tape);
  if (!valueTableCoversTape(t, v)) return;
  reverseRangeCovered(t, v, d, touched, kind, first, last, mode, result);
}

}  // namespace

void reverseRangeOfCoveredTable(const Tape* t, void* const* v, void* const* d,
                                uint8_t* const* touched, int32_t kind, uint64_t first,
                                uint64_t last, int seeded, CVORXNG_ReplayStats* result)
{
  if (!replayKindSupported(kind)) return;
  reverseRangeCovered(t, v, d, touched, kind, first, last,
                      seeded ? RangeMode::Seeded : RangeMode::NoClear, result);
}

void reverseWSKeepCarried(const Tape* t, void* const* v, void* const* d, uint8_t* const* touched,
                          int32_t kind, CVORXNG_ReplayStats* result)
{
  reverseFull(toHandle(const_cast<Tape*>(t)), v, d, touched, kind, 1, result);
}

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API void CVORXNG_Ctl_Reverse(const CVORXNG_Tape* tape, void* const* v, void* const* d,
                                     uint8_t* const* touched, CVORXNG_ReplayStats* result)
{
  reverseFull(tape, v, d, touched, CVORXNG_WS_ScalarF64, 0, result);
}

CVORXNG_API void CVORXNG_Ctl_ReverseWS(const CVORXNG_Tape* tape, void* const* v, void* const* d,
                                       uint8_t* const* touched, int32_t kind,
                                       CVORXNG_ReplayStats* result)
{
  reverseFull(tape, v, d, touched, kind, 0, result);
}

CVORXNG_API void CVORXNG_Ctl_ReverseRange(const CVORXNG_Tape* tape, void* const* v,
                                          void* const* d, uint8_t* const* touched,
                                          uint64_t first, uint64_t last,
                                          CVORXNG_ReplayStats* result)
{
  reverseRange(tape, v, d, touched, CVORXNG_WS_ScalarF64, first, last, RangeMode::Clear, result);
}

CVORXNG_API void CVORXNG_Ctl_ReverseRangeWS(const CVORXNG_Tape* tape, void* const* v,
                                            void* const* d, uint8_t* const* touched,
                                            int32_t kind, uint64_t first, uint64_t last,
                                            CVORXNG_ReplayStats* result)
{
  reverseRange(tape, v, d, touched, kind, first, last, RangeMode::Clear, result);
}

CVORXNG_API void CVORXNG_Ctl_ReverseRangeNoClear(const CVORXNG_Tape* tape, void* const* v,
                                                 void* const* d, uint8_t* const* touched,
                                                 uint64_t first, uint64_t last,
                                                 CVORXNG_ReplayStats* result)
{
  reverseRange(tape, v, d, touched, CVORXNG_WS_ScalarF64, first, last, RangeMode::NoClear,
               result);
}

CVORXNG_API void CVORXNG_Ctl_ReverseRangeNoClearWS(const CVORXNG_Tape* tape, void* const* v,
                                                   void* const* d, uint8_t* const* touched,
                                                   int32_t kind, uint64_t first, uint64_t last,
                                                   CVORXNG_ReplayStats* result)
{
  reverseRange(tape, v, d, touched, kind, first, last, RangeMode::NoClear, result);
}

CVORXNG_API void CVORXNG_Ctl_ReverseRangeSeededWS(const CVORXNG_Tape* tape, void* const* v,
                                                  void* const* d, uint8_t* const* touched,
                                                  int32_t kind, uint64_t first, uint64_t last,
                                                  CVORXNG_ReplayStats* result)
{
  reverseRange(tape, v, d, touched, kind, first, last, RangeMode::Seeded, result);
}

}  // extern "C"
