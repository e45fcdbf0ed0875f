// Rebuilding a sealed tape from the raw tables a client copied out of one.
#include "blocks/block_tree.h"
#include "recording/outside_words.h"
#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

// Calls f with every word of the tables that may name a slot: the result
// and operands of every entry, the used slots and the outputs.
template <typename F>
void forEachNamedWord(const uint8_t* ops, uint64_t opsLength, const uint64_t* usedSlots,
                      uint64_t usedCount, const uint64_t* outputWords, uint64_t outputCount, F&& f)
{
  OpChunk view{const_cast<uint8_t*>(ops), opsLength, opsLength, 0};
  for (uint64_t off = 0; off < opsLength; off += 16) {
    CVORXNG_TapeEntryInfo e = decodeEntryInChunk(&view, off);
    f(e.result);
    if (e.operandCount >= 1) f(e.a);
    if (e.operandCount >= 2) f(e.b);
  }
  for (uint64_t i = 0; i < usedCount; ++i) f(usedSlots[i]);
  for (uint64_t i = 0; i < outputCount; ++i) f(outputWords[i]);
}

// Whether every slot from[b] to nextSlot[b] - 1 of each bank is named by a
// word of the tables. The map of named slots takes a bit per slot of the
// banks with such slots, whose counts the number of words naming them
// already bounds.
bool everySlotNamed(const uint8_t* ops, uint64_t opsLength, const uint64_t* usedSlots,
                    uint64_t usedCount, const uint64_t* outputWords, uint64_t outputCount,
                    const uint64_t* nextSlot, const uint64_t* from)
{
  uint64_t first[16], bits = 0;
  bool check[16];
  for (uint32_t b = 0; b < 16; ++b) {
    first[b] = bits;
    check[b] = from[b] < nextSlot[b];
    if (check[b]) bits += nextSlot[b];
  }
  if (!bits) return true;
  uint8_t* named = static_cast<uint8_t*>(memCalloc((bits + 7) / 8, 1));
  if (!named) {
    abortRecording();
    return false;
  }
  forEachNamedWord(ops, opsLength, usedSlots, usedCount, outputWords, outputCount,
                   [&](uint64_t w) {
                     uint32_t b = bankOf(w);
                     if (w >= kWordLimit || !check[b] || indexOf(w) >= nextSlot[b]) return;
                     uint64_t bit = first[b] + indexOf(w);
                     named[bit / 8] = uint8_t(named[bit / 8] | (1u << (bit % 8)));
                   });
  bool all = true;
  for (uint32_t b = 0; b < 16; ++b) {
    if (!check[b]) continue;
    for (uint64_t bit = first[b] + from[b]; bit < first[b] + nextSlot[b] && all; ++bit)
      all = (named[bit / 8] >> (bit % 8)) & 1;
  }
  memFree(named);
  return all;
}

// The raw tables come from outside (a client stores and reloads them), so
// every word is checked before anything is built, by the same rules as the
// words of a tape byte stream: the tape's readers index the pool and the
// slot tables with these words. A rebuilt tape has no constant arrays, so
// its lookups are refused.
bool tablesValid(const uint8_t* ops, uint64_t opsLength, const uint64_t* constantWords,
                 uint64_t constantCount, const uint64_t* bankCounts, const uint64_t* usedSlots,
                 uint64_t usedCount, const uint64_t* outputWords, uint64_t outputCount,
                 const double* const* frozenPlanes, const uint64_t* frozenLengths)
{
  if (opsLength && !ops) return false;
  if (usedCount && !usedSlots) return false;
  if (outputCount && !outputWords) return false;
  const bool planes = frozenPlanes && frozenLengths;
  // Every slot a bank count claims must be reached by the tables: named by
  // one of their words (an entry's result or operand, a used slot, an
  // output) or given a frozen value. The rebuild keeps a record per slot and
  // every replay a value and an adjoint per slot and lane, so a count that
  // nothing reaches would let a few words of tables cost gigabytes. First
  // the number of words naming each bank bounds its count without storage;
  // then every slot below the count must be named.
  uint64_t naming[16] = {};
  auto count = [&](uint64_t w) {
    if (w < kWordLimit && indexOf(w) != 0) ++naming[bankOf(w)];
  };
  forEachNamedWord(ops, opsLength, usedSlots, usedCount, outputWords, outputCount, count);
  uint64_t nextSlot[16];
  uint64_t unvalued[16];  // the first slot without a frozen value
  for (uint32_t b = 0; b < 16; ++b) {
    uint64_t c = bankCounts ? bankCounts[b] : 0;
    uint64_t plane = planes && frozenPlanes[b] ? frozenLengths[b] : 0;
    if (c >= kIndexLimit || (slotlessBank(b) && c != 0)) return false;
    // A frozen plane is indexed by slot index. It ends at the highest slot
    // given a value, as a tape keeps it, so it may end short of the bank's
    // count, never past it.
    if (plane && (slotlessBank(b) || plane > c + 1)) return false;
    unvalued[b] = plane > 1 ? plane : 1;
    if (c >= unvalued[b] && c + 1 - unvalued[b] > naming[b]) return false;
    nextSlot[b] = c + 1;
  }
  static const uint64_t placeholder = 0;
  const OutsideWords words{nextSlot, constantCount ? constantWords : &placeholder,
                           constantCount ? constantCount : 1, 0};
  if (!words.entries(ops, opsLength)) return false;
  for (uint64_t i = 0; i < usedCount; ++i)
    if (!words.slot(usedSlots[i])) return false;
  for (uint64_t i = 0; i < outputCount; ++i)
    if (!words.operand(outputWords[i])) return false;
  return everySlotNamed(ops, opsLength, usedSlots, usedCount, outputWords, outputCount, nextSlot,
                        unvalued);
}

// Storage of exactly `bytes` for the chunk (freed for 0); false when the
// chunk has failed or cannot grow.
bool fitChunk(OpChunk* c, uint64_t bytes)
{
  if (c->failed) return false;
  if (c->capacity == bytes) return true;
  if (bytes == 0) {
    memFree(c->data);
    c->data = nullptr;
    c->capacity = 0;
    return true;
  }
  void* grown = memRealloc(c->data, bytes);
  if (!grown) {
    c->failed = 1;
    abortRecording();
    return false;
  }
  c->data = static_cast<uint8_t*>(grown);
  c->capacity = bytes;
  return true;
}

}  // namespace

int Tape::fromArrays(const uint8_t* ops, uint64_t opsLength, const uint64_t* constantWords,
                     uint64_t constantCount, const uint64_t* bankCounts, const uint64_t* usedSlots,
                     uint64_t usedCount, const uint64_t* outputWords, uint64_t outputCount,
                     const double* const* frozenPlanes, const uint64_t* frozenLengths)
{
  AllocFailureWatch watch;
  return buildFromArrays(ops, opsLength, constantWords, constantCount, bankCounts, usedSlots,
                         usedCount, outputWords, outputCount, frozenPlanes, frozenLengths) &&
         !watch.failed();
}

int Tape::buildFromArrays(const uint8_t* ops, uint64_t opsLength, const uint64_t* constantWords,
                          uint64_t constantCount, const uint64_t* bankCounts,
                          const uint64_t* usedSlots, uint64_t usedCount,
                          const uint64_t* outputWords, uint64_t outputCount,
                          const double* const* frozenPlanes, const uint64_t* frozenLengths)
{
  if (opsLength % 16 != 0) return 0;
  // A tape whose construction ran out of memory has no first chunk to fill.
  if (chunks.size != 1 || !currentChunk || chunkStarts.size != 1) return 0;
  if (constantCount && !constantWords) return 0;
  if (!tablesValid(ops, opsLength, constantWords, constantCount, bankCounts, usedSlots, usedCount, outputWords,
                   outputCount, frozenPlanes, frozenLengths))
    return 0;

  // Op bytes: every chunk but the last holds exactly chunkBytes, without
  // spare capacity.
  opBytes = 0;
  chunkLimit = 0;
  syncQuickEnd();
  if (currentChunk && currentChunk->capacity != currentChunk->used)
    fitChunk(currentChunk, currentChunk->used);
  uint64_t done = 0;
  while (done < opsLength) {
    OpChunk* s = currentChunk;
    if (!s) return 0;
    uint64_t remaining = opsLength - done;
    uint64_t piece;
    if (s->used == chunkBytes) {
      chunkStarts.push(opBytes);
      if (chunkStarts.failed) return 0;
      OpChunk* fresh = static_cast<OpChunk*>(memCalloc(1, sizeof(OpChunk)));
      if (!fresh) abortRecording();
      uint64_t before = chunks.size;
      chunks.push(fresh);
      if (chunks.size == before) {
        memFree(fresh);
        return 0;
      }
      currentChunk = fresh;
      if (!fresh) return 0;
      s = fresh;
      piece = remaining < chunkBytes ? remaining : chunkBytes;
    } else {
      uint64_t room = chunkBytes - s->used;
      piece = remaining < room ? remaining : room;
    }
    if (!fitChunk(s, s->used + piece)) return 0;
    std::memcpy(s->data + s->used, ops + done, piece);
    s->used += piece;
    opBytes += piece;
    done += piece;
  }

  // Constants; an empty table still leaves index 0.
  constants.size = 0;
  if (constantCount) {
    constants.reserve(constantCount);
    for (uint64_t i = 0; i < constantCount && !constants.failed; ++i)
      constants.push(constantWords[i]);
  } else {
    constants.push(0);
  }
  if (constants.failed) return 0;

  // Banks: every slot alive with one reference.
  for (uint32_t b = 0; b < 16; ++b) {
    uint64_t c = bankCounts ? bankCounts[b] : 0;
    nextSlot[b] = c + 1;
    slotFloor[b] = 1;
    if (!c) continue;
    GrowableArray<SlotInfo>& table = slotInfo[b];
    table.resizeZeroed(c + 1);
    if (table.size != c + 1) return 0;
    for (uint64_t i = 1; i <= c; ++i) table[i].state = 2;
  }
  for (uint64_t i = 0; i < usedCount; ++i) {
    uint64_t w = usedSlots[i];
    slotInfo[bankOf(w)][indexOf(w)].state |= 1;
  }

  outputs.size = 0;
  for (uint64_t i = 0; i < outputCount; ++i) {
    outputs.push(outputWords[i]);
    setSlotFlags(outputWords[i], SlotFlags::Output);
  }
  if (outputs.failed) return 0;

  // Frozen planes as given; a frozen bank with slots and no plane still gets
  // its storage, which entries may read.
  const bool planes = frozenPlanes && frozenLengths;
  for (uint32_t b = 0; b < 16; ++b) {
    const uint64_t n = planes && frozenPlanes[b] ? frozenLengths[b] : 0;
    if (!n && !(isCapturableBank(b) && nextSlot[b] > 1)) continue;
    if (!installFrozenPlane(b, n ? frozenPlanes[b] : nullptr, n)) return 0;
  }

  cbOpenRoot(this);
  cbSealRoot(this);
  scanTranscendentalOps();
  rebuilt = 1;
  return 1;
}

}  // namespace vorxNG
