// Op chunks: appending 16-byte entries and decoding them back.
#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

uint64_t Tape::chunkCapacityAt(uint64_t index) const
{
  // A recording whose allocations fail on purpose keeps the plain pattern.
  if (!chunkHints || index >= kChunkHints || memFailureArmed()) return chunkBytes;
  uint64_t hint = chunkHints[index];
  return hint >= 16 ? sizedChunkCapacity(hint, chunkBytes) : chunkBytes;
}

uint8_t* Tape::appendOps(uint64_t n)
{
  uint8_t* place = appendOpsAt(n);
  syncQuickEnd();
  return place;
}

uint8_t* Tape::appendOpsAt(uint64_t n)
{
  if (chunks.size == 0 || chunks.failed || chunks.back() == nullptr) {
    currentChunk = nullptr;
    return nullptr;
  }
  OpChunk* s = chunks.back();
  if (s->failed) {
    currentChunk = nullptr;
    return nullptr;
  }
  bool open = s->used != 0 && (newChunkPending == 1 || s->used + n > chunkBytes);
  if (open) {
    uint64_t start = chunkStarts.back() + s->used;
    OpChunk* fresh = static_cast<OpChunk*>(memCalloc(1, sizeof(OpChunk)));
    if (!fresh) {
      abortRecording();
      currentChunk = nullptr;
      return nullptr;
    }
    const uint64_t capacity = chunkCapacityAt(chunks.size);
    fresh->data = static_cast<uint8_t*>(memAllocLarge(capacity));
    uint64_t before = chunks.size;
    chunks.push(fresh);
    if (chunks.size == before) {
      memFree(fresh->data);
      memFree(fresh);
      currentChunk = nullptr;
      return nullptr;
    }
    if (!fresh->data) {
      fresh->failed = 1;
      abortRecording();
      currentChunk = nullptr;
      return nullptr;
    }
    fresh->capacity = capacity;
    chunkStarts.push(start);
    if (chunkStarts.failed) {
      currentChunk = nullptr;
      return nullptr;
    }
    s = fresh;
    currentChunk = s;
    chunkLimit = capacity < firstChunkLimit() ? capacity : firstChunkLimit();
    newChunkPending = 0;
  } else if (s == currentChunk && chunkLimit != 0 && chunkLimit < chunkBytes &&
             chunkLimit < s->capacity) {
    // The chunk outgrew its first part: the rest will be filled too. A
    // chunk the last recording sized is an ordinary block: no advice.
    if (s->capacity >= chunkBytes) {
      memAdviseHuge(s->data + chunkLimit, s->capacity - chunkLimit);
      chunkLimit = chunkBytes;
    } else {
      chunkLimit = s->capacity;
    }
  }
  if (s->capacity < s->used + n) {
    uint64_t cap = s->capacity ? s->capacity : 4;
    while (cap < s->used + n) cap *= 2;
    // A chunk sized by the last recording grows to the chunk size at most.
    const bool sized = s->capacity < chunkBytes;
    if (sized && s->used + n <= chunkBytes) cap = sizedChunkCapacity(cap, chunkBytes);
    void* grown = memRealloc(s->data, cap);
    if (!grown) {
      s->failed = 1;
      abortRecording();
      currentChunk = nullptr;
      return nullptr;
    }
    s->data = static_cast<uint8_t*>(grown);
    s->capacity = cap;
    // Such a chunk's quick appends go on to its new capacity.
    if (sized && s == currentChunk && chunkLimit != 0) chunkLimit = cap < chunkBytes ? cap : chunkBytes;
  }
  uint8_t* place = s->data + s->used;
  s->used += n;
  opBytes += n;
  return place;
}

void Tape::noteEntrySourceSlow(uint64_t pos, const SourceLocation* loc)
{
  uint64_t index = pos >> 4;
  if (entrySources.size < index) entrySources.resize(index, nullptr);
  entrySources.push(loc);
  syncQuickEnd();
}

int Tape::appendEntry(uint32_t op, VarIdx r, VarIdx a, VarIdx b, const SourceLocation* loc)
{
  uint64_t pos;
  uint8_t* place = appendEntrySpace(&pos);
  if (!place) return 0;
  noteEntrySource(pos, loc, loc != nullptr);
  writeEntry(place, op, r, a, b);
  breakCheck(pos);
  return 1;
}

void Tape::appendEntryPair(uint32_t op1, uint32_t op2, VarIdx r, VarIdx a, VarIdx b1, VarIdx b2,
                           const SourceLocation* loc)
{
  if (r >= kWordLimit || a >= kWordLimit || b1 >= kWordLimit || b2 >= kWordLimit) {
    abortRecordingOverflow();
    return;
  }
  OpChunk* c = currentChunk;
  if (!c) return;
  uint64_t pos = opBytes;
  uint8_t* place;
  if (c->used + 32 <= chunkLimit) {
    place = c->data + c->used;
    c->used += 32;
    opBytes += 32;
  } else {
    place = appendOps(32);
    if (!place) return;
  }
  noteEntrySource(pos, loc, loc != nullptr);
  noteEntrySource(pos + 16, loc, loc != nullptr);
  writeEntry(place, op1, r, a, b1);
  writeEntry(place + 16, op2, r, a, b2);
  breakCheck(pos);
  breakCheck(pos + 16);
}

uint64_t Tape::copyOpBytes(void* buffer, uint64_t length) const
{
  if (!buffer || !length) return opBytes;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint64_t done = 0;
  for (uint64_t i = 0; i < chunks.size && done < length; ++i) {
    const OpChunk* c = chunks[i];
    if (!c || !c->data) continue;
    uint64_t n = c->used;
    if (n > length - done) n = length - done;
    std::memcpy(out + done, c->data, n);
    done += n;
  }
  return opBytes;
}

CVORXNG_TapeEntryInfo decodeEntryInChunk(const OpChunk* chunk, uint64_t offset)
{
  CVORXNG_TapeEntryInfo e;
  std::memset(&e, 0, sizeof e);
  TapeEntry raw;
  std::memcpy(&raw, chunk->data + offset, 16);
  uint32_t op = uint32_t(raw.w0 & 255);
  e.opcode = uint8_t(op);
  e.result = (raw.w0 >> 8) & kField40;
  e.a = ((raw.w0 >> 48) | (raw.w1 << 16)) & kField40;
  e.b = raw.w1 >> 24;
  if (op == CVORXNG_Op_DeallocVar) {
    e.a = e.b = 0;
    e.operandCount = 0;
    return e;
  }
  e.operandCount = opInfo(op).operandCount;
  if (e.operandCount <= 1) e.b = 0;
  if (e.operandCount == 0) e.a = 0;
  return e;
}

CVORXNG_TapeEntryInfo Tape::decodeEntryAt(uint64_t pos)
{
  uint64_t lo = 0, hi = chunkStarts.size;  // largest i with chunkStarts[i] <= pos
  while (hi - lo > 1) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (chunkStarts[mid] <= pos) lo = mid;
    else hi = mid;
  }
  CVORXNG_TapeEntryInfo e = decodeEntryInChunk(chunks[lo], pos - chunkStarts[lo]);
  uint64_t index = pos >> 4;
  if (entrySites.size) {
    if (index < entrySites.size && entrySites[index] != -1)
      e.source = sourceLocation(uint64_t(entrySites[index]));
  } else if (index < entrySources.size) {
    e.source = entrySources[index];
  }
  return e;
}

void Tape::scanTranscendentalOps()
{
  usesTranscendental = 0;
  usesDivide = 0;
  for (uint64_t i = 0; i < chunks.size; ++i) {
    const OpChunk* c = chunks[i];
    if (!c || !c->data) continue;
    for (uint64_t off = 0; off + 16 <= c->used; off += 16) {
      uint32_t op = c->data[off];
      if (isTranscendentalOp(op)) usesTranscendental = 1;
      if (isDivideOp(op)) usesDivide = 1;
    }
    if (usesTranscendental && usesDivide) break;
  }
}

}  // namespace vorxNG

using vorxNG::fromHandle;
using vorxNG::Tape;

extern "C" CVORXNG_API int32_t CVORXNG_Ctl_TapeGetEntry(const CVORXNG_Tape* tape, uint64_t index,
                                                        CVORXNG_TapeEntryInfo* out)
{
  if (!tape || !out) return 0;
  Tape* t = const_cast<Tape*>(fromHandle(tape));
  if (index >= t->entryCount()) return 0;
  *out = t->decodeEntryAt(index * 16);
  return 1;
}

extern "C" CVORXNG_API int32_t CVORXNG_Ctl_TapeDecodeAt(const CVORXNG_Tape* tape, uint64_t pos,
                                                        CVORXNG_TapeEntryInfo* out, uint64_t* next)
{
  if (!tape || !out || !next) return 0;
  Tape* t = const_cast<Tape*>(fromHandle(tape));
  if (pos >= t->opBytes || (pos & 15)) return 0;
  *out = t->decodeEntryAt(pos);
  *next = pos + 16;
  return 1;
}

extern "C" CVORXNG_API int32_t CVORXNG_Ctl_TapeDecodeBefore(const CVORXNG_Tape* tape, uint64_t pos,
                                                            CVORXNG_TapeEntryInfo* out,
                                                            uint64_t* prev)
{
  if (!tape || !out || !prev || pos == 0) return 0;
  Tape* t = const_cast<Tape*>(fromHandle(tape));
  if (pos > t->opBytes || (pos & 15)) return 0;
  *out = t->decodeEntryBeforePos(pos, prev);
  return 1;
}
