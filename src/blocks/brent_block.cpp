#include <cmath>
#include <initializer_list>
#include <utility>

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

// The per-lane state of Brent's method: the best point b, the previous
// point a, the contrapoint c (f(b) and f(c) of opposite signs), their f
// values and the last two steps d and e.
struct BrentLanes {
  uint32_t L;
  double a[8], b[8], c[8], fa[8], fb[8], fc[8], d[8], e[8];
  bool done[8];
};

// The run state of a configured node on a 1, 4 or 8 lane run; null after
// the error is recorded.
BrentRunState* beginBrentRun(const BrentCoreNode* n, const CBRunContext* ctx)
{
  if (!configured(n->config)) {
    cbExecAddError(ctx->exec, CVORXNG_CBErr_BrentUnconfigured, kMsgUnconfigured, n->index, -1);
    return nullptr;
  }
  auto* st = static_cast<BrentRunState*>(memCalloc(1, sizeof(BrentRunState)));
  if (!st) {
    abortRecording();
    cbExecAddError(ctx->exec, CVORXNG_CBErr_AllocFailed, kMsgAlloc, n->index, -1);
    return nullptr;
  }
  if (ctx->lanes != 1 && ctx->lanes != 4 && ctx->lanes != 8) {
    memFree(st);
    cbExecAddError(ctx->exec, CVORXNG_CBErr_KindUnsupported, kMsgLanes, n->index, -1);
    return nullptr;
  }
  return st;
}

// Sets x in every lane, replays the body and reads f back.
void evaluateBody(const CVORXNG_CBSelfFrame* f, const CVORXNG_BrentConfig& cfg, uint32_t L,
                  const double* x, double* fx)
{
  for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetVal(f, cfg.x_var, l, x[l]);
  CVORXNG_Ctl_CBReplaySelfForward(f);
  for (uint32_t l = 0; l < L; ++l) fx[l] = CVORXNG_Ctl_CBVal(f, cfg.f_var, l);
}

// Why a lane's bracket cannot be solved.
enum BracketRefusal { kBracketed = 0, kNoSignChange = 1, kNaNEnd = 2 };

// Starts one lane from its bracket: done when an end is a root, refused
// when f has no known sign change, otherwise b is the end with the smaller
// |f| and c the other.
BracketRefusal startLane(BrentLanes& s, BrentRunState* st, uint32_t l, double lo, double hi,
                         double flo, double fhi, int32_t maxIter)
{
  st->solution[l] = hi;
  st->accuracy[l] = HUGE_VAL;
  st->iters[l] = double(maxIter);
  if (flo == 0.0 || fhi == 0.0) {
    s.done[l] = true;
    if (flo == 0.0) st->solution[l] = lo;
    st->accuracy[l] = 0.0;
    st->iters[l] = 0.0;
    return kBracketed;
  }
  if (std::isnan(flo) || std::isnan(fhi)) return kNaNEnd;
  if (flo * fhi > 0.0) return kNoSignChange;
  s.a[l] = lo;
  s.b[l] = hi;
  s.fa[l] = flo;
  s.fb[l] = fhi;
  if (std::fabs(s.fa[l]) < std::fabs(s.fb[l])) {
    std::swap(s.a[l], s.b[l]);
    std::swap(s.fa[l], s.fb[l]);
  }
  s.c[l] = s.a[l];
  s.fc[l] = s.fa[l];
  s.d[l] = s.e[l] = 0.0;
  return kBracketed;
}

// Reads every lane's bracket, evaluates f at both ends and starts the
// lanes; false when some lane is refused, after its error is recorded.
bool startLanes(const BrentCoreNode* n, const CBRunContext* ctx, const CVORXNG_CBSelfFrame* f,
                BrentLanes& s, BrentRunState* st)
{
  const uint32_t L = s.L;
  double lo[8], hi[8], flo[8], fhi[8];
  for (uint32_t l = 0; l < L; ++l) {
    lo[l] = valOr0(f, n->config.lo_var, l);
    hi[l] = valOr0(f, n->config.hi_var, l);
  }
  evaluateBody(f, n->config, L, lo, flo);
  evaluateBody(f, n->config, L, hi, fhi);
  BracketRefusal refused[8];
  bool anyRefused = false;
  for (uint32_t l = 0; l < L; ++l) {
    s.done[l] = false;
    refused[l] = startLane(s, st, l, lo[l], hi[l], flo[l], fhi[l], n->config.max_iter);
    anyRefused |= refused[l] != kBracketed;
  }
  if (!anyRefused) return true;
  for (uint32_t l = 0; l < L; ++l)
    if (refused[l])
      cbExecAddError(ctx->exec, CVORXNG_CBErr_NoSignChange,
                     refused[l] == kNaNEnd ? kMsgNaNEnd : kMsgNoSign, n->index, int(l));
  // No lane is solved: the lanes with a good bracket hold the body at hi
  // too, so their flags go as well (the errors name the refused lanes).
  cbClearOkLane(ctx->exec, n->index, -1);
  return false;
}

// The step from b: inverse quadratic interpolation (or the secant when a
// and c coincide) when it is allowed and lands well inside the bracket,
// otherwise bisection. Sets d and e.
void chooseStep(BrentLanes& s, uint32_t l, double tol1, double xm)
{
  if (std::fabs(s.e[l]) >= tol1 && std::fabs(s.fa[l]) > std::fabs(s.fb[l])) {
    const double sr = s.fb[l] / s.fa[l];
    double p, q;
    if (s.a[l] == s.c[l]) {
      p = 2.0 * xm * sr;
      q = 1.0 - sr;
    } else {
      const double qq = s.fa[l] / s.fc[l], r = s.fb[l] / s.fc[l];
      p = sr * (2.0 * xm * qq * (qq - r) - (s.b[l] - s.a[l]) * (r - 1.0));
      q = (qq - 1.0) * (r - 1.0) * (sr - 1.0);
    }
    if (p > 0.0) q = -q;
    p = std::fabs(p);
    if (2.0 * p < 3.0 * xm * q - std::fabs(tol1 * q) && p < std::fabs(0.5 * s.e[l] * q)) {
      s.e[l] = s.d[l];
      s.d[l] = p / q;
      return;
    }
  }
  s.d[l] = s.e[l] = xm;
}

// One pass of one lane that is not done: true when it stepped, false when
// it converged in pass j.
bool stepLane(BrentLanes& s, BrentRunState* st, uint32_t l, double tol, int32_t j)
{
  if (s.fb[l] * s.fc[l] > 0.0) {
    s.c[l] = s.a[l];
    s.fc[l] = s.fa[l];
    s.d[l] = s.e[l] = s.b[l] - s.a[l];
  }
  if (std::fabs(s.fc[l]) < std::fabs(s.fb[l])) {
    s.a[l] = s.b[l];
    s.b[l] = s.c[l];
    s.c[l] = s.a[l];
    s.fa[l] = s.fb[l];
    s.fb[l] = s.fc[l];
    s.fc[l] = s.fa[l];
  }
  const double tol1 = 0.5 * tol + kTwoEps * std::fabs(s.b[l]);
  const double xm = 0.5 * (s.c[l] - s.b[l]);
  st->accuracy[l] = std::fabs(xm);
  if (std::fabs(xm) <= tol1 || s.fb[l] == 0.0) {
    s.done[l] = true;
    st->solution[l] = s.b[l];
    st->iters[l] = double(j);
    return false;
  }
  chooseStep(s, l, tol1, xm);
  s.a[l] = s.b[l];
  s.fa[l] = s.fb[l];
  if (std::fabs(s.d[l]) > tol1)
    s.b[l] += s.d[l];
  else
    s.b[l] += xm > 0.0 ? tol1 : -tol1;
  return true;
}

// The passes, each one body replay for all lanes (a done lane rides along
// at its solution); returns the passes made. A lane still not done after
// max_iter passes takes the record-time root.
int32_t runPasses(const BrentCoreNode* n, const CVORXNG_CBSelfFrame* f, BrentLanes& s,
                  BrentRunState* st)
{
  const uint32_t L = s.L;
  int32_t j = 0;
  while (j < n->config.max_iter) {
    bool stepped = false;
    for (uint32_t l = 0; l < L; ++l)
      if (!s.done[l]) stepped |= stepLane(s, st, l, n->config.tol, j);
    if (!stepped) break;
    for (uint32_t l = 0; l < L; ++l)
      CVORXNG_Ctl_CBSetVal(f, n->config.x_var, l, s.done[l] ? st->solution[l] : s.b[l]);
    CVORXNG_Ctl_CBReplaySelfForward(f);
    for (uint32_t l = 0; l < L; ++l)
      if (!s.done[l]) s.fb[l] = CVORXNG_Ctl_CBVal(f, n->config.f_var, l);
    ++j;
  }
  for (uint32_t l = 0; l < L; ++l)
    if (!s.done[l]) st->solution[l] = n->config.record_time_root;
  return j;
}

// The body at every lane's solution, and df/dx there by one reverse replay.
void slopeAtSolution(const BrentCoreNode* n, const CVORXNG_CBSelfFrame* f, uint32_t L,
                     BrentRunState* st)
{
  const uint64_t xv = n->config.x_var, fv = n->config.f_var;
  for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetVal(f, xv, l, st->solution[l]);
  CVORXNG_Ctl_CBReplaySelfForward(f);
  CVORXNG_Ctl_CBResetDiffSegmentRange(f, f->begin, f->end);
  for (uint32_t l = 0; l < L; ++l) CVORXNG_Ctl_CBSetDiff(f, fv, l, 1.0);
  CVORXNG_Ctl_CBReplaySelfReverse(f, 1);
  for (uint32_t l = 0; l < L; ++l) st->dy_dx[l] = CVORXNG_Ctl_CBDiff(f, xv, l);
}

CBRunState brentForward(ComputeBlockNode* node, const CBRunContext* ctx)
{
  const BrentCoreNode* n = brent(node);
  const CVORXNG_CBSelfFrame frame = cbMakeSelfFrame(node, ctx);
  BrentRunState* st = beginBrentRun(n, ctx);
  if (!st) return CBRunState{nullptr, nullptr, nullptr};
  BrentLanes lanes;
  lanes.L = ctx->lanes;
  if (!startLanes(n, ctx, &frame, lanes, st)) {
    memFree(st);
    return CBRunState{nullptr, nullptr, nullptr};
  }
  const int32_t passes = runPasses(n, &frame, lanes, st);
  slopeAtSolution(n, &frame, lanes.L, st);
  st->iterations = uint32_t(passes);
  st->lanes = lanes.L;
  // A lane that ran out of passes carries the record-time root, not a root
  // of this replay: it fails, after the last replay, like a Newton lane.
  for (uint32_t l = 0; l < lanes.L; ++l)
    if (!lanes.done[l])
      cbExecAddError(ctx->exec, CVORXNG_CBErr_NotConverged, kMsgMaxIter, n->index, int(l));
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

BrentCoreNode* cbNewBrentNode() { return cbNewSolverNode<BrentCoreNode>(&kBrentBlockOps, 5); }

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API int64_t CVORXNG_Ctl_CBOpenBrent(const char* name)
{
  return cbOpenSolver<BrentCoreNode, cbNewBrentNode>(name);
}

CVORXNG_API int32_t CVORXNG_Ctl_CBBrentConfigure(uint64_t index,
                                                 const CVORXNG_BrentConfig* config)
{
  BrentCoreNode* n = config ? cbRecordingSolverAt(index, &ComputeBlockOps::asBrent) : nullptr;
  if (!n) return 0;
  n->config = *config;
  for (uint64_t v : {config->x_var, config->f_var, config->lo_var, config->hi_var})
    cbMarkConfiguredUsed(v);
  return 1;
}

}  // extern "C"
