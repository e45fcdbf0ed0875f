#include "blocks/block_replay.h"

#include <cstring>

#include "recording/unit_flag.h"
#include "replay/replay.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

inline const CVORXNG_Tape* handleOf(const Tape* t) { return toHandle(const_cast<Tape*>(t)); }

// The plane state: byte 0 of the first plane there is; -1 when there is none.
int planeState(uint8_t* const* touched)
{
  for (int k = 0; k < 16; ++k)
    if (touched[k]) return touched[k][0];
  return -1;
}

// Zeroes the adjoint elements of w (every lane of a per-lane bank).
void zeroAdjointElements(void* const* d, VarIdx w, int32_t kind)
{
  uint8_t* base = static_cast<uint8_t*>(d[bankOf(w)]);
  if (!base) return;
  uint64_t cell = (kind & 1) ? 4 : 8;
  uint64_t n = processor::adjointIsPerLane(bankOf(w)) ? workspaceLaneCount(kind) : 1;
  std::memset(base + cell * n * indexOf(w), 0, cell * n);
}

// A run's statistics cover all of its ranges. Each range replay writes its
// own figures into the observables, which a block's client sees while the run
// goes on; the run sums them (a direction ran compiled code when any of its
// ranges did) and leaves the sums there when it ends. Range forwards write no
// segment figures: only the partial forward does, so a block run leaves
// those as it found them, as the whole-tape forward does.
void foldRangeStats(CVORXNG_CBExec* exec, bool reverse)
{
  const CVORXNG_ReplayStats* s = exec->observables;
  if (!s) return;
  CVORXNG_ReplayStats& r = exec->runStats;
  if (reverse) {
    r.reverseUsedCompiled |= s->reverseUsedCompiled;
    r.reversePrecondViolations += s->reversePrecondViolations;
    r.reverseSegsRun += s->reverseSegsRun;
    r.reverseSegsSkipped += s->reverseSegsSkipped;
    exec->runSwept = 1;
  } else {
    r.forwardUsedCompiled |= s->forwardUsedCompiled;
    exec->runForwarded = 1;
  }
}

// Opened by every forward and reverse run of the executor: the run starts its
// sums from zero and, when it returns, leaves in the observables the figures
// of its own direction and of the other one when ranges of it ran too (a
// solver's forward sweeps its body in reverse; a client's reverse callback
// may replay its body forward).
class RunStatsScope {
 public:
  RunStatsScope(CVORXNG_CBExec* exec, bool reverse) : exec_(exec), reverse_(reverse)
  {
    exec->runStats = CVORXNG_ReplayStats{};
    exec->runSwept = 0;
    exec->runForwarded = 0;
  }
  ~RunStatsScope()
  {
    CVORXNG_ReplayStats* s = exec_->observables;
    if (!s) return;
    const CVORXNG_ReplayStats& r = exec_->runStats;
    if (!reverse_ || exec_->runForwarded) s->forwardUsedCompiled = r.forwardUsedCompiled;
    if (reverse_ || exec_->runSwept) {
      s->reverseUsedCompiled = r.reverseUsedCompiled;
      s->reversePrecondViolations = r.reversePrecondViolations;
      s->reverseSegsRun = r.reverseSegsRun;
      s->reverseSegsSkipped = r.reverseSegsSkipped;
    }
  }
  RunStatsScope(const RunStatsScope&) = delete;
  RunStatsScope& operator=(const RunStatsScope&) = delete;

 private:
  CVORXNG_CBExec* exec_;
  bool reverse_;
};

// What a partial run over a table that lacks a bank leaves: the figures its
// replay writes, as of a replay that compiled and ran nothing.
void clearPartialFigures(CVORXNG_CBExec* exec, bool reverse)
{
  CVORXNG_ReplayStats* s = exec->observables;
  if (!s) return;
  if (reverse) {
    s->reverseUsedCompiled = 0;
    s->reversePrecondViolations = 0;
    s->reverseSegsRun = 0;
    s->reverseSegsSkipped = 0;
  } else {
    s->forwardUsedCompiled = 0;
    s->forwardSegsRun = 0;
    s->forwardSegsSkipped = 0;
  }
}

// The entry points check the run's table before any range; a body replayed
// from a client's frame has its table checked here. A range over a table
// that lacks a bank records the run's error and replays nothing (a frame
// without a value table, as a describe callback's, replays nothing either).
bool rangeTableCovered(const CBRunContext* ctx)
{
  if (ctx->valuesCovered) return true;
  return ctx->v && cbRequireValueBanks(ctx->exec, ctx->v);
}

void forwardRange(const CBRunContext* ctx, uint64_t first, uint64_t last)
{
  if (!rangeTableCovered(ctx)) return;
  forwardRangeOfCoveredTable(ctx->exec->tape, ctx->v, ctx->d, int32_t(ctx->kind), first, last,
                             ctx->exec->observables);
  foldRangeStats(ctx->exec, false);
}

void reverseRange(const CBRunContext* ctx, uint64_t first, uint64_t last, int seeded)
{
  if (!rangeTableCovered(ctx)) return;
  reverseRangeOfCoveredTable(ctx->exec->tape, ctx->v, ctx->d, ctx->touched, int32_t(ctx->kind),
                             first, last, seeded, ctx->exec->observables);
  foldRangeStats(ctx->exec, true);
}

inline bool supportsKind(const ComputeBlockNode* node, uint32_t kind)
{
  return kind < 32 && (node->supportedKinds >> kind) & 1;
}

void recordKindMiss(CVORXNG_CBExec* exec, const ComputeBlockNode* node)
{
  cbExecAddError(exec, CVORXNG_CBErr_KindUnsupported, kCBMsgKindUnsupported, node->index, -1);
}

// The context of a run whose entry point has found v to cover the tape.
CBRunContext makeContext(CVORXNG_CBExec* exec, void* const* v, void* const* d,
                         uint8_t* const* touched, int32_t kind)
{
  CBRunContext ctx{exec, v, d, touched, uint32_t(kind), workspaceLaneCount(kind)};
  ctx.valuesCovered = 1;
  return ctx;
}

inline bool reverseTablesPresent(const CVORXNG_CBExec* exec, void* const* v, void* const* d,
                                 uint8_t* const* touched)
{
  return touched && d && v && exec->tape;
}

// The steps shared by the block entry points after the null checks: run
// reset, sealed tree, node, a value table with every bank the tape uses.
// Null when the entry point has nothing to do.
ComputeBlockNode* beginRun(CVORXNG_CBExec* exec, void* const* v, int32_t kind, uint64_t block)
{
  cbExecResetForRun(exec, v, kind);
  if (!cbRequireSealedTree(exec)) return nullptr;
  ComputeBlockNode* node = cbNodeAt(exec->tape, block);
  if (!node || !cbRequireValueBanks(exec, v)) return nullptr;
  return node;
}

}  // namespace

CVORXNG_CBSelfFrame cbMakeSelfFrame(const ComputeBlockNode* node, const CBRunContext* ctx)
{
  CVORXNG_CBSelfFrame f;
  f.v = ctx->v;
  f.d = ctx->d;
  f.touched = ctx->touched;
  f.kind = ctx->kind;
  f.lanes = ctx->lanes;
  f.tape = handleOf(ctx->exec->tape);
  f.begin = node->begin;
  f.end = node->end;
  f.exec = ctx->exec;
  f.block = node->index;
  return f;
}

// ---------------------------------------------------------------------------
// Bodies and dispatch
// ---------------------------------------------------------------------------

void cbForwardBody(ComputeBlockNode* node, const CBRunContext* ctx)
{
  CVORXNG_CBExec* exec = ctx->exec;
  uint64_t a = node->begin;
  for (uint64_t i = 0; i < node->children.size; ++i) {
    ComputeBlockNode* c = node->children.data[i];
    if (cbRunStopped(exec)) return;
    if (a < c->begin) forwardRange(ctx, a, c->begin - 1);
    cbForwardChild(exec, ctx, c);
    a = c->end;
  }
  if (cbRunStopped(exec)) return;
  if (a < node->end) forwardRange(ctx, a, node->end - 1);
}

void cbForwardChild(CVORXNG_CBExec* exec, const CBRunContext* ctx, ComputeBlockNode* node)
{
  if (cbRunStopped(exec)) return;
  if (!supportsKind(node, ctx->kind)) {
    recordKindMiss(exec, node);
    return;
  }
  if (node->ops->isSequential(node)) {
    node->ops->forward(node, ctx);
    return;
  }
  uint64_t s = node->begin;
  if (s >= exec->slots.size) {
    cbExecAddError(exec, CVORXNG_CBErr_SlotRange, kCBMsgSlotRange, node->index, -1);
    return;
  }
  CBRunState old = exec->slots.data[s];
  CBRunState fresh = node->ops->forward(node, ctx);
  if (old.state && old.state != fresh.state && old.deleter) old.deleter(old.self, old.state);
  exec->slots.data[s] = fresh;
}

void cbReverseBody(ComputeBlockNode* node, const CBRunContext* ctx, int seeded)
{
  CVORXNG_CBExec* exec = ctx->exec;
  if (!node->children.size) {
    if (node->begin < node->end) reverseRange(ctx, node->begin, node->end - 1, seeded);
    return;
  }
  uint64_t a = node->end;
  for (uint64_t i = node->children.size; i-- > 0;) {
    ComputeBlockNode* c = node->children.data[i];
    if (cbRunStopped(exec)) return;
    if (c->end < a) reverseRange(ctx, c->end, a - 1, seeded);
    if (!cbRunStopped(exec)) {
      if (supportsKind(c, ctx->kind)) {
        c->ops->reverse(c, ctx, cbStateFor(exec, c));
      } else {
        recordKindMiss(exec, c);
      }
    }
    a = c->begin;
  }
  if (!cbRunStopped(exec) && node->begin < a) reverseRange(ctx, node->begin, a - 1, seeded);
}

void cbReverseChild(CVORXNG_CBExec* exec, const CBRunContext* ctx, ComputeBlockNode* node)
{
  if (cbRunStopped(exec)) return;
  if (!supportsKind(node, ctx->kind)) {
    recordKindMiss(exec, node);
    return;
  }
  node->ops->reverse(node, ctx, cbStateFor(exec, node));
}

void cbZeroDiffTapAdjoints(const Tape* tape, void* const* d, uint8_t* const* touched,
                           int32_t kind)
{
  for (uint64_t i = 0; i < tape->diffTaps.size; ++i) {
    VarIdx w = tape->diffTaps.data[i];
    uint8_t* plane = touched[bankOf(w)];
    if (!plane || plane[indexOf(w)]) continue;
    plane[indexOf(w)] = 1;
    zeroAdjointElements(d, w, kind);
  }
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

void cbForwardBlock(CVORXNG_CBExec* exec, void* const* v, void* const* d, uint8_t* const* touched,
                    int32_t kind, uint64_t block)
{
  if (!v || !exec->tape) return;
  RunStatsScope stats(exec, false);
  ComputeBlockNode* node = beginRun(exec, v, kind, block);
  if (!node) return;
  CBRunContext ctx = makeContext(exec, v, d, touched, kind);
  cbForwardChild(exec, &ctx, node);
  markTouchedPlanesStale(touched);
}

void cbReverseBlock(CVORXNG_CBExec* exec, void* const* v, void* const* d, uint8_t* const* touched,
                    int32_t kind, uint64_t block)
{
  // Missing tables: nothing at all, the observables included.
  if (!reverseTablesPresent(exec, v, d, touched)) return;
  RunStatsScope stats(exec, true);
  ComputeBlockNode* node = beginRun(exec, v, kind, block);
  if (!node) return;
  const Tape* t = exec->tape;
  int state = planeState(touched);
  if (state == 1) {
    for (uint64_t i = 0; i < t->outputs.size; ++i) {
      VarIdx w = t->outputs.data[i];
      if ((w & 10) != 2) continue;
      uint8_t* plane = touched[bankOf(w)];
      if (!plane || !d[bankOf(w)] || plane[indexOf(w)]) continue;
      zeroAdjointElements(d, w, kind);
      plane[indexOf(w)] = 1;
    }
  } else if (state == 2) {
    clearTouchedPlanes(t, touched);
  }
  cbZeroDiffTapAdjoints(t, d, touched, kind);
  CBRunContext ctx = makeContext(exec, v, d, touched, kind);
  cbReverseChild(exec, &ctx, node);
  markTouchedPlanesStale(touched);
}

void cbReverseNoClearBlock(CVORXNG_CBExec* exec, void* const* v, void* const* d,
                           uint8_t* const* touched, int32_t kind, uint64_t block)
{
  if (!reverseTablesPresent(exec, v, d, touched)) return;
  RunStatsScope stats(exec, true);
  ComputeBlockNode* node = beginRun(exec, v, kind, block);
  if (!node) return;
  cbZeroDiffTapAdjoints(exec->tape, d, touched, kind);
  CBRunContext ctx = makeContext(exec, v, d, touched, kind);
  cbReverseChild(exec, &ctx, node);
}

void cbForwardPartial(CVORXNG_CBExec* exec, void* const* v, void* const* d,
                      uint8_t* const* touched, int32_t kind, const uint64_t* changed, int count,
                      int partial)
{
  if (!v || !exec->tape) return;
  if (partial && exec->wholeTreeSequential) {
    // No block needs dispatch: only the segments that depend on the changed
    // slots run, the rest keep the values of the previous replay.
    cbExecResetForRun(exec, v, kind);
    if (!cbRequireValueBanks(exec, v)) {
      clearPartialFigures(exec, false);
      return;
    }
    const uint64_t n = count > 0 ? uint64_t(count) : 0;
    CVORXNG_Ctl_ForwardPartialWS(handleOf(exec->tape), v, d, touched, kind, n ? changed : nullptr,
                                 n, exec->observables);
    return;
  }
  cbForwardBlock(exec, v, d, touched, kind, 0);
}

void cbReversePartial(CVORXNG_CBExec* exec, void* const* v, void* const* d,
                      uint8_t* const* touched, int32_t kind)
{
  if (!reverseTablesPresent(exec, v, d, touched)) return;
  if (!exec->wholeTreeSequential) {
    cbReverseBlock(exec, v, d, touched, kind, 0);
    return;
  }
  cbExecResetForRun(exec, v, kind);
  if (!cbRequireValueBanks(exec, v)) {
    clearPartialFigures(exec, true);
    return;
  }
  // With the segment lists the sweep skips every segment that no seeded
  // adjoint reaches.
  CVORXNG_Ctl_TapeBuildSegLists(handleOf(exec->tape));
  reverseWSKeepCarried(exec->tape, v, d, touched, kind, exec->observables);
}

void cbDescribeState(CVORXNG_CBExec* exec, uint64_t block, void* user, CVORXNG_CBRowFn emit)
{
  if (!exec->tape || !emit) return;
  ComputeBlockNode* node = cbNodeAt(exec->tape, block);
  if (!node) return;
  void* state = node->begin < exec->slots.size ? exec->slots.data[node->begin].state : nullptr;
  CVORXNG_CBSelfFrame f;
  std::memset(&f, 0, sizeof f);
  f.tape = handleOf(exec->tape);
  f.begin = node->begin;
  f.end = node->end;
  f.exec = exec;
  f.block = node->index;
  node->ops->describeState(node, &f, state, user, emit);
}

}  // namespace vorxNG
