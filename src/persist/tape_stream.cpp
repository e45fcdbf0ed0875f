// Saving a sealed tape as a byte stream and rebuilding a tape from one.
//
// The writer runs twice over the same code: once counting, once filling the
// caller's buffer. The reader treats the stream as outside input: every count
// is compared with the bytes that remain before anything is allocated, and
// every word that replay later uses as an index (slot words, constant and
// array indices, block ranges, entry indices) is checked against what it
// indexes.
#include "persist/tape_stream.h"

#include <cstdio>
#include <cstring>

#include "blocks/block_tree.h"
#include "blocks/client_block.h"
#include "blocks/solver_blocks.h"
#include "compile/kernel_blobs.h"
#include "persist/stream_in.h"
#include "recording/const_arrays.h"
#include "recording/outside_words.h"
#include "recording/source_locations.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

StreamBlobHooks streamBlobHooks = {streamExtractBlobs, streamReinstateBlobs, streamReleaseBlob};

namespace {

inline uint64_t pad8(uint64_t n) { return (8 - (n & 7)) & 7; }

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

struct Out {
  StreamCursor* c;

  void bytes(const void* p, uint64_t n)
  {
    if (c->data && c->position < c->capacity && n) {
      uint64_t room = c->capacity - c->position;
      uint64_t k = n < room ? n : room;
      std::memcpy(c->data + c->position, p, k);
    }
    c->position += n;
  }
  void zeros(uint64_t n)
  {
    if (c->data && c->position < c->capacity && n) {
      uint64_t room = c->capacity - c->position;
      std::memset(c->data + c->position, 0, n < room ? n : room);
    }
    c->position += n;
  }
  void u32(uint32_t v) { bytes(&v, 4); }
  void u64(uint64_t v) { bytes(&v, 8); }
  void fill(uint64_t from) { zeros(pad8(c->position - from)); }

  // Section frame: returns the payload start.
  uint64_t open(uint32_t id)
  {
    u32(id);
    u32(0);
    u64(0);
    return c->position;
  }
  void close(uint64_t start)
  {
    uint64_t length = c->position - start;
    uint64_t field = start - 8;
    if (c->data && field <= c->capacity && c->capacity - field >= 8)
      std::memcpy(c->data + field, &length, 8);
    fill(start);
  }
};

// What one pass writes from: the tape, the stream mode and the kernel blob
// (null when the stream carries none).
struct StreamSource {
  const Tape* t;
  uint32_t mode;
  const void* blob;
  uint64_t blobLength;
  uint32_t blobKind;
};

// A u64 count and that many items of width bytes, taken verbatim.
void writeCounted(Out& o, uint64_t count, const void* items, uint64_t width)
{
  o.u64(count);
  o.bytes(items, width * count);
}

uint32_t nodeKind(ComputeBlockNode* node)
{
  const ComputeBlockOps* ops = node->ops;
  if (!ops) return 0;
  if (ops->asNewton && ops->asNewton(node)) return 1;
  if (ops->asBrent && ops->asBrent(node)) return 3;
  if (ops->asLM && ops->asLM(node)) return 4;
  if (ops->clientVTable && ops->clientVTable(node)) return 2;
  return 0;
}

// The configuration of a solver block: Newton (1), Brent (3) and
// Levenberg-Marquardt (4) blocks; the other kinds have none.
void writeKindPayload(Out& o, ComputeBlockNode* node, uint32_t kind)
{
  if (kind == 1) {
    const CVORXNG_NewtonConfig& c = node->ops->asNewton(node)->config;
    o.u64(c.x_var);
    o.u64(c.f_var);
    o.u64(c.x0_var);
    o.bytes(&c.record_time_root, 8);
    o.bytes(&c.tol, 8);
    o.u32(uint32_t(c.max_iter));
    o.u32(0);
  } else if (kind == 3) {
    const CVORXNG_BrentConfig& c = node->ops->asBrent(node)->config;
    o.u64(c.x_var);
    o.u64(c.f_var);
    o.u64(c.lo_var);
    o.u64(c.hi_var);
    o.bytes(&c.record_time_root, 8);
    o.bytes(&c.tol, 8);
    o.u32(uint32_t(c.max_iter));
    o.u32(0);
  } else if (kind == 4) {
    const LMCoreNode* n = node->ops->asLM(node);
    o.u32(uint32_t(n->params.size));
    o.u32(uint32_t(n->residuals.size));
    o.u32(uint32_t(n->max_fev));
    o.u32(uint32_t(n->configured ? 1 : 0) | uint32_t(n->recording_failed ? 2 : 0));
    o.bytes(&n->ftol, 8);
    o.bytes(&n->xtol, 8);
    o.bytes(&n->gtol, 8);
    o.bytes(n->params.data, 8 * n->params.size);
    o.bytes(n->residuals.data, 8 * n->residuals.size);
    o.bytes(n->x0.data, 8 * n->x0.size);
  }
}

const uint8_t* locationPool(const Tape* t, uint64_t* length)
{
  if (t->locationTable) {
    *length = t->locationTable->pool.text.size;
    return t->locationTable->pool.text.data;
  }
  *length = t->locationStrings.size;
  return t->locationStrings.data;
}

// ---- Section payloads, in stream order. Each writes what follows its
// frame; start is the payload's first byte, a multiple of 8.

void writeOps(Out& o, const StreamSource& s, uint64_t)
{
  for (uint64_t i = 0; i < s.t->chunks.size; ++i) {
    const OpChunk* ch = s.t->chunks[i];
    if (ch && ch->used) o.bytes(ch->data, ch->used);
  }
}

void writeConstants(Out& o, const StreamSource& s, uint64_t)
{
  writeCounted(o, s.t->constants.size, s.t->constants.data, 8);
}

// One bank of the slot tables: its counter, its record count and the four
// columns of slots 1 and up.
void writeSlotBank(Out& o, const Tape* t, int b)
{
  uint64_t from = o.c->position;
  const GrowableArray<SlotInfo>& table = t->slotInfo[b];
  // The bank's table describes slotLength records when it holds fewer (a
  // sealed recording's): the records past it are zero.
  uint64_t m = table.size > t->slotLength[b] ? table.size : t->slotLength[b];
  o.u64(t->nextSlot[b]);
  o.u64(m);
  if (m >= 2) {
    uint64_t held = table.size > 1 ? table.size : 1;
    uint64_t zero = m - held;
    for (uint64_t i = 1; i < held; ++i) o.u64(table[i].state);
    o.zeros(8 * zero);
    for (uint64_t i = 1; i < held; ++i) o.u64(table[i].createdAt);
    o.zeros(8 * zero);
    for (uint64_t i = 1; i < held; ++i) o.u64(table[i].releasedAt);
    o.zeros(8 * zero);
    for (uint64_t i = 1; i < held; ++i) o.bytes(&table[i].reused, 1);
    o.zeros(zero);
  }
  o.fill(from);
}

void writeSlots(Out& o, const StreamSource& s, uint64_t)
{
  for (int b = 0; b < 16; ++b) writeSlotBank(o, s.t, b);
}

void writeSlotFlags(Out& o, const StreamSource& s, uint64_t)
{
  for (int b = 0; b < 16; ++b) {
    uint64_t from = o.c->position;
    writeCounted(o, s.t->slotFlags[b].size, s.t->slotFlags[b].data, 1);
    o.fill(from);
  }
}

void writeOutputs(Out& o, const StreamSource& s, uint64_t)
{
  writeCounted(o, s.t->outputs.size, s.t->outputs.data, 8);
}

void writeRecordValues(Out& o, const StreamSource& s, uint64_t)
{
  o.u64(s.t->recordedValues.size);
  for (uint64_t i = 0; i < s.t->recordedValues.size; ++i) {
    o.u64(s.t->recordedValues[i].slot);
    o.bytes(&s.t->recordedValues[i].value, 8);
  }
}

void writeFrozen(Out& o, const StreamSource& s, uint64_t)
{
  for (int b = 0; b < 16; ++b) writeCounted(o, s.t->frozen[b].size, s.t->frozen[b].data, 8);
}

void writeConstArrays(Out& o, const StreamSource& s, uint64_t)
{
  o.u64(s.t->constArrays.size);
  for (uint64_t i = 0; i < s.t->constArrays.size; ++i) {
    o.u64(s.t->constArrays[i].kind);
    o.u64(s.t->constArrays[i].first);
    o.u64(s.t->constArrays[i].count);
  }
}

// A checkpoint is stored with the op byte position of its first chunk in
// place of the chunk index.
void writeCheckpoints(Out& o, const StreamSource& s, uint64_t)
{
  const Tape* t = s.t;
  o.u64(t->checkPoints.size);
  for (uint64_t i = 0; i < t->checkPoints.size; ++i) {
    const CheckPoint& cp = t->checkPoints[i];
    uint64_t pos = cp.firstChunk < t->chunkStarts.size ? t->chunkStarts[cp.firstChunk] : t->opBytes;
    if (pos > t->opBytes) pos = t->opBytes;
    o.u64(pos);
    for (int k = 0; k < 16; ++k) o.u64(cp.nextSlot[k]);
    o.u64(cp.destroyedCount);
  }
}

void writeDestroyed(Out& o, const StreamSource& s, uint64_t)
{
  writeCounted(o, s.t->destroyedCarried.size, s.t->destroyedCarried.data, 8);
}

void writeBlockNode(Out& o, ComputeBlockNode* node)
{
  uint64_t from = o.c->position;
  uint32_t nameLength = node->name ? uint32_t(std::strlen(node->name)) : 0;
  const uint32_t kind = nodeKind(node);
  o.u32(kind);
  o.u32(nameLength);
  o.bytes(node->name, nameLength);
  o.fill(from);
  o.u64(node->begin);
  o.u64(node->end);
  o.u32(node->supportedKinds);
  o.u32(0);
  o.u64(node->children.size);
  for (uint64_t k = 0; k < node->children.size; ++k) o.u64(node->children[k]->index);
  writeKindPayload(o, node, kind);
}

void writeBlocks(Out& o, const StreamSource& s, uint64_t)
{
  o.u64(s.t->blocks.size);
  for (uint64_t i = 0; i < s.t->blocks.size; ++i) writeBlockNode(o, s.t->blocks[i]);
}

void writeKernelBlob(Out& o, const StreamSource& s, uint64_t)
{
  o.u32(s.blobKind);
  o.u32(0);
  writeCounted(o, s.blobLength, s.blob, 1);
}

void writePassiveWarnings(Out& o, const StreamSource& s, uint64_t)
{
  o.u64(s.t->passiveWarnings.size);
  for (uint64_t i = 0; i < s.t->passiveWarnings.size; ++i) {
    const CVORXNG_PassiveWarning& w = s.t->passiveWarnings[i];
    uint64_t from = o.c->position;
    uint32_t textLength = w.file ? uint32_t(std::strlen(w.file)) : 0;
    o.u64(w.line);
    o.u64(w.col);
    o.u64(w.count);
    o.u32(w.kind);
    o.u32(textLength);
    o.bytes(w.file, textLength);
    o.fill(from);
  }
}

void writeErrorChecks(Out& o, const StreamSource& s, uint64_t start)
{
  const Tape* t = s.t;
  // The tape keeps no root error-check context: its word carries the
  // all-blocks-ok word instead.
  o.u64(t->allBlocksOk);
  o.u64(t->allOkCheck);
  o.u64(t->checkCount);
  const GrowableArray<uint8_t>* parts[3] = {&t->checkStream, &t->checkStrings, &t->contextStream};
  for (const GrowableArray<uint8_t>* p : parts) {
    writeCounted(o, p->size, p->data, 1);
    o.fill(start);
  }
}

void writeSwitches(Out& o, const StreamSource& s, uint64_t)
{
  writeCounted(o, s.t->switches.size, s.t->switches.data, 48);
}

void writeDeclSites(Out& o, const StreamSource& s, uint64_t start)
{
  for (int b = 0; b < 16; ++b) {
    writeCounted(o, s.t->declSite[b].size, s.t->declSite[b].data, 4);
    o.fill(start);
  }
}

void writeDeclValues(Out& o, const StreamSource& s, uint64_t)
{
  for (int b = 0; b < 16; ++b)
    writeCounted(o, s.t->declValue[b].size, s.t->declValue[b].data, 8);
}

void writeEntrySites(Out& o, const StreamSource& s, uint64_t start)
{
  writeCounted(o, s.t->entrySites.size, s.t->entrySites.data, 4);
  o.fill(start);
}

void writeLocations(Out& o, const StreamSource& s, uint64_t start)
{
  uint64_t poolLength = 0;
  const uint8_t* pool = locationPool(s.t, &poolLength);
  writeCounted(o, poolLength, pool, 1);
  o.fill(start);
  writeCounted(o, s.t->locationRows.size, s.t->locationRows.data, 48);
}

// ---- When the optional sections are present.

bool always(const StreamSource&) { return true; }

bool hasBlob(const StreamSource& s) { return s.mode == 1 && s.blob; }

bool hasPassiveWarnings(const StreamSource& s) { return s.t->passiveWarnings.size != 0; }

bool hasErrorChecks(const StreamSource& s)
{
  return s.t->checkStream.size || s.t->allOkCheck || s.t->allBlocksOk;
}

bool hasSwitches(const StreamSource& s) { return s.t->switches.size != 0; }

bool hasLocationRows(const StreamSource& s) { return s.t->locationRows.size != 0; }

bool hasDeclSites(const StreamSource& s)
{
  if (!hasLocationRows(s)) return false;
  for (int b = 0; b < 16; ++b)
    if (s.t->declSite[b].size) return true;
  return false;
}

bool hasDeclValues(const StreamSource& s)
{
  for (int b = 0; b < 16; ++b)
    if (s.t->declValue[b].size) return true;
  return false;
}

bool hasEntrySites(const StreamSource& s)
{
  return hasLocationRows(s) && s.t->entrySites.size != 0;
}

struct SectionWriter {
  uint32_t id;
  bool (*present)(const StreamSource&);
  void (*payload)(Out&, const StreamSource&, uint64_t start);
};

// The sections in the order the writer emits them (switches before the
// location sections).
const SectionWriter kSectionWriters[] = {
    {SEC_OPS, always, writeOps},
    {SEC_CONSTANTS, always, writeConstants},
    {SEC_SLOTS, always, writeSlots},
    {SEC_SLOT_FLAGS, always, writeSlotFlags},
    {SEC_OUTPUTS, always, writeOutputs},
    {SEC_RECORD_VALUES, always, writeRecordValues},
    {SEC_FROZEN, always, writeFrozen},
    {SEC_CONST_ARRAYS, always, writeConstArrays},
    {SEC_CHECKPOINTS, always, writeCheckpoints},
    {SEC_DESTROYED, always, writeDestroyed},
    {SEC_BLOCKS, always, writeBlocks},
    {SEC_KERNEL_BLOBS, hasBlob, writeKernelBlob},
    {SEC_PASSIVE_WARNINGS, hasPassiveWarnings, writePassiveWarnings},
    {SEC_ERROR_CHECKS, hasErrorChecks, writeErrorChecks},
    {SEC_SWITCHES, hasSwitches, writeSwitches},
    {SEC_DECL_SITES, hasDeclSites, writeDeclSites},
    {SEC_DECL_VALUES, hasDeclValues, writeDeclValues},
    {SEC_ENTRY_SITES, hasEntrySites, writeEntrySites},
    {SEC_LOCATIONS, hasLocationRows, writeLocations},
};

void writeHeader(Out& o, uint32_t mode, uint64_t totalLength)
{
  o.u32(kStreamMagic);
  o.u32(kStreamFormat);
  o.u32(kStreamIrVersion);
  o.u32(mode);
  o.u64(totalLength);
  o.u64(0);
}

}  // namespace

void writeTapeStream(const Tape* t, uint32_t mode, StreamCursor* cursor, uint64_t totalLength,
                     const void* blob, uint64_t blobLength, uint32_t blobKind)
{
  const StreamSource source{t, mode, blob, blobLength, blobKind};
  Out o{cursor};
  writeHeader(o, mode, totalLength);
  for (const SectionWriter& w : kSectionWriters) {
    if (!w.present(source)) continue;
    uint64_t start = o.open(w.id);
    w.payload(o, source, start);
    o.close(start);
  }
}

uint64_t tapeSaveBytes(const Tape* t, int mode, void* buffer, uint64_t capacity)
{
  if (!t || mode < 0 || mode > 1) return 0;
  void* blob = nullptr;
  uint64_t blobLength = 0;
  uint32_t blobKind = 0;
  if (mode == 1 && streamBlobHooks.extract) {
    if (streamBlobHooks.extract(t, &blob, &blobLength, &blobKind) != 0) {
      blob = nullptr;
      blobLength = 0;
      blobKind = 0;
    }
  }
  StreamCursor counting{nullptr, 0, 0};
  writeTapeStream(t, uint32_t(mode), &counting, 0, blob, blobLength, blobKind);
  uint64_t length = counting.position;
  if (buffer) {
    StreamCursor filling{static_cast<uint8_t*>(buffer), capacity, 0};
    writeTapeStream(t, uint32_t(mode), &filling, length, blob, blobLength, blobKind);
  }
  if (blob && streamBlobHooks.release) streamBlobHooks.release(blob);
  return length;
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

namespace {

// A bounded view of one payload; every take checks the bytes that remain.
using In = StreamIn;

struct Section {
  const uint8_t* p;
  uint64_t length;
  bool present;

  In in() const { return In{p, length}; }
};

void refuseFormat(uint32_t format)
{
  std::fprintf(stderr,
               "[vorx] tape stream REFUSED: it was written with stream format v%u, this build "
               "reads only v%u.\n[vorx] Stream formats are not migrated (no backward "
               "compatibility, by design). Re-record and re-save the tape with this build.\n",
               format, kStreamFormat);
  std::fflush(stderr);
}

void refuseIrVersion(uint32_t version)
{
  std::fprintf(stderr,
               "[vorx] tape stream REFUSED: it carries tape IR version %u, this build reads only "
               "%u.\n[vorx] Opcode semantics are not migrated (no backward compatibility, by "
               "design). Re-record and re-save the tape with this build.\n",
               version, kStreamIrVersion);
  std::fflush(stderr);
}

// The word rules over what the tape holds so far (counters, pool, arrays).
OutsideWords wordsOf(const Tape* t)
{
  return OutsideWords{t->nextSlot, t->constants.data, t->constants.size, t->constArrays.size};
}

char* copyText(const uint8_t* p, uint64_t n)
{
  char* s = static_cast<char*>(memAlloc(n + 1));
  if (!s) {
    abortRecording();
    return nullptr;
  }
  std::memcpy(s, p, n);
  s[n] = 0;
  return s;
}

// A u64 count and that many u64 words, filling the whole payload.
bool readCounted(In& in, GrowableArray<uint64_t>& out)
{
  uint64_t n;
  if (!in.u64(&n) || !in.fits(n, 8)) return false;
  out.size = 0;
  out.reserve(n);
  if (out.failed || out.capacity < n) return false;
  if (n) std::memcpy(out.data, in.p + in.at, 8 * n);
  out.size = n;
  in.at += 8 * n;
  return in.done();
}

// A u64 length, that many bytes and the fill after them.
bool readBytesInto(In& in, GrowableArray<uint8_t>& out)
{
  uint64_t n;
  if (!in.u64(&n) || !in.has(n)) return false;
  out.size = 0;
  out.reserve(n);
  if (n && (out.failed || out.capacity < n)) return false;
  if (n) std::memcpy(out.data, in.p + in.at, n);
  out.size = n;
  in.at += n;
  return in.fill();
}

// ---- Header and section index ---------------------------------------------

bool readHeader(const uint8_t* data, uint64_t size)
{
  if (size < 32) return false;
  TapeStreamHeader h;
  std::memcpy(&h, data, 32);
  if (h.magic != kStreamMagic) return false;
  if (h.format != kStreamFormat) {
    refuseFormat(h.format);
    return false;
  }
  if (h.irVersion != kStreamIrVersion) {
    refuseIrVersion(h.irVersion);
    return false;
  }
  return h.mode <= 1 && h.totalLength == size;
}

bool indexSections(const uint8_t* data, uint64_t size, Section* sec)
{
  std::memset(sec, 0, 21 * sizeof(Section));
  uint64_t off = 32;
  while (off < size) {
    if (size - off < 16) return false;
    TapeStreamSection f;
    std::memcpy(&f, data + off, 16);
    if (f.id < 1 || f.id > 20) return false;
    uint64_t rest = size - off - 16;
    if (f.length > rest || sec[f.id].present) return false;
    sec[f.id] = Section{data + off + 16, f.length, true};
    off += 16 + f.length;
    uint64_t p = pad8(off);
    if (p > size - off) return false;
    off += p;
  }
  if (off != size) return false;
  for (uint32_t id = 1; id <= 11; ++id)
    if (!sec[id].present) return false;
  return true;
}

// ---- Sections --------------------------------------------------------------

bool readConstants(Tape* t, In in)
{
  uint64_t n;
  if (!in.u64(&n) || !in.fits(n, 8)) return false;
  t->constants.size = 0;
  t->constants.reserve(n ? n : 1);
  if (t->constants.failed) return false;
  if (n) {
    std::memcpy(t->constants.data, in.p + 8, 8 * n);
    t->constants.size = n;
  } else {
    t->constants.push(0);
  }
  return !t->constants.failed;
}

// Copies op bytes from section 1 into chunks up to byte position target.
bool feedStreamOps(Tape* t, const Section& ops, uint64_t* fed, uint64_t target)
{
  if (target > ops.length) return false;
  while (*fed < target) {
    OpChunk* c = t->currentChunk;
    if (!c || t->newChunkPending || c->used >= t->chunkBytes) {
      OpChunk* fresh = static_cast<OpChunk*>(memCalloc(1, sizeof(OpChunk)));
      if (!fresh) {
        abortRecording();
        return false;
      }
      uint64_t before = t->chunks.size;
      t->chunkStarts.push(t->opBytes);
      t->chunks.push(fresh);
      if (t->chunks.size == before) {
        memFree(fresh);
        return false;
      }
      if (t->chunkStarts.size != t->chunks.size) return false;
      t->currentChunk = c = fresh;
      t->newChunkPending = 0;
    }
    uint64_t want = target - *fed;
    uint64_t room = t->chunkBytes - c->used;
    uint64_t piece = want < room ? want : room;
    void* grown = memRealloc(c->data, c->used + piece);
    if (!grown) {
      c->failed = 1;
      abortRecording();
      return false;
    }
    c->data = static_cast<uint8_t*>(grown);
    c->capacity = c->used + piece;
    std::memcpy(c->data + c->used, ops.p + *fed, piece);
    c->used += piece;
    *fed += piece;
    t->opBytes += piece;
  }
  return true;
}

// The op bytes, split into chunks at the checkpoints.
bool readOpsAndCheckpoints(Tape* t, const Section& ops, In in)
{
  if (ops.length % 16 != 0) return false;
  // A tape whose construction ran out of memory has no first chunk.
  if (!t->currentChunk || t->chunks.size != 1 || t->chunkStarts.size != 1) return false;
  t->opBytes = 0;
  t->chunkLimit = 0;
  t->syncQuickEnd();
  if (t->currentChunk->used == 0) {
    memFree(t->currentChunk->data);
    t->currentChunk->data = nullptr;
    t->currentChunk->capacity = 0;
  }
  uint64_t fed = 0;
  uint64_t n;
  if (!in.u64(&n) || !in.fits(n, 144)) return false;
  t->checkPoints.reserve(n);
  if (t->checkPoints.failed) return false;
  uint64_t previous = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t w[18];
    in.take(w, 144);
    uint64_t pos = w[0];
    if (pos < previous || pos % 16 != 0 || pos > ops.length) return false;
    previous = pos;
    if (!feedStreamOps(t, ops, &fed, pos)) return false;
    if (!t->currentChunk) return false;
    uint64_t chunk;
    if (t->currentChunk->used) {
      t->newChunkPending = 1;
      chunk = t->chunks.size;
    } else if (t->newChunkPending) {
      chunk = t->chunks.size;
    } else {
      chunk = t->chunks.size - 1;
    }
    CheckPoint cp;
    cp.firstChunk = chunk;
    for (int k = 0; k < 16; ++k) cp.nextSlot[k] = w[1 + k];
    cp.zero = 0;
    cp.destroyedCount = w[17];
    uint64_t before = t->checkPoints.size;
    t->checkPoints.push(cp);
    if (t->checkPoints.size == before) return false;
    for (int k = 0; k < 16; ++k) t->slotFloor[k] = w[1 + k];
    t->posAtLastCheckPoint = pos;
    t->noteReleaseRoad();
  }
  if (!in.done()) return false;
  return feedStreamOps(t, ops, &fed, ops.length);
}

// Counters and slot tables. Counters are bounded again once the frozen
// planes are known (banksDescribed).
bool readSlots(Tape* t, In in)
{
  for (uint32_t b = 0; b < 16; ++b) {
    uint64_t from = in.at;
    uint64_t counter, m;
    if (!in.u64(&counter) || !in.u64(&m) || counter == 0) return false;
    // The slotless banks hand out nothing; the others stay within the
    // slot-word range.
    if (counter >= kIndexLimit || (slotlessBank(b) && counter != 1)) return false;
    if ((b == 4 || b == 12) && m > 1) return false;
    t->nextSlot[b] = counter;
    if (m == 0) continue;
    uint64_t cells = m - 1;
    // Four columns of 8, 8, 8 and 1 bytes per slot.
    if (!in.fits(cells, 25)) return false;
    GrowableArray<SlotInfo>& table = t->slotInfo[b];
    table.resizeZeroed(m);
    if (table.size != m) return false;
    for (uint64_t i = 1; i < m; ++i) in.u64(&table[i].state);
    for (uint64_t i = 1; i < m; ++i) in.u64(&table[i].createdAt);
    for (uint64_t i = 1; i < m; ++i) in.u64(&table[i].releasedAt);
    for (uint64_t i = 1; i < m; ++i) in.take(&table[i].reused, 1);
    if (!in.skip(pad8(in.at - from))) return false;
  }
  if (!in.done()) return false;
  // Checkpoint counters lie within the banks.
  for (uint64_t i = 0; i < t->checkPoints.size; ++i)
    for (int k = 0; k < 16; ++k)
      if (t->checkPoints[i].nextSlot[k] == 0 || t->checkPoints[i].nextSlot[k] > t->nextSlot[k])
        return false;
  return true;
}

// Slot flags, and the adjoint taps they mark.
bool readSlotFlags(Tape* t, In in)
{
  for (int b = 0; b < 16; ++b) {
    uint64_t n;
    if (!in.u64(&n) || !in.has(n)) return false;
    GrowableArray<uint8_t>& flags = t->slotFlags[b];
    flags.resize(n, 0);
    if (flags.size != n) return false;
    if (n) std::memcpy(flags.data, in.p + in.at, n);
    in.at += n;
    if (!in.fill()) return false;
  }
  if (!in.done()) return false;
  const OutsideWords words = wordsOf(t);
  t->diffTaps.size = 0;
  for (uint32_t b = 0; b < 16; ++b) {
    const GrowableArray<uint8_t>& flags = t->slotFlags[b];
    for (uint64_t i = 0; i < flags.size; ++i) {
      if (!(flags[i] & SlotFlags::DiffTap)) continue;
      uint64_t w = (i << 4) | b;
      if (!words.slot(w)) return false;
      uint64_t before = t->diffTaps.size;
      t->diffTaps.push(w);
      if (t->diffTaps.size == before) return false;
    }
  }
  return true;
}

bool readOutputs(Tape* t, In in)
{
  if (!readCounted(in, t->outputs)) return false;
  const OutsideWords words = wordsOf(t);
  for (uint64_t i = 0; i < t->outputs.size; ++i)
    if (!words.operand(t->outputs[i])) return false;
  return true;
}

// Record-time values: replay writes them into the value banks.
bool readRecordValues(Tape* t, In in)
{
  uint64_t n;
  if (!in.u64(&n) || !in.fits(n, 16)) return false;
  t->recordedValues.reserve(n);
  if (t->recordedValues.failed) return false;
  const OutsideWords words = wordsOf(t);
  for (uint64_t i = 0; i < n; ++i) {
    RecordedValue rv{};
    in.u64(&rv.slot);
    in.take(&rv.value, 8);
    if (!words.slot(rv.slot)) return false;
    t->recordedValues.push(rv);
  }
  return in.done() && !t->recordedValues.failed;
}

// Frozen planes, as long as the saved tape held them (see
// Tape::installFrozenPlane). The slots the storage adds past a plane are
// described by slot records (as banksDescribed asks), which keeps what it
// allocates in proportion to the stream's length.
bool readFrozen(Tape* t, In in)
{
  for (uint32_t b = 0; b < 16; ++b) {
    uint64_t n;
    if (!in.u64(&n) || !in.fits(n, 8)) return false;
    if (n == 0) {
      // A frozen bank that saved no value still gets its storage, where
      // slot records describe its slots.
      if (isCapturableBank(b) && t->nextSlot[b] > 1 && t->nextSlot[b] <= t->slotInfo[b].size &&
          !t->installFrozenPlane(b, nullptr, 0))
        return false;
      continue;
    }
    if (slotlessBank(b)) return false;
    if (n < t->nextSlot[b] && t->nextSlot[b] > t->slotInfo[b].size) return false;
    if (!t->installFrozenPlane(b, in.p + in.at, n)) return false;
    in.at += 8 * n;
  }
  return in.done();
}

// Every slot a counter claims is described by stream bytes (a slot record
// or a frozen value), so what replays allocate per slot stays in proportion
// to the stream's length.
bool banksDescribed(const Tape* t)
{
  for (uint32_t b = 0; b < 16; ++b) {
    uint64_t described = t->slotInfo[b].size;
    if (t->frozen[b].size > described) described = t->frozen[b].size;
    if (t->nextSlot[b] > 1 && t->nextSlot[b] > described) return false;
  }
  return true;
}

bool readConstArrays(Tape* t, In in)
{
  uint64_t n;
  if (!in.u64(&n) || !in.fits(n, 24)) return false;
  t->constArrays.reserve(n);
  if (t->constArrays.failed) return false;
  const OutsideWords words = wordsOf(t);
  const uint64_t pool = t->constants.size;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t kind = 0, first = 0, count = 0;
    in.u64(&kind);
    in.u64(&first);
    in.u64(&count);
    if (kind > 4) return false;
    uint64_t k = (kind == kArrayFrozenDiff || kind == kArrayMixed) ? 2 : 1;
    if (count > pool / k || first > pool - count * k) return false;
    ConstArrayInfo a{uint8_t(kind), first, count};
    if (!words.arrayElements(a)) return false;
    t->constArrays.push(a);
  }
  return in.done() && !t->constArrays.failed;
}

bool readDestroyed(Tape* t, In in)
{
  if (!readCounted(in, t->destroyedCarried)) return false;
  const OutsideWords words = wordsOf(t);
  for (uint64_t i = 0; i < t->destroyedCarried.size; ++i)
    if (!words.slot(t->destroyedCarried[i])) return false;
  for (uint64_t i = 0; i < t->checkPoints.size; ++i)
    if (t->checkPoints[i].destroyedCount > t->destroyedCarried.size) return false;
  return true;
}
struct NodeReader {
  Tape* t;
  uint64_t segments;

  // A solver node from its kind payload; its slot words name slots the banks
  // hold (or, for objectives, guesses and bounds, pool constants); null when
  // refused.
  ComputeBlockNode* readSolverNode(In& in, uint32_t kind)
  {
    const OutsideWords words = wordsOf(t);
    auto operandOrNone = [&](uint64_t w) { return w == 0 || words.operand(w); };
    if (kind == 1) {
      uint64_t w[6];
      if (!in.take(w, 48)) return nullptr;
      // An objective that did not depend on x was recorded as a pool constant.
      if (!words.slotOrNone(w[0]) || !operandOrNone(w[1]) || !operandOrNone(w[2]))
        return nullptr;
      NewtonCoreNode* n = cbNewNewtonNode();
      if (!n) return nullptr;
      CVORXNG_NewtonConfig& c = n->config;
      c.x_var = w[0];
      c.f_var = w[1];
      c.x0_var = w[2];
      c.record_time_root = bitsDouble(w[3]);
      c.tol = bitsDouble(w[4]);
      c.max_iter = int32_t(uint32_t(w[5]));
      return n;
    }
    if (kind == 3) {
      uint64_t w[7];
      if (!in.take(w, 56)) return nullptr;
      if (!words.slotOrNone(w[0]) || !operandOrNone(w[1]) || !operandOrNone(w[2]) ||
          !operandOrNone(w[3]))
        return nullptr;
      BrentCoreNode* n = cbNewBrentNode();
      if (!n) return nullptr;
      CVORXNG_BrentConfig& c = n->config;
      c.x_var = w[0];
      c.f_var = w[1];
      c.lo_var = w[2];
      c.hi_var = w[3];
      c.record_time_root = bitsDouble(w[4]);
      c.tol = bitsDouble(w[5]);
      c.max_iter = int32_t(uint32_t(w[6]));
      return n;
    }
    uint32_t nx, ny, fev, flags;
    uint64_t tol[3];
    if (!in.u32(&nx) || !in.u32(&ny) || !in.u32(&fev) || !in.u32(&flags) || !in.take(tol, 24))
      return nullptr;
    if (!in.fits(2 * uint64_t(nx) + ny, 8)) return nullptr;
    LMCoreNode* n = cbNewLMNode();
    if (!n) return nullptr;
    n->params.reserve(nx);
    n->residuals.reserve(ny);
    n->x0.reserve(nx);
    if (n->params.failed || n->residuals.failed || n->x0.failed) {
      destroyBlockNode(n);
      return nullptr;
    }
    bool ok = true;
    for (uint32_t j = 0; j < nx; ++j) {
      uint64_t w = 0;
      in.u64(&w);
      ok &= words.slotOrNone(w);
      n->params.push(w);
    }
    for (uint32_t k = 0; k < ny; ++k) {
      uint64_t w = 0;
      in.u64(&w);
      ok &= operandOrNone(w);  // a residual the parameters do not reach is a pool constant
      n->residuals.push(w);
    }
    for (uint32_t j = 0; j < nx; ++j) {
      uint64_t b = 0;
      in.u64(&b);
      n->x0.push(bitsDouble(b));
    }
    if (!ok) {
      destroyBlockNode(n);
      return nullptr;
    }
    n->max_fev = int32_t(fev);
    n->configured = (flags & 1) ? 1 : 0;
    n->recording_failed = (flags & 2) ? 1 : 0;
    n->ftol = bitsDouble(tol[0]);
    n->xtol = bitsDouble(tol[1]);
    n->gtol = bitsDouble(tol[2]);
    return n;
  }

  // Steps over a kind payload the first walk has checked.
  static void skipKindPayload(In& in, uint32_t kind)
  {
    if (kind == 1) {
      in.at += 48;
    } else if (kind == 3) {
      in.at += 56;
    } else if (kind == 4) {
      uint32_t nx = 0, ny = 0;
      in.u32(&nx);
      in.u32(&ny);
      in.at += 32 + 8 * (2 * uint64_t(nx) + ny);
    }
  }

  // First walk: the node records, created and appended unlinked.
  bool createNodes(In& in, uint64_t n)
  {
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t from = in.at;
      uint32_t kind, nameLength;
      if (!in.u32(&kind) || !in.u32(&nameLength) || !in.has(nameLength)) return false;
      const uint8_t* name = in.p + in.at;
      in.at += nameLength;
      if (!in.skip(pad8(in.at - from))) return false;
      uint64_t begin, end, children;
      uint32_t mask, reserved;
      if (!in.u64(&begin) || !in.u64(&end) || !in.u32(&mask) || !in.u32(&reserved) ||
          !in.u64(&children) || !in.fits(children, 8))
        return false;
      in.at += 8 * children;
      if (kind > 4) return false;
      ComputeBlockNode* node = nullptr;
      if (kind == 0) {
        node = cbAllocNode<ComputeBlockNode>();
        if (node) node->ops = &kSequentialBlockOps;
      } else if (kind == 2) {
        CVORXNG_CBClientVTable none;
        std::memset(&none, 0, sizeof none);
        ClientComputeBlockNode* client = cbNewClientNode(&none);
        if (client) client->loadedFromStream = 1;
        node = client;
      } else {
        node = readSolverNode(in, kind);
      }
      if (!node) return false;
      if (!(begin <= end && end <= segments)) {
        destroyBlockNode(node);
        return false;
      }
      if (nameLength) {
        node->name = copyText(name, nameLength);
        if (!node->name) {
          destroyBlockNode(node);
          return false;
        }
      }
      node->begin = begin;
      node->end = end;
      node->supportedKinds = mask;
      node->index = i;
      node->parent = -1;
      node->okVar = 0;
      uint64_t before = t->blocks.size;
      t->blocks.push(node);
      if (t->blocks.size == before) {
        destroyBlockNode(node);
        return false;
      }
    }
    return in.done();
  }

  // Second walk: child lists, checked to nest inside their parents in order.
  bool link(In& in, uint64_t n, uint8_t* linked)
  {
    for (uint64_t v = 0; v < n; ++v) {
      uint64_t from = in.at;
      uint32_t kind = 0, nameLength = 0;
      in.u32(&kind);
      in.u32(&nameLength);
      in.at += nameLength;
      in.at += pad8(in.at - from);
      in.at += 24;
      uint64_t children = 0;
      in.u64(&children);
      ComputeBlockNode* parent = t->blocks[v];
      uint64_t previousEnd = parent->begin;
      for (uint64_t k = 0; k < children; ++k) {
        uint64_t c = 0;
        in.u64(&c);
        if (c <= v || c >= n || linked[c]) return false;
        ComputeBlockNode* child = t->blocks[c];
        if (child->begin < previousEnd || child->end > parent->end) return false;
        previousEnd = child->end;
        child->parent = int64_t(v);
        linked[c] = 1;
        uint64_t before = parent->children.size;
        parent->children.push(child);
        if (parent->children.size == before) return false;
      }
      skipKindPayload(in, kind);
    }
    t->openBlocks.size = 0;
    if (n == 0 || t->blocks[0]->end != segments) return false;
    for (uint64_t v = 1; v < n; ++v)
      if (!linked[v]) return false;
    return true;
  }
};

bool expectedOpcode(int32_t op, uint32_t code)
{
  switch (op) {
    case 0:
    case 2: return code == CVORXNG_Op_CmpLT || code == CVORXNG_Op_CmpGT;
    case 1:
    case 3: return code == CVORXNG_Op_CmpLE || code == CVORXNG_Op_CmpGE;
    case 4: return code == CVORXNG_Op_CmpEQ;
    case 5: return code == CVORXNG_Op_CmpNE;
    case 6: return code == CVORXNG_Op_MaxTT;
    case 7: return code == CVORXNG_Op_MinTT;
    case 8: return code == CVORXNG_Op_AbsT;
    default: return false;
  }
}

bool switchRowValid(Tape* t, const CVORXNG_CmpSwitch& r)
{
  if (r.entry_index >= t->entryCount()) return false;
  bool jump = r.origin == 1 && r.op >= 0 && r.op <= 5;
  bool kink = r.origin == 2 && r.op >= 6 && r.op <= 8;
  if (!jump && !kink) return false;
  const OutsideWords words = wordsOf(t);
  if (!(r.g & kBankLive) || r.g < 16 || (r.g & kBankDiscrete) || !words.slot(r.g)) return false;
  uint64_t w = r.result_varidx;
  if (!(w & kBankLive) || w < 16 || bool(w & kBankDiscrete) != jump || !words.slot(w))
    return false;
  if (r.a_is_const > 1 || r.b_is_const > 1) return false;
  const GrowableArray<uint8_t>& flags = t->slotFlags[bankOf(r.g)];
  if (indexOf(r.g) >= flags.size || !(flags[indexOf(r.g)] & SlotFlags::Output)) return false;
  CVORXNG_TapeEntryInfo e = t->decodeEntryAt(r.entry_index * 16);
  if (e.result != w || !expectedOpcode(r.op, e.opcode)) return false;
  if (r.a_is_const && (r.b_is_const || r.op == 8)) return false;
  if (r.op == 8 && r.b_is_const) return false;
  if (r.is_assert > 1) return false;
  for (uint8_t z : r.reserved)
    if (z) return false;
  return true;
}

// The check records: every head and its items lie inside the stream, every
// variable names a slot, and every block-failure record names a block.
bool checkRecordsValid(Tape* t)
{
  const OutsideWords words = wordsOf(t);
  const GrowableArray<uint8_t>& s = t->checkStream;
  uint64_t at = 0;
  while (at < s.size) {
    if (s.size - at < 28) return false;
    uint8_t tag = s[at];
    uint64_t var, ref;
    std::memcpy(&var, s.data + at + 1, 8);
    std::memcpy(&ref, s.data + at + 19, 8);
    uint64_t k = s[at + 27];
    at += 28;
    if ((s.size - at) / 9 < k) return false;
    at += 9 * k;
    if (!words.slotOrNone(var)) return false;
    if (tag == 10) {
      if (ref >= t->blocks.size || !t->blocks[ref]) return false;
      // Block replay writes the ok flag as a per-lane bool.
      if (var && bankOf(var) != 13) return false;
      t->blocks[ref]->okVar = var;
    }
  }
  return true;
}


bool readBlocks(Tape* t, const Section& s)
{
  In in = s.in();
  uint64_t n;
  if (!in.u64(&n)) return false;
  // A node record takes at least 40 bytes.
  if (!in.fits(n, 40)) return false;
  t->blocks.reserve(n);
  if (t->blocks.failed) return false;
  NodeReader nodes{t, t->checkPoints.size + 1};
  if (!nodes.createNodes(in, n)) return false;
  uint8_t* linked = static_cast<uint8_t*>(memCalloc(n ? n : 1, 1));
  if (!linked) {
    abortRecording();
    return false;
  }
  In again{s.p, s.length, 8};
  bool ok = nodes.link(again, n, linked);
  memFree(linked);
  return ok;
}

bool readPassiveWarnings(Tape* t, In in)
{
  uint64_t n;
  if (!in.u64(&n) || !in.fits(n, 32)) return false;
  t->passiveWarnings.reserve(n);
  if (t->passiveWarnings.failed) return false;
  // Until the pool stops moving, a record's text pointer holds its offset
  // plus 1 (0: no text).
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t from = in.at;
    CVORXNG_PassiveWarning w;
    std::memset(&w, 0, sizeof w);
    uint32_t textLength;
    if (!in.u64(&w.line) || !in.u64(&w.col) || !in.u64(&w.count) || !in.u32(&w.kind) ||
        !in.u32(&textLength) || !in.has(textLength))
      return false;
    uintptr_t mark = 0;
    if (textLength) {
      GrowableArray<uint8_t>& pool = t->passiveWarningText;
      mark = uintptr_t(pool.size) + 1;
      uint64_t need = pool.size + textLength + 1;
      pool.reserveDoubling(need);
      if (pool.failed || pool.capacity < need) return false;
      std::memcpy(pool.data + pool.size, in.p + in.at, textLength);
      pool.data[pool.size + textLength] = 0;
      pool.size = need;
    }
    in.at += textLength;
    if (!in.skip(pad8(in.at - from))) return false;
    std::memcpy(&w.file, &mark, sizeof mark);
    uint64_t before = t->passiveWarnings.size;
    t->passiveWarnings.push(w);
    if (t->passiveWarnings.size == before) return false;
  }
  if (!in.done()) return false;
  for (uint64_t i = 0; i < t->passiveWarnings.size; ++i) {
    uintptr_t mark;
    std::memcpy(&mark, &t->passiveWarnings[i].file, sizeof mark);
    t->passiveWarnings[i].file =
        mark ? reinterpret_cast<const char*>(t->passiveWarningText.data + (mark - 1)) : nullptr;
  }
  return true;
}

bool readSwitches(Tape* t, In in)
{
  uint64_t n;
  if (!in.u64(&n) || !in.fits(n, 48)) return false;
  t->switches.reserve(n);
  if (t->switches.failed) return false;
  for (uint64_t i = 0; i < n; ++i) {
    CVORXNG_CmpSwitch r;
    in.take(&r, 48);
    if (!switchRowValid(t, r)) return false;
    t->switches.push(r);
  }
  return in.done() && !t->switches.failed;
}

// A block-failure flag and the all-blocks-ok flag are per-lane bools.
bool blockOkWord(const OutsideWords& words, uint64_t w)
{
  return w == 0 || (words.slot(w) && bankOf(w) == 13);
}

bool readErrorChecks(Tape* t, In in)
{
  if (in.length < 32) return false;
  // The first word (the root context id, which the tape does not keep) is
  // where the all-blocks-ok word is stored; streams without one hold 0.
  uint64_t allBlocksOk, allOk, count;
  in.u64(&allBlocksOk);
  in.u64(&allOk);
  in.u64(&count);
  if (!readBytesInto(in, t->checkStream) || !readBytesInto(in, t->checkStrings) ||
      !readBytesInto(in, t->contextStream) || !in.done())
    return false;
  const OutsideWords words = wordsOf(t);
  if (!words.slotOrNone(allOk) || !blockOkWord(words, allBlocksOk)) return false;
  t->allOkCheck = allOk;
  t->allBlocksOk = allBlocksOk;
  t->checkCount = count;
  return checkRecordsValid(t);
}

bool readLocations(Tape* t, In in)
{
  uint64_t poolLength;
  if (!in.u64(&poolLength) || !in.has(poolLength)) return false;
  const uint8_t* pool = in.p + in.at;
  in.at += poolLength;
  if (!in.fill()) return false;
  uint64_t n;
  if (!in.u64(&n) || !in.fits(n, 48) || in.left() != 48 * n) return false;
  if (poolLength == 0) return n == 0;
  if (pool[0] != 0 || pool[poolLength - 1] != 0) return false;
  t->locationStrings.reserve(poolLength);
  if (t->locationStrings.failed) return false;
  std::memcpy(t->locationStrings.data, pool, poolLength);
  t->locationStrings.size = poolLength;
  t->locationRows.reserve(n);
  if (t->locationRows.failed) return false;
  for (uint64_t i = 0; i < n; ++i) {
    LocationRow row;
    in.take(&row, 48);
    const uint32_t offsets[9] = {row.file,    row.function, row.name,
                                 row.detail5, row.detail6,  row.detail1,
                                 row.detail2, row.detail3,  row.detail4};
    for (uint32_t o : offsets)
      if (o >= poolLength) return false;
    t->locationRows.push(row);
  }
  return !t->locationRows.failed;
}

// Site ids: -1 or a location row.
bool sitesValid(const int32_t* ids, uint64_t n, uint64_t rows)
{
  for (uint64_t i = 0; i < n; ++i)
    if (ids[i] != -1 && (ids[i] < 0 || uint64_t(ids[i]) >= rows)) return false;
  return true;
}

bool readDeclSites(Tape* t, In in)
{
  for (int b = 0; b < 16; ++b) {
    uint64_t n;
    if (!in.u64(&n) || !in.fits(n, 4)) return false;
    if (n) {
      t->declSite[b].resize(n, -1);
      if (t->declSite[b].size != n) return false;
      std::memcpy(t->declSite[b].data, in.p + in.at, 4 * n);
      if (!sitesValid(t->declSite[b].data, n, t->locationRows.size)) return false;
    }
    in.at += 4 * n;
    if (!in.fill()) return false;
  }
  return in.done();
}

bool readDeclValues(Tape* t, In in)
{
  for (int b = 0; b < 16; ++b) {
    uint64_t n;
    if (!in.u64(&n) || !in.fits(n, 8)) return false;
    if (n) {
      t->declValue[b].resizeZeroed(n);
      if (t->declValue[b].size != n) return false;
      std::memcpy(t->declValue[b].data, in.p + in.at, 8 * n);
    }
    in.at += 8 * n;
  }
  return in.done();
}

bool readEntrySites(Tape* t, In in)
{
  uint64_t n;
  if (!in.u64(&n) || n > t->entryCount()) return false;
  if (in.left() != 4 * n + ((n & 1) ? 4 : 0)) return false;
  if (n == 0) return true;
  t->entrySites.resize(n, -1);
  if (t->entrySites.size != n) return false;
  std::memcpy(t->entrySites.data, in.p + in.at, 4 * n);
  return sitesValid(t->entrySites.data, n, t->locationRows.size);
}

// A blob that does not fit this tape, build or host leaves the tape without
// those kernels; the load still succeeds.
bool readKernelBlobs(Tape* t, In in)
{
  if (in.length < 16) return false;
  uint32_t kind, zero;
  uint64_t blobLength;
  in.u32(&kind);
  in.u32(&zero);
  in.u64(&blobLength);
  if (blobLength > in.length - 16) return false;
  if (streamBlobHooks.reinstate) streamBlobHooks.reinstate(t, in.p + 16, blobLength, kind);
  return true;
}

bool readSections(Tape* t, const Section* sec)
{
  // The order matters: each step checks its words against what the steps
  // before it restored.
  if (!readConstants(t, sec[SEC_CONSTANTS].in()) ||
      !readOpsAndCheckpoints(t, sec[SEC_OPS], sec[SEC_CHECKPOINTS].in()) ||
      !readSlots(t, sec[SEC_SLOTS].in()) || !readSlotFlags(t, sec[SEC_SLOT_FLAGS].in()) ||
      !readOutputs(t, sec[SEC_OUTPUTS].in()) ||
      !readRecordValues(t, sec[SEC_RECORD_VALUES].in()) || !readFrozen(t, sec[SEC_FROZEN].in()) ||
      !banksDescribed(t) || !readConstArrays(t, sec[SEC_CONST_ARRAYS].in()) ||
      !wordsOf(t).entries(sec[SEC_OPS].p, sec[SEC_OPS].length) ||
      !readDestroyed(t, sec[SEC_DESTROYED].in()) || !readBlocks(t, sec[SEC_BLOCKS]))
    return false;
  if (sec[SEC_PASSIVE_WARNINGS].present && !readPassiveWarnings(t, sec[SEC_PASSIVE_WARNINGS].in()))
    return false;
  if (sec[SEC_SWITCHES].present && !readSwitches(t, sec[SEC_SWITCHES].in())) return false;
  if (sec[SEC_ERROR_CHECKS].present && !readErrorChecks(t, sec[SEC_ERROR_CHECKS].in()))
    return false;
  const bool hasLocations = sec[SEC_LOCATIONS].present;
  if (hasLocations && !readLocations(t, sec[SEC_LOCATIONS].in())) return false;
  // Site ids index the location rows.
  if ((sec[SEC_DECL_SITES].present || sec[SEC_ENTRY_SITES].present) && !hasLocations)
    return false;
  if (sec[SEC_DECL_SITES].present && !readDeclSites(t, sec[SEC_DECL_SITES].in())) return false;
  if (sec[SEC_DECL_VALUES].present && !readDeclValues(t, sec[SEC_DECL_VALUES].in())) return false;
  if (sec[SEC_ENTRY_SITES].present && !readEntrySites(t, sec[SEC_ENTRY_SITES].in())) return false;
  if (t->locationRows.size) t->sourceLocation(0);
  t->scanTranscendentalOps();
  if (sec[SEC_KERNEL_BLOBS].present && !readKernelBlobs(t, sec[SEC_KERNEL_BLOBS].in()))
    return false;
  return true;
}

}  // namespace

int readTapeStream(Tape* t, const uint8_t* data, uint64_t size)
{
  if (!readHeader(data, size)) return 0;
  Section sec[21];
  if (!indexSections(data, size, sec)) return 0;
  AllocFailureWatch watch;
  if (!readSections(t, sec) || watch.failed()) return 0;
  t->rebuilt = 1;
  return 1;
}

}  // namespace vorxNG

using namespace vorxNG;

extern "C" CVORXNG_API uint64_t CVORXNG_Ctl_TapeSaveBytes(const void* tape, int mode, void* buffer,
                                                          uint64_t capacity)
{
  return tapeSaveBytes(static_cast<const Tape*>(tape), mode, buffer, capacity);
}

extern "C" CVORXNG_API CVORXNG_Tape* CVORXNG_Ctl_TapeLoadBytes(const void* data, uint64_t size)
{
  if (!data || size == 0) {
    tls.tapeBytesRejected = 1;
    return nullptr;
  }
  Tape* t = Tape::createEmpty();
  if (!t) {
    tls.tapeBytesRejected = 1;
    return nullptr;
  }
  if (!readTapeStream(t, static_cast<const uint8_t*>(data), size)) {
    CVORXNG_Ctl_FreeTape(toHandle(t));
    tls.tapeBytesRejected = 1;
    return nullptr;
  }
  return toHandle(t);
}
