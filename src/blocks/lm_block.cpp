#include <cmath>
#include <cstdio>
#include <cstring>

#include "blocks/block_replay.h"
#include "blocks/minpack/minpack.h"
#include "blocks/solver_blocks.h"
#include "recording/mem.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

struct LMRunState {
  int32_t nx;
  int32_t ny;
  uint32_t lanes;
  int32_t iterations;
  int32_t nfev;
  int32_t njev;
  int32_t status;
  double cost;
  double* solution;
  double* jacobian;
  double* cost_per_lane;
  double* nfev_per_lane;
  double* njev_per_lane;
  double* status_per_lane;
  double* iters_per_lane;
};

// The lane being solved on this thread.
struct LMCallbackContext {
  LMCoreNode* node;
  CVORXNG_CBSelfFrame frame;
  uint32_t lane;
};

thread_local LMCallbackContext* tlsLMBlockContext = nullptr;

// R's strict upper triangle goes into a, its diagonal into rdiag, the
// reflections below and on the diagonal.
int pivotedQR(int m, int n, double* a, int* ipvt, double* rdiag, double* wa)
{
  auto A = [&](int r, int c) -> double& { return a[r + size_t(c) * size_t(m)]; };
  for (int j = 0; j < n; ++j) {
    ipvt[j] = j;
    double s = 0;
    for (int r = 0; r < m; ++r) s += A(r, j) * A(r, j);
    wa[j] = std::sqrt(s);
  }
  const int p = m < n ? m : n;
  for (int i = 0; i < p; ++i) {
    int k = i;
    for (int c = i + 1; c < n; ++c)
      if (wa[c] > wa[k]) k = c;
    if (k != i) {
      for (int r = 0; r < m; ++r) {
        double t = A(r, i);
        A(r, i) = A(r, k);
        A(r, k) = t;
      }
      double t = wa[i];
      wa[i] = wa[k];
      wa[k] = t;
      int ti = ipvt[i];
      ipvt[i] = ipvt[k];
      ipvt[k] = ti;
    }
    double s = 0;
    for (int r = i; r < m; ++r) s += A(r, i) * A(r, i);
    if (s == 0.0) {
      rdiag[i] = 0.0;
      continue;
    }
    double norm = std::sqrt(s);
    if (A(i, i) < 0) norm = -norm;
    for (int r = i; r < m; ++r) A(r, i) /= norm;
    A(i, i) += 1.0;
    for (int c = i + 1; c < n; ++c) {
      double dot = 0;
      for (int r = i; r < m; ++r) dot += A(r, i) * A(r, c);
      const double t = -dot / A(i, i);
      for (int r = i; r < m; ++r) A(r, c) += t * A(r, i);
      double q = 0;
      for (int r = i + 1; r < m; ++r) q += A(r, c) * A(r, c);
      wa[c] = std::sqrt(q);
    }
    rdiag[i] = -norm;
  }
  return p;
}

// Work of lmImplicitAdjointSolve, in doubles and ints.
size_t lmSolveWorkDoubles(size_t nx, size_t ny)
{
  // A, rdiag, wa, u, rows of R, reflections, tau, y, z
  return nx * ny + nx + ny + nx + nx * ny + nx * ny + nx + ny + nx;
}
size_t lmSolveWorkInts(size_t ny) { return ny; }

// A complete orthogonal decomposition of J^T restricted to its rank.
void lmImplicitAdjointSolve(int nx, int ny, const double* J, const double* xbar, double* w,
                            double* work, int* iwork)
{
  const size_t NX = size_t(nx), NY = size_t(ny);
  double* A = work;  // nx x ny column-major: the same layout as J row after row
  double* rdiag = A + NX * NY;
  double* wa = rdiag + NX;
  double* u = wa + NY;
  double* R = u + NX;      // r x ny, row-major
  double* V = R + NX * NY;  // reflection vectors, row-major
  double* tau = V + NX * NY;
  double* y = tau + NX;
  double* z = y + NY;
  std::memcpy(A, J, NX * NY * sizeof(double));
  pivotedQR(nx, ny, A, iwork, rdiag, wa);
  for (size_t k = 0; k < NY; ++k) w[k] = 0.0;
  double big = 0;
  for (size_t i = 0; i < NX; ++i) big = std::fmax(big, std::fabs(rdiag[i]));
  size_t r = 0;
  while (r < NX && std::fabs(rdiag[r]) > 1e-12 * big) ++r;
  if (r == 0) return;
  auto At = [&](size_t row, size_t col) -> double& { return A[row + col * NX]; };
  for (size_t k = 0; k < NX; ++k) u[k] = xbar[k];
  for (size_t i = 0; i < NX; ++i) {
    if (At(i, i) == 0.0) continue;
    double dot = 0;
    for (size_t k = i; k < NX; ++k) dot += At(k, i) * u[k];
    const double t = -dot / At(i, i);
    for (size_t k = i; k < NX; ++k) u[k] += t * At(k, i);
  }
  for (size_t i = 0; i < r; ++i)
    for (size_t c = 0; c < NY; ++c)
      R[i * NY + c] = c < i ? 0.0 : c == i ? rdiag[i] : At(i, c);
  for (size_t ii = r; ii-- > 0;) {
    double* row = R + ii * NY;
    double* v = V + ii * NY;
    double s = row[ii] * row[ii];
    for (size_t c = r; c < NY; ++c) s += row[c] * row[c];
    const double norm = std::sqrt(s);
    const double diag = row[ii] > 0 ? -norm : norm;
    double vv = 0;
    for (size_t c = 0; c < NY; ++c) v[c] = 0.0;
    v[ii] = row[ii] - diag;
    for (size_t c = r; c < NY; ++c) v[c] = row[c];
    for (size_t c = 0; c < NY; ++c) vv += v[c] * v[c];
    tau[ii] = vv != 0.0 ? 2.0 / vv : 0.0;
    for (size_t k = 0; k <= ii; ++k) {
      double* rk = R + k * NY;
      double dot = 0;
      for (size_t c = 0; c < NY; ++c) dot += rk[c] * v[c];
      for (size_t c = 0; c < NY; ++c) rk[c] -= tau[ii] * dot * v[c];
    }
  }
  for (size_t ii = r; ii-- > 0;) {
    double s = u[ii];
    for (size_t k = ii + 1; k < r; ++k) s -= R[ii * NY + k] * z[k];
    z[ii] = s / R[ii * NY + ii];
  }
  for (size_t k = 0; k < NY; ++k) y[k] = k < r ? z[k] : 0.0;
  for (size_t i = 0; i < r; ++i) {
    const double* v = V + i * NY;
    double dot = 0;
    for (size_t c = 0; c < NY; ++c) dot += v[c] * y[c];
    for (size_t c = 0; c < NY; ++c) y[c] -= tau[i] * dot * v[c];
  }
  for (size_t k = 0; k < NY; ++k) w[iwork[k]] = y[k];
}

int lmBlockResiduals(const int* m, const int* n, const double* x, double* fvec, double* fjac,
                     const int* ldfjac, int* iflag)
{
  if (*iflag == 0) return 0;
  LMCallbackContext* ctx = tlsLMBlockContext;
  if (!ctx) {
    *iflag = -1;
    return -1;
  }
  LMCoreNode* node = ctx->node;
  const CVORXNG_CBSelfFrame* f = &ctx->frame;
  const uint32_t lane = ctx->lane;
  for (int j = 0; j < *n; ++j) CVORXNG_Ctl_CBSetVal(f, node->params[uint64_t(j)], lane, x[j]);
  CVORXNG_Ctl_CBReplaySelfForward(f);
  if (*iflag == 1) {
    for (int i = 0; i < *m; ++i)
      fvec[i] = CVORXNG_Ctl_CBVal(f, node->residuals[uint64_t(i)], lane);
    return 0;
  }
  const uint32_t L = f->lanes <= 1 ? 1 : f->lanes;
  for (int i = 0; i < *m; ++i) {
    CVORXNG_Ctl_CBResetDiffSegmentRange(f, f->begin, f->end);
    for (uint32_t l = 0; l < L; ++l) {
      for (uint64_t j = 0; j < node->params.size; ++j)
        CVORXNG_Ctl_CBSetDiff(f, node->params[j], l, 0.0);
      for (uint64_t k = 0; k < node->residuals.size; ++k)
        CVORXNG_Ctl_CBSetDiff(f, node->residuals[k], l, 0.0);
    }
    CVORXNG_Ctl_CBSetDiff(f, node->residuals[uint64_t(i)], lane, 1.0);
    CVORXNG_Ctl_CBReplaySelfReverse(f, 1);
    for (int k = 0; k < *n; ++k)
      fjac[size_t(*ldfjac) * size_t(k) + size_t(i)] =
          CVORXNG_Ctl_CBDiff(f, node->params[uint64_t(k)], lane);
  }
  return 0;
}

namespace {

const char* const kMsgRecordingFailed =
    "LM block is unusable: an exception escaped the residuals body while it was being RECORDED, "
    "so the block was left half-recorded. The tape cannot be repaired - re-record it.";
const char* const kMsgUnconfigured =
    "LM block driven unconfigured - call LevenbergMarquardtBlock::configureCore() after the "
    "recording scope closes";
const char* const kMsgSizing =
    "LM solve failed: improper problem sizing (need NY >= NX >= 1) - check NX/NY/residual "
    "sizing. This is a STRUCTURAL failure, identical on every lane, so the whole block fails.";
const char* const kMsgStateAlloc = "core LM per-run state allocation failed";
const char* const kMsgScratchAlloc = "core LM solver scratch allocation failed";
const char* const kMsgReverseAlloc = "core LM reverse scratch allocation failed";
const char* const kMsgNoForward =
    "LM reverse without a prior forward on this workspace (no cached Jacobian for the IFT)";
const char* const kMsgMaxFev =
    "LM solve failed on this lane: max_iter hit without converging - bump max_iter, improve the "
    "initial guess, or check conditioning. This lane's outputs are not a solution. Other lanes "
    "are unaffected ONLY when this block is not nested inside another solver: a nested block "
    "latches mid-parent-loop, and the drive aborts on the lane-blind err_code, so every lane the "
    "parent solves AFTER this one silently freezes at its warm start UNFLAGGED. On a nested "
    "tape, discard every lane with index >= the lowest flagged one.";
const char* const kMsgNotFinite =
    "LM solve failed on this lane: the residuals or the parameters are not finite at the end of "
    "the solve (NaN or infinite residuals). This lane's outputs are not a solution.";

inline LMCoreNode* lm(ComputeBlockNode* node) { return static_cast<LMCoreNode*>(node); }

ComputeBlockNode* lmDestroy(ComputeBlockNode* node)
{
  LMCoreNode* n = lm(node);
  n->x0.release();
  n->residuals.release();
  n->params.release();
  return cbBaseDestroy(node);
}

void lmDestroyAndFree(ComputeBlockNode* node)
{
  lmDestroy(node);
  lm(node)->~LMCoreNode();
  memFree(node);
}

int lmIsSequential(const ComputeBlockNode*) { return 0; }

void lmDeleteState(void*, void* state) { memFree(state); }

int statusOf(int info)
{
  switch (info) {
    case 1: case 6: return 2;
    case 2: case 7: return 3;
    case 3: return 4;
    case 4: case 8: return 1;
    case 5: return 0;
    default: return -1;
  }
}

bool refuseUnusable(const LMCoreNode* n, const CBRunContext* ctx)
{
  if (n->recording_failed) {
    cbExecAddError(ctx->exec, CVORXNG_CBErr_LMUnusable, kMsgRecordingFailed, n->index, -1);
    return true;
  }
  if (!n->configured) {
    cbExecAddError(ctx->exec, CVORXNG_CBErr_LMUnusable, kMsgUnconfigured, n->index, -1);
    return true;
  }
  return false;
}

LMRunState* allocState(size_t nx, size_t ny, uint32_t L)
{
  const size_t doubles = L * nx + L * ny * nx + 5 * size_t(L);
  auto* st = static_cast<LMRunState*>(memCalloc(1, sizeof(LMRunState) + doubles * sizeof(double)));
  if (!st) return nullptr;
  double* p = reinterpret_cast<double*>(st + 1);
  st->solution = p;
  p += L * nx;
  st->jacobian = p;
  p += L * ny * nx;
  st->cost_per_lane = p;
  p += L;
  st->nfev_per_lane = p;
  p += L;
  st->njev_per_lane = p;
  p += L;
  st->status_per_lane = p;
  p += L;
  st->iters_per_lane = p;
  for (uint32_t l = 0; l < L; ++l) st->status_per_lane[l] = -1.0;
  st->status = -1;
  st->nx = int32_t(nx);
  st->ny = int32_t(ny);
  st->lanes = L;
  return st;
}

// 0: solved; 1: max_fev reached; 2: not finite at the end.
enum LaneFlag : uint8_t { kLaneOk = 0, kLaneMaxFev = 1, kLaneNotFinite = 2 };

CBRunState lmForward(ComputeBlockNode* node, const CBRunContext* ctx)
{
  const CBRunState none{nullptr, nullptr, nullptr};
  LMCoreNode* n = lm(node);
  CVORXNG_CBSelfFrame frame = cbMakeSelfFrame(node, ctx);
  const CVORXNG_CBSelfFrame* f = &frame;
  if (refuseUnusable(n, ctx)) return none;
  const size_t NX = n->params.size, NY = n->residuals.size;
  if (NX < 1 || NY < 1 || NY < NX || NY > size_t(INT32_MAX) || n->x0.size != NX) {
    cbExecAddError(ctx->exec, CVORXNG_CBErr_LMStructural, kMsgSizing, node->index, -1);
    return none;
  }
  const uint32_t L = ctx->lanes <= 1 ? 1 : ctx->lanes;
  if (L > 8) {
    cbExecAddError(ctx->exec, CVORXNG_CBErr_KindUnsupported, kCBMsgKindUnsupported, node->index,
                   -1);
    return none;
  }
  LMRunState* st = allocState(NX, NY, L);
  if (!st) {
    abortRecording();
    cbExecAddError(ctx->exec, CVORXNG_CBErr_AllocFailed, kMsgStateAlloc, node->index, -1);
    return none;
  }
  const size_t doubles = NX + NY + NY * NX + 5 * NX + NY;
  void* scratch = memAlloc(doubles * sizeof(double) + NX * sizeof(int) + 8);
  if (!scratch) {
    abortRecording();
    memFree(st);
    cbExecAddError(ctx->exec, CVORXNG_CBErr_AllocFailed, kMsgScratchAlloc, node->index, -1);
    return none;
  }
  double* x = static_cast<double*>(scratch);
  double* fvec = x + NX;
  double* fjac = fvec + NY;
  double* diag = fjac + NY * NX;
  double* qtf = diag + NX;
  double* wa1 = qtf + NX;
  double* wa2 = wa1 + NX;
  double* wa3 = wa2 + NX;
  double* wa4 = wa3 + NX;
  int* ipvt = reinterpret_cast<int*>(wa4 + NY);
  uint8_t flag[8] = {};
  const int m = int(NY), nn = int(NX);
  for (uint32_t i = 0; i < L; ++i) {
    for (size_t j = 0; j < NX; ++j) x[j] = n->x0[j];
    LMCallbackContext lc{n, frame, i};
    LMCallbackContext* saved = tlsLMBlockContext;
    tlsLMBlockContext = &lc;
    int info = 0, nfev = 0, njev = 0;
    minpack::lmder(lmBlockResiduals, m, nn, x, fvec, fjac, m, n->ftol, n->xtol, n->gtol,
                   n->max_fev, diag, 1, 100.0, 0, &info, &nfev, &njev, ipvt, qtf, wa1, wa2, wa3,
                   wa4);
    tlsLMBlockContext = saved;
    if (info == 0) {
      memFree(scratch);
      memFree(st);
      char msg[kCBMessageChars + 1];
      std::snprintf(msg, sizeof msg,
                    "LM solve failed on lane %u of %u: MINPACK rejected inputs (improper input "
                    "parameters) - check NX/NY sizing and the ftol/xtol/gtol/max_fev controls. "
                    "STRUCTURAL failure, identical on every lane: the whole block fails.",
                    i, L);
      cbExecAddError(ctx->exec, CVORXNG_CBErr_LMStructural, msg, node->index, -1);
      return none;
    }
    st->iters_per_lane[i] = double(njev);
    st->nfev_per_lane[i] = double(nfev);
    st->njev_per_lane[i] = double(njev);
    st->status_per_lane[i] = double(statusOf(info));
    bool finite = true;
    for (size_t j = 0; j < NX; ++j) {
      st->solution[i * NX + j] = x[j];
      CVORXNG_Ctl_CBSetVal(f, n->params[j], i, x[j]);
      if (!std::isfinite(x[j])) finite = false;
    }
    for (size_t k = 0; k < NY; ++k)
      if (!std::isfinite(fvec[k])) finite = false;
    if (info == 5)
      flag[i] = kLaneMaxFev;
    else if (!finite || info < 0)
      flag[i] = kLaneNotFinite;
  }
  // The body at every lane's solution, and the Jacobian there.
  CVORXNG_Ctl_CBReplaySelfForward(f);
  for (size_t i = 0; i < NY; ++i) {
    CVORXNG_Ctl_CBResetDiffSegmentRange(f, f->begin, f->end);
    for (uint32_t l = 0; l < L; ++l) {
      for (size_t j = 0; j < NX; ++j) CVORXNG_Ctl_CBSetDiff(f, n->params[j], l, 0.0);
      for (size_t k = 0; k < NY; ++k)
        CVORXNG_Ctl_CBSetDiff(f, n->residuals[k], l, k == i ? 1.0 : 0.0);
    }
    CVORXNG_Ctl_CBReplaySelfReverse(f, 1);
    for (uint32_t l = 0; l < L; ++l)
      for (size_t j = 0; j < NX; ++j)
        st->jacobian[(size_t(l) * NY + i) * NX + j] = CVORXNG_Ctl_CBDiff(f, n->params[j], l);
  }
  // A lane that is not a solution passes nothing through it.
  for (uint32_t l = 0; l < L; ++l)
    if (flag[l] != kLaneOk)
      for (size_t k = 0; k < NY * NX; ++k) st->jacobian[size_t(l) * NY * NX + k] = 0.0;
  CVORXNG_Ctl_CBReplaySelfForward(f);
  for (uint32_t l = 0; l < L; ++l) {
    double s = 0;
    for (size_t k = 0; k < NY; ++k) {
      const double r = CVORXNG_Ctl_CBVal(f, n->residuals[k], l);
      s += r * r;
    }
    st->cost_per_lane[l] = 0.5 * s;
  }
  st->iterations = int32_t(st->iters_per_lane[0]);
  st->nfev = int32_t(st->nfev_per_lane[0]);
  st->njev = int32_t(st->njev_per_lane[0]);
  st->status = int32_t(st->status_per_lane[0]);
  st->cost = st->cost_per_lane[0];
  memFree(scratch);
  // Failed lanes are reported after the last replay, so that every lane that
  // converged carries a body evaluated at its own solution.
  for (uint32_t l = 0; l < L; ++l)
    if (flag[l] != kLaneOk)
      cbExecAddError(ctx->exec, CVORXNG_CBErr_LMMaxIter,
                     flag[l] == kLaneMaxFev ? kMsgMaxFev : kMsgNotFinite, node->index, int(l));
  return CBRunState{st, lmDeleteState, nullptr};
}

void lmReverse(ComputeBlockNode* node, const CBRunContext* ctx, void* state)
{
  LMCoreNode* n = lm(node);
  CVORXNG_CBSelfFrame frame = cbMakeSelfFrame(node, ctx);
  const CVORXNG_CBSelfFrame* f = &frame;
  if (refuseUnusable(n, ctx)) return;
  if (!state) {
    cbExecAddError(ctx->exec, CVORXNG_CBErr_LMUnusable, kMsgNoForward, node->index, -1);
    return;
  }
  const LMRunState* st = static_cast<const LMRunState*>(state);
  const size_t NX = size_t(st->nx), NY = size_t(st->ny);
  const uint32_t L = st->lanes;
  if (NX > n->params.size || NY > n->residuals.size) return;
  const size_t doubles = size_t(L) * NY + NX + lmSolveWorkDoubles(NX, NY);
  void* scratch = memAlloc(doubles * sizeof(double) + lmSolveWorkInts(NY) * sizeof(int) + 8);
  if (!scratch) {
    abortRecording();
    cbExecAddError(ctx->exec, CVORXNG_CBErr_AllocFailed, kMsgReverseAlloc, node->index, -1);
    return;
  }
  double* seed = static_cast<double*>(scratch);
  double* xbar = seed + size_t(L) * NY;
  double* work = xbar + NX;
  int* iwork = reinterpret_cast<int*>(work + lmSolveWorkDoubles(NX, NY));
  CVORXNG_Ctl_CBReplaySelfReverse(f, 1);
  for (uint32_t l = 0; l < L; ++l) {
    for (size_t j = 0; j < NX; ++j) xbar[j] = CVORXNG_Ctl_CBDiff(f, n->params[j], l);
    double* w = seed + size_t(l) * NY;
    lmImplicitAdjointSolve(int(NX), int(NY), st->jacobian + size_t(l) * NY * NX, xbar, w, work,
                           iwork);
    for (size_t k = 0; k < NY; ++k) w[k] = -w[k];
  }
  CVORXNG_Ctl_CBResetDiffSegmentRange(f, f->begin, f->end);
  for (uint32_t l = 0; l < L; ++l)
    for (size_t k = 0; k < NY; ++k)
      CVORXNG_Ctl_CBSetDiff(f, n->residuals[k], l, seed[size_t(l) * NY + k]);
  CVORXNG_Ctl_CBReplaySelfReverse(f, 1);
  memFree(scratch);
}

void lmDescribeState(ComputeBlockNode*, const CVORXNG_CBSelfFrame*, void* state, void* user,
                     CVORXNG_CBRowFn emit)
{
  if (!state || !emit) return;
  const auto* st = static_cast<const LMRunState*>(state);
  const uint32_t L = st->lanes <= 1 ? 1 : st->lanes;
  const uint32_t nx = uint32_t(st->nx), nyx = uint32_t(st->ny) * uint32_t(st->nx);
  double v = double(st->iterations);
  emit(user, "iterations", &v, 1);
  if (nx) emit(user, "solution", st->solution, nx);
  if (nyx) emit(user, "jacobian", st->jacobian, nyx);
  emit(user, "cost", &st->cost, 1);
  v = double(st->nfev);
  emit(user, "nfev", &v, 1);
  v = double(st->njev);
  emit(user, "njev", &v, 1);
  v = double(st->status);
  emit(user, "status", &v, 1);
  if (nx) emit(user, "solution_per_lane", st->solution, L * nx);
  if (nx && nyx) emit(user, "jacobian_per_lane", st->jacobian, L * nyx);
  emit(user, "nfev_per_lane", st->nfev_per_lane, L);
  emit(user, "njev_per_lane", st->njev_per_lane, L);
  emit(user, "status_per_lane", st->status_per_lane, L);
  emit(user, "iterations_per_lane", st->iters_per_lane, L);
  emit(user, "cost_per_lane", st->cost_per_lane, L);
}

LMCoreNode* lmSelf(ComputeBlockNode* node) { return lm(node); }

}  // namespace

const ComputeBlockOps kLMBlockOps = {
    lmDestroy, lmDestroyAndFree, lmIsSequential,   lmForward, lmReverse,  lmDescribeState,
    cbNotNewton, cbNotBrent,     lmSelf,           cbNoClientVTable,      cbNotClient};

LMCoreNode* cbNewLMNode() { return cbNewSolverNode<LMCoreNode>(&kLMBlockOps, 69); }

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API int64_t CVORXNG_Ctl_CBOpenLM(const char* name)
{
  return cbOpenSolver<LMCoreNode, cbNewLMNode>(name);
}

CVORXNG_API int32_t CVORXNG_Ctl_CBLMConfigure(uint64_t index, const CVORXNG_LMConfig* config)
{
  LMCoreNode* n = config ? cbRecordingSolverAt(index, &ComputeBlockOps::asLM) : nullptr;
  if (!n) return 0;
  const CVORXNG_LMConfig& c = *config;
  if (c.nx < 0 || c.ny < 0) return 0;
  if (c.nx > 0 && (!c.params || !c.x0)) return 0;
  if (c.ny > 0 && !c.residuals) return 0;
  n->params.size = n->residuals.size = n->x0.size = 0;
  n->params.reserve(uint64_t(c.nx));
  n->x0.reserve(uint64_t(c.nx));
  n->residuals.reserve(uint64_t(c.ny));
  for (int32_t j = 0; j < c.nx; ++j) {
    n->params.push(c.params[j]);
    n->x0.push(c.x0[j]);
  }
  for (int32_t k = 0; k < c.ny; ++k) n->residuals.push(c.residuals[k]);
  if (n->params.failed || n->x0.failed || n->residuals.failed) return 0;
  n->ftol = c.ftol;
  n->xtol = c.xtol;
  n->gtol = c.gtol;
  n->max_fev = c.max_fev;
  n->recording_failed = c.recording_failed != 0 ? 1 : 0;
  n->configured = 1;
  for (int32_t j = 0; j < c.nx; ++j) cbMarkConfiguredUsed(c.params[j]);
  for (int32_t k = 0; k < c.ny; ++k) cbMarkConfiguredUsed(c.residuals[k]);
  return 1;
}

}  // extern "C"
