#include "recording/seal.h"

#include <cstring>
#include <new>

#include "blocks/block_tree.h"
#include "recording/recorder.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

void internCallSites(Tape* t)
{
  if (t->entrySites.size || !t->entrySources.size) return;
  uint64_t n = t->entrySources.size;
  t->entrySites.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    const SourceLocation* loc = t->entrySources[i];
    int32_t id = loc ? t->internSourceLocation(loc) : -1;
    t->entrySites.push(id);
  }
  if (t->entrySites.failed || t->entrySites.size < n) t->entrySites.size = 0;
}

void shrinkOpChunks(Tape* t)
{
  t->chunkLimit = 0;
  t->syncQuickEnd();
  for (uint64_t i = 0; i < t->chunks.size; ++i) {
    OpChunk* c = t->chunks[i];
    if (!c || !c->data || c->failed) continue;
    // A chunk the last recording sized stays only when it is full, so that
    // the sealed tape reserves what it would have with a chunk of the full
    // size.
    if (c->capacity < t->chunkBytes ? c->used == c->capacity : c->used * 5 >= c->capacity * 4)
      continue;
    if (c->used == 0) {
      memFreeLarge(c->data, c->capacity, 0);
      c->data = nullptr;
      c->capacity = 0;
      continue;
    }
    uint8_t* exact = static_cast<uint8_t*>(memAllocLarge(c->used));
    if (!exact) continue;
    std::memcpy(exact, c->data, c->used);
    memFreeLarge(c->data, c->capacity, c->used);
    c->data = exact;
    c->capacity = c->used;
  }
}

void finishTape(Recorder* rec)
{
  Tape& t = rec->tape;
  t.closePrintMarks();
  cbSealRoot(&t);
  t.passiveWarnings.size = 0;
  t.passiveWarnings.reserve(rec->passiveWarnings.size);
  for (uint64_t i = 0; i < rec->passiveWarnings.size && !t.passiveWarnings.failed; ++i)
    t.passiveWarnings.push(rec->passiveWarnings[i]);
  internCallSites(&t);
  if (t.locationRows.size) t.sourceLocation(0);
}

Tape* sealTape(Recorder* rec)
{
  Tape& t = rec->tape;
  for (int b = 0; b < 16; ++b) {
    // The table describes slotLength records, but holds those up to the
    // highest one taken or covered: the rest are zero, and the stream writes
    // them so (the sealed tape's readers take a record past the table as a
    // zero one). The capacity for all of them stays, as the next recording's
    // hint.
    uint64_t length = t.slotLength[b] > t.slotInfo[b].size ? t.slotLength[b] : t.slotInfo[b].size;
    rec->slotCapacityHint[b] = length;
    t.slotInfo[b].trimTo(length);
  }
  rec->keepGrownArrayHints();
  for (uint64_t i = 0; i < Tape::kChunkHints; ++i)
    rec->chunkHints[i] =
        i < t.chunks.size && t.chunks[i] && !t.chunks[i]->failed ? t.chunks[i]->used : 0;
  rec->poolIndexHint =
      t.poolIndex.size <= Recorder::kPoolIndexHintLimit ? t.poolIndex.size : Recorder::kPoolIndexHintLimit;
  rec->clearConstRows();
  t.dropRecordingTables();
  shrinkOpChunks(&t);
  void* mem = memAlloc(sizeof(Tape));
  if (!mem) {
    tls.allocFailed = 1;
    return nullptr;
  }
  // The sealed tape takes the recorder's tape by its bytes: every table and
  // pointer moves as the move constructor would move it (keepGrownArrayHints
  // has already cleared what a move leaves behind, the arrays' first-growth
  // sizes). The recorder's copy is dead from here on and is not destroyed,
  // so nothing the sealed tape owns is freed twice. A member-wise move would
  // bring its long code and every field of both tapes in again at each stop.
  std::memcpy(mem, static_cast<void*>(&t), sizeof(Tape));
  rec->tapeSealed = 1;
  return std::launder(static_cast<Tape*>(mem));
}

}  // namespace vorxNG
