// The reverse analysis of a sealed tape: one backward pass that finds which
// recorded values need an adjoint, which of them cross segment boundaries and
// whether the tape can have reverse kernels at all. Also the per-bank byte
// maps the reverse segment compilers mark slots in, and the backward walk over
// a segment's entries that both share.
#pragma once
#include <cstdint>

#include "recording/growable.h"
#include "recording/tape.h"

namespace vorxNG {

// Sixteen byte maps, one byte per slot of each bank.
struct BankMarkSet {
  uint8_t* map[16];
  uint64_t length[16];

  // Zeroed maps, bank b's as long as its slot counter (at least 1); 0 after a
  // failed allocation (the maps obtained so far stay for destroy).
  static int create(BankMarkSet* set, const Tape* t);
  static void clear(BankMarkSet* set);
  static void destroy(BankMarkSet* set);

  bool test(uint64_t w) const
  {
    uint32_t b = uint32_t(w & 15);
    uint64_t i = w >> 4;
    return map[b] && i < length[b] && map[b][i];
  }
  void set(uint64_t w)
  {
    uint32_t b = uint32_t(w & 15);
    uint64_t i = w >> 4;
    if (map[b] && i < length[b]) map[b][i] = 1;
  }
  void reset(uint64_t w)
  {
    uint32_t b = uint32_t(w & 15);
    uint64_t i = w >> 4;
    if (map[b] && i < length[b]) map[b][i] = 0;
  }
};

struct ReverseAnalysis {
  // Reverse-live sources a segment reads that were created before it, grouped
  // by segment, the last segment's group first.
  GrowableArray<uint64_t> carried;
  GrowableArray<uint64_t> carriedBegin;
  GrowableArray<uint64_t> carriedEnd;
  // Adjoint-carrying results whose last write in a segment happens while they
  // are not reverse-live; consumed by the segment-state build.
  GrowableArray<uint64_t> written;
  GrowableArray<uint64_t> writtenBegin;
  GrowableArray<uint64_t> writtenEnd;
  // The byte positions of the entries whose result, in the life the entry
  // begins, lookups read and nothing else does (no rule, no output or
  // solver seed), from the last to the first: such a variable may end a
  // sweep of the later segments untouched, when no lane picks it. Per life,
  // not per slot, since a recycled slot may hold a temporary that a rule
  // reads and then a list element.
  GrowableArray<uint64_t> lookupOnlyLives;
  uint8_t refuse;
};

// Whether the result of the entry at byte position pos is, in the life that
// entry begins, read by lookups only.
bool readOnlyByLookups(const ReverseAnalysis& a, uint64_t pos);

// The longest list a reverse kernel's lookup walks (the compiler leaves a
// segment with a longer one to the interpreter); a lookup of a reverse-live
// result into a list of more variables that carry adjoints refuses the
// analysis.
constexpr uint64_t kMaxListElements = 128;

// A new analysis (refuse 0 or 1), or null after a failed allocation.
ReverseAnalysis* buildReverseAnalysis(const Tape* t);
void freeReverseAnalysis(ReverseAnalysis* a);

// Byte positions bounding segment s: the start of the chunk that follows
// checkpoint s - 1 (0 for segment 0) and the start of the chunk that follows
// checkpoint s (the tape's byte count for the last segment).
uint64_t segmentStartPosition(const Tape* t, uint64_t s);
uint64_t segmentEndPosition(const Tape* t, uint64_t s);
// The segment holding a byte position: the last one starting at or below it.
uint64_t segmentOfPosition(const GrowableArray<uint64_t>& starts, uint64_t pos);
// The created-at position of a slot; 0 beyond the bank's slot table.
inline uint64_t slotCreatedAt(const Tape* t, uint64_t w)
{
  const GrowableArray<SlotInfo>& info = t->slotInfo[w & 15];
  uint64_t i = w >> 4;
  return i < info.size ? info.data[i].createdAt : 0;
}

// Calls fn(entry, position) for every entry in [start, end) from the last to
// the first; fn returns false to stop.
template <typename Fn>
void forEachEntryBackward(const Tape* t, uint64_t start, uint64_t end, Fn fn)
{
  if (start >= end || t->chunks.size == 0) return;
  uint64_t lo = 0, hi = t->chunkStarts.size;  // last chunk starting at or below end - 1
  while (hi - lo > 1) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (t->chunkStarts.data[mid] > end - 1) hi = mid;
    else lo = mid;
  }
  for (uint64_t c = lo + 1; c-- > 0;) {
    const OpChunk* chunk = t->chunks.data[c];
    const uint64_t base = t->chunkStarts.data[c];
    if (!chunk || base >= end) continue;
    uint64_t off = chunk->used;
    if (end - base < off) off = end - base;
    off &= ~uint64_t(15);
    while (off) {
      if (base + off - 16 < start) return;
      const CVORXNG_TapeEntryInfo e = decodeEntryBefore(chunk, off, &off);
      if (!fn(e, base + off)) return;
    }
    if (base <= start) return;
  }
}

}  // namespace vorxNG
