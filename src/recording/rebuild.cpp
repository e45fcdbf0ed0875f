// Rebuilding a sealed tape from the raw tables a client copied out of one.
#include "blocks/block_tree.h"
#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

// The raw tables come from outside (a client stores and reloads them), so
// every word is checked against the counts before anything is built: the
// tape's readers index the pool and the slot tables with these words.
struct RawTables {
  const uint64_t* bankCounts;
  uint64_t poolSize;  // the pool the rebuild will hold (at least [0])

  uint64_t count(uint32_t bank) const { return bankCounts ? bankCounts[bank] : 0; }
  // A slot word: a bank other than 0 and an index from 1 to the bank's count.
  bool slotWord(uint64_t w) const
  {
    if (w >= kWordLimit || bankOf(w) == 0) return false;
    uint64_t i = indexOf(w);
    return i >= 1 && i <= count(bankOf(w));
  }
  // An operand: a slot word, or a bank-0 word naming a pool index.
  bool operandWord(uint64_t w) const
  {
    if (w >= kWordLimit) return false;
    return bankOf(w) == 0 ? indexOf(w) < poolSize : slotWord(w);
  }
};

// Lookups and searches read a constant array through operand b, and a
// rebuilt tape has no constant arrays.
inline bool readsConstantArray(uint32_t op)
{
  return op >= CVORXNG_Op_ArrayGetD0 && op <= CVORXNG_Op_ArrayGetI4;
}

bool entriesValid(const RawTables& raw, const uint8_t* ops, uint64_t length)
{
  OpChunk view{const_cast<uint8_t*>(ops), length, length, 0};
  for (uint64_t off = 0; off < length; off += 16) {
    CVORXNG_TapeEntryInfo e = decodeEntryInChunk(&view, off);
    uint32_t op = e.opcode;
    if (op == CVORXNG_Op_DeallocVar) {
      if (!raw.slotWord(e.result)) return false;
      continue;
    }
    if (op >= kOpCount || readsConstantArray(op)) return false;
    if (!raw.slotWord(e.result)) return false;
    if (e.operandCount >= 1 && !raw.operandWord(e.a)) return false;
    if (e.operandCount >= 2 && !raw.operandWord(e.b)) return false;
  }
  return true;
}

bool tablesValid(const uint8_t* ops, uint64_t opsLength, uint64_t constantCount,
                 const uint64_t* bankCounts, const uint64_t* usedSlots, uint64_t usedCount,
                 const uint64_t* outputWords, uint64_t outputCount,
                 const double* const* frozenPlanes, const uint64_t* frozenLengths)
{
  if (opsLength && !ops) return false;
  if (usedCount && !usedSlots) return false;
  if (outputCount && !outputWords) return false;
  if (bankCounts) {
    // Bank 0 names pool indices and has no slots.
    if (bankCounts[0] != 0) return false;
    for (int b = 1; b < 16; ++b)
      if (bankCounts[b] >= kIndexLimit) return false;
  }
  RawTables raw{bankCounts, constantCount ? constantCount : 1};
  if (!entriesValid(raw, ops, opsLength)) return false;
  for (uint64_t i = 0; i < usedCount; ++i)
    if (!raw.slotWord(usedSlots[i])) return false;
  for (uint64_t i = 0; i < outputCount; ++i)
    if (!raw.operandWord(outputWords[i])) return false;
  if (frozenPlanes && frozenLengths) {
    // A frozen plane is indexed by slot index.
    for (uint32_t b = 0; b < 16; ++b)
      if (frozenPlanes[b] && frozenLengths[b] > raw.count(b) + 1) return false;
  }
  return true;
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
  if (opsLength % 16 != 0) return 0;
  // A tape whose construction ran out of memory has no first chunk to fill.
  if (chunks.size != 1 || !currentChunk || chunkStarts.size != 1) return 0;
  if (constantCount && !constantWords) return 0;
  if (!tablesValid(ops, opsLength, constantCount, bankCounts, usedSlots, usedCount, outputWords,
                   outputCount, frozenPlanes, frozenLengths))
    return 0;

  // Op bytes: every chunk but the last holds exactly chunkBytes, without
  // spare capacity.
  opBytes = 0;
  chunkLimit = 0;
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

  if (frozenPlanes && frozenLengths) {
    for (uint32_t b = 0; b < 16; ++b) {
      uint64_t n = frozenLengths[b];
      if (!n || !frozenPlanes[b]) continue;
      frozen[b].resizeZeroed(n);
      captured[b].resize(n, 1);
      if (frozen[b].size != n || captured[b].size != n) return 0;
      std::memcpy(frozen[b].data, frozenPlanes[b], n * sizeof(double));
    }
  }

  cbOpenRoot(this);
  cbSealRoot(this);
  scanTranscendentalOps();
  rebuilt = 1;
  return 1;
}

}  // namespace vorxNG
