// The execution record: the per-workspace companion of one tape's block
// tree. It carries each non-sequential block's per-run state from forward to
// reverse, collects the errors of the current run (the first one decides),
// and arms and clears the per-lane ok flags of the blocks.
#pragma once
#include <cstdint>

#include "blocks/block_tree.h"
#include "recording/tape.h"

namespace vorxNG {

constexpr uint64_t kCBMessageChars = 223;

struct CBErrorEntry {
  uint64_t block;
  int32_t code;
  char message[228];
};

}  // namespace vorxNG

struct CVORXNG_CBExec {
  const vorxNG::Tape* tape;
  vorxNG::GrowableArray<vorxNG::CBRunState> slots;  // one per segment, 0 .. root's end
  uint8_t wholeTreeSequential;
  int32_t firstErrorCode;
  void* self;
  CVORXNG_ReplayStats* observables;
  // What the ranges of the current run did, summed: the observables hold
  // each range's own figures while the run goes on and these at its end.
  CVORXNG_ReplayStats runStats;
  uint8_t runSwept;      // a reverse range ran during the current run
  uint8_t runForwarded;  // a forward range ran during the current run
  char firstErrorMessage[vorxNG::kCBMessageChars + 1];
  int64_t firstErrorBlock;
  vorxNG::GrowableArray<vorxNG::CBErrorEntry> errors;
  void* values[16];  // the current run's value table; not owned
  uint8_t hasValues;
  uint32_t lanes;
  // Set by the run's first error that concerns every lane; a lane error
  // clears that lane's flags and the run goes on for the other lanes.
  uint8_t stopped;
};

namespace vorxNG {

// The lane count of a workspace kind; 1 for kinds 0, 1 and out-of-range values.
uint32_t workspaceLaneCount(int32_t kind);

CVORXNG_CBExec* cbExecCreate(const Tape* tape);
void cbExecDestroy(CVORXNG_CBExec* exec);
void cbExecResizeSlots(GrowableArray<CBRunState>* slots, uint64_t n);
// The reset every block replay starts with: value table and lanes of the
// run, errors cleared, every ok flag armed.
void cbExecResetForRun(CVORXNG_CBExec* exec, void* const* v, int32_t kind);
void cbExecClearErrors(CVORXNG_CBExec* exec);
void cbExecArmOkVariables(CVORXNG_CBExec* exec);
// Writes value into one lane (0 <= lane < lanes) or every lane (lane < 0)
// of an ok flag; a larger lane writes nothing.
void cbSetOkLane(CVORXNG_CBExec* exec, uint64_t slotWord, int lane, uint8_t value);
// Clears the block's flag and the all-blocks-ok flag for the lane.
void cbClearOkLane(CVORXNG_CBExec* exec, uint64_t block, int lane);
// Records an error of the run (block: node index, or all ones for none).
void cbExecAddError(CVORXNG_CBExec* exec, int code, const char* message, uint64_t block,
                    int lane);
// 1 when the tree is sealed; else records the unsealed-tree error.
int cbRequireSealedTree(CVORXNG_CBExec* exec);
// 1 when the non-null value table v has every bank the tape uses; else
// records the missing-bank error, which names the first bank it lacks.
int cbRequireValueBanks(CVORXNG_CBExec* exec, void* const* v);
void* cbBlockState(const CVORXNG_CBExec* exec, uint64_t block);

// The state a block's reverse receives: its slot's state, null for a
// sequential block or a begin past the slots.
void* cbStateFor(const CVORXNG_CBExec* exec, const ComputeBlockNode* node);
// True once an error of every lane has ended the run: the bodies replay no
// further gap and dispatch no further block. An error of one lane does not
// stop the run, so that every other lane's downstream values are computed
// (the failed lane's flags are cleared).
inline bool cbRunStopped(const CVORXNG_CBExec* exec) { return exec->stopped != 0; }

// Messages of the block errors the library records.
extern const char* const kCBMsgKindUnsupported;
extern const char* const kCBMsgTreeUnsealed;
extern const char* const kCBMsgSlotRange;
extern const char* const kCBMsgNoClientTable;

}  // namespace vorxNG
