#include <cmath>
#include <cstring>

#include "blocks/block_replay.h"
#include "blocks/solver_blocks.h"
#include "recording/mem.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

const char* const kMsgUnconfigured =
    "core Brent node driven unconfigured (CVORXNG_Ctl_CBBrentConfigure never ran)";
const char* const kMsgAlloc = "core Brent per-run state allocation failed";
const char* const kMsgLanes = "core Brent: unexpected workspace lane count";
const char* const kMsgNoSign =
    "core Brent: bracket [lo, hi] does not straddle a sign change (f(lo)*f(hi) > 0) on this lane";
const char* const kMsgNaNEnd =
    "core Brent: f is NaN at an end of the bracket [lo, hi] on this lane, so no sign change is "
    "known";
const char* const kMsgMaxIter =
    "core Brent: lane hit max_iter without converging. Its value is the RECORD-TIME root, not a "
    "solution of this replay. Raise tol or max_iter.";
const char* const kMsgNoForward =
    "core Brent reverse without a prior forward on this workspace (or unconfigured node)";

// Twice the double-precision machine epsilon.
constexpr double kTwoEps = 0x1p-51;

inline BrentCoreNode* brent(ComputeBlockNode* node) { return static_cast<BrentCoreNode*>(node); }

bool configured(const CVORXNG_BrentConfig& c) { return c.x_var != 0 && c.f_var != 0; }

void brentDestroyAndFree(ComputeBlockNode* node)
{
  cbBaseDestroy(node);
  brent(node)->~BrentCoreNode();
  memFree(node);
}

int brentIsSequential(const ComputeBlockNode*) { return 0; }

void brentDeleteState(void*, void* state) { memFree(state); }

double valOr0(const CVORXNG_CBSelfFrame* f, uint64_t w, uint32_t l)
{
  return w ? CVORXNG_Ctl_CBVal(f, w, l) : 0.0;
}

CBRunState brentForward(ComputeBlockNode* node, const CBRunContext* ctx)
{
  const CBRunState none{nullptr, nullptr, nullptr};
  BrentCoreNode* n = brent(node);
  CVORXNG_CBSelfFrame frame = cbMakeSelfFrame(node, ctx);
  const CVORXNG_CBSelfFrame* f = &frame;
  if (!configured(n->config)) {
    cbExecAddError(ctx->exec, CVORXNG_CBErr_BrentUnconfigured, kMsgUnconfigured, node->index,
                   -1);
    return none;
  }
  auto* st = static_cast<BrentRunState*>(memCalloc(1, sizeof(BrentRunState)));
  if (!st) {
    abortRecording();
    cbExecAddError(ctx->exec, CVORXNG_CBErr_AllocFailed, kMsgAlloc, node->index, -1);
    return none;
  }
  const uint32_t L = ctx->lanes;
  if (L != 1 && L != 4 && L != 8) {
    memFree(st);
    cbExecAddError(ctx->exec, CVORXNG_CBErr_KindUnsupported, kMsgLanes, node->index, -1);
    return none;
  }
  const uint64_t xv = n->config.x_var, fv = n->config.f_var;
  double lo[8], hi[8], flo[8], fhi[8];
  for (uint32_t l = 0; l < L; ++l) {
    lo[l] = valOr0(f, n->config.lo_var, l);
    hi[l] = valOr0(f, n->config.hi_var, l);
  }
  for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetVal(f, xv, l, lo[l]);
  CVORXNG_Ctl_CBReplaySelfForward(f);
  for (uint32_t l = 0; l < L; ++l) flo[l] = CVORXNG_Ctl_CBVal(f, fv, l);
  for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetVal(f, xv, l, hi[l]);
  CVORXNG_Ctl_CBReplaySelfForward(f);
  for (uint32_t l = 0; l < L; ++l) fhi[l] = CVORXNG_Ctl_CBVal(f, fv, l);

  double a[8], b[8], c[8], fa[8], fb[8], fc[8], d[8], e[8];
  bool done[8] = {};
  // 0: bracketed; 1: no sign change; 2: an end evaluates to NaN.
  int refused[8] = {};
  bool anyRefused = false;
  for (uint32_t l = 0; l < L; ++l) {
    st->solution[l] = hi[l];
    st->accuracy[l] = HUGE_VAL;
    st->iters[l] = double(n->config.max_iter);
    if (flo[l] == 0.0) {
      done[l] = true;
      st->solution[l] = lo[l];
      st->accuracy[l] = 0.0;
      st->iters[l] = 0.0;
    } else if (fhi[l] == 0.0) {
      done[l] = true;
      st->accuracy[l] = 0.0;
      st->iters[l] = 0.0;
    } else if (std::isnan(flo[l]) || std::isnan(fhi[l])) {
      refused[l] = 2;
      anyRefused = true;
    } else if (flo[l] * fhi[l] > 0.0) {
      refused[l] = 1;
      anyRefused = true;
    } else {
      a[l] = lo[l];
      b[l] = hi[l];
      fa[l] = flo[l];
      fb[l] = fhi[l];
      if (std::fabs(fa[l]) < std::fabs(fb[l])) {
        double t = a[l];
        a[l] = b[l];
        b[l] = t;
        t = fa[l];
        fa[l] = fb[l];
        fb[l] = t;
      }
      c[l] = a[l];
      fc[l] = fa[l];
      d[l] = e[l] = 0.0;
    }
  }
  if (anyRefused) {
    memFree(st);
    for (uint32_t l = 0; l < L; ++l)
      if (refused[l])
        cbExecAddError(ctx->exec, CVORXNG_CBErr_NoSignChange,
                       refused[l] == 2 ? kMsgNaNEnd : kMsgNoSign, node->index, int(l));
    // No lane is solved: the lanes with a good bracket hold the body at hi
    // too, so their flags go as well (the errors name the refused lanes).
    cbClearOkLane(ctx->exec, node->index, -1);
    return none;
  }

  int32_t j = 0;
  while (j < n->config.max_iter) {
    bool stepped = false;
    for (uint32_t l = 0; l < L; ++l) {
      if (done[l]) continue;
      if (fb[l] * fc[l] > 0.0) {
        c[l] = a[l];
        fc[l] = fa[l];
        d[l] = e[l] = b[l] - a[l];
      }
      if (std::fabs(fc[l]) < std::fabs(fb[l])) {
        a[l] = b[l];
        b[l] = c[l];
        c[l] = a[l];
        fa[l] = fb[l];
        fb[l] = fc[l];
        fc[l] = fa[l];
      }
      const double tol1 = 0.5 * n->config.tol + kTwoEps * std::fabs(b[l]);
      const double xm = 0.5 * (c[l] - b[l]);
      st->accuracy[l] = std::fabs(xm);
      if (std::fabs(xm) <= tol1 || fb[l] == 0.0) {
        done[l] = true;
        st->solution[l] = b[l];
        st->iters[l] = double(j);
        continue;
      }
      bool bisect = true;
      if (std::fabs(e[l]) >= tol1 && std::fabs(fa[l]) > std::fabs(fb[l])) {
        const double s = fb[l] / fa[l];
        double p, q;
        if (a[l] == c[l]) {
          p = 2.0 * xm * s;
          q = 1.0 - s;
        } else {
          const double qq = fa[l] / fc[l], r = fb[l] / fc[l];
          p = s * (2.0 * xm * qq * (qq - r) - (b[l] - a[l]) * (r - 1.0));
          q = (qq - 1.0) * (r - 1.0) * (s - 1.0);
        }
        if (p > 0.0) q = -q;
        p = std::fabs(p);
        if (2.0 * p < 3.0 * xm * q - std::fabs(tol1 * q) && p < std::fabs(0.5 * e[l] * q)) {
          e[l] = d[l];
          d[l] = p / q;
          bisect = false;
        }
      }
      if (bisect) d[l] = e[l] = xm;
      a[l] = b[l];
      fa[l] = fb[l];
      if (std::fabs(d[l]) > tol1)
        b[l] += d[l];
      else
        b[l] += xm > 0.0 ? tol1 : -tol1;
      stepped = true;
    }
    if (!stepped) break;
    for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetVal(f, xv, l, done[l] ? st->solution[l] : b[l]);
    CVORXNG_Ctl_CBReplaySelfForward(f);
    for (uint32_t l = 0; l < L; ++l)
      if (!done[l]) fb[l] = CVORXNG_Ctl_CBVal(f, fv, l);
    ++j;
  }
  for (uint32_t l = 0; l < L; ++l)
    if (!done[l]) st->solution[l] = n->config.record_time_root;

  // The body at every lane's solution, and df/dx there.
  for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetVal(f, xv, l, st->solution[l]);
  CVORXNG_Ctl_CBReplaySelfForward(f);
  CVORXNG_Ctl_CBResetDiffSegmentRange(f, f->begin, f->end);
  for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetDiff(f, fv, l, 1.0);
  CVORXNG_Ctl_CBReplaySelfReverse(f, 1);
  for (uint32_t l = 0; l < L; ++l) st->dy_dx[l] = CVORXNG_Ctl_CBDiff(f, xv, l);
  st->iterations = uint32_t(j);
  st->lanes = L;
  // A lane that ran out of passes carries the record-time root, not a root
  // of this replay: it fails, after the last replay, like a Newton lane.
  for (uint32_t l = 0; l < L; ++l)
    if (!done[l])
      cbExecAddError(ctx->exec, CVORXNG_CBErr_NotConverged, kMsgMaxIter, node->index, int(l));
  return CBRunState{st, brentDeleteState, nullptr};
}

void brentReverse(ComputeBlockNode* node, const CBRunContext* ctx, void* state)
{
  BrentCoreNode* n = brent(node);
  CVORXNG_CBSelfFrame frame = cbMakeSelfFrame(node, ctx);
  if (!configured(n->config) || !state) {
    cbExecAddError(ctx->exec, CVORXNG_CBErr_BrentUnconfigured, kMsgNoForward, node->index, -1);
    return;
  }
  rootBlockReverse(node, ctx, &frame, n->config.x_var, n->config.f_var,
                   static_cast<BrentRunState*>(state)->dy_dx, kMsgLanes);
}

void brentDescribeState(ComputeBlockNode*, const CVORXNG_CBSelfFrame*, void* state, void* user,
                        CVORXNG_CBRowFn emit)
{
  if (!state || !emit) return;
  const auto* st = static_cast<const BrentRunState*>(state);
  emitRootBlockRows(user, emit, st->iterations, st->lanes, st->solution, st->dy_dx, st->accuracy,
                    st->iters);
}

BrentCoreNode* brentSelf(ComputeBlockNode* node) { return brent(node); }

}  // namespace

const ComputeBlockOps kBrentBlockOps = {
    cbBaseDestroy, brentDestroyAndFree, brentIsSequential, brentForward,
    brentReverse,  brentDescribeState,  cbNotNewton,       brentSelf,
    cbNotLM,       cbNoClientVTable,    cbNotClient};

BrentCoreNode* cbNewBrentNode()
{
  BrentCoreNode* node = cbAllocNode<BrentCoreNode>();
  if (!node) return nullptr;
  node->ops = &kBrentBlockOps;
  node->supportedKinds = 5;
  std::memset(&node->config, 0, sizeof node->config);
  return node;
}

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API int64_t CVORXNG_Ctl_CBOpenBrent(const char* name)
{
  if (!currentRecorder()) return -1;
  BrentCoreNode* node = cbNewBrentNode();
  if (!node) return -1;
  return cbOpenSolverNode(node, name);
}

CVORXNG_API int32_t CVORXNG_Ctl_CBBrentConfigure(uint64_t index,
                                                 const CVORXNG_BrentConfig* config)
{
  if (index == ~uint64_t(0) || !config) return 0;
  ComputeBlockNode* node = cbRecordingNodeAt(int64_t(index));
  if (!node) return 0;
  BrentCoreNode* n = node->ops->asBrent(node);
  if (!n) return 0;
  n->config = *config;
  cbMarkConfiguredUsed(config->x_var);
  cbMarkConfiguredUsed(config->f_var);
  cbMarkConfiguredUsed(config->lo_var);
  cbMarkConfiguredUsed(config->hi_var);
  return 1;
}

}  // extern "C"
