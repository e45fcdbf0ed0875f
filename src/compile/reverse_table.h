// The reverse kernel table of a tape: one slot per segment with its compiled
// reverse kernel, plus the tape's reverse analysis and segment state. Filled
// under the reverse-compile mutex; read by replays without a lock.
#pragma once
#include <cstdint>

#include "compile/kernel_record.h"
#include "compile/kernel_tables.h"
#include "compile/reverse_analysis.h"
#include "compile/segment_state.h"

namespace vorxNG {

struct ReverseKernelSlot {
  processor::CompiledKernel kernel;
  GrowableArray<uint64_t> preZero;
  // The kernel's memory lists and lookup plan (see AdjointRegCache); unknown
  // for stored kernels.
  GrowableArray<uint64_t> localSeeds, addReads, entrySeeds, picks;
  processor::CompiledKernel* chunkKernels;  // chunks 1 .. c - 1; null unless chunked
  processor::KernelFn* chunkEntries;        // c entries, chunk 0 first; null unless chunked
  uint64_t extraChunks;
  uint8_t status;  // atomic: 0 empty, 2 attempted, 1 installed (written last)
  KernelTag tag;
  uint8_t usesTranscHelpers;
  uint8_t memoryListsKnown;
};

struct ReverseKernelTable {
  uint64_t count;
  ReverseAnalysis* analysis;
  SegmentState* state;  // atomic: sequentially consistent store, acquire load
  uint32_t notices;     // bits 0-30 notices by workspace tag; bit 31 a kernel ran
  ReverseKernelSlot slots[1];
};

ReverseKernelTable* reverseTableOf(const Tape* t);
inline uint64_t tapeSegmentCount(const Tape* t) { return t->checkPoints.size + 1; }
// The table, created and published when the tape has none; null when the
// allocation fails or an existing table's count is not the segment count.
ReverseKernelTable* obtainReverseKernelTable(Tape* t);
// Builds the analysis and the state the table lacks (the state also without
// an analysis); 1 when a state exists afterwards.
int completeReverseKernelTable(const Tape* t, ReverseKernelTable* table);
// Table, analysis and state; 1 when a state exists and the analysis accepts.
int ensureReverseKernelTable(Tape* t);

uint64_t reverseKernelEntryCount(const Tape* t, uint64_t segment);
processor::CompiledKernel* reverseKernelRecord(const Tape* t, uint64_t segment, KernelTag* tag,
                                               const uint64_t** words, uint64_t* count);
const char* reverseKernelSource(const Tape* t, uint64_t segment);
int reverseSlotEmpty(const Tape* t, uint64_t segment);
int putReverseKernel(Tape* t, uint64_t segment, processor::CompiledKernel& kernel, KernelTag tag,
                     uint8_t flag, const uint64_t* words, uint64_t n);

}  // namespace vorxNG
