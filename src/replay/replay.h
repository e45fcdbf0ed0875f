// The replay engine's internal interface: the interpreters of each workspace
// kind, the segment drivers, the touched-plane helpers and the print state.
#pragma once
#include <cstdint>

#include "compile/kernel_semantics.h"
#include "compile/kernel_tables.h"
#include "recording/tape.h"

namespace vorxNG {

// --- interpreters ---------------------------------------------------------
// Forward: chunks [firstChunk, endChunk) in tape order. Reverse: the same
// chunks from last entry to first. The scalar-f64 pair also fires print
// marks; its forward overwrites the bump slot (0: none) with bumpValue.
void forwardInterpretScalarF64(const Tape* t, void* const* v, uint64_t firstChunk,
                               uint64_t endChunk, VarIdx bumpSlot, double bumpValue);
void forwardInterpretArm64F64(const Tape* t, void* const* v, uint64_t firstChunk,
                              uint64_t endChunk);
void forwardInterpretAvx2F64(const Tape* t, void* const* v, uint64_t firstChunk,
                             uint64_t endChunk);
void forwardInterpretAvx512F64(const Tape* t, void* const* v, uint64_t firstChunk,
                               uint64_t endChunk);
void reverseInterpretScalarF64(const Tape* t, void* const* v, void* const* d,
                               uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk);
void reverseInterpretArm64F64(const Tape* t, void* const* v, void* const* d,
                              uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk);
void reverseInterpretAvx2F64(const Tape* t, void* const* v, void* const* d,
                             uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk);
void reverseInterpretAvx512F64(const Tape* t, void* const* v, void* const* d,
                               uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk);

// The builds behind the interpreters: the portable one (any host) and the
// ones compiled for AVX2 with FMA (one, two and four lanes) and AVX-512
// (eight lanes), which only run where the host has the instruction set.
void forwardInterpretScalarF64Generic(const Tape*, void* const*, uint64_t, uint64_t, VarIdx,
                                      double);
void forwardInterpretArm64F64Generic(const Tape*, void* const*, uint64_t, uint64_t);
void reverseInterpretScalarF64Generic(const Tape*, void* const*, void* const*, uint8_t* const*,
                                      uint64_t, uint64_t);
void reverseInterpretArm64F64Generic(const Tape*, void* const*, void* const*, uint8_t* const*,
                                     uint64_t, uint64_t);
void forwardInterpretScalarF64Native(const Tape*, void* const*, uint64_t, uint64_t, VarIdx,
                                     double);
void forwardInterpretArm64F64Native(const Tape*, void* const*, uint64_t, uint64_t);
void reverseInterpretScalarF64Native(const Tape*, void* const*, void* const*, uint8_t* const*,
                                     uint64_t, uint64_t);
void reverseInterpretArm64F64Native(const Tape*, void* const*, void* const*, uint8_t* const*,
                                    uint64_t, uint64_t);
void forwardInterpretAvx2F64Generic(const Tape*, void* const*, uint64_t, uint64_t);
void forwardInterpretAvx512F64Generic(const Tape*, void* const*, uint64_t, uint64_t);
void reverseInterpretAvx2F64Generic(const Tape*, void* const*, void* const*, uint8_t* const*,
                                    uint64_t, uint64_t);
void reverseInterpretAvx512F64Generic(const Tape*, void* const*, void* const*, uint8_t* const*,
                                      uint64_t, uint64_t);
void forwardInterpretAvx2F64Native(const Tape*, void* const*, uint64_t, uint64_t);
void forwardInterpretAvx512F64Native(const Tape*, void* const*, uint64_t, uint64_t);
void reverseInterpretAvx2F64Native(const Tape*, void* const*, void* const*, uint8_t* const*,
                                   uint64_t, uint64_t);
void reverseInterpretAvx512F64Native(const Tape*, void* const*, void* const*, uint8_t* const*,
                                     uint64_t, uint64_t);
// The single-precision interpreters (float and 32-bit integer LIVE cells).
void forwardInterpretScalarF32(const Tape*, void* const*, uint64_t, uint64_t);
void forwardInterpretAvx2F32(const Tape*, void* const*, uint64_t, uint64_t);
void forwardInterpretAvx512F32(const Tape*, void* const*, uint64_t, uint64_t);
void forwardInterpretArm64F32(const Tape*, void* const*, uint64_t, uint64_t);
void reverseInterpretScalarF32(const Tape*, void* const*, void* const*, uint8_t* const*, uint64_t,
                               uint64_t);
void reverseInterpretAvx2F32(const Tape*, void* const*, void* const*, uint8_t* const*, uint64_t,
                             uint64_t);
void reverseInterpretAvx512F32(const Tape*, void* const*, void* const*, uint8_t* const*, uint64_t,
                               uint64_t);
void reverseInterpretArm64F32(const Tape*, void* const*, void* const*, uint8_t* const*, uint64_t,
                              uint64_t);
bool hostRunsAvx2();
bool hostRunsAvx512();

// --- segments ---------------------------------------------------------------
inline uint64_t lastSegment(const Tape* t) { return t->checkPoints.size; }
inline uint64_t segmentStartChunk(const Tape* t, uint64_t s)
{
  return s == 0 ? 0 : t->checkPoints.data[s - 1].firstChunk;
}
inline uint64_t segmentEndChunk(const Tape* t, uint64_t s)
{
  return s < t->checkPoints.size ? t->checkPoints.data[s].firstChunk : t->chunks.size;
}

// --- forward ------------------------------------------------------------------
void broadcastRecordTimeValues(const Tape* t, void* const* v, int32_t kind);
void markTouchedPlanesStale(uint8_t* const* touched);
// The forward driver of a workspace kind; false when the kind has none.
bool forwardSegments(int32_t kind, const Tape* t, void* const* v, void* const* d,
                     uint64_t first, uint64_t last, CVORXNG_ReplayStats* result);
// The range replay of segments [first, last] over a value table the caller
// has found to cover the tape (valueTableCoversTape): the block replays check
// their table once per run, not once per range.
void forwardRangeOfCoveredTable(const Tape* t, void* const* v, void* const* d, int32_t kind,
                                uint64_t first, uint64_t last, CVORXNG_ReplayStats* result);
// The backend-mismatch notice, rate-limited per direction and workspace tag.
void reportBackendMismatch(uint32_t kernelTag, uint32_t workspaceTag, uint32_t direction,
                           uint8_t neverDispatched);
void reportTranscTablesMissing();
// The end of a replay that may have run compiled kernels (direction 0
// forward, 1 reverse): marks the table dispatched when one ran, else
// considers the mismatch notice for the first foreign tag met (255: none).
void finishKernelDispatch(const Tape* t, uint32_t direction, KernelTag tag, uint8_t usedCompiled,
                          uint32_t firstForeign);
bool quietBackendMismatch();

// --- reverse ------------------------------------------------------------------
void clearTouchedPlanes(const Tape* t, uint8_t* const* touched);
// True when the workspace kind has a replay engine in this build.
bool replayKindSupported(int32_t kind);
// True when the value table has every bank the tape's entries can read or
// write: bank 0 when the pool holds constants, every other bank with slots
// (banks 4 and 12 carry the kernels' tables, which the replay checks itself)
// but a frozen bank whose plane on the tape is empty, which nothing reads.
// Replays over a table that lacks one do nothing.
bool valueTableCoversTape(const Tape* t, void* const* v);
// The first bank of that rule a non-null table lacks; -1 when it has them all.
int valueTableMissingBank(const Tape* t, void* const* v);
// The range sweep of segments [first, last] (seeded, or else without
// clearing) over a value table the caller has found to cover the tape, for
// the block replays, as forwardRangeOfCoveredTable.
void reverseRangeOfCoveredTable(const Tape* t, void* const* v, void* const* d,
                                uint8_t* const* touched, int32_t kind, uint64_t first,
                                uint64_t last, int seeded, CVORXNG_ReplayStats* result);
// The full sweep with keepCarried set: used by partial block reverses.
void reverseWSKeepCarried(const Tape* t, void* const* v, void* const* d, uint8_t* const* touched,
                          int32_t kind, CVORXNG_ReplayStats* result);
// One segment of a sweep: a compiled reverse kernel when one may run, the
// reverse interpreter otherwise (around which the reset list's touched bytes
// are cleared and restored).
void reverseDispatchSegment(int32_t kind, const Tape* t, const SegmentStateView* view,
                            void* const* v, void* const* d, uint8_t* const* touched, uint64_t s,
                            int kernelsAllowed, uint8_t* usedCompiled, uint8_t* firstForeign,
                            int seededRange, CVORXNG_ReplayStats* result);
// Reset lists up to this many entries need no heap buffer.
constexpr uint64_t kResetStackEntries = 256;

// --- print marks --------------------------------------------------------------
bool printEnabled();
CVORXNG_PrintHandlerFn printHandler();
void defaultPrintHandler(const CVORXNG_PrintEvent* event);

}  // namespace vorxNG
