// Kernel tables of a tape, and the cached switches of the kernel compiler that
// the recorders read.
//
// The replay reaches compiled kernels only through the lookups below. Until
// the compiler fills a tape's tables they answer "no kernel", so every segment
// replays on the interpreter of its workspace kind.
#pragma once
#include <cstdint>

namespace vorxNG {

class Tape;

void freeForwardKernelTable(void* table);
void freeReverseKernelTable(void* table);

namespace processor {
// 1 when VORXNG_FAST_CONST_DIV begins with the digit 1; read once.
int fastConstDivEnabled();
// Every compiled kernel and every chunk entry of a chunked kernel.
using KernelFn = void (*)(void* const* v, void* const* d);
}  // namespace processor

// The dispatch tag under which a kernel is stored; a replay runs a kernel
// only when the tag equals the one of its own workspace kind.
using KernelTag = uint8_t;

// Per workspace kind 0-7: its lanes and the tag of the kernels it runs.
constexpr uint64_t kKindLanes[8] = {1, 1, 4, 8, 8, 16, 2, 4};
constexpr KernelTag kKindTags[8] = {0, 18, 1, 19, 2, 20, 7, 8};

struct ForwardKernelRef {
  processor::KernelFn entry;  // chunk 0; null: no installed kernel
  KernelTag tag;
  uint8_t usesTranscendental;  // reads v[4] and v[12]
  const processor::KernelFn* chunkEntries;  // null for a one-chunk kernel
  uint64_t entryCount;
};

struct ReverseKernelRef {
  processor::KernelFn entry;
  const uint64_t* preZeroWords;  // adjoint slots the replay defines before the kernel
  uint64_t preZeroCount;
  // How the kernel meets the adjoints in memory, known for kernels compiled
  // in this process (not for those installed from a stored stream): the
  // slots it keeps to itself (never read), the ones it reads and adds into
  // before it writes them (beyond the pre-zero list), and the ones it reads
  // as the seed of their defining entry before anything is added to them.
  struct Words {
    const uint64_t* words;
    uint64_t count;
  };
  Words localSeeds, addReads, entrySeeds;
  // The elements first met through a lookup, which the replay checks before
  // the kernel runs (AdjointRegCache::pickPlan); empty for most kernels.
  Words picks;
  uint8_t memoryListsKnown;
  uint16_t tagAndFlag;  // tag in the low byte, uses-transcendental byte in the high one
  const processor::KernelFn* chunkEntries;
  uint64_t entryCount;

  KernelTag tag() const { return KernelTag(tagAndFlag & 255); }
  uint8_t usesTranscendental() const { return uint8_t(tagAndFlag >> 8); }
};

// The segment state as the replay and clients read it. Each per-segment list
// is one array with begin and end index arrays indexed by segment. Without an
// accepting reverse analysis reverseKernelsPossible is 0 and the carried and
// local-write lists are null.
struct SegmentStateView {
  uint64_t segmentCount;
  const uint64_t* createdVars;
  const uint8_t* createdFlags;  // bit 0 adjoint needed, bit 1 output, bit 2 never released
  const uint64_t* createdBegin;
  const uint64_t* createdEnd;
  const uint64_t* carried;
  const uint64_t* carriedBegin;
  const uint64_t* carriedEnd;
  const uint32_t* carriedBirth;
  uint8_t reverseKernelsPossible;
  const uint64_t* localWritten;
  const uint64_t* localWrittenBegin;
  const uint64_t* localWrittenEnd;
  const uint64_t* importVars;
  const uint32_t* importBirth;
  const uint64_t* importBegin;
  const uint64_t* importEnd;
  const uint32_t* outputSegment;  // one per output; all ones: none
  const uint32_t* tapSegment;     // one per adjoint tap
  const uint64_t* segmentStarts;
};

int forwardKernelTableValid(const Tape* tape);
ForwardKernelRef forwardKernelLookup(const Tape* tape, uint64_t segment);
int forwardKernelNoticeOnce(const Tape* tape, uint32_t bit, uint8_t* neverDispatched);
void forwardKernelMarkDispatched(const Tape* tape);

int reverseKernelTableValid(const Tape* tape);
uint64_t reverseKernelInstalledCount(const Tape* tape);
ReverseKernelRef reverseKernelLookup(const Tape* tape, uint64_t segment);
int reverseKernelNoticeOnce(const Tape* tape, uint32_t bit, uint8_t* neverDispatched);
void reverseKernelMarkDispatched(const Tape* tape);
int reverseSegStateView(const Tape* tape, SegmentStateView* view);

}  // namespace vorxNG
