// The forward kernel table of a tape: one slot per segment.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "compile/kernel_record.h"
#include "compile/kernel_tables.h"

namespace vorxNG {

// Replays read the table while compiles on other threads fill it: every field
// of a slot is written before its status becomes 1 (a release store), and
// the table pointer is published the same way; readers load both with
// acquire.
struct ForwardKernelSlot {
  processor::CompiledKernel kernel;
  processor::CompiledKernel* chunkRecords;  // chunks 1 .. c - 1; null unless chunked
  processor::KernelFn* entries;             // c entries, chunk 0 first; null unless chunked
  uint64_t extraChunkCount;
  uint8_t status;  // atomic: 0 not attempted, 1 installed (written last), 2 attempted
  KernelTag tag;
  uint8_t transcendental;
};

inline uint8_t forwardSlotStatus(const ForwardKernelSlot& slot)
{
  return __atomic_load_n(&slot.status, __ATOMIC_ACQUIRE);
}
inline void setForwardSlotStatus(ForwardKernelSlot& slot, uint8_t status)
{
  __atomic_store_n(&slot.status, status, __ATOMIC_RELEASE);
}

struct ForwardKernelTable {
  uint64_t slotCount;
  uint32_t noticeWord;  // bits 0-30 notices by workspace tag; bit 31 dispatched
  ForwardKernelSlot slots[1];
};

ForwardKernelTable* forwardTableOf(const Tape* t);
// All slots zero; null when the allocation fails.
ForwardKernelTable* createForwardKernelTable(uint64_t slotCount);
uint64_t forwardKernelEntryCount(const Tape* t, uint64_t segment);
processor::CompiledKernel* forwardKernelRecord(const Tape* t, uint64_t segment, KernelTag* tag);
int forwardSlotEmpty(const Tape* t, uint64_t segment);
int putForwardKernel(Tape* t, uint64_t segment, processor::CompiledKernel& record, KernelTag tag,
                     uint8_t transcendental);
pthread_mutex_t* forwardCompileMutex();
pthread_mutex_t* reverseCompileMutex();

}  // namespace vorxNG
