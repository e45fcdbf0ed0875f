#include "compile/kernel_tables.h"
#include "compile/forward_table.h"
#include "recording/tape.h"

#include <cstdlib>
#include <cstring>

#include "recording/mem.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

// ---------------------------------------------------------------------------
// Forward kernel table
// ---------------------------------------------------------------------------

ForwardKernelTable* forwardTableOf(const Tape* t)
{
  return t ? static_cast<ForwardKernelTable*>(__atomic_load_n(&t->forwardKernels, __ATOMIC_ACQUIRE))
           : nullptr;
}

ForwardKernelTable* createForwardKernelTable(uint64_t slotCount)
{
  size_t bytes = sizeof(ForwardKernelTable) + (slotCount - 1) * sizeof(ForwardKernelSlot);
  void* p = memCalloc(1, bytes);
  if (!p) return nullptr;
  ForwardKernelTable* table = static_cast<ForwardKernelTable*>(p);
  table->slotCount = slotCount;
  return table;
}

void freeForwardKernelTable(void* p)
{
  ForwardKernelTable* table = static_cast<ForwardKernelTable*>(p);
  if (!table) return;
  for (uint64_t s = 0; s < table->slotCount; ++s) {
    ForwardKernelSlot& slot = table->slots[s];
    if (slot.chunkRecords) {
      for (uint64_t c = 0; c < slot.extraChunkCount; ++c) slot.chunkRecords[c].destroy();
      memFree(slot.chunkRecords);
    }
    memFree(slot.entries);
    slot.kernel.destroy();
  }
  memFree(table);
}

int forwardKernelTableValid(const Tape* t)
{
  ForwardKernelTable* table = forwardTableOf(t);
  return table && table->slotCount == t->checkPoints.size + 1 ? 1 : 0;
}

ForwardKernelRef forwardKernelLookup(const Tape* t, uint64_t segment)
{
  ForwardKernelRef ref;
  std::memset(&ref, 0, sizeof ref);
  ForwardKernelTable* table = forwardTableOf(t);
  if (!table || segment >= table->slotCount) return ref;
  const ForwardKernelSlot& slot = table->slots[segment];
  if (forwardSlotStatus(slot) != 1) return ref;
  ref.entry = slot.kernel.entry;
  ref.tag = slot.tag;
  ref.usesTranscendental = slot.transcendental;
  ref.chunkEntries = slot.entries;
  ref.entryCount = slot.entries ? slot.extraChunkCount + 1 : (ref.entry ? 1 : 0);
  return ref;
}

uint64_t forwardKernelEntryCount(const Tape* t, uint64_t segment)
{
  ForwardKernelTable* table = forwardTableOf(t);
  if (!table || segment >= table->slotCount) return 0;
  const ForwardKernelSlot& slot = table->slots[segment];
  if (forwardSlotStatus(slot) != 1 || !slot.kernel.entry) return 0;
  return slot.entries ? slot.extraChunkCount + 1 : 1;
}

int forwardKernelNoticeOnce(const Tape* t, uint32_t bit, uint8_t* first)
{
  if (first) *first = 0;
  ForwardKernelTable* table = forwardTableOf(t);
  if (bit > 30 || !table) return 0;
  uint32_t mask = 1u << bit;
  if (__atomic_load_n(&table->noticeWord, __ATOMIC_RELAXED) & mask) return 0;
  uint32_t before = __atomic_fetch_or(&table->noticeWord, mask, __ATOMIC_ACQ_REL);
  if (before & mask) return 0;
  if (first) *first = (before & 0x80000000u) ? 0 : 1;
  return 1;
}

void forwardKernelMarkDispatched(const Tape* t)
{
  ForwardKernelTable* table = forwardTableOf(t);
  if (!table) return;
  if (!(__atomic_load_n(&table->noticeWord, __ATOMIC_RELAXED) & 0x80000000u))
    __atomic_fetch_or(&table->noticeWord, 0x80000000u, __ATOMIC_ACQ_REL);
}

processor::CompiledKernel* forwardKernelRecord(const Tape* t, uint64_t segment, KernelTag* tag)
{
  ForwardKernelTable* table = forwardTableOf(t);
  if (!table || segment >= table->slotCount || forwardSlotStatus(table->slots[segment]) != 1)
    return nullptr;
  if (tag) *tag = table->slots[segment].tag;
  return &table->slots[segment].kernel;
}

int forwardSlotEmpty(const Tape* t, uint64_t segment)
{
  ForwardKernelTable* table = forwardTableOf(t);
  if (!table) return 1;
  return segment < table->slotCount && forwardSlotStatus(table->slots[segment]) == 0 ? 1 : 0;
}

int putForwardKernel(Tape* t, uint64_t segment, processor::CompiledKernel& record, KernelTag tag,
                     uint8_t transcendental)
{
  ForwardKernelTable* table = forwardTableOf(t);
  if (table) {
    if (table->slotCount != t->checkPoints.size + 1) return 0;
    __atomic_fetch_and(&table->noticeWord, 0x80000000u, __ATOMIC_ACQ_REL);
  } else {
    table = createForwardKernelTable(t->checkPoints.size + 1);
    if (!table) {
      abortRecording();
      return 0;
    }
    __atomic_store_n(&t->forwardKernels, static_cast<void*>(table), __ATOMIC_RELEASE);
  }
  if (segment >= table->slotCount || forwardSlotStatus(table->slots[segment]) != 0) return 0;
  ForwardKernelSlot& slot = table->slots[segment];
  slot.kernel.moveAssign(record);
  slot.tag = tag;
  slot.transcendental = transcendental;
  setForwardSlotStatus(slot, 1);
  return 1;
}

pthread_mutex_t* forwardCompileMutex()
{
  static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  return &m;
}

pthread_mutex_t* reverseCompileMutex()
{
  static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  return &m;
}

// The reverse kernel table lives in reverse_table.cpp.

}  // namespace vorxNG
