// The SDK's compute-block classes: client blocks built on ComputeBlockT (the
// bridge, its per-run state and error codes, attach failures), the Newton
// block through the SDK, and least squares by LMOptimize; the SDK workspace's
// replays of such tapes, and of one without a block, on compiled kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorxNG/Solvers"
#include "vorxNG/lm"

namespace {

// y = 3 * x by a block body: forward writes the output, reverse passes
// 3 * adjoint back. Counts its runs and keeps a per-run state.
struct Triple : vorxNG::ComputeBlockT<Triple> {
  uint64_t in = 0, out = 0;
  int forwards = 0, reverses = 0, lastStateRuns = -1;
  bool throwStd = false, throwOther = false;
  Triple() { supportedKinds = 1 | 4 | 16; }  // claims AVX-512 without routing it

  template <class W>
  void forwardBody(W& ws, std::shared_ptr<void>& state, const CVORXNG_CBSelfFrame&) {
    if (throwStd) throw std::runtime_error("no value for x");
    if (throwOther) throw 7;
    ++forwards;
    lastStateRuns = state ? *static_cast<int*>(state.get()) : -1;
    state = std::make_shared<int>(forwards);
    double x[W::kLanes];
    ws.valp(in, x);
    for (unsigned l = 0; l < W::kLanes; ++l) ws.storeValLane(out, l, 3.0 * x[l]);
  }
  template <class W>
  void reverseBody(W& ws, unsigned, const CVORXNG_CBSelfFrame&) {
    ++reverses;
    for (unsigned l = 0; l < W::kLanes; ++l)
      if (ws.diffTouched(out)) ws.accumulateDiffLane(in, l, 3.0 * ws.diffLane(out, l));
  }
};

// f = (3 x) * x + x with the block in the middle; d f / d x = 6 x + 1.
struct TripleTape {
  vorxNG::VORXFunctions kernel;
  std::shared_ptr<Triple> block = std::make_shared<Triple>();
  uint64_t x = 0, f = 0;
  int64_t node = -1;
  TripleTape() {
    double vx = 2.0, y, t, vf;
    kernel.startRecording();
    x = CVORXNG_MarkAsInput(&vx);
    block->in = CVORXNG_MarkAsOutput(&vx);
    node = block->attachClientVTable(block, "triple");
    y = 3.0 * vx;
    block->out = CVORXNG_MarkAsInput(&y);
    CVORXNG_Mtt(&y, &vx, &t); t = y * vx;
    CVORXNG_Att(&t, &vx, &vf); vf = t + vx;
    f = CVORXNG_MarkAsOutput(&vf);
    kernel.stopRecording();
  }
};

template <class K>
void ExpectTripleReplays() {
  TripleTape tt;
  vorxNG::VORXWorkSpace<K> ws(tt.kernel.sharedTape());
  ws.setVal(tt.x, 5.0);
  ws.forward(tt.kernel);
  ASSERT_EQ(CVORXNG_Ctl_CBExecError(ws.executor()), 0)
      << CVORXNG_Ctl_CBExecErrorMessage(ws.executor());
  double v[K::lanes], d[K::lanes];
  ws.valp(tt.f, v);
  EXPECT_EQ(v[0], 80.0);
  ws.setDiff(tt.f, 1.0);
  ws.reverse(tt.kernel);
  ws.diff(tt.x, d);
  for (unsigned l = 0; l < K::lanes; ++l) EXPECT_EQ(d[l], 31.0);
  // The state of one forward reaches the next.
  ws.forward(tt.kernel);
  EXPECT_EQ(tt.block->lastStateRuns, 1);
  EXPECT_EQ(tt.block->reverses, 1);
}

TEST(SdkBlocks, ClientBlockReplaysOnTheScalarAndAvx2Workspaces) {
  ExpectTripleReplays<vorxNG::VORXScalarF64>();
  ExpectTripleReplays<vorxNG::VORXAvx2F64>();
}

TEST(SdkBlocks, BridgeErrorsReachTheExecutionRecord) {
  TripleTape tt;
  vorxNG::VORXWorkSpace<vorxNG::VORXScalarF64> ws(tt.kernel.sharedTape());
  tt.block->throwStd = true;
  ws.forward(tt.kernel);
  EXPECT_EQ(CVORXNG_Ctl_CBExecError(ws.executor()), 1002);
  EXPECT_STREQ(CVORXNG_Ctl_CBExecErrorMessage(ws.executor()),
               "ComputeBlockT client vtable: C++ block threw during forward: no value for x");
  tt.block->throwStd = false;
  tt.block->throwOther = true;
  ws.forward(tt.kernel);
  EXPECT_STREQ(CVORXNG_Ctl_CBExecErrorMessage(ws.executor()),
               "ComputeBlockT client vtable: C++ block threw during forward - latched, not "
               "propagated");
  tt.block->throwOther = false;

  // A kind the block claims but the bridge does not route.
  vorxNG::VORXWorkSpace<vorxNG::VORXAvx512F64> wide(tt.kernel.sharedTape());
  wide.forward(tt.kernel);
  EXPECT_EQ(CVORXNG_Ctl_CBExecError(wide.executor()), 1005);

  // A raw drive on an execution record without the workspace's self.
  CVORXNG_CBExec* raw = CVORXNG_Ctl_CBExecCreate(tt.kernel.tape());
  CVORXNG_Ctl_CBForwardBlock(raw, ws.values(), ws.adjoints(), ws.touched(), CVORXNG_WS_ScalarF64,
                             0);
  EXPECT_EQ(CVORXNG_Ctl_CBExecError(raw), 1001);
  EXPECT_NE(std::string(CVORXNG_Ctl_CBExecErrorMessage(raw)).find("VORXFunctions::forward(ws)"),
            std::string::npos);
  CVORXNG_Ctl_CBExecDestroy(raw);
}

// The block's mask reaches the core as it is; a kind outside it fails the
// block before a body runs.
TEST(SdkBlocks, AKindOutsideTheMaskFailsTheBlockBeforeABodyRuns) {
  TripleTape tt;
  uint32_t mask = 0;
  ASSERT_EQ(CVORXNG_Ctl_CBNodeSupportedKinds(tt.kernel.tape(), uint64_t(tt.node), &mask), 1);
  EXPECT_EQ(mask, 1u | 4u | 16u);
  vorxNG::VORXWorkSpace<vorxNG::VORXArm64F64> ws(tt.kernel.sharedTape());
  ws.setVal(tt.x, 5.0);
  ws.forward(tt.kernel);
  EXPECT_EQ(CVORXNG_Ctl_CBExecError(ws.executor()), CVORXNG_CBErr_KindUnsupported);
  EXPECT_EQ(tt.block->forwards, 0);
}

TEST(SdkBlocks, TheTapeHoldsTheBlockAndARefusedAttachHoldsNothing) {
  auto block = std::make_shared<Triple>();
  EXPECT_EQ(block->attachClientVTable(block, "idle"), -1);  // not recording
  EXPECT_EQ(block.use_count(), 1);
  {
    vorxNG::VORXFunctions kernel;
    kernel.startRecording();
    EXPECT_GE(block->attachClientVTable(block, "held"), 1);
    EXPECT_EQ(block.use_count(), 2);
    CVORXNG_Ctl_CBClose(0);  // nothing open: the core makes the node and destroys it
    EXPECT_EQ(block->attachClientVTable(block, "late"), -1);
    EXPECT_EQ(block.use_count(), 2);
    kernel.stopRecording();
    EXPECT_EQ(block.use_count(), 2);
  }
  EXPECT_EQ(block.use_count(), 1);  // freed with the tape
}

// root of x * x - p = 0 recorded through the SDK's Newton block.
struct SqrtByNewton {
  vorxNG::VORXFunctions kernel;
  uint64_t in = 0, out = 0;
  SqrtByNewton() {
    double p = 4.0, guess = 1.0, sq, f, root;
    kernel.startRecording();
    in = CVORXNG_MarkAsInput(&p);
    auto block = std::make_shared<vorxNG::NewtonRootSolverBlock>();
    block->guessVar = CVORXNG_MarkAsOutput(&guess);
    block->recordRoot = block->xStorage = 2.0;
    {
      vorxNG::BlockScope scope;
      vorxNG::NewtonRootSolverBlock::open(scope, "newton", block);
      block->xVar = CVORXNG_MarkAsInput(&block->xStorage);
      CVORXNG_Mtt(&block->xStorage, &block->xStorage, &sq); sq = 4.0;
      CVORXNG_Stt(&sq, &p, &f); f = 0.0;
      block->fVar = CVORXNG_MarkAsOutput(&f);
      vorxNG::closeBlock(scope);
      EXPECT_EQ(block->end, block->begin + 1);
    }
    EXPECT_TRUE(block->configureCore());
    root = block->xStorage;
    CVORXNG_VarConstructor(&root);
    CVORXNG_Assign(&block->xStorage, &root, 0);
    out = CVORXNG_MarkAsOutput(&root);
    CVORXNG_VarDestructor(&sq);
    CVORXNG_VarDestructor(&f);
    block.reset();
    kernel.stopRecording();
  }
};

TEST(SdkBlocks, NewtonBlockSolvesPerLaneAndDifferentiatesTheRoot) {
  SqrtByNewton t;
  vorxNG::VORXFunctions& kernel = t.kernel;
  const uint64_t in = t.in, out = t.out;
  EXPECT_STREQ(CVORXNG_Ctl_CBNodeName(kernel.tape(), 1), "newton");

  vorxNG::VORXWorkSpace<vorxNG::VORXAvx2F64> ws(kernel.sharedTape());
  const double ps[4] = {4.0, 9.0, 2.0, 16.0};
  for (unsigned l = 0; l < 4; ++l) ws.setValLane(in, l, ps[l]);
  ws.forward(kernel);
  ws.setDiff(out, 1.0);
  ws.reverse(kernel);
  double v[4], d[4];
  ws.valp(out, v);
  ws.diff(in, d);
  for (unsigned l = 0; l < 4; ++l) {
    EXPECT_NEAR(v[l], std::sqrt(ps[l]), 1e-12);
    EXPECT_NEAR(d[l], 0.5 / std::sqrt(ps[l]), 1e-9);
  }
  // The state the block left: its solution per lane.
  std::map<std::string, std::vector<double>> rows;
  CVORXNG_Ctl_CBDescribeState(
      ws.executor(), 1, &rows, [](void* user, const char* key, const double* x, uint32_t n) {
        (*static_cast<std::map<std::string, std::vector<double>>*>(user))[key].assign(x, x + n);
      });
  ASSERT_EQ(rows["solution"].size(), 4u);
  for (unsigned l = 0; l < 4; ++l) EXPECT_EQ(rows["solution"][l], v[l]);
}

// Residuals of y = a * exp(-b t) at three points, on SDK vectors.
struct Decay {
  double ts[3] = {0.0, 1.0, 2.0};
  double ys[3] = {2.0, 2.0 * std::exp(-0.5), 2.0 * std::exp(-1.0)};
  int calls = 0;
  bool fail = false;
  vorxNG::ActiveDoubleVector operator()(const vorxNG::ActiveDoubleVector& x) {
    ++calls;
    if (fail) throw std::domain_error("model undefined");
    vorxNG::ActiveDoubleVector r(3);
    for (int i = 0; i < 3; ++i) r.pushPassive(x[0] * std::exp(-x[1] * ts[i]) - ys[i]);
    return r;
  }
};

TEST(SdkBlocks, LMOptimizeFitsAndReportsAsScipyDoes) {
  Decay model;
  double start[2] = {1.0, 1.0};
  vorxNG::ActiveDoubleVector x0(start, 2);
  vorxNG::LMResult r = vorxNG::LMOptimize(model, x0, vorxNG::LMOptions{});
  EXPECT_NEAR(r.x[0], 2.0, 1e-7);
  EXPECT_NEAR(r.x[1], 0.5, 1e-7);
  EXPECT_TRUE(r.success);
  EXPECT_GT(r.status, 0);
  EXPECT_EQ(r.message, vorxNG::lmStatusMessage(r.status));
  EXPECT_EQ(r.m, 3);
  EXPECT_EQ(r.n, 2);
  EXPECT_NEAR(r.jac[0 * 2 + 0], 1.0, 1e-6);  // d r_0 / d a at t = 0
  EXPECT_LT(r.cost, 1e-14);
  EXPECT_EQ(r.njev, 0);
  // probe + solve + 1 + 2n diagnostics
  EXPECT_EQ(model.calls, 1 + r.nfev + 5);

  vorxNG::LMOptions bad;
  bad.ftol = 1e-17;
  EXPECT_THROW(vorxNG::LMOptimize(model, x0, bad), std::invalid_argument);
  vorxNG::LMOptions few;
  few.numResiduals = 1;
  EXPECT_THROW(vorxNG::LMOptimize(model, x0, few), std::invalid_argument);
  model.fail = true;
  EXPECT_THROW(vorxNG::LMOptimize(model, x0, vorxNG::LMOptions{}), std::domain_error);
}

TEST(SdkBlocks, ActiveVectorsKeepTheirBindingsWhenTheyGrow) {
  vorxNG::VORXFunctions kernel;
  double a = 1.5;
  kernel.startRecording();
  uint64_t in = CVORXNG_MarkAsInput(&a);
  {
    vorxNG::ActiveDoubleVector v;
    v.pushBound(&a);
    for (int i = 0; i < 40; ++i) v.pushPassive(i);  // moves the storage several times
    v.pushBound(&v[0]);
    EXPECT_EQ(v.varIdx(0), in);
    EXPECT_EQ(v.varIdx(41), in);
    EXPECT_EQ(v.varIdx(1), 0u);
    vorxNG::ActiveDoubleVector copy(v);
    EXPECT_EQ(copy.varIdx(0), in);
    vorxNG::ActiveDoubleVector moved(std::move(copy));
    EXPECT_EQ(moved.varIdx(41), in);
    EXPECT_EQ(moved[41], 1.5);
  }
  kernel.stopRecording();
}

// ---------------------------------------------------------------------------
// The SDK workspace's replays after compiling: each tape is recorded twice,
// one copy compiled with the JIT of the workspace kind, and both replayed
// through VORXWorkSpace::forward and reverse.

// The SDK example's f = x*y + 3 (x per lane, y shared by the lanes) beside
// g = exp(x/2) sin(x) / (x*x + 1). A kernel of several lanes folds the
// lanes' terms of y's adjoint in another order than the interpreter; the
// inputs keep that sum of x exact, so every cell must be the same bits.
struct ExampleTape {
  vorxNG::VORXFunctions kernel;
  uint64_t x = 0, y = 0, f = 0, g = 0;
  ExampleTape() {
    double vx = 2.0, vy = 5.0, t, vf, h, e, s, es, xx, q, vg;
    kernel.startRecording();
    x = CVORXNG_MarkAsInput(&vx);
    y = CVORXNG_MarkAsInputScalar(&vy);
    CVORXNG_Mtt(&vx, &vy, &t); t = vx * vy;
    CVORXNG_Atc(&t, &vf, 3.0); vf = t + 3.0;
    CVORXNG_Mtc(&vx, &h, 0.5); h = vx * 0.5;
    CVORXNG_Et(&h, &e); e = std::exp(h);
    CVORXNG_Sint(&vx, &s); s = std::sin(vx);
    CVORXNG_Mtt(&e, &s, &es); es = e * s;
    CVORXNG_Mtt(&vx, &vx, &xx); xx = vx * vx;
    CVORXNG_Atc(&xx, &q, 1.0); q = xx + 1.0;
    CVORXNG_Dtt(&es, &q, &vg); vg = es / q;
    f = CVORXNG_MarkAsOutput(&vf);
    g = CVORXNG_MarkAsOutput(&vg);
    kernel.stopRecording();
  }
};

// A recording as the test drives it: the object that owns the kernel (and
// its blocks), the inputs, the outputs and the kinds (bit K::kindIndex) its
// blocks run on.
struct SdkTape {
  std::shared_ptr<void> owner;
  vorxNG::VORXFunctions* kernel;
  std::vector<uint64_t> perLane, shared, outs;
  unsigned kinds;
};

SdkTape exampleTape() {
  auto t = std::make_shared<ExampleTape>();
  return {t, &t->kernel, {t->x}, {t->y}, {t->f, t->g}, 7};
}
SdkTape newtonTape() {
  auto t = std::make_shared<SqrtByNewton>();
  return {t, &t->kernel, {t->in}, {}, {t->out}, 3};
}
SdkTape clientBlockTape() {
  auto t = std::make_shared<TripleTape>();
  return {t, &t->kernel, {t->x}, {}, {t->f}, 3};
}

uint64_t bitsOf(double x) {
  uint64_t b;
  std::memcpy(&b, &x, 8);
  return b;
}

// Two rounds on one workspace (the second meets the planes and seed states
// the first left): the outputs' values and the inputs' adjoints as bits.
template <class K>
std::vector<uint64_t> replayBits(const SdkTape& t, bool compiled) {
  vorxNG::VORXWorkSpace<K> ws(t.kernel->sharedTape());
  std::vector<uint64_t> bits;
  double cells[K::lanes];
  auto keep = [&] {
    for (double c : cells) bits.push_back(bitsOf(c));
  };
  for (int round = 0; round < 2; ++round) {
    for (uint64_t in : t.perLane)
      for (unsigned l = 0; l < K::lanes; ++l) ws.setValLane(in, l, 1.0 + l + 0.25 * round);
    for (uint64_t in : t.shared) ws.setVal(in, 10.0 + round);
    ws.forward(*t.kernel);
    for (size_t i = 0; i < t.outs.size(); ++i) ws.setDiff(t.outs[i], 1.0 + 0.5 * double(i));
    ws.reverse(*t.kernel);
    EXPECT_EQ(CVORXNG_Ctl_CBExecError(ws.executor()), 0)
        << CVORXNG_Ctl_CBExecErrorMessage(ws.executor());
    EXPECT_EQ(ws.lastForwardUsedCompiled(), compiled) << "round " << round;
    EXPECT_EQ(ws.lastReverseUsedCompiled(), compiled) << "round " << round;
    for (uint64_t out : t.outs) ws.valp(out, cells), keep();
    for (uint64_t in : t.perLane) ws.diff(in, cells), keep();
    for (uint64_t in : t.shared) ws.diff(in, cells), keep();
  }
  return bits;
}

template <class K>
void ExpectCompiledReplays(int selector, const char* name, std::string* missing) {
  if (!CVORXNG_Ctl_HostSupportsBackend(selector)) {
    *missing += (missing->empty() ? "" : ", ") + std::string(name);
    return;
  }
  const std::pair<const char*, SdkTape (*)()> tapes[] = {
      {"no block", exampleTape}, {"Newton", newtonTape}, {"client block", clientBlockTape}};
  for (const auto& tape : tapes) {
    SCOPED_TRACE(std::string(name) + ", " + tape.first);
    SdkTape plain = tape.second(), compiled = tape.second();
    if (!(plain.kinds >> K::kindIndex & 1)) continue;
    CVORXNG_Ctl_TapeCompileAll(compiled.kernel->tape(), selector);
    ASSERT_GT(CVORXNG_Ctl_TapeReverseKernelCount(compiled.kernel->tape()), 0u);
    EXPECT_EQ(replayBits<K>(compiled, true), replayBits<K>(plain, false));
  }
}

TEST(SdkBlocks, WorkspaceReplaysRunCompiledKernelsWithTheInterpretersBits) {
  std::string missing;
  ExpectCompiledReplays<vorxNG::VORXScalarF64>(CVORXNG_Backend_X64ScalarJit, "scalar JIT",
                                               &missing);
  ExpectCompiledReplays<vorxNG::VORXAvx2F64>(CVORXNG_Backend_Avx2Jit, "AVX2 JIT", &missing);
  ExpectCompiledReplays<vorxNG::VORXAvx512F64>(CVORXNG_Backend_Avx512Jit, "AVX-512 JIT",
                                               &missing);
  if (!missing.empty())
    GTEST_SKIP() << "this host does not run " << missing << " (the other kinds ran)";
}

}  // namespace
