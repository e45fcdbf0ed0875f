// The reverse kernel table: creation and publication, the lock-free lookups
// of the replay, the notice word, and the slot filling of blob reinstatement.
#include "compile/reverse_table.h"

#include <cstring>

#include "compile/forward_table.h"
#include "recording/mem.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

ReverseKernelTable* reverseTableOf(const Tape* t)
{
  if (!t) return nullptr;
  return static_cast<ReverseKernelTable*>(
      __atomic_load_n(&const_cast<Tape*>(t)->reverseKernels, __ATOMIC_ACQUIRE));
}

namespace {

inline uint8_t slotStatus(const ReverseKernelSlot& slot)
{
  return __atomic_load_n(&slot.status, __ATOMIC_ACQUIRE);
}

const ReverseKernelSlot* installedSlot(const Tape* t, uint64_t segment)
{
  ReverseKernelTable* table = reverseTableOf(t);
  if (!table || segment >= table->count) return nullptr;
  const ReverseKernelSlot& slot = table->slots[segment];
  return slotStatus(slot) == 1 ? &slot : nullptr;
}

ReverseKernelTable* createTable(uint64_t count)
{
  size_t bytes = sizeof(ReverseKernelTable) + (count - 1) * sizeof(ReverseKernelSlot);
  ReverseKernelTable* table = static_cast<ReverseKernelTable*>(memCalloc(1, bytes));
  if (table) table->count = count;
  return table;
}

}  // namespace

ReverseKernelTable* obtainReverseKernelTable(Tape* t)
{
  ReverseKernelTable* table = reverseTableOf(t);
  if (table) return table->count == tapeSegmentCount(t) ? table : nullptr;
  table = createTable(tapeSegmentCount(t));
  if (!table) {
    abortRecording();
    return nullptr;
  }
  __atomic_store_n(&t->reverseKernels, static_cast<void*>(table), __ATOMIC_SEQ_CST);
  return table;
}

int completeReverseKernelTable(const Tape* t, ReverseKernelTable* table)
{
  if (!table->analysis) table->analysis = buildReverseAnalysis(t);
  if (!__atomic_load_n(&table->state, __ATOMIC_ACQUIRE)) {
    SegmentState* state = buildSegmentState(t, table->analysis);
    if (state) __atomic_store_n(&table->state, state, __ATOMIC_SEQ_CST);
  }
  return __atomic_load_n(&table->state, __ATOMIC_ACQUIRE) ? 1 : 0;
}

int ensureReverseKernelTable(Tape* t)
{
  pthread_mutex_t* mutex = reverseCompileMutex();
  pthread_mutex_lock(mutex);
  ReverseKernelTable* table = obtainReverseKernelTable(t);
  int ok = 0;
  if (table) {
    __atomic_fetch_and(&table->notices, 0x80000000u, __ATOMIC_ACQ_REL);
    if (!table->analysis) table->analysis = buildReverseAnalysis(t);
    ok = table->analysis && completeReverseKernelTable(t, table) && !table->analysis->refuse;
  }
  pthread_mutex_unlock(mutex);
  fireCarriedStateNotice(t);
  return ok;
}

void freeReverseKernelTable(void* p)
{
  ReverseKernelTable* table = static_cast<ReverseKernelTable*>(p);
  if (!table) return;
  freeReverseAnalysis(table->analysis);
  if (table->state) {
    destroySegmentState(table->state);
    memFree(table->state);
  }
  for (uint64_t s = 0; s < table->count; ++s) {
    ReverseKernelSlot& slot = table->slots[s];
    if (slot.chunkKernels) {
      for (uint64_t c = 0; c < slot.extraChunks; ++c) slot.chunkKernels[c].destroy();
      memFree(slot.chunkKernels);
    }
    memFree(slot.chunkEntries);
    slot.preZero.release();
    slot.localSeeds.release();
    slot.addReads.release();
    slot.entrySeeds.release();
    slot.picks.release();
    slot.kernel.destroy();
  }
  memFree(table);
}

int reverseKernelTableValid(const Tape* t)
{
  ReverseKernelTable* table = reverseTableOf(t);
  return table && table->count == tapeSegmentCount(t) ? 1 : 0;
}

uint64_t reverseKernelInstalledCount(const Tape* t)
{
  ReverseKernelTable* table = reverseTableOf(t);
  if (!table) return 0;
  uint64_t n = 0;
  for (uint64_t s = 0; s < table->count; ++s)
    if (slotStatus(table->slots[s]) == 1) ++n;
  return n;
}

ReverseKernelRef reverseKernelLookup(const Tape* t, uint64_t segment)
{
  ReverseKernelRef ref;
  std::memset(&ref, 0, sizeof ref);
  const ReverseKernelSlot* slot = installedSlot(t, segment);
  if (!slot) return ref;
  ref.entry = slot->kernel.entry;
  ref.preZeroWords = slot->preZero.data;
  ref.preZeroCount = slot->preZero.size;
  ref.localSeeds = {slot->localSeeds.data, slot->localSeeds.size};
  ref.addReads = {slot->addReads.data, slot->addReads.size};
  ref.entrySeeds = {slot->entrySeeds.data, slot->entrySeeds.size};
  ref.picks = {slot->picks.data, slot->picks.size};
  ref.memoryListsKnown = slot->memoryListsKnown;
  ref.tagAndFlag = uint16_t(slot->tag | (uint16_t(slot->usesTranscHelpers) << 8));
  ref.chunkEntries = slot->chunkEntries;
  ref.entryCount = slot->chunkEntries ? slot->extraChunks + 1 : 1;
  return ref;
}

int reverseKernelNoticeOnce(const Tape* t, uint32_t bit, uint8_t* first)
{
  if (first) *first = 0;
  ReverseKernelTable* table = reverseTableOf(t);
  if (bit > 30 || !table) return 0;
  uint32_t mask = 1u << bit;
  if (__atomic_load_n(&table->notices, __ATOMIC_RELAXED) & mask) return 0;
  uint32_t before = __atomic_fetch_or(&table->notices, mask, __ATOMIC_ACQ_REL);
  if (before & mask) return 0;
  if (first) *first = (before & 0x80000000u) ? 0 : 1;
  return 1;
}

void reverseKernelMarkDispatched(const Tape* t)
{
  ReverseKernelTable* table = reverseTableOf(t);
  if (!table) return;
  if (!(__atomic_load_n(&table->notices, __ATOMIC_RELAXED) & 0x80000000u))
    __atomic_fetch_or(&table->notices, 0x80000000u, __ATOMIC_ACQ_REL);
}

uint64_t reverseKernelEntryCount(const Tape* t, uint64_t segment)
{
  const ReverseKernelSlot* slot = installedSlot(t, segment);
  if (!slot || !slot->kernel.entry) return 0;
  return slot->chunkEntries ? slot->extraChunks + 1 : 1;
}

processor::CompiledKernel* reverseKernelRecord(const Tape* t, uint64_t segment, KernelTag* tag,
                                               const uint64_t** words, uint64_t* count)
{
  const ReverseKernelSlot* slot = installedSlot(t, segment);
  if (!slot) return nullptr;
  if (tag) *tag = slot->tag;
  if (words) *words = slot->preZero.data;
  if (count) *count = slot->preZero.size;
  return const_cast<processor::CompiledKernel*>(&slot->kernel);
}

const char* reverseKernelSource(const Tape* t, uint64_t segment)
{
  const ReverseKernelSlot* slot = installedSlot(t, segment);
  return slot ? slot->kernel.source : nullptr;
}

int reverseSlotEmpty(const Tape* t, uint64_t segment)
{
  ReverseKernelTable* table = reverseTableOf(t);
  if (!table) return 1;
  return segment < table->count && slotStatus(table->slots[segment]) == 0 ? 1 : 0;
}

int putReverseKernel(Tape* t, uint64_t segment, processor::CompiledKernel& kernel, KernelTag tag,
                     uint8_t flag, const uint64_t* words, uint64_t n)
{
  ReverseKernelTable* table = reverseTableOf(t);
  if (!table || segment >= table->count) return 0;
  ReverseKernelSlot& slot = table->slots[segment];
  if (slotStatus(slot) != 0) return 0;
  GrowableArray<uint64_t> copy;
  copy.reserve(n ? n : 1);
  if (copy.failed) return 0;
  for (uint64_t i = 0; i < n; ++i) copy.push(words[i]);
  slot.kernel.moveAssign(kernel);
  slot.preZero = static_cast<GrowableArray<uint64_t>&&>(copy);
  slot.tag = tag;
  slot.usesTranscHelpers = flag;
  __atomic_store_n(&slot.status, uint8_t(1), __ATOMIC_SEQ_CST);
  return 1;
}


}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API uint64_t CVORXNG_Ctl_TapeReverseKernelCount(const CVORXNG_Tape* tape)
{
  return tape ? reverseKernelInstalledCount(fromHandle(tape)) : 0;
}

}  // extern "C"
