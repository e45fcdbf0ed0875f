// The core solver blocks: Newton and Brent root solvers whose forward solves
// their body per lane and whose reverse follows the implicit-function
// theorem, with the per-run states they leave for the reverse.
#pragma once
#include <cstddef>
#include <cstdint>

#include "blocks/block_exec.h"

namespace vorxNG {

struct NewtonCoreNode : ComputeBlockNode {
  CVORXNG_NewtonConfig config;
};

struct BrentCoreNode : ComputeBlockNode {
  CVORXNG_BrentConfig config;
};

struct LMCoreNode : ComputeBlockNode {
  GrowableArray<uint64_t> params;
  GrowableArray<uint64_t> residuals;
  GrowableArray<double> x0;
  double ftol;
  double xtol;
  double gtol;
  int32_t max_fev;
  uint8_t configured;
  uint8_t recording_failed;
};

struct NewtonRunState {
  double solution[8];
  double dy_dx[8];
  double accuracy[8];
  double iters[8];
  double converged[8];
  uint32_t iterations;
  uint32_t lanes;
};

struct BrentRunState {
  double solution[8];
  double dy_dx[8];
  double accuracy[8];
  double iters[8];
  uint32_t iterations;
  uint32_t lanes;
};

extern const ComputeBlockOps kNewtonBlockOps;
extern const ComputeBlockOps kBrentBlockOps;
extern const ComputeBlockOps kLMBlockOps;

// Calls f(w) for every adjoint-carrying variable that a solver block of the
// tape seeds in its body's reverse sweeps (the objective of a root block,
// the residuals of a least-squares block). Their adjoints come from the
// block, not from a later entry of the tape, so the reverse analysis starts
// from them as from the outputs, and a compiled kernel reads them.
template <typename F>
void cbForEachSolverSeed(const Tape* t, F&& f)
{
  for (uint64_t i = 0; i < t->blocks.size; ++i) {
    ComputeBlockNode* node = t->blocks.data[i];
    if (!node || !node->ops) continue;
    if (NewtonCoreNode* n = node->ops->asNewton(node)) {
      if (carriesAdjoint(n->config.f_var)) f(n->config.f_var);
    } else if (BrentCoreNode* b = node->ops->asBrent(node)) {
      if (carriesAdjoint(b->config.f_var)) f(b->config.f_var);
    } else if (LMCoreNode* m = node->ops->asLM(node)) {
      for (uint64_t k = 0; k < m->residuals.size; ++k)
        if (carriesAdjoint(m->residuals.data[k])) f(m->residuals.data[k]);
    }
  }
}

// New unconfigured, unlinked solver nodes with their kind's table and
// supported kinds; null after the allocation-failure exit.
NewtonCoreNode* cbNewNewtonNode();
BrentCoreNode* cbNewBrentNode();
LMCoreNode* cbNewLMNode();

// The implicit-function step of a scalar root x(p) of f(x, p) = 0: the
// adjoint that reached x goes to the parameters as -a / (df/dx) * df/dp.
// The lane count is the frame's.
void implicitAdjointLanes(const CVORXNG_CBSelfFrame* frame, uint64_t xVar, uint64_t fVar,
                          const double* dydx);
void implicitAdjoint4Lanes(const CVORXNG_CBSelfFrame* frame, uint64_t xVar, uint64_t fVar,
                           const double* dydx);
void implicitAdjoint8Lanes(const CVORXNG_CBSelfFrame* frame, uint64_t xVar, uint64_t fVar,
                           const double* dydx);
// The reverse of a scalar root block on the frame's lanes (1, 2, 4 or 8);
// any other lane count is recorded as an unsupported kind for the node,
// with the block kind's message.
void rootBlockReverse(const ComputeBlockNode* node, const CBRunContext* ctx,
                      const CVORXNG_CBSelfFrame* frame, uint64_t xVar, uint64_t fVar,
                      const double* dydx, const char* lanesMessage);
// The describe-state rows every scalar root block has.
void emitRootBlockRows(void* user, CVORXNG_CBRowFn emit, uint32_t iterations, uint32_t lanes,
                       const double* solution, const double* dydx, const double* accuracy,
                       const double* iters);

// Householder QR with column pivoting of the column-major m x n matrix a
// (leading dimension m); returns min(m, n). wa is work of n.
int pivotedQR(int m, int n, double* a, int* ipvt, double* rdiag, double* wa);
// Work of lmImplicitAdjointSolve: doubles and ints.
size_t lmSolveWorkDoubles(size_t nx, size_t ny);
size_t lmSolveWorkInts(size_t ny);
// w (ny) = the minimum-norm solution of J^T w = xbar on J's numerical rank,
// J being ny x nx row after row (ny >= nx).
void lmImplicitAdjointSolve(int nx, int ny, const double* J, const double* xbar, double* w,
                            double* work, int* iwork);

// A new solver node of kind Node with its kind's table and supported kinds
// (cbAllocNode leaves the rest zero, the configuration included); null after
// the allocation-failure exit.
template <typename Node>
Node* cbNewSolverNode(const ComputeBlockOps* ops, uint32_t supportedKinds)
{
  Node* node = cbAllocNode<Node>();
  if (!node) return nullptr;
  node->ops = ops;
  node->supportedKinds = supportedKinds;
  return node;
}

// Makes a solver node with make and opens it on the calling thread's
// recording (linked as an open block); -1 when not recording, in which case
// nothing is made, or on failure.
int64_t cbOpenSolverNode(ComputeBlockNode* (*make)(), const char* name);
template <typename Node, Node* (*make)()>
int64_t cbOpenSolver(const char* name)
{
  return cbOpenSolverNode([]() -> ComputeBlockNode* { return make(); }, name);
}
// The node at index of the recording tape, null when out of range.
ComputeBlockNode* cbRecordingNodeAt(int64_t index);
// The node at index of the recording tape as the solver kind that as picks
// (&ComputeBlockOps::asNewton, asBrent or asLM); null when out of range, when
// index is ~0 or when the node is of another kind.
template <typename Node>
Node* cbRecordingSolverAt(uint64_t index, Node* (*ComputeBlockOps::*as)(ComputeBlockNode*))
{
  if (index == ~uint64_t(0)) return nullptr;
  ComputeBlockNode* node = cbRecordingNodeAt(int64_t(index));
  return node ? (node->ops->*as)(node) : nullptr;
}
// Marks a configured variable as used when its bank is not 0; a frozen one
// without a stored value takes the value at the client address bound to it.
void cbMarkConfiguredUsed(uint64_t slotWord);

}  // namespace vorxNG
