#include "compile/forward_routines.h"

#include "compile/segment_compiler.h"
#include "recording/mem.h"
#include "recording/tape.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

bool isTranscOpcode(uint64_t op)
{
  return op == 5 || op == 18 || op == 20 || (op >= 21 && op <= 34) || op == 60 || op == 61 ||
         op == 63;
}

// A LowerBound over a constant array of another kind than one plain table.
bool searchesArray(const Tape* t, const processor::EntryCursor& c)
{
  if (c.op != CVORXNG_Op_LowerBound || (c.b & 15) != 0 || (c.b >> 4) >= t->constants.size)
    return false;
  uint64_t num = t->constants.data[c.b >> 4];
  return num < t->constArrays.size && t->constArrays.data[num].kind != 0;
}

}  // namespace

int segmentUsesTranscHelpers(const Tape* t, uint64_t start, uint64_t end)
{
  processor::EntryCursor c = processor::cursorAt(t, start);
  while (c.next(end))
    if (isTranscOpcode(c.op)) return 1;
  if (!processor::divlessEnabled()) return 0;
  c = processor::cursorAt(t, start);
  while (c.next(end))
    if (c.op == 3 || c.op == 19 || c.op == 64) return 1;
  return 0;
}

int segmentReadsArrays(const Tape* t, uint64_t start, uint64_t end)
{
  if (!t->constants.size) return 0;
  processor::EntryCursor c = processor::cursorAt(t, start);
  while (c.next(end))
    if (searchesArray(t, c)) return 1;
  return 0;
}

SegmentFacts segmentFacts(const Tape* t, uint64_t start, uint64_t end)
{
  SegmentFacts f = {0, 0, 0, 0, 0};
  processor::EntryCursor c = processor::cursorAt(t, start);
  while (c.next(end)) {
    if (isTranscOpcode(c.op)) f.transcendental = 1;
    if (c.op == CVORXNG_Op_iIntRound) f.rounding = 1;
    if (c.op == CVORXNG_Op_IsFinite || c.op == CVORXNG_Op_IsInf) f.classify = 1;
    if (c.op >= 43 && c.op <= 53) f.gathers = 1;
    if (searchesArray(t, c)) f.arrays = 1;
  }
  return f;
}

int ensureF32Shadows(Tape* t)
{
  if (!t) return 0;
  if (t->constants.size && (!t->f32ConstPlane() || !t->i32ConstPlane())) return 0;
  for (uint64_t b = 0; b < 16; ++b)
    if (t->frozen[b].data && !t->f32FrozenPlane(b)) return 0;
  return 1;
}

namespace processor {

int installIntoSlot(ForwardKernelSlot& slot, CompiledKernel& record, KernelTag tag)
{
  if (!install(record)) return 0;
  slot.kernel.moveAssign(record);
  slot.tag = tag;
  setForwardSlotStatus(slot, 1);
  return 1;
}

CompiledKernel* allocChunkRecords(uint64_t n)
{
  CompiledKernel* r = static_cast<CompiledKernel*>(memAlloc(sizeof(CompiledKernel) * n));
  if (!r) {
    abortRecording();
    return nullptr;
  }
  for (uint64_t i = 0; i < n; ++i) new (&r[i]) CompiledKernel();
  return r;
}

int installChunks(CompiledKernel& first, CompiledKernel* rest, uint64_t restCount, KernelFn** entriesOut)
{
  KernelFn* entries = static_cast<KernelFn*>(memAlloc(sizeof(KernelFn) * (restCount + 1)));
  if (!entries) abortRecording();
  bool ok = entries && install(first);
  for (uint64_t i = 0; ok && i < restCount; ++i) ok = install(rest[i]) != 0;
  if (!ok) {
    // Nothing of the kernel stays loaded; the caller destroys `first`.
    for (uint64_t i = 0; i < restCount; ++i) rest[i].destroy();
    memFree(rest);
    memFree(entries);
    first.unload();
    return 0;
  }
  entries[0] = first.entry;
  for (uint64_t i = 0; i < restCount; ++i) entries[i + 1] = rest[i].entry;
  *entriesOut = entries;
  return 1;
}

int installChunkedIntoSlot(ForwardKernelSlot& slot, CompiledKernel& first, CompiledKernel* rest,
                           uint64_t restCount, KernelTag tag)
{
  KernelFn* entries = nullptr;
  if (!installChunks(first, rest, restCount, &entries)) return 0;
  slot.kernel.moveAssign(first);
  slot.chunkRecords = rest;
  slot.entries = entries;
  slot.extraChunkCount = restCount;
  slot.tag = tag;
  setForwardSlotStatus(slot, 1);
  return 1;
}

}  // namespace processor
}  // namespace vorxNG
