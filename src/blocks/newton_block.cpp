#include <cmath>
#include <cstring>
#include <initializer_list>

#include "blocks/block_replay.h"
#include "blocks/solver_blocks.h"
#include "ops/record.h"
#include "recording/mem.h"
#include "recording/recorder.h"
#include "recording/tape.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

// ---------------------------------------------------------------------------
// Pieces shared by the solver kinds
// ---------------------------------------------------------------------------

void implicitAdjointLanes(const CVORXNG_CBSelfFrame* frame, uint64_t xVar, uint64_t fVar,
                          const double* dydx)
{
  const uint32_t L = frame->lanes;
  double a[8];
  CVORXNG_Ctl_CBReplaySelfReverse(frame, 1);
  for (uint32_t l = 0; l < L; ++l) a[l] = CVORXNG_Ctl_CBDiff(frame, xVar, l);
  CVORXNG_Ctl_CBResetDiffSegmentRange(frame, frame->begin, frame->end);
  for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetDiff(frame, fVar, l, (-a[l]) / dydx[l]);
  CVORXNG_Ctl_CBReplaySelfReverse(frame, 1);
}

void implicitAdjoint4Lanes(const CVORXNG_CBSelfFrame* frame, uint64_t xVar, uint64_t fVar,
                           const double* dydx)
{
  implicitAdjointLanes(frame, xVar, fVar, dydx);
}

void implicitAdjoint8Lanes(const CVORXNG_CBSelfFrame* frame, uint64_t xVar, uint64_t fVar,
                           const double* dydx)
{
  implicitAdjointLanes(frame, xVar, fVar, dydx);
}

void rootBlockReverse(const ComputeBlockNode* node, const CBRunContext* ctx,
                      const CVORXNG_CBSelfFrame* frame, uint64_t xVar, uint64_t fVar,
                      const double* dydx, const char* lanesMessage)
{
  switch (ctx->lanes) {
    case 1:
    case 2: implicitAdjointLanes(frame, xVar, fVar, dydx); break;
    case 4: implicitAdjoint4Lanes(frame, xVar, fVar, dydx); break;
    case 8: implicitAdjoint8Lanes(frame, xVar, fVar, dydx); break;
    default:
      cbExecAddError(ctx->exec, CVORXNG_CBErr_KindUnsupported, lanesMessage, node->index, -1);
  }
}

void emitRootBlockRows(void* user, CVORXNG_CBRowFn emit, uint32_t iterations, uint32_t lanes,
                       const double* solution, const double* dydx, const double* accuracy,
                       const double* iters)
{
  const uint32_t n = lanes <= 1 ? 1 : lanes;
  const double count = double(iterations);
  emit(user, "iterations", &count, 1);
  emit(user, "solution", solution, n);
  emit(user, "dy_dx_at_solution", dydx, n);
  emit(user, "accuracy", accuracy, n);
  emit(user, "iters_per_lane", iters, n);
}

int64_t cbOpenSolverNode(ComputeBlockNode* (*make)(), const char* name)
{
  Recorder* rec = currentRecorder();
  if (!rec) return -1;
  ComputeBlockNode* node = make();
  if (!node) return -1;
  int64_t index = cbLinkNode(&rec->tape, node, name, 0);
  if (index < 0) destroyBlockNode(node);
  return index;
}

ComputeBlockNode* cbRecordingNodeAt(int64_t index)
{
  if (index < 0) return nullptr;
  Recorder* rec = currentRecorder();
  if (!rec) return nullptr;
  return cbNodeAt(&rec->tape, uint64_t(index));
}

void cbMarkConfiguredUsed(uint64_t slotWord)
{
  Recorder* rec = currentRecorder();
  if (!rec || (slotWord & 15u) == 0) return;
  const VarIdx s = VarIdx(slotWord);
  rec->tape.markUsed(s, 0);
  // A frozen temporary's operation was recorded before the client stored
  // its result, so its value is not in the plane yet; by now the client
  // has stored it at the address bound to the slot. A slot no address
  // holds (a value handle's) keeps what it has.
  if (!isFrozenBank(bankOf(s)) || rec->tape.frozenValueStored(bankOf(s), indexOf(s))) return;
  if (const void* addr = rec->addressBoundTo(s)) {
    double value;
    std::memcpy(&value, addr, sizeof value);
    captureFor(rec->tape, s, true, false, value);
  }
}

// ---------------------------------------------------------------------------
// The Newton block
// ---------------------------------------------------------------------------

namespace {

const char* const kMsgUnconfigured =
    "core Newton node driven unconfigured (CVORXNG_Ctl_CBNewtonConfigure never ran)";
const char* const kMsgAlloc = "core Newton per-run state allocation failed";
const char* const kMsgLanes = "core Newton: unexpected workspace lane count";
const char* const kMsgNoForward =
    "core Newton reverse without a prior forward on this workspace (or unconfigured node)";
const char* const kMsgFlat =
    "core Newton: lane bailed on df/dx == 0 (flat objective) without converging. Its value is "
    "the frozen iterate, not a root, and the residual may be large. Improve the initial guess.";
const char* const kMsgMaxIter =
    "core Newton: lane hit max_iter without converging. Its value is the RECORD-TIME root (the "
    "stall fallback), not a solution of this replay. |dx| < tol is ABSOLUTE. Raise tol or "
    "max_iter.";

inline NewtonCoreNode* newton(ComputeBlockNode* node) { return static_cast<NewtonCoreNode*>(node); }

bool configured(const CVORXNG_NewtonConfig& c) { return c.x_var != 0 && c.f_var != 0; }

void newtonDestroyAndFree(ComputeBlockNode* node)
{
  cbBaseDestroy(node);
  newton(node)->~NewtonCoreNode();
  memFree(node);
}

int newtonIsSequential(const ComputeBlockNode*) { return 0; }

void newtonDeleteState(void*, void* state) { memFree(state); }

bool lanesAccepted(uint32_t L) { return L == 1 || L == 2 || L == 4 || L == 8; }

// The state this node's previous forward left in its slot; null when there is none.
NewtonRunState* previousState(const CVORXNG_CBExec* exec, const ComputeBlockNode* node)
{
  if (node->begin >= exec->slots.size) return nullptr;
  const CBRunState& old = exec->slots.data[node->begin];
  return old.deleter == newtonDeleteState ? static_cast<NewtonRunState*>(old.state) : nullptr;
}

CBRunState newtonForward(ComputeBlockNode* node, const CBRunContext* ctx)
{
  const CBRunState none{nullptr, nullptr, nullptr};
  NewtonCoreNode* n = newton(node);
  // The body replays go straight to the bodies with the run's context (the
  // frame's own replays would look the node up again and check the value
  // table on every range); values and adjoints go through the frame.
  CVORXNG_CBSelfFrame frame = cbMakeSelfFrame(node, ctx);
  const CVORXNG_CBSelfFrame* f = &frame;
  if (!configured(n->config)) {
    cbExecAddError(ctx->exec, CVORXNG_CBErr_Unconfigured, kMsgUnconfigured, node->index, -1);
    return none;
  }
  // The previous run's state is taken over, cleared; the dispatch then keeps
  // it in the slot. Returning none after taking it leaves the dispatch to
  // free it.
  NewtonRunState* st = previousState(ctx->exec, node);
  const bool fresh = !st;
  if (st) *st = NewtonRunState{};
  else st = static_cast<NewtonRunState*>(memCalloc(1, sizeof(NewtonRunState)));
  if (!st) {
    abortRecording();
    cbExecAddError(ctx->exec, CVORXNG_CBErr_AllocFailed, kMsgAlloc, node->index, -1);
    return none;
  }
  const uint32_t L = ctx->lanes;
  if (!lanesAccepted(L)) {
    if (fresh) memFree(st);
    cbExecAddError(ctx->exec, CVORXNG_CBErr_KindUnsupported, kMsgLanes, node->index, -1);
    return none;
  }
  const uint64_t xv = n->config.x_var, fv = n->config.f_var;
  double x[8], fx[8], d[8];
  bool done[8] = {}, conv[8] = {}, flat[8] = {};
  for (uint32_t l = 0; l < L; ++l) {
    x[l] = n->config.x0_var ? CVORXNG_Ctl_CBVal(f, n->config.x0_var, l) : 0.0;
    st->accuracy[l] = HUGE_VAL;
    st->iters[l] = double(n->config.max_iter);
    st->dy_dx[l] = 0.0;
  }
  int32_t k = 0;
  if (n->config.max_iter >= 1) {
    for (;;) {
      for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetVal(f, xv, l, x[l]);
      cbForwardBody(node, ctx);
      for (uint32_t l = 0; l < L; ++l) fx[l] = CVORXNG_Ctl_CBVal(f, fv, l);
      CVORXNG_Ctl_CBResetDiffSegmentRange(f, f->begin, f->end);
      for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetDiff(f, fv, l, 1.0);
      cbReverseBody(node, ctx, 1);
      for (uint32_t l = 0; l < L; ++l) d[l] = CVORXNG_Ctl_CBDiff(f, xv, l);
      bool all = true;
      for (uint32_t l = 0; l < L; ++l) {
        if (done[l]) continue;
        if (fx[l] == 0.0) {
          done[l] = conv[l] = true;
          st->solution[l] = x[l];
          st->dy_dx[l] = d[l];
          st->iters[l] = double(k);
        } else if (d[l] != 0.0 || std::isnan(d[l])) {
          const double s = fx[l] / d[l];
          st->accuracy[l] = std::fabs(s);
          x[l] -= s;
          if (std::fabs(s) < n->config.tol) {
            done[l] = conv[l] = true;
            st->solution[l] = x[l];
            st->dy_dx[l] = d[l];
            st->iters[l] = double(k);
          }
        } else {
          done[l] = flat[l] = true;
          st->solution[l] = x[l];
          st->dy_dx[l] = 0.0;
          st->iters[l] = double(k);
        }
        if (!done[l]) all = false;
      }
      if (all) break;
      ++k;
      if (k >= n->config.max_iter) break;
    }
  }
  // Lanes that did not finish take the record-time root, with the derivative
  // taken there.
  bool anyFallback = false;
  for (uint32_t l = 0; l < L; ++l) {
    if (done[l]) continue;
    x[l] = st->solution[l] = n->config.record_time_root;
    anyFallback = true;
  }
  if (anyFallback) {
    for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetVal(f, xv, l, x[l]);
    cbForwardBody(node, ctx);
    CVORXNG_Ctl_CBResetDiffSegmentRange(f, f->begin, f->end);
    for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetDiff(f, fv, l, 1.0);
    cbReverseBody(node, ctx, 1);
    for (uint32_t l = 0; l < L; ++l)
      if (!done[l]) st->dy_dx[l] = CVORXNG_Ctl_CBDiff(f, xv, l);
  }
  // The body evaluated at every lane's own solution.
  for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetVal(f, xv, l, st->solution[l]);
  cbForwardBody(node, ctx);
  for (uint32_t l = 0; l < L; ++l) st->converged[l] = conv[l] ? 1.0 : 0.0;
  st->iterations = uint32_t(k);
  st->lanes = L;
  for (uint32_t l = 0; l < L; ++l) {
    if (conv[l]) continue;
    cbExecAddError(ctx->exec, CVORXNG_CBErr_NotConverged, flat[l] ? kMsgFlat : kMsgMaxIter,
                   node->index, int(l));
  }
  return CBRunState{st, newtonDeleteState, nullptr};
}

void newtonReverse(ComputeBlockNode* node, const CBRunContext* ctx, void* state)
{
  NewtonCoreNode* n = newton(node);
  CVORXNG_CBSelfFrame frame = cbMakeSelfFrame(node, ctx);
  if (!configured(n->config) || !state) {
    cbExecAddError(ctx->exec, CVORXNG_CBErr_Unconfigured, kMsgNoForward, node->index, -1);
    return;
  }
  rootBlockReverse(node, ctx, &frame, n->config.x_var, n->config.f_var,
                   static_cast<NewtonRunState*>(state)->dy_dx, kMsgLanes);
}

void newtonDescribeState(ComputeBlockNode*, const CVORXNG_CBSelfFrame*, void* state, void* user,
                         CVORXNG_CBRowFn emit)
{
  if (!state || !emit) return;
  const auto* st = static_cast<const NewtonRunState*>(state);
  emitRootBlockRows(user, emit, st->iterations, st->lanes, st->solution, st->dy_dx, st->accuracy,
                    st->iters);
  emit(user, "converged", st->converged, st->lanes <= 1 ? 1 : st->lanes);
}

NewtonCoreNode* newtonSelf(ComputeBlockNode* node) { return newton(node); }

}  // namespace

const ComputeBlockOps kNewtonBlockOps = {
    cbBaseDestroy, newtonDestroyAndFree, newtonIsSequential,  newtonForward,
    newtonReverse, newtonDescribeState,  newtonSelf,          cbNotBrent,
    cbNotLM,       cbNoClientVTable,     cbNotClient};

NewtonCoreNode* cbNewNewtonNode() { return cbNewSolverNode<NewtonCoreNode>(&kNewtonBlockOps, 69); }

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API int64_t CVORXNG_Ctl_CBOpenNewton(const char* name)
{
  return cbOpenSolver<NewtonCoreNode, cbNewNewtonNode>(name);
}

CVORXNG_API int32_t CVORXNG_Ctl_CBNewtonConfigure(uint64_t index,
                                                  const CVORXNG_NewtonConfig* config)
{
  NewtonCoreNode* n = config ? cbRecordingSolverAt(index, &ComputeBlockOps::asNewton) : nullptr;
  if (!n) return 0;
  n->config = *config;
  for (uint64_t v : {config->x_var, config->f_var, config->x0_var}) cbMarkConfiguredUsed(v);
  return 1;
}

}  // extern "C"
