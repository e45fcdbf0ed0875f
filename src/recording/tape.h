// The tape: everything a recording produces. The same class is the tape under
// construction inside a recorder and the sealed tape handed to clients.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recording/growable.h"
#include "recording/opcodes.h"
#include "recording/thread_state.h"
#include "vorxNG/apiNG"

namespace vorxNG {

using SourceLocation = CVORXNG_SourceLocation;
static_assert(sizeof(SourceLocation) == 88, "source-location record is 88 bytes");
static_assert(sizeof(CVORXNG_TapeEntryInfo) == 40, "decoded entry is 40 bytes");
static_assert(sizeof(CVORXNG_PassiveWarning) == 40, "warning record is 40 bytes");
static_assert(sizeof(CVORXNG_CmpSwitch) == 48, "switch row is 48 bytes");

// Records that back-ends, stored streams and foreign callers read by layout.
static_assert(sizeof(CVORXNG_DiagSink) == 16, "a diagnostics sink is 16 bytes");
static_assert(sizeof(CVORXNG_ScopeBool) == 2, "a scope bool is 2 bytes");
static_assert(sizeof(CVORXNG_FunctionBranchScope) == 6, "a function scope record is 6 bytes");
static_assert(sizeof(CVORXNG_IfBranchScope) == 4, "an if scope record is 4 bytes");
#define VORXNG_FIELD_AT(T, field, offset) \
  static_assert(offsetof(T, field) == offset, #T "." #field " is at offset " #offset)
VORXNG_FIELD_AT(SourceLocation, file, 0);
VORXNG_FIELD_AT(SourceLocation, line, 8);
VORXNG_FIELD_AT(SourceLocation, column, 12);
VORXNG_FIELD_AT(SourceLocation, function, 16);
VORXNG_FIELD_AT(SourceLocation, detail1, 24);
VORXNG_FIELD_AT(SourceLocation, detail2, 32);
VORXNG_FIELD_AT(SourceLocation, detail3, 40);
VORXNG_FIELD_AT(SourceLocation, detail4, 48);
VORXNG_FIELD_AT(SourceLocation, name, 56);
VORXNG_FIELD_AT(SourceLocation, detail5, 64);
VORXNG_FIELD_AT(SourceLocation, tag, 72);
VORXNG_FIELD_AT(SourceLocation, reserved, 76);
VORXNG_FIELD_AT(SourceLocation, detail6, 80);
VORXNG_FIELD_AT(CVORXNG_PassiveWarning, file, 0);
VORXNG_FIELD_AT(CVORXNG_PassiveWarning, line, 8);
VORXNG_FIELD_AT(CVORXNG_PassiveWarning, col, 16);
VORXNG_FIELD_AT(CVORXNG_PassiveWarning, count, 24);
VORXNG_FIELD_AT(CVORXNG_PassiveWarning, kind, 32);
VORXNG_FIELD_AT(CVORXNG_PassiveWarning, reserved, 36);
VORXNG_FIELD_AT(CVORXNG_CmpSwitch, g, 0);
VORXNG_FIELD_AT(CVORXNG_CmpSwitch, result_varidx, 8);
VORXNG_FIELD_AT(CVORXNG_CmpSwitch, entry_index, 16);
VORXNG_FIELD_AT(CVORXNG_CmpSwitch, op, 24);
VORXNG_FIELD_AT(CVORXNG_CmpSwitch, origin, 28);
VORXNG_FIELD_AT(CVORXNG_CmpSwitch, a_is_const, 32);
VORXNG_FIELD_AT(CVORXNG_CmpSwitch, b_is_const, 33);
VORXNG_FIELD_AT(CVORXNG_CmpSwitch, is_assert, 34);
VORXNG_FIELD_AT(CVORXNG_CmpSwitch, reserved, 35);
VORXNG_FIELD_AT(CVORXNG_CmpSwitch, g_record, 40);
VORXNG_FIELD_AT(CVORXNG_DiagSink, fn, 0);
VORXNG_FIELD_AT(CVORXNG_DiagSink, userData, 8);
VORXNG_FIELD_AT(CVORXNG_ScopeBool, value, 0);
VORXNG_FIELD_AT(CVORXNG_ScopeBool, set, 1);
VORXNG_FIELD_AT(CVORXNG_FunctionBranchScope, entryMask, 0);
VORXNG_FIELD_AT(CVORXNG_FunctionBranchScope, returned, 2);
VORXNG_FIELD_AT(CVORXNG_FunctionBranchScope, condition, 4);
VORXNG_FIELD_AT(CVORXNG_IfBranchScope, savedCondition, 0);
VORXNG_FIELD_AT(CVORXNG_IfBranchScope, taken, 2);
#undef VORXNG_FIELD_AT

// ---------------------------------------------------------------------------
// Slot words
//
//   bit  39 ...................... 4  3  2  1  0
//       +-----------------------------+--+--+--+--+
//       |         slot index          | D| L| F| R|   R LIVE, F DIFF (or INT),
//       +-----------------------------+--+--+--+--+   L LANE, D DISCRETE
//
// 0 is passive; slot index 0 is never handed out; bank 0 holds constant-pool
// indices in place of slot indices.
// ---------------------------------------------------------------------------
using VarIdx = uint64_t;

constexpr uint64_t kBankLive = 1;
constexpr uint64_t kBankDiff = 2;
constexpr uint64_t kBankLane = 4;
constexpr uint64_t kBankDiscrete = 8;
constexpr uint64_t kWordLimit = uint64_t(1) << 40;
constexpr uint64_t kIndexLimit = uint64_t(1) << 36;

inline uint32_t bankOf(VarIdx w) { return uint32_t(w & 15); }
inline uint64_t indexOf(VarIdx w) { return w >> 4; }
inline bool isLive(VarIdx w) { return (w & kBankLive) != 0; }
// DIFF set and DISCRETE clear.
inline bool carriesAdjoint(VarIdx w) { return (w & 0xA) == kBankDiff; }
// Double bank with DIFF and without LIVE: 2 and 6.
inline bool isFrozenBank(uint32_t bank) { return (bank & 11) == 2; }
// Banks that keep a captured byte per slot while recording: 2, 6, 8 and 10
// (bank not 0, LIVE clear, and a bool or integer bank without LANE or a
// double bank with DIFF), as the bits of one mask.
inline bool isCapturableBank(uint32_t bank) { return ((0x0544u >> (bank & 15)) & 1) != 0; }

extern const char* const kBankNames[16];

struct SlotInfo {
  uint64_t state;       // bit 0: used; the rest: reference count times 2
  uint64_t createdAt;   // op byte position when taken
  uint64_t releasedAt;  // op byte position + 1 when the last reference went
  uint8_t reused;       // taken from the free list
};
static_assert(sizeof(SlotInfo) == 32, "slot rows are 32 bytes");

namespace SlotFlags {
constexpr uint8_t Output = 1;
constexpr uint8_t Marked = 2;
constexpr uint8_t DiffTap = 4;
}  // namespace SlotFlags

struct OpChunk {
  uint8_t* data;
  uint64_t used;
  uint64_t capacity;
  uint8_t failed;
};

// ---------------------------------------------------------------------------
// Tape entry: two little-endian 64-bit words.
//
//  word 0: | a bits 0-15 (48-63) | result (8-47)         | opcode (0-7) |
//  word 1: | b (24-63)                    | a bits 16-39 (0-23)         |
// ---------------------------------------------------------------------------
struct TapeEntry {
  uint64_t w0;
  uint64_t w1;
};
static_assert(sizeof(TapeEntry) == 16, "tape entries are 16 bytes");

constexpr uint64_t kField40 = (uint64_t(1) << 40) - 1;

inline TapeEntry encodeEntry(uint32_t op, VarIdx r, VarIdx a, VarIdx b)
{
  return TapeEntry{uint64_t(op & 255) | (r << 8) | (a << 48), (a >> 16) | (b << 24)};
}

struct CheckPoint {
  uint64_t firstChunk;
  uint64_t nextSlot[16];
  uint64_t zero;
  uint64_t destroyedCount;
};
static_assert(sizeof(CheckPoint) == 19 * 8, "checkpoints are 19 words");

struct RecordedValue {
  VarIdx slot;
  double value;
};

struct PrintMark {
  VarIdx var;
  uint64_t from;
  uint64_t to;  // all ones while open
  const char* label;
  const void* debugRecord;
};

struct LocationRow {
  uint32_t file, function, name, detail5, detail6, detail1, detail2, detail3, detail4;
  uint32_t line, column, tag;
};
static_assert(sizeof(LocationRow) == 48, "location rows are 48 bytes");

struct ConstArrayInfo {
  uint8_t kind;
  uint64_t first;
  uint64_t count;
};

// A row of the recorder's direct-mapped constant cache: a 64-bit pattern and
// its pool index (0: empty row).
struct ConstCacheRow {
  uint64_t bits;
  uint64_t index;
};
constexpr uint32_t kConstCacheRows = 256;

struct LocationTable;
struct ComputeBlockNode;
struct SegStateTable;
struct PlaneTable;

#ifndef VORXNG_DEFAULT_CHUNK_BYTES
#define VORXNG_DEFAULT_CHUNK_BYTES 0x400000
#endif
constexpr uint64_t kDefaultChunkBytes = VORXNG_DEFAULT_CHUNK_BYTES;
constexpr uint64_t kNoBreak = ~uint64_t(0);

// The tape's fields, in the order the tape keeps them. Their implicit move
// moves every array and copies every other field, so a new field is moved
// with the tape without further code; a field that owns memory through a raw
// pointer must also be freed by ~Tape and left null by Tape(Tape&&).
struct TapeFields {
  // Compute blocks and error checks.
  GrowableArray<ComputeBlockNode*> blocks;
  GrowableArray<int64_t> openBlocks;
  uint64_t allOkCheck = 0;  // all-checks-ok word: the AND of every registered check
  GrowableArray<uint8_t> checkStream;
  GrowableArray<uint8_t> checkStrings;
  GrowableArray<uint8_t> contextStream;
  uint64_t allBlocksOk = 0;  // all-blocks-ok word: cleared where any block fails
  uint64_t checkCount = 0;

  // Identity and attached tables.
  uint64_t generation = 0;
  void* forwardKernels = nullptr;
  void* reverseKernels = nullptr;  // atomic release store / acquire load
  void* segStateTable = nullptr;
  void* planeTable = nullptr;
  mutable void* replayProgram = nullptr;  // the interpreters' cache (replay/replay_program.h)

  // Constants, outputs and per-slot lists.
  GrowableArray<uint64_t> constants;
  uint8_t usesTranscendental = 0;
  uint8_t usesDivide = 0;
  GrowableArray<RecordedValue> recordedValues;
  GrowableArray<uint64_t> outputs;
  GrowableArray<CVORXNG_PassiveWarning> passiveWarnings;
  GrowableArray<uint8_t> passiveWarningText;
  GrowableArray<CVORXNG_CmpSwitch> switches;
  GrowableArray<uint8_t> slotFlags[16];
  GrowableArray<uint64_t> diffTaps;
  GrowableArray<ConstArrayInfo> constArrays;
  GrowableArray<int32_t> arrayIndex;
  GrowableArray<uint64_t> arrayHashes;
  uint64_t arrayIndexMask = 0;
  uint64_t arrayIndexCount = 0;
  GrowableArray<int32_t> poolIndex;
  uint64_t poolIndexMask = 0;
  uint64_t poolIndexCount = 0;
  // The index length the thread's last recording ended with (a power of two,
  // or 0): the first intern makes the index that long at once instead of
  // doubling it from 16. Set by the recorder, 0 outside one.
  uint64_t poolIndexHint = 0;

  // Op storage.
  OpChunk* currentChunk = nullptr;
  uint64_t chunkBytes = 0;
  uint64_t chunkLimit = 0;
  uint8_t newChunkPending = 0;
  // The op byte position up to which the recorders' quick road may append
  // entries without a further test of the chunk: the end of the current
  // chunk's quick room (chunkLimit), or 0 while there is no current chunk,
  // its limit is 0 or the source list runs (each needs the full append).
  // syncQuickEnd sets it wherever one of those changes.
  uint64_t quickEnd = 0;
  // The inline limit of a fresh chunk: its first part, in small pages; the
  // first append beyond it advises the rest for huge pages (appendOps).
  static constexpr uint64_t kChunkFirstPart = uint64_t(256) << 10;
  uint64_t firstChunkLimit() const
  {
    return chunkBytes < kChunkFirstPart ? chunkBytes : kChunkFirstPart;
  }
  GrowableArray<OpChunk*> chunks;
  GrowableArray<uint64_t> chunkStarts;

  // Slot banks.
  GrowableArray<SlotInfo> slotInfo[16];
  GrowableArray<uint64_t> freeSlots[16];
  uint8_t recycleSlots = 1;
  // The free-list length above which the quick road takes a bank's slot from
  // its free list: 0 when recycleSlots is 1, else all ones (never). Set with
  // recycleSlots by setRecycling.
  uint64_t quickReuseAbove = 0;
  uint8_t sourceTracing = 0;
  uint8_t traceInputsAsRandom = 0;
  uint8_t switchRows = 0;
  uint64_t nextSlot[16];
  uint64_t slotFloor[16];
  // The recorder's per-bank table lengths of its thread's last recording
  // (not owned): a bank's first growth reserves that much at once. Null
  // outside a recorder and once the tape is sealed.
  const uint64_t* slotCapacityHint = nullptr;
  // The recorder's chunk sizes of its thread's last recording, kChunkHints
  // of them (not owned; null outside a recorder and once sealed).
  static constexpr uint32_t kChunkHints = 64;
  const uint64_t* chunkHints = nullptr;
  // Per bank, the table length the growth rule has reached (16, doubled past
  // the highest slot index). Records are zeroed only as they are reached: the
  // table's own length stops at the highest record taken or covered, and
  // sealing zeroes the rest up to this length.
  uint64_t slotLength[16] = {};
  // Per bank, slotLength capped at the index limit: the quick road's bound of
  // a fresh slot, in one test.
  uint64_t quickSlotEnd[16] = {};

  // Checkpoints and captured values.
  GrowableArray<CheckPoint> checkPoints;
  uint8_t rebuilt = 0;
  GrowableArray<uint64_t> destroyedCarried;
  GrowableArray<double> frozen[16];
  GrowableArray<uint8_t> captured[16];
  uint64_t posAtLastCheckPoint = 0;
  // The handles' destructor sends a slot created below this position to
  // releaseSlotSlow: every slot while the tape has print marks, with
  // checkpoints the slots created at or before the last one (those carried
  // over it, and those taken at its very position, below the slot floor),
  // and none otherwise. Every slot created later lies at or above its bank's
  // slot floor, so the destructor's own release needs no floor test.
  // Kept by noteReleaseRoad.
  uint64_t releaseSlowBelow = 0;
  // The id of the session that recorded the tape, as CVORXNG_dbg_session_gen
  // holds it while the recording is open (0: a tape rebuilt or loaded). The
  // handles' destructor tests a handle's session against it, beside the
  // fields it reads anyway.
  uint64_t session = 0;

  // Marks, position and source data.
  GrowableArray<PrintMark> printMarks;
  uint64_t constCacheBits[8] = {};
  uint64_t constCacheIndex[8] = {};
  // The recorder's larger cache behind the eight entries (kConstCacheRows
  // rows, not owned); null outside a recorder and once the tape is sealed.
  ConstCacheRow* constCacheRows = nullptr;
  uint64_t opBytes = 0;
  GrowableArray<uint64_t> callSiteWords;
  GrowableArray<const SourceLocation*> entrySources;
  GrowableArray<int32_t> declSite[16];
  GrowableArray<double> declValue[16];
  GrowableArray<LocationRow> locationRows;
  GrowableArray<uint8_t> locationStrings;
  LocationTable* locationTable = nullptr;
  GrowableArray<int32_t> entrySites;
  GrowableArray<SourceLocation*> materialised;
  uint64_t materialisedCount = 0;
  const void* materialisedBase = nullptr;
};

class Tape;

// The constant pool of a tape: every distinct 64-bit pattern stored once,
// found through an open-addressing index and the tape's eight-entry cache.
struct ConstantPool {
  // The pool index of pattern b (appended when new), cache entry i refreshed;
  // 0 when the pool has failed.
  static uint64_t intern(Tape& t, uint64_t b, uint32_t i);
  // intern past the recorder's cache rows (row: b's row, or null).
  static __attribute__((noinline)) uint64_t internUncached(Tape& t, uint64_t b, uint32_t i,
                                                           ConstCacheRow* row);
  // Doubles the index; 0 (index unchanged) when it cannot be allocated.
  static int rehash(Tape& t);
};

class Tape : public TapeFields {
 public:
  // firstBytes: the first chunk's capacity when not 0 (at most chunkBytes).
  explicit Tape(uint64_t chunkBytes, uint64_t firstBytes = 0);
  // An empty tape whose first chunk and first table elements openTables
  // makes (the recorder sets its arrays' first-growth sizes in between).
  struct Unopened {};
  explicit Tape(Unopened) {}
  void openTables(uint64_t chunkBytes, uint64_t firstBytes);
  Tape(Tape&&) noexcept;
  Tape(const Tape&) = delete;
  Tape& operator=(const Tape&) = delete;
  ~Tape();

  // A new empty tape on the heap, for rebuilding and loading; null on failure.
  static Tape* createEmpty();
  // Frees the tables only recording needs (constant index, captured bytes).
  void dropRecordingTables();

  // --- slots -------------------------------------------------------------
  struct TakenSlot {
    uint64_t index;
    uint8_t reused;
  };
  void setRecycling(uint8_t recycle)
  {
    recycleSlots = recycle;
    quickReuseAbove = recycle == 1 ? 0 : ~uint64_t(0);
  }
  // The slot step of every recorder: free list (when recycling) or counter,
  // slot record written, captured byte cleared.
  inline TakenSlot takeSlot(uint32_t bank);
  uint64_t newSlot(uint32_t bank);
  // Covers the slot in the slot-info table: the records up to it zeroed, and
  // when it lies past slotLength, that length (and, for capturable banks and
  // withCaptured, the captured bytes) grown to at least 16, doubled until
  // past the index. 0 when the index is out of range or an allocation failed.
  int growSlotTable(uint32_t bank, uint64_t index, bool withCaptured = true);
  inline void addRef(VarIdx w);
  // One reference of w given back. CarriedInline: on a tape with
  // checkpoints, a slot created after the last one is freed here rather
  // than in releaseSlotSlow, by the one test of releaseSlowBelow (for the
  // handles' destructor, the release made most; the other callers stay
  // small). CarriedInline also takes words of 15 or less and a whole handle
  // (see the body).
  template <bool CarriedInline = false>
  __attribute__((always_inline)) inline void releaseSlot(VarIdx w);
  int releaseSlotSlow(VarIdx w);
  // Sets releaseSlowBelow from the print marks and the last checkpoint.
  void noteReleaseRoad()
  {
    releaseSlowBelow =
        printMarks.size ? ~uint64_t(0) : (checkPoints.size ? posAtLastCheckPoint + 1 : 0);
  }
  void closePrintMarksOf(VarIdx w);
  inline void noteDestroyedCarried(VarIdx w);
  uint8_t isRecycledSlot(VarIdx w) const;
  uint8_t isSlotUsed(VarIdx w) const;
  uint64_t slotRefCount(VarIdx w) const;
  // growSlotTable for a slot the table does not cover yet.
  void coverSlot(uint32_t bank, uint64_t index, bool withCaptured);
  int setSlotFlags(VarIdx w, uint8_t bits);

  // --- constant pool -----------------------------------------------------
  // Pool index of a 64-bit pattern, through the 8-entry cache; 0 on failure.
  inline uint64_t poolConstant(uint64_t bits);

  // --- op chunks and entries ---------------------------------------------
  uint8_t* appendOps(uint64_t n);
  // appendOps without its syncQuickEnd.
  uint8_t* appendOpsAt(uint64_t n);
  // The capacity of the chunk opened as chunk number `index`.
  uint64_t chunkCapacityAt(uint64_t index) const;
  // The capacity a chunk sized to hold `bytes` takes: the chunk size once
  // that reaches four fifths of it, since sealing keeps such a full-size
  // chunk untrimmed and the sealed tape must reserve what it would with
  // full-size chunks only.
  static uint64_t sizedChunkCapacity(uint64_t bytes, uint64_t chunkBytes)
  {
    return bytes * 5 < chunkBytes * 4 ? bytes : chunkBytes;
  }
  // quickEnd from the current chunk, its limit and the source list.
  void syncQuickEnd()
  {
    OpChunk* c = currentChunk;
    quickEnd = c && chunkLimit && entrySources.size == 0 ? opBytes - c->used + chunkLimit : 0;
  }
  // Fast one-entry append; returns the place or null. *pos gets the entry's
  // byte position.
  inline uint8_t* appendEntrySpace(uint64_t* pos);
  // The full one-entry append of the copy recorders: entry, null source
  // pointer kept in step, break check. Returns 0 when nothing was written.
  int appendEntry(uint32_t op, VarIdx r, VarIdx a, VarIdx b, const SourceLocation* loc);
  void appendEntryPair(uint32_t op1, uint32_t op2, VarIdx r, VarIdx a, VarIdx b1, VarIdx b2,
                       const SourceLocation* loc);
  // The source-location step: keeps entrySources in step with the entries.
  // traced: the pointer to append when the recorder is a _DBG form with
  // tracing on (else null).
  inline void noteEntrySource(uint64_t pos, const SourceLocation* loc, bool dbg);
  void noteEntrySourceSlow(uint64_t pos, const SourceLocation* loc);
  uint64_t opBytePos() const { return opBytes; }
  uint64_t entryCount() const { return opBytes >> 4; }
  uint64_t copyOpBytes(void* buffer, uint64_t length) const;
  CVORXNG_TapeEntryInfo decodeEntryAt(uint64_t pos);
  // The entry that ends at the position; stores position - 16.
  CVORXNG_TapeEntryInfo decodeEntryBeforePos(uint64_t pos, uint64_t* before)
  {
    *before = pos - 16;
    return decodeEntryAt(pos - 16);
  }
  void scanTranscendentalOps();
  uint64_t transcScratchRows() const { return (usesTranscendental || usesDivide) ? 448 : 0; }

  // --- captured values ---------------------------------------------------
  void captureOperand(VarIdx w, int flag, double value);
  void markUsed(VarIdx w, int keepFlags);
  void captureResult(VarIdx w, int flag, double value);
  void captureFrozen(VarIdx w, double value);
  int captureFrozenValue(VarIdx w, double value);
  // Store-once into the frozen plane; returns 1 when the slot is captured after the call.
  int storeFrozenOnce(uint32_t bank, uint64_t index, double value);
  // Installs the n values at `values` (any alignment) as bank b's frozen
  // plane, of a loaded or rebuilt tape: as long as given, which may end
  // short of the bank's counter (a tape keeps its plane up to the highest
  // slot given a value). Clients point v[b] at the plane, so its storage
  // covers every slot the bank hands out, zero past the plane, and no
  // replay reads past it, nor in a bank given no plane (n 0) that entries
  // read. False when the storage cannot be had.
  bool installFrozenPlane(uint32_t b, const void* values, uint64_t n);
  // Whether the frozen plane holds the slot's record-time value (while recording).
  bool frozenValueStored(uint32_t bank, uint64_t index) const
  {
    return index < captured[bank].size && captured[bank].data[index] == 1;
  }

  // --- outputs, taps, print marks, copies --------------------------------
  void addOutput(VarIdx w);
  int addDiffTap(VarIdx w);
  void addPrintMark(VarIdx w, const char* label, const void* debugRecord);
  void closePrintMarks();
  VarIdx recordCopy(VarIdx w);
  VarIdx recordCopyAs(VarIdx w, uint32_t bank, double value);

  // --- checkpoints -------------------------------------------------------
  uint64_t checkPoint();

  // --- source locations --------------------------------------------------
  int32_t internSourceLocation(const SourceLocation* r);
  const SourceLocation* sourceLocation(uint64_t id);

  // --- switch rows -------------------------------------------------------
  void recordSwitch(int32_t origin, int32_t op, VarIdx result, VarIdx a, VarIdx b, double va,
                    double vb);
  // Flags as asserts the rows of the comparisons behind a bool condition
  // built with And, Or, Xor and Not.
  void markAssertSwitches(VarIdx condition);

  // --- derived tables of a sealed tape, built on first use ---------------
  // Both are published once by compare-and-swap; null when they cannot be built.
  SegStateTable* ensureSegStateTable();
  uint64_t segStateCreatedCount(uint64_t segment);
  uint64_t segStateCreatedAt(uint64_t segment, uint64_t i);
  PlaneTable* ensurePlaneTable();
  const float* f32ConstPlane();
  const int32_t* i32ConstPlane();
  const float* f32FrozenPlane(uint64_t bank);

  // --- rebuilding from raw tables ----------------------------------------
  // Fills a tape fresh from createEmpty from the raw tables a client kept;
  // 1 on success, 0 when the tables are refused or memory runs out (the
  // caller then destroys the part-built tape).
  int fromArrays(const uint8_t* ops, uint64_t opsLength, const uint64_t* constantWords,
                 uint64_t constantCount, const uint64_t* bankCounts, const uint64_t* usedSlots,
                 uint64_t usedCount, const uint64_t* outputWords, uint64_t outputCount,
                 const double* const* frozenPlanes, const uint64_t* frozenLengths);
  int buildFromArrays(const uint8_t* ops, uint64_t opsLength, const uint64_t* constantWords,
                      uint64_t constantCount, const uint64_t* bankCounts,
                      const uint64_t* usedSlots, uint64_t usedCount, const uint64_t* outputWords,
                      uint64_t outputCount, const double* const* frozenPlanes,
                      const uint64_t* frozenLengths);

  // --- selects: two entries sharing one result (codes 152 double, 153 bool,
  // 154 integer); the entry points pool their constant sides ---------------
  VarIdx recordSelect(uint32_t code, VarIdx cond, VarIdx ifTrue, VarIdx ifFalse,
                      const SourceLocation* source, double condValue, double trueValue,
                      double falseValue, double resultValue);
  // recordSelectConstFalse, recordSelectConstTrue, recordSelectConstBoth and
  // their integer twins recordIntSelectConstFalse, ...True, ...Both.
#define VORXNG_POOLED_SELECTS(Kind)                                                  \
  VarIdx record##Kind##SelectConstFalse(VarIdx cond, VarIdx ifTrue,                  \
                                        const SourceLocation* source,                \
                                        double falseConstant, double condValue,      \
                                        double trueValue);                           \
  VarIdx record##Kind##SelectConstTrue(VarIdx cond, VarIdx ifFalse,                  \
                                       const SourceLocation* source,                 \
                                       double trueConstant, double condValue,        \
                                       double falseValue);                           \
  VarIdx record##Kind##SelectConstBoth(VarIdx cond, const SourceLocation* source,    \
                                       double trueConstant, double falseConstant);
  VORXNG_POOLED_SELECTS()
  VORXNG_POOLED_SELECTS(Int)
#undef VORXNG_POOLED_SELECTS
  VarIdx recordBoolSelect(VarIdx cond, VarIdx ifTrue, VarIdx ifFalse, double condValue,
                          double trueValue, double falseValue);
  VarIdx recordBoolSelectConstFalse(VarIdx cond, VarIdx ifTrue, double falseConstant,
                                    double condValue, double trueValue);
  VarIdx recordBoolSelectConstTrue(VarIdx cond, VarIdx ifFalse, double trueConstant,
                                   double condValue, double falseValue);
  VarIdx recordBoolSelectConstBoth(VarIdx cond, double trueConstant, double falseConstant);

  // --- recording by opcode: operands as slot words or pooled constants, with
  // their record-time values; returns the result word, 0 when passive --------
  VarIdx recordUnaryByOpcode(uint32_t code, VarIdx operand, const SourceLocation* source,
                             uint32_t extraBits, const void* ignored, double constant,
                             double operandValue, double resultValue);
  VarIdx recordBinaryByOpcode(uint32_t opcode, VarIdx lhs, VarIdx rhs,
                              const SourceLocation* source, const void* ignored,
                              uint32_t extraBits, double lhsValue, double rhsValue,
                              double resultValue);
#define VORXNG_OP_RECORDER_1(name)                                                      \
  VarIdx name(VarIdx operand, const SourceLocation* source, uint32_t extraBits,          \
              double operandValue, double resultValue = 0.0)
#define VORXNG_OP_RECORDER_2(name)                                                      \
  VarIdx name(VarIdx lhs, VarIdx rhs, const SourceLocation* source, uint32_t extraBits,  \
              double lhsValue, double rhsValue, double resultValue = 0.0)
#define VORXNG_DECLARE_OP_RECORDER(code, name, printed, symbol, ops, ...) \
  VORXNG_OP_RECORDER_##ops(recordOp##name);
  VORXNG_OPCODES(VORXNG_DECLARE_OP_RECORDER)
#undef VORXNG_DECLARE_OP_RECORDER
#undef VORXNG_OP_RECORDER_1
#undef VORXNG_OP_RECORDER_2

  // --- constant arrays ----------------------------------------------------
  // The array's number (0-based), or -1 when the word count does not fit the
  // kind or an allocation fails.
  int64_t internArray(uint8_t kind, uint64_t n, const uint64_t* words, uint64_t wordCount);
  int64_t internArrayLinear(uint8_t kind, uint64_t n, const uint64_t* words, uint64_t wordCount,
                            uint64_t hash);
  int resetArrayIndex(uint64_t size);
  int rehashArrayIndex();
};

// Overflow exit of the slot banks.
inline void failIdOverflow() { abortRecordingOverflow(); }

// Process-wide break position (all ones: none) and the out-of-line check.
// Hidden: the library reads it directly, not through its symbol table.
extern uint64_t breakOnOpPosStore __attribute__((visibility("hidden")));
inline uint64_t breakOnOpPos() { return __atomic_load_n(&breakOnOpPosStore, __ATOMIC_RELAXED); }
uint64_t checkBreakPos(uint64_t pos);
inline void breakCheck(uint64_t pos)
{
  uint64_t b = breakOnOpPos();
  if (b != kNoBreak && b == pos) checkBreakPos(pos);
}

// Decoders.
CVORXNG_TapeEntryInfo decodeEntryInChunk(const OpChunk* chunk, uint64_t offset);
// The entry that ends at the offset (the reverse walkers); stores offset - 16.
inline CVORXNG_TapeEntryInfo decodeEntryBefore(const OpChunk* chunk, uint64_t offset,
                                               uint64_t* before)
{
  *before = offset - 16;
  return decodeEntryInChunk(chunk, offset - 16);
}

// Constant-cache entry of a 64-bit pattern.
inline uint32_t constCacheEntry(uint64_t b)
{
  return uint32_t((b ^ (b >> 17) ^ (b >> 42) ^ (b >> 52)) & 7);
}

// Row of a pattern in the larger constant cache: the top bits of one
// multiplication, so that patterns differing anywhere spread over the rows.
inline uint32_t constCacheRow(uint64_t b)
{
  return uint32_t((b * 0x9E3779B97F4A7C15ull) >> 56) & (kConstCacheRows - 1);
}

inline uint64_t fnv1a64Word(uint64_t w)
{
  uint64_t h = 0xcbf29ce484222325ull;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    h ^= (w >> (8 * i)) & 0xFF;
    h *= 0x100000001b3ull;
  }
  return h;
}

inline uint64_t doubleBits(double v)
{
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}
inline double bitsDouble(uint64_t b)
{
  double v;
  std::memcpy(&v, &b, 8);
  return v;
}

inline Tape* fromHandle(CVORXNG_Tape* t) { return reinterpret_cast<Tape*>(t); }
inline const Tape* fromHandle(const CVORXNG_Tape* t) { return reinterpret_cast<const Tape*>(t); }
inline CVORXNG_Tape* toHandle(Tape* t) { return reinterpret_cast<CVORXNG_Tape*>(t); }

// ---------------------------------------------------------------------------
// Inline hot paths
// ---------------------------------------------------------------------------

inline Tape::TakenSlot Tape::takeSlot(uint32_t bank)
{
  TakenSlot s;
  GrowableArray<uint64_t>& fl = freeSlots[bank];
  if (recycleSlots == 1 && fl.size) {
    s.index = fl.data[--fl.size];
    s.reused = 1;
  } else {
    s.index = nextSlot[bank]++;
    s.reused = 0;
  }
  GrowableArray<SlotInfo>& table = slotInfo[bank];
  if (s.index >= table.size) {
    // The next record below the reached length is written, not zeroed.
    if (s.index == table.size && s.index < slotLength[bank]) table.size = s.index + 1;
    else if (!growSlotTable(bank, s.index)) return s;
  }
  table.data[s.index] = SlotInfo{2, opBytes, 0, s.reused};
  if (isCapturableBank(bank) && s.index < captured[bank].size) captured[bank].data[s.index] = 0;
  return s;
}

inline void Tape::addRef(VarIdx w)
{
  if (w > 15) {
    GrowableArray<SlotInfo>& table = slotInfo[w & 15];
    uint64_t i = w >> 4;
    if (i < table.size) table.data[i].state += 2;
  }
}

template <bool CarriedInline>
__attribute__((always_inline)) inline void Tape::releaseSlot(VarIdx w)
{
  // A word of 15 or less names index 0, whose record is never taken (zero):
  // the state test below stops it as well.
  if (!CarriedInline && w <= 15) return;
  uint32_t bank = uint32_t(w & 15);
  // CarriedInline takes a handle as well: the bits above the word's 40 (the
  // session) are dropped here and for the slow road.
  uint64_t i = CarriedInline ? (w << 24) >> 28 : w >> 4;
  GrowableArray<SlotInfo>& table = slotInfo[bank];
  if (i >= table.size) return;
  SlotInfo& info = table.data[i];
  // A slot without a reference left (a handle released once too often) has
  // nothing to give back.
  uint64_t state = info.state;
  if (state != 2) {
    if (state > 2) info.state = state - 2;
    return;
  }
  info.state = 0;
  info.releasedAt = opBytes + 1;
  if (CarriedInline) {
    // One position test stands for the print marks, the checkpoints and the
    // slot floor (releaseSlowBelow): what it lets through the slow road
    // would give back exactly as here.
    if (info.createdAt < releaseSlowBelow) {
      releaseSlotSlow(w & kField40);
      return;
    }
    // freeSlots[bank], addressed from the bank's slot table: both tables sit
    // at the same stride, so one base serves the two.
    static_assert(sizeof(slotInfo[0]) == sizeof(freeSlots[0]), "the bank tables share a stride");
    constexpr size_t kFreeFromTable = offsetof(TapeFields, freeSlots) - offsetof(TapeFields, slotInfo);
    reinterpret_cast<GrowableArray<uint64_t>*>(reinterpret_cast<char*>(&table) + kFreeFromTable)
        ->push(i);
    return;
  }
  // Without a checkpoint the slow road gives back as this one does.
  if (printMarks.size || checkPoints.size != 0) {
    releaseSlotSlow(w);
    return;
  }
  if (i >= slotFloor[bank]) freeSlots[bank].push(i);
}

inline void Tape::noteDestroyedCarried(VarIdx w)
{
  if (!checkPoints.size) return;
  uint32_t bank = bankOf(w);
  uint64_t i = indexOf(w);
  bool carried = i < slotInfo[bank].size ? slotInfo[bank][i].createdAt < posAtLastCheckPoint
                                         : posAtLastCheckPoint != 0;
  if (carried) destroyedCarried.push(w);
}

inline uint64_t Tape::poolConstant(uint64_t bits)
{
  uint32_t e = constCacheEntry(bits);
  if (constCacheBits[e] == bits && constCacheIndex[e] != 0) return constCacheIndex[e];
  return ConstantPool::intern(*this, bits, e);
}

inline uint8_t* Tape::appendEntrySpace(uint64_t* pos)
{
  OpChunk* c = currentChunk;
  if (!c) return nullptr;
  *pos = opBytes;
  if (c->used + 16 <= chunkLimit) {
    uint8_t* p = c->data + c->used;
    c->used += 16;
    opBytes += 16;
    return p;
  }
  return appendOps(16);
}

inline void Tape::noteEntrySource(uint64_t pos, const SourceLocation* loc, bool dbg)
{
  if (entrySources.size == 0) {
    if (!dbg || !loc || !sourceTracing) return;
  }
  noteEntrySourceSlow(pos, (dbg && sourceTracing) ? loc : nullptr);
}

inline void writeEntry(uint8_t* place, uint32_t op, VarIdx r, VarIdx a, VarIdx b)
{
  TapeEntry e = encodeEntry(op, r, a, b);
  std::memcpy(place, &e, 16);
}

}  // namespace vorxNG
