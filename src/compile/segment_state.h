// The segment state of a sealed tape: per segment, the variables created there
// that outlive it (and what a reverse sweep must assume of their adjoints),
// the variables it imports from earlier segments, the adjoints carried into
// earlier segments, and the creation segment of every output.
#pragma once
#include <cstdint>

#include "compile/kernel_tables.h"
#include "recording/growable.h"

namespace vorxNG {

class Tape;
struct ReverseAnalysis;

namespace CreatedFlag {
constexpr uint8_t AdjointNeeded = 1;  // valid (accumulated or zero) when the sweep enters
constexpr uint8_t Output = 2;
constexpr uint8_t NeverReleased = 4;
}  // namespace CreatedFlag

struct SegmentState {
  GrowableArray<uint64_t> createdVars;
  GrowableArray<uint8_t> createdFlags;
  GrowableArray<uint64_t> createdBegin, createdEnd;
  GrowableArray<uint32_t> carriedBirth;  // parallel to the analysis's carried list
  uint8_t analysisMerged;
  GrowableArray<uint64_t> importVars;
  GrowableArray<uint32_t> importBirth;
  GrowableArray<uint64_t> importBegin, importEnd;
  GrowableArray<uint64_t> accessedVars;
  GrowableArray<uint32_t> accessedBirth;
  GrowableArray<uint8_t> accessedKind;  // 1 import, 2 reverse-carried, 3 both
  GrowableArray<uint64_t> accessedBegin, accessedEnd;
  GrowableArray<uint64_t> localWritten;
  GrowableArray<uint64_t> localWrittenBegin, localWrittenEnd;
  GrowableArray<uint32_t> outputSegment;  // all ones: an output in bank 0
  GrowableArray<uint32_t> tapSegment;     // one per adjoint tap: its creation segment
  GrowableArray<uint64_t> segmentStarts;
  GrowableArray<uint64_t> carriedState;
  uint8_t fireCarriedStateNotice;  // changed only by atomic exchange
};

// A new state, or null after a failed allocation. A null or refusing analysis
// leaves the analysis-derived parts empty. Consumes the analysis's written lists.
SegmentState* buildSegmentState(const Tape* t, ReverseAnalysis* analysis);
void destroySegmentState(SegmentState* state);

// Under the reverse-compile mutex: table, analysis and state made to exist,
// the view filled; then the carried-state notice when due. 1 when a state exists.
int segStateSnapshot(const Tape* t, SegmentStateView* view);
// Fires the state's pending carried-state diagnostic on this thread.
void fireCarriedStateNotice(const Tape* t);

// Lock-free readers of whatever the table holds (0 without a state).
uint64_t segCarriedStateCount(const Tape* t);
uint64_t segCarriedStateAt(const Tape* t, uint64_t i);
uint64_t segAccessedCount(const Tape* t, uint64_t segment);
uint64_t segAccessedAt(const Tape* t, uint64_t segment, uint64_t i);
uint64_t segAccessedBirthAt(const Tape* t, uint64_t segment, uint64_t i);
uint64_t segAccessedKindAt(const Tape* t, uint64_t segment, uint64_t i);

}  // namespace vorxNG
