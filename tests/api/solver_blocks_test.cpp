// Solver blocks through the exported interface: Newton and Brent roots and
// least-squares fits solved per lane at replay, their implicit-function
// adjoints against finite differences, and the failures they report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/blocks.h"
#include "support/workspace.h"

using testblocks::Exec;
using testblocks::TapeChecks;
using testws::Workspace;
using testws::f64Kinds;

namespace {

double add(double& a, double& b, double& r) { CVORXNG_Att(&a, &b, &r); return r = a + b; }
double sub(double& a, double& b, double& r) { CVORXNG_Stt(&a, &b, &r); return r = a - b; }
double mul(double& a, double& b, double& r) { CVORXNG_Mtt(&a, &b, &r); return r = a * b; }
double mulc(double& a, double c, double& r) { CVORXNG_Mtc(&a, &r, c); return r = a * c; }
double addc(double& a, double c, double& r) { CVORXNG_Atc(&a, &r, c); return r = a + c; }

uint64_t idx(const double& x) { return CVORXNG_Ctl_GetVarIdx(&x); }

void copyChecksIntoTape()
{
  CVORXNG_Ctl_GetRegisteredChecks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
}

std::string flags(Workspace& ws, uint64_t w)
{
  std::string s;
  for (int l = 0; l < ws.W; ++l) s += ws.value(w, l) != 0.0 ? '1' : '0';
  return s;
}

using Rows = std::map<std::string, std::vector<double>>;
void collectRow(void* user, const char* key, const double* values, uint32_t count)
{
  (*static_cast<Rows*>(user))[key] = std::vector<double>(values, values + count);
}
Rows describe(Exec& exec, uint64_t block)
{
  Rows rows;
  CVORXNG_Ctl_CBDescribeState(exec.exec, block, &rows, collectRow);
  return rows;
}

std::vector<int> kindsOf(uint32_t mask)
{
  std::vector<int> out;
  for (int k : f64Kinds())
    if (mask & (1u << k)) out.push_back(k);
  return out;
}

struct SolverBlocks : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
};

// ---------------------------------------------------------------------------
// Newton
// ---------------------------------------------------------------------------

// out = 3 * x(a, g) + a with x the Newton root of x * x - a from the guess g.
struct SqrtTape {
  double a = 2.0, g = 1.0, x = 0, xx = 0, fx = 0, t = 0, out = 0;
  uint64_t wa = 0, wg = 0, wx = 0, wf = 0, wout = 0, okVar = 0, allOk = 0;
  int64_t block = -1;
  CVORXNG_Tape* tape = nullptr;

  explicit SqrtTape(CVORXNG_NewtonConfig cfg = {}, bool configure = true)
  {
    CVORXNG_Ctl_StartRecording();
    wa = CVORXNG_MarkAsInput(&a);
    wg = CVORXNG_MarkAsInput(&g);
    block = CVORXNG_Ctl_CBOpenNewton("sqrt");
    x = std::sqrt(a);
    wx = CVORXNG_MarkAsInput(&x);  // the block writes this slot
    mul(x, x, xx);
    sub(xx, a, fx);
    wf = idx(fx);
    CVORXNG_Ctl_CBClose(block);
    if (configure) {
      cfg.x_var = wx;
      cfg.f_var = wf;
      if (cfg.x0_var == 1) cfg.x0_var = wg;  // 1 asks for the guess input
      if (cfg.tol == 0) cfg.tol = 1e-13;
      if (cfg.max_iter == 0) cfg.max_iter = 60;
      if (cfg.record_time_root == 0) cfg.record_time_root = std::sqrt(2.0);
      EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(uint64_t(block), &cfg), 1);
    }
    mulc(x, 3.0, t);
    add(t, a, out);
    wout = CVORXNG_MarkAsOutput(&out);
    copyChecksIntoTape();
    tape = CVORXNG_Ctl_StopRecording();
    EXPECT_NE(tape, nullptr);
    TapeChecks tc(tape);
    okVar = testblocks::okVarOf(tc, uint64_t(block));
    allOk = CVORXNG_Ctl_TapeCbAllOkIdx(tape);
  }
  ~SqrtTape() { CVORXNG_Ctl_FreeTape(tape); }
};

CVORXNG_NewtonConfig fromGuess()
{
  CVORXNG_NewtonConfig c = {};
  c.x0_var = 1;
  return c;
}

TEST_F(SolverBlocks, NewtonSolvesEachLaneAndGivesTheImplicitDerivative)
{
  SqrtTape st(fromGuess());
  ASSERT_NE(st.tape, nullptr);
  uint32_t mask = 0;
  ASSERT_EQ(CVORXNG_Ctl_CBNodeSupportedKinds(st.tape, uint64_t(st.block), &mask), 1);
  EXPECT_EQ(mask, 69u);
  int32_t seq = 1;
  ASSERT_EQ(CVORXNG_Ctl_CBNodeIsSequential(st.tape, uint64_t(st.block), &seq), 1);
  EXPECT_EQ(seq, 0);
  for (int kind : kindsOf(69)) {
    Workspace ws(st.tape, kind);
    Exec exec(st.tape);
    auto aOf = [](int l) { return 2.0 + 3.5 * l; };
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(st.wa, l, aOf(l));
      ws.setValue(st.wg, l, 1.0 + l);
    }
    exec.forward(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    ws.beginSeeding();
    ws.seedAll(st.wout, 1.0);
    exec.reverse(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    Rows rows = describe(exec, uint64_t(st.block));
    for (int l = 0; l < ws.W; ++l) {
      const double r = std::sqrt(aOf(l));
      EXPECT_NEAR(ws.value(st.wx, l), r, 1e-14) << "kind " << kind << " lane " << l;
      EXPECT_NEAR(ws.value(st.wout, l), 3 * r + aOf(l), 1e-13);
      // d out / d a = 3 / (2 x) + 1
      EXPECT_NEAR(ws.adjoint(st.wa, l), 3.0 / (2 * r) + 1.0, 1e-12) << "lane " << l;
      EXPECT_EQ(ws.adjoint(st.wg, l), 0.0);  // the guess does not move the root
      EXPECT_EQ(rows["converged"][size_t(l)], 1.0);
      EXPECT_NEAR(rows["solution"][size_t(l)], r, 1e-14);
      EXPECT_NEAR(rows["dy_dx_at_solution"][size_t(l)], 2 * r, 1e-6);
    }
    EXPECT_EQ(flags(ws, st.okVar), std::string(size_t(ws.W), '1'));
    EXPECT_EQ(rows["iterations"].size(), 1u);
    EXPECT_EQ(rows.count("converged"), 1u);
  }
}

TEST_F(SolverBlocks, NewtonLanesThatFailAreReportedAndTheOthersStandAlone)
{
  // Lane 0: a = 4 from guess 1 (converges); lane 1: guess 0 on a = 4, where
  // df/dx = 0 (flat); lane 2: a = -1 has no real root (fallback); lane 3:
  // a = 0 with guess 0 gives f == 0 at once.
  struct Lane {
    double a, g;
    const char* end;
  } const lanes[4] = {{4.0, 1.0, "root"}, {4.0, 0.0, "flat"}, {-1.0, 0.5, "fallback"},
                      {0.0, 0.0, "exact"}};
  CVORXNG_NewtonConfig cfg = fromGuess();
  cfg.max_iter = 40;
  SqrtTape st(cfg);
  Workspace ws(st.tape, CVORXNG_WS_Avx2F64);
  Exec exec(st.tape);
  for (int l = 0; l < 4; ++l) {
    ws.setValue(st.wa, l, lanes[l].a);
    ws.setValue(st.wg, l, lanes[l].g);
  }
  exec.forward(ws);
  EXPECT_EQ(exec.error(), CVORXNG_CBErr_NotConverged);
  ASSERT_EQ(exec.errorCount(), 2u);
  EXPECT_EQ(CVORXNG_Ctl_CBExecErrorAtCode(exec.exec, 0), -13);
  EXPECT_NE(std::string(CVORXNG_Ctl_CBExecErrorAtMessage(exec.exec, 0)).find("df/dx == 0"),
            std::string::npos);
  EXPECT_NE(std::string(CVORXNG_Ctl_CBExecErrorAtMessage(exec.exec, 1)).find("max_iter"),
            std::string::npos);
  EXPECT_EQ(flags(ws, st.okVar), "1001");
  EXPECT_EQ(flags(ws, st.allOk), "1001");
  Rows rows = describe(exec, uint64_t(st.block));
  EXPECT_EQ(rows["converged"], (std::vector<double>{1, 0, 0, 1}));
  EXPECT_NEAR(ws.value(st.wx, 0), 2.0, 1e-14);
  EXPECT_EQ(ws.value(st.wx, 1), 0.0);                // the frozen iterate
  EXPECT_EQ(ws.value(st.wx, 2), std::sqrt(2.0));     // the record-time root
  EXPECT_EQ(ws.value(st.wx, 3), 0.0);
  EXPECT_EQ(rows["iters_per_lane"][2], 40.0);
  EXPECT_EQ(rows["iters_per_lane"][3], 0.0);
  EXPECT_TRUE(std::isinf(rows["accuracy"][3]));
  // The body is left evaluated at each lane's own x.
  EXPECT_NEAR(ws.value(st.wf, 0), 0.0, 1e-14);
  EXPECT_EQ(ws.value(st.wf, 1), -4.0);
  EXPECT_NEAR(ws.value(st.wf, 2), 3.0, 1e-14);

  // The same converging lane alone gives the same bits.
  SqrtTape one(cfg);
  Workspace w1(one.tape, CVORXNG_WS_ScalarF64);
  Exec e1(one.tape);
  w1.setValue(one.wa, 0, 4.0);
  w1.setValue(one.wg, 0, 1.0);
  e1.forward(w1);
  EXPECT_EQ(e1.error(), 0);
  EXPECT_EQ(w1.value(one.wx, 0), ws.value(st.wx, 0));
}

// A lane that fails does not stop the run: every other lane's values
// downstream of the block are those of this run, not of the one before.
TEST_F(SolverBlocks, ALaneThatFailsLeavesTheOtherLanesComputedDownstream)
{
  CVORXNG_NewtonConfig cfg = fromGuess();
  SqrtTape st(cfg);
  for (int kind : {CVORXNG_WS_Avx2F64, CVORXNG_WS_Arm64F64}) {
    Workspace ws(st.tape, kind);
    Exec exec(st.tape);
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(st.wa, l, 1.0 + l);
      ws.setValue(st.wg, l, 1.0);
    }
    exec.forward(ws);
    ASSERT_EQ(exec.error(), 0);
    // Lane 1 starts where df/dx = 0 and fails; the others move on.
    const double a[4] = {25.0, 4.0, 49.0, 64.0};
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(st.wa, l, a[l]);
      ws.setValue(st.wg, l, l == 1 ? 0.0 : 1.0);
    }
    exec.forward(ws);
    EXPECT_EQ(exec.error(), CVORXNG_CBErr_NotConverged);
    EXPECT_EQ(exec.errorCount(), 1u);
    const std::string ok = kind == CVORXNG_WS_Avx2F64 ? "1011" : "10";
    EXPECT_EQ(flags(ws, st.okVar), ok);
    EXPECT_EQ(flags(ws, st.allOk), ok);
    for (int l = 0; l < ws.W; ++l) {
      if (l == 1) continue;
      EXPECT_NEAR(ws.value(st.wout, l), 3 * std::sqrt(a[l]) + a[l], 1e-12)
          << "kind " << kind << " lane " << l;
    }
    EXPECT_EQ(ws.planeState(), 2);
  }
}

// A block run on a record that ran before describes that run alone: every
// row equals the one a fresh record gives for the same inputs, whatever the
// run before it ended in.
TEST_F(SolverBlocks, NewtonRunsOnOneRecordEachDescribeTheirOwnSolve)
{
  CVORXNG_NewtonConfig cfg = fromGuess();
  cfg.max_iter = 30;
  SqrtTape st(cfg);
  // Per run, a and the guess of each lane: all converge; lane 0 has no root
  // (fallback) and lane 1 starts flat; all converge again from other guesses.
  const double runs[3][2][2] = {{{9.0, 1.0}, {16.0, 2.0}},
                                {{-1.0, 0.5}, {4.0, 0.0}},
                                {{2.0, 3.0}, {7.0, 1.0}}};
  for (int kind : {CVORXNG_WS_ScalarF64, CVORXNG_WS_Avx2F64, CVORXNG_WS_Arm64F64}) {
    Workspace ws(st.tape, kind);
    Exec exec(st.tape);
    for (const auto& run : runs) {
      Workspace wf(st.tape, kind);
      Exec fresh(st.tape);
      for (int l = 0; l < ws.W; ++l) {
        for (Workspace* w : {&ws, &wf}) {
          w->setValue(st.wa, l, run[l % 2][0]);
          w->setValue(st.wg, l, run[l % 2][1]);
        }
      }
      exec.forward(ws);
      fresh.forward(wf);
      EXPECT_EQ(exec.error(), fresh.error()) << "kind " << kind;
      EXPECT_EQ(exec.errorCount(), fresh.errorCount());
      EXPECT_EQ(describe(exec, uint64_t(st.block)), describe(fresh, uint64_t(st.block)))
          << "kind " << kind << ", a = " << run[0][0];
      for (Workspace* w : {&ws, &wf}) {
        w->beginSeeding();
        w->seedAll(st.wout, 1.0);
      }
      exec.reverse(ws);
      fresh.reverse(wf);
      for (int l = 0; l < ws.W; ++l) {
        EXPECT_EQ(ws.value(st.wout, l), wf.value(st.wout, l)) << "kind " << kind;
        EXPECT_EQ(ws.adjoint(st.wa, l), wf.adjoint(st.wa, l)) << "kind " << kind;
      }
    }
  }
}

TEST_F(SolverBlocks, NewtonWithoutPassesFallsBackOnEveryLane)
{
  CVORXNG_NewtonConfig cfg = fromGuess();
  cfg.max_iter = -1;
  SqrtTape st(cfg);
  Workspace ws(st.tape, CVORXNG_WS_ScalarF64);
  Exec exec(st.tape);
  ws.setValue(st.wa, 0, 9.0);
  exec.forward(ws);
  EXPECT_EQ(exec.error(), CVORXNG_CBErr_NotConverged);
  EXPECT_EQ(exec.errorCount(), 1u);
  EXPECT_EQ(flags(ws, st.okVar), "0");
  Rows rows = describe(exec, uint64_t(st.block));
  EXPECT_EQ(rows["iterations"][0], 0.0);
  EXPECT_EQ(rows["iters_per_lane"][0], -1.0);
  EXPECT_TRUE(std::isinf(rows["accuracy"][0]));
  EXPECT_EQ(rows["solution"][0], std::sqrt(2.0));
  EXPECT_NEAR(rows["dy_dx_at_solution"][0], 2 * std::sqrt(2.0), 1e-12);
}

TEST_F(SolverBlocks, NewtonNaNObjectiveNeverCountsAsSolved)
{
  // a = NaN: f is NaN at every iterate with a finite, non-zero slope.
  SqrtTape st(fromGuess());
  Workspace ws(st.tape, CVORXNG_WS_ScalarF64);
  Exec exec(st.tape);
  ws.setValue(st.wa, 0, std::nan(""));
  exec.forward(ws);
  EXPECT_EQ(exec.error(), CVORXNG_CBErr_NotConverged);
  EXPECT_EQ(flags(ws, st.okVar), "0");
  EXPECT_EQ(describe(exec, uint64_t(st.block))["converged"][0], 0.0);
}

TEST_F(SolverBlocks, NewtonUnconfiguredOrMisusedIsRefused)
{
  EXPECT_EQ(CVORXNG_Ctl_CBOpenNewton("idle"), -1);
  CVORXNG_NewtonConfig cfg = {};
  EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(1, &cfg), 0);
  {
    SqrtTape st({}, false);
    Workspace ws(st.tape, CVORXNG_WS_ScalarF64);
    Exec exec(st.tape);
    exec.forward(ws);
    EXPECT_EQ(exec.error(), CVORXNG_CBErr_Unconfigured);
    EXPECT_EQ(exec.message(),
              "core Newton node driven unconfigured (CVORXNG_Ctl_CBNewtonConfigure never ran)");
    ws.beginSeeding();
    ws.seedAll(st.wout, 1.0);
    exec.reverse(ws);
    EXPECT_EQ(exec.error(), CVORXNG_CBErr_Unconfigured);
  }
  // Configuring a plain block, a bad index or a null configuration.
  double x = 1.0, t;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  int64_t plain = CVORXNG_Ctl_CBOpen("plain", nullptr);
  mul(x, x, t);
  CVORXNG_Ctl_CBClose(plain);
  EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(uint64_t(plain), &cfg), 0);
  EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(99, &cfg), 0);
  EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(~uint64_t(0), &cfg), 0);
  int64_t nb = CVORXNG_Ctl_CBOpenNewton("n");
  CVORXNG_Ctl_CBClose(nb);
  EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(uint64_t(nb), nullptr), 0);
  CVORXNG_MarkAsOutput(&t);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// A solver inside a larger tape
// ---------------------------------------------------------------------------

// u = p * q; x solves x^3 + u x - q = 0 (one real root for u > 0); out =
// x * p + u * u. Forward replays at shifted inputs give the differences the
// reverse sweep must match.
struct CubicTape {
  double p = 1.3, q = 0.7, u = 0, x = 0, x2 = 0, x3 = 0, ux = 0, s = 0, fx = 0, xp = 0, uu = 0,
         out = 0;
  uint64_t wp = 0, wq = 0, wx = 0, wout = 0;
  int64_t block = -1;
  CVORXNG_Tape* tape = nullptr;

  static double root(double u, double q)
  {
    double x = 0.5;
    for (int i = 0; i < 100; ++i) x -= (x * x * x + u * x - q) / (3 * x * x + u);
    return x;
  }

  CubicTape()
  {
    CVORXNG_Ctl_StartRecording();
    wp = CVORXNG_MarkAsInput(&p);
    wq = CVORXNG_MarkAsInput(&q);
    mul(p, q, u);
    block = CVORXNG_Ctl_CBOpenNewton("cubic");
    x = root(u, q);
    wx = CVORXNG_MarkAsInput(&x);
    mul(x, x, x2);
    mul(x2, x, x3);
    mul(u, x, ux);
    add(x3, ux, s);
    sub(s, q, fx);
    CVORXNG_Ctl_CBClose(block);
    CVORXNG_NewtonConfig cfg = {wx, idx(fx), 0, x, 1e-14, 80};
    EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(uint64_t(block), &cfg), 1);
    mul(x, p, xp);
    mul(u, u, uu);
    add(xp, uu, out);
    wout = CVORXNG_MarkAsOutput(&out);
    tape = CVORXNG_Ctl_StopRecording();
    EXPECT_NE(tape, nullptr);
  }
  ~CubicTape() { CVORXNG_Ctl_FreeTape(tape); }
};

TEST_F(SolverBlocks, WholeTapeGradientThroughANewtonBlockMatchesDifferences)
{
  CubicTape ct;
  for (int kind : kindsOf(69)) {
    Workspace ws(ct.tape, kind);
    Exec exec(ct.tape);
    auto set = [&](int l, double dp, double dq) {
      ws.setValue(ct.wp, l, 1.3 + 0.2 * l + dp);
      ws.setValue(ct.wq, l, 0.7 - 0.1 * l + dq);
    };
    const double h = 1e-6;
    std::vector<double> fd[2];
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < ws.W; ++l) {
        double up, dn;
        set(l, j == 0 ? h : 0, j == 1 ? h : 0);
        exec.forward(ws);
        up = ws.value(ct.wout, l);
        set(l, j == 0 ? -h : 0, j == 1 ? -h : 0);
        exec.forward(ws);
        dn = ws.value(ct.wout, l);
        set(l, 0, 0);
        fd[j].push_back((up - dn) / (2 * h));
      }
    exec.forward(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    ws.beginSeeding();
    ws.seedAll(ct.wout, 1.0);
    exec.reverse(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    for (int l = 0; l < ws.W; ++l) {
      const double p = 1.3 + 0.2 * l, q = 0.7 - 0.1 * l, u = p * q;
      EXPECT_NEAR(ws.value(ct.wx, l), CubicTape::root(u, q), 1e-14);
      EXPECT_NEAR(ws.adjoint(ct.wp, l), fd[0][size_t(l)], 1e-7) << "kind " << kind << " lane " << l;
      EXPECT_NEAR(ws.adjoint(ct.wq, l), fd[1][size_t(l)], 1e-7) << "kind " << kind << " lane " << l;
    }
  }
}

// Compiled kernels on a tape with a Newton block: the block replays its body
// (df/dx, the implicit-function step) in seeded range sweeps, which run on the
// reverse interpreter, so values and gradients equal the interpreted ones.
TEST_F(SolverBlocks, NewtonBlockOnACompiledTapeGivesTheInterpretedGradient)
{
  CubicTape ct;
  auto run = [&](std::vector<double>& out) {
    Workspace ws(ct.tape, CVORXNG_WS_ScalarF64);
    Exec exec(ct.tape);
    ws.setValue(ct.wp, 0, 1.1);
    ws.setValue(ct.wq, 0, 0.9);
    exec.forward(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    ws.beginSeeding();
    ws.seedAll(ct.wout, 1.0);
    exec.reverse(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    out = {ws.value(ct.wout, 0), ws.adjoint(ct.wp, 0), ws.adjoint(ct.wq, 0)};
  };
  std::vector<double> interpreted, compiled;
  run(interpreted);
  const uint64_t segments = CVORXNG_Ctl_TapeCheckPointCount(ct.tape) + 1;
  ASSERT_EQ(CVORXNG_Ctl_TapeCompile(ct.tape, 0, segments - 1, CVORXNG_Backend_ScalarC), segments);
  ASSERT_GT(CVORXNG_Ctl_TapeCompileReverse(ct.tape, CVORXNG_Backend_ScalarC), 0);
  run(compiled);
  ASSERT_EQ(compiled.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(compiled[i], interpreted[i]) << i;
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Brent
// ---------------------------------------------------------------------------

// out = 2 * x + a with x the root of x^3 - a on the bracket [lo, hi].
struct CbrtTape {
  double a = 2.0, lo = 0.0, hi = 3.0, x = 0, x2 = 0, x3 = 0, fx = 0, t = 0, out = 0;
  uint64_t wa = 0, wlo = 0, whi = 0, wx = 0, wf = 0, wout = 0, okVar = 0;
  int64_t block = -1;
  CVORXNG_Tape* tape = nullptr;

  explicit CbrtTape(int32_t maxIter = 100, bool configure = true)
  {
    CVORXNG_Ctl_StartRecording();
    wa = CVORXNG_MarkAsInput(&a);
    wlo = CVORXNG_MarkAsInput(&lo);
    whi = CVORXNG_MarkAsInput(&hi);
    block = CVORXNG_Ctl_CBOpenBrent("cbrt");
    x = std::cbrt(a);
    wx = CVORXNG_MarkAsInput(&x);
    mul(x, x, x2);
    mul(x2, x, x3);
    sub(x3, a, fx);
    wf = idx(fx);
    CVORXNG_Ctl_CBClose(block);
    if (configure) {
      CVORXNG_BrentConfig cfg = {wx, wf, wlo, whi, std::cbrt(2.0), 1e-14, maxIter};
      EXPECT_EQ(CVORXNG_Ctl_CBBrentConfigure(uint64_t(block), &cfg), 1);
    }
    mulc(x, 2.0, t);
    add(t, a, out);
    wout = CVORXNG_MarkAsOutput(&out);
    copyChecksIntoTape();
    tape = CVORXNG_Ctl_StopRecording();
    EXPECT_NE(tape, nullptr);
    TapeChecks tc(tape);
    okVar = testblocks::okVarOf(tc, uint64_t(block));
  }
  ~CbrtTape() { CVORXNG_Ctl_FreeTape(tape); }

  void lanes(Workspace& ws, const double (*abh)[3]) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(wa, l, abh[l][0]);
      ws.setValue(wlo, l, abh[l][1]);
      ws.setValue(whi, l, abh[l][2]);
    }
  }
};

TEST_F(SolverBlocks, BrentSolvesBracketedRootsAndGivesTheImplicitDerivative)
{
  CbrtTape ct;
  uint32_t mask = 0;
  ASSERT_EQ(CVORXNG_Ctl_CBNodeSupportedKinds(ct.tape, uint64_t(ct.block), &mask), 1);
  EXPECT_EQ(mask, 5u);
  const double abh[4][3] = {{2.0, 0.0, 3.0}, {27.0, 5.0, 1.0}, {0.5, -1.0, 1.0}, {10.0, 0.0, 4.0}};
  for (int kind : kindsOf(5)) {
    Workspace ws(ct.tape, kind);
    Exec exec(ct.tape);
    ct.lanes(ws, abh);
    exec.forward(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    ws.beginSeeding();
    ws.seedAll(ct.wout, 1.0);
    exec.reverse(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    Rows rows = describe(exec, uint64_t(ct.block));
    EXPECT_EQ(rows.count("converged"), 0u);
    for (int l = 0; l < ws.W; ++l) {
      const double r = std::cbrt(abh[l][0]);
      EXPECT_NEAR(ws.value(ct.wx, l), r, 1e-13) << "kind " << kind << " lane " << l;
      EXPECT_NEAR(ws.adjoint(ct.wa, l), 2.0 / (3 * r * r) + 1.0, 1e-10) << "lane " << l;
      EXPECT_EQ(ws.adjoint(ct.wlo, l), 0.0);
      EXPECT_EQ(ws.adjoint(ct.whi, l), 0.0);
      EXPECT_LT(rows["iters_per_lane"][size_t(l)], 100.0);
    }
    EXPECT_EQ(flags(ws, ct.okVar), std::string(size_t(ws.W), '1'));
  }
}

TEST_F(SolverBlocks, BrentRefusesBracketsWithoutAKnownSignChange)
{
  CbrtTape ct;
  struct Case {
    const char* what;
    double abh[4][3];
    int lane;
    const char* message;
  } const cases[] = {
      {"same sign",
       {{2.0, 0.0, 3.0}, {2.0, 2.0, 3.0}, {1.0, 0.0, 2.0}, {8.0, 1.0, 3.0}},
       1,
       "core Brent: bracket [lo, hi] does not straddle a sign change (f(lo)*f(hi) > 0) on this "
       "lane"},
      {"NaN ends",
       {{2.0, 0.0, 3.0}, {2.0, 0.0, 3.0}, {std::nan(""), 0.0, 2.0}, {8.0, 1.0, 3.0}},
       2,
       "core Brent: f is NaN at an end of the bracket [lo, hi] on this lane, so no sign change "
       "is known"},
  };
  for (const Case& c : cases) {
    Workspace ws(ct.tape, CVORXNG_WS_Avx2F64);
    Exec exec(ct.tape);
    ct.lanes(ws, c.abh);
    exec.forward(ws);
    EXPECT_EQ(exec.error(), CVORXNG_CBErr_NoSignChange) << c.what;
    EXPECT_EQ(exec.message(), c.message);
    ASSERT_EQ(exec.errorCount(), 1u) << c.what;
    // No lane is solved, so no lane's flag stands.
    EXPECT_EQ(flags(ws, ct.okVar), "0000") << c.what;
    EXPECT_EQ(CVORXNG_Ctl_CBExecErrorAtBlock(exec.exec, 0), ct.block) << c.lane;
    EXPECT_EQ(flags(ws, CVORXNG_Ctl_TapeCbAllOkIdx(ct.tape)), "0000") << c.what;
    EXPECT_EQ(CVORXNG_Ctl_CBBlockState(exec.exec, uint64_t(ct.block)), nullptr);
    ws.beginSeeding();
    ws.seedAll(ct.wout, 1.0);
    exec.reverse(ws);
    EXPECT_EQ(exec.error(), CVORXNG_CBErr_BrentUnconfigured) << c.what;
  }
}

TEST_F(SolverBlocks, BrentLanesOutOfPassesFailAndTheOthersStand)
{
  CbrtTape ct(3);
  // Lane 0 has its root at lo, lane 1 at hi; lanes 2 and 3 need many passes.
  const double abh[4][3] = {{8.0, 2.0, 5.0}, {1.0, -3.0, 1.0}, {5.0, 0.0, 100.0},
                            {7.0, -50.0, 50.0}};
  Workspace ws(ct.tape, CVORXNG_WS_Avx2F64);
  Exec exec(ct.tape);
  ct.lanes(ws, abh);
  exec.forward(ws);
  EXPECT_EQ(exec.error(), CVORXNG_CBErr_NotConverged);
  ASSERT_EQ(exec.errorCount(), 2u);
  EXPECT_NE(exec.message().find("max_iter"), std::string::npos);
  EXPECT_EQ(flags(ws, ct.okVar), "1100");
  Rows rows = describe(exec, uint64_t(ct.block));
  EXPECT_EQ(rows["solution"], (std::vector<double>{2.0, 1.0, std::cbrt(2.0), std::cbrt(2.0)}));
  EXPECT_EQ(rows["accuracy"][0], 0.0);
  EXPECT_EQ(rows["iters_per_lane"], (std::vector<double>{0, 0, 3, 3}));
  EXPECT_EQ(rows["iterations"][0], 3.0);
  EXPECT_NEAR(rows["dy_dx_at_solution"][0], 12.0, 1e-12);
  // The body is left at each lane's own value.
  EXPECT_EQ(ws.value(ct.wf, 0), 0.0);
  EXPECT_NEAR(ws.value(ct.wf, 2), 2.0 - 5.0, 1e-14);
}

TEST_F(SolverBlocks, BrentWithRootsAtTheEndsMakesNoPass)
{
  CbrtTape ct;
  const double abh[1][3] = {{27.0, 3.0, 9.0}};
  Workspace ws(ct.tape, CVORXNG_WS_ScalarF64);
  Exec exec(ct.tape);
  ct.lanes(ws, abh);
  exec.forward(ws);
  ASSERT_EQ(exec.error(), 0) << exec.message();
  Rows rows = describe(exec, uint64_t(ct.block));
  EXPECT_EQ(rows["iterations"][0], 0.0);
  EXPECT_EQ(rows["solution"][0], 3.0);
  EXPECT_NEAR(rows["dy_dx_at_solution"][0], 27.0, 1e-12);
}

TEST_F(SolverBlocks, BrentUnconfiguredOrOnTwoLanesIsRefused)
{
  {
    CbrtTape ct(100, false);
    Workspace ws(ct.tape, CVORXNG_WS_ScalarF64);
    Exec exec(ct.tape);
    exec.forward(ws);
    EXPECT_EQ(exec.error(), CVORXNG_CBErr_BrentUnconfigured);
    EXPECT_EQ(exec.message(),
              "core Brent node driven unconfigured (CVORXNG_Ctl_CBBrentConfigure never ran)");
  }
  CbrtTape ct;
  Workspace ws(ct.tape, CVORXNG_WS_Arm64F64);
  Exec exec(ct.tape);
  exec.forward(ws);
  EXPECT_EQ(exec.error(), CVORXNG_CBErr_KindUnsupported);
  // A Brent node is not configured as a Newton one, nor the reverse.
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, t;
  CVORXNG_MarkAsInput(&x);
  int64_t b = CVORXNG_Ctl_CBOpenBrent("b");
  mul(x, x, t);
  CVORXNG_Ctl_CBClose(b);
  int64_t nw = CVORXNG_Ctl_CBOpenNewton("n");
  CVORXNG_Ctl_CBClose(nw);
  CVORXNG_BrentConfig bc = {};
  CVORXNG_NewtonConfig nc = {};
  EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(uint64_t(b), &nc), 0);
  EXPECT_EQ(CVORXNG_Ctl_CBBrentConfigure(uint64_t(nw), &bc), 0);
  EXPECT_EQ(CVORXNG_Ctl_CBBrentConfigure(uint64_t(b), &bc), 1);
  CVORXNG_MarkAsOutput(&t);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Levenberg-Marquardt
// ---------------------------------------------------------------------------

double subc(double& a, double c, double& r) { CVORXNG_Stc(&a, &r, c); return r = a - c; }
double csub(double c, double& a, double& r) { CVORXNG_Sct(&a, &r, c); return r = c - a; }
double cdiv(double c, double& a, double& r) { CVORXNG_Dct(&a, &r, c); return r = c / a; }

// Residual bodies: record r from the parameters x and the data y. Every
// temporary lives in the tape object, so that the client addresses stay put.
struct Fit;
using Body = void (*)(Fit&);

struct Fit {
  int nx, ny;
  std::vector<double> x, y, r, tmp;
  std::vector<uint64_t> wx, wy, wr;
  double out = 0, acc = 0, term = 0;
  uint64_t wout = 0, okVar = 0;
  int64_t block = -1;
  CVORXNG_Tape* tape = nullptr;
  double* t(size_t i) { return &tmp[i]; }

  // out = sum over j of (j + 1) * x_j.
  Fit(int nx_, int ny_, std::vector<double> x0, std::vector<double> data, Body body,
      CVORXNG_LMConfig cfg = {})
      : nx(nx_), ny(ny_), x(x0), y(data), r(size_t(ny_)), tmp(size_t(40 * ny_ + 40))
  {
    CVORXNG_Ctl_StartRecording();
    for (double& v : y) wy.push_back(CVORXNG_MarkAsInput(&v));
    block = CVORXNG_Ctl_CBOpenLM("fit");
    for (double& v : x) wx.push_back(CVORXNG_MarkAsInput(&v));
    body(*this);
    for (double& v : r) wr.push_back(idx(v));
    CVORXNG_Ctl_CBClose(block);
    cfg.params = wx.data();
    cfg.residuals = wr.data();
    cfg.x0 = x0.data();
    cfg.nx = nx;
    cfg.ny = ny;
    if (cfg.ftol == 0) cfg.ftol = 1e-15;
    if (cfg.xtol == 0) cfg.xtol = 1e-15;
    if (cfg.max_fev == 0) cfg.max_fev = 2000;
    EXPECT_EQ(CVORXNG_Ctl_CBLMConfigure(uint64_t(block), &cfg), 1);
    mulc(x[0], 1.0, acc);
    for (int j = 1; j < nx; ++j) {
      mulc(x[size_t(j)], j + 1.0, term);
      add(acc, term, out);
      addc(out, 0.0, acc);
    }
    mulc(acc, 1.0, out);
    wout = CVORXNG_MarkAsOutput(&out);
    copyChecksIntoTape();
    tape = CVORXNG_Ctl_StopRecording();
    EXPECT_NE(tape, nullptr);
    TapeChecks tc(tape);
    okVar = testblocks::okVarOf(tc, uint64_t(block));
  }
  ~Fit() { CVORXNG_Ctl_FreeTape(tape); }
};

void rosenbrockBody(Fit& F)
{
  mul(F.x[0], F.x[0], *F.t(0));
  sub(F.x[1], *F.t(0), *F.t(1));
  mulc(*F.t(1), 10.0, F.r[0]);
  csub(1.0, F.x[0], F.r[1]);
}

void freudensteinRothBody(Fit& F)
{
  double* t = F.tmp.data();
  csub(5.0, F.x[1], t[0]);
  mul(t[0], F.x[1], t[1]);
  subc(t[1], 2.0, t[2]);
  mul(t[2], F.x[1], t[3]);
  add(t[3], F.x[0], t[4]);
  subc(t[4], 13.0, F.r[0]);
  addc(F.x[1], 1.0, t[5]);
  mul(t[5], F.x[1], t[6]);
  subc(t[6], 14.0, t[7]);
  mul(t[7], F.x[1], t[8]);
  add(t[8], F.x[0], t[9]);
  subc(t[9], 29.0, F.r[1]);
}

// r_i = y_i - (x0 + u / (x1 v + x2 w)), u = i + 1, v = 15 - i, w = min(u, v).
void bardBody(Fit& F)
{
  for (int i = 0; i < 15; ++i) {
    double* t = F.t(size_t(5 * i));
    double u = i + 1, v = 15 - i, w = std::fmin(u, v);
    mulc(F.x[1], v, t[0]);
    mulc(F.x[2], w, t[1]);
    add(t[0], t[1], t[2]);
    cdiv(u, t[2], t[3]);
    add(F.x[0], t[3], t[4]);
    sub(F.y[size_t(i)], t[4], F.r[size_t(i)]);
  }
}

// r_i = (x0 + x1) * s_i - y_i with s_i = i + 1: only x0 + x1 is determined.
void sumLineBody(Fit& F)
{
  for (int i = 0; i < F.ny; ++i) {
    double* t = F.t(size_t(2 * i));
    add(F.x[0], F.x[1], t[0]);
    mulc(t[0], i + 1.0, t[1]);
    sub(t[1], F.y[size_t(i)], F.r[size_t(i)]);
  }
}

// r_i = y_i: the parameters do not enter.
void constantBody(Fit& F)
{
  for (int i = 0; i < F.ny; ++i) {
    mulc(F.x[0], 0.0, *F.t(size_t(2 * i)));
    add(*F.t(size_t(2 * i)), F.y[size_t(i)], F.r[size_t(i)]);
  }
}

const std::vector<double> kBard = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                                   0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};

void setData(Fit& F, Workspace& ws, const std::vector<double>& y, int lane)
{
  for (size_t i = 0; i < y.size(); ++i) ws.setValue(F.wy[i], lane, y[i]);
}

// The workspace kinds each solver serves: Newton and least squares the
// double-precision scalar, AVX2 and arm64 kinds (0, 2, 6), Brent the first
// two; every other kind, the AVX-512 and every single-precision one among
// them, is refused before the block runs.
TEST_F(SolverBlocks, EachSolverServesItsKindsAndRefusesTheOthers)
{
  SqrtTape newton(fromGuess());
  CbrtTape brent;
  Fit lm(2, 2, {-1.2, 1.0}, {}, rosenbrockBody);
  struct Row {
    const char* name;
    const CVORXNG_Tape* tape;
    int64_t block;
    uint32_t kinds;
    std::vector<std::pair<uint64_t, double>> inputs;
  } const rows[] = {
      {"Newton", newton.tape, newton.block, 0x45, {{newton.wa, 2.0}, {newton.wg, 1.0}}},
      {"Brent", brent.tape, brent.block, 0x05, {{brent.wa, 2.0}, {brent.wlo, 0.0}, {brent.whi, 3.0}}},
      {"least squares", lm.tape, lm.block, 0x45, {}},
  };
  for (const Row& r : rows) {
    uint32_t mask = 0;
    ASSERT_EQ(CVORXNG_Ctl_CBNodeSupportedKinds(r.tape, uint64_t(r.block), &mask), 1);
    EXPECT_EQ(mask, r.kinds) << r.name;
    for (int kind = 0; kind < 8; ++kind) {
      Workspace ws(r.tape, kind);
      for (const auto& in : r.inputs) ws.setAll(in.first, in.second);
      Exec exec(r.tape);
      exec.forward(ws);
      if ((r.kinds >> kind) & 1) {
        EXPECT_EQ(exec.error(), 0) << r.name << ", kind " << kind << ": " << exec.message();
      } else {
        EXPECT_EQ(exec.error(), CVORXNG_CBErr_KindUnsupported) << r.name << ", kind " << kind;
        EXPECT_EQ(exec.errorBlock(), r.block) << r.name << ", kind " << kind;
      }
    }
  }
}

TEST_F(SolverBlocks, LMBlockFitsTestProblemsToTheirKnownSumsOfSquares)
{
  struct Problem {
    const char* name;
    int nx, ny;
    std::vector<double> x0, y;
    Body body;
    double ssq;
  } const problems[] = {
      {"Rosenbrock", 2, 2, {-1.2, 1.0}, {}, rosenbrockBody, 0.0},
      {"Freudenstein-Roth", 2, 2, {0.5, -2.0}, {}, freudensteinRothBody, 48.98425367924},
      {"Bard", 3, 15, {1.0, 1.0, 1.0}, kBard, bardBody, 8.214877306578e-03},
  };
  for (const Problem& p : problems) {
    Fit F(p.nx, p.ny, p.x0, p.y, p.body);
    for (int kind : kindsOf(69)) {
      Workspace ws(F.tape, kind);
      Exec exec(F.tape);
      for (int l = 0; l < ws.W; ++l) setData(F, ws, p.y, l);
      exec.forward(ws);
      ASSERT_EQ(exec.error(), 0) << p.name << ": " << exec.message();
      Rows rows = describe(exec, uint64_t(F.block));
      ASSERT_EQ(rows["cost_per_lane"].size(), size_t(ws.W));
      for (int l = 0; l < ws.W; ++l) {
        EXPECT_NEAR(2 * rows["cost_per_lane"][size_t(l)], p.ssq, 1e-8 * (1 + p.ssq))
            << p.name << " kind " << kind;
        EXPECT_GE(rows["status_per_lane"][size_t(l)], 1.0) << p.name;
        double ssq = 0;
        for (int i = 0; i < p.ny; ++i) ssq += std::pow(ws.value(F.wr[size_t(i)], l), 2);
        EXPECT_NEAR(ssq, p.ssq, 1e-8 * (1 + p.ssq)) << p.name;
      }
      EXPECT_EQ(rows["solution"].size(), size_t(p.nx));
      EXPECT_EQ(rows["jacobian"].size(), size_t(p.nx * p.ny));
      EXPECT_EQ(flags(ws, F.okVar), std::string(size_t(ws.W), '1'));
    }
  }
}

TEST_F(SolverBlocks, LMBlockAdjointOfTheFitAgreesWithDifferences)
{
  struct Case {
    const char* name;
    int nx, ny;
    std::vector<double> x0, y;
    Body body;
  } const cases[] = {
      // data the Bard model meets exactly: the Gauss-Newton form of the
      // implicit derivative is then the exact one
      {"Bard", 3, 15, {1.0, 1.0, 1.0}, kBard, bardBody},
      // rank 1: the minimum-norm solve gives the derivative of x0 + x1
      {"rank-deficient", 2, 4, {0.0, 0.0}, {1.1, 1.9, 3.2, 3.9}, sumLineBody},
      // no parameter enters: nothing passes through the solution
      {"zero Jacobian", 1, 3, {0.5}, {1.0, 2.0, 3.0}, constantBody},
  };
  for (const Case& c : cases) {
    Fit F(c.nx, c.ny, c.x0, c.y, c.body);
    // The rank-deficient fit is read through x0 + x1 only (out = x0 + 2 x1
    // depends on how the tie is broken).
    const bool sumOnly = c.body == sumLineBody;
    Workspace ws(F.tape, CVORXNG_WS_Avx2F64);
    Exec exec(F.tape);
    auto laneData = [&](int l) {
      std::vector<double> y = c.y;
      if (c.body == bardBody) {
        const double x[3] = {0.08 + 0.01 * l, 1.1 + 0.1 * l, 2.3 - 0.2 * l};
        for (int i = 0; i < 15; ++i) {
          double u = i + 1, v = 15 - i, w = std::fmin(u, v);
          y[size_t(i)] = x[0] + u / (x[1] * v + x[2] * w);
        }
        return y;
      }
      for (size_t i = 0; i < y.size(); ++i) y[i] *= 1.0 + 0.01 * l * double(i % 3);
      return y;
    };
    auto measure = [&](int l) {
      return sumOnly ? ws.value(F.wx[0], l) + ws.value(F.wx[1], l) : ws.value(F.wout, l);
    };
    const double h = 1e-6;
    std::vector<std::vector<double>> fd(4);
    for (int l = 0; l < 4; ++l) setData(F, ws, laneData(l), l);
    for (int i = 0; i < c.ny; ++i) {
      for (int l = 0; l < 4; ++l) ws.setValue(F.wy[size_t(i)], l, laneData(l)[size_t(i)] + h);
      exec.forward(ws);
      ASSERT_EQ(exec.error(), 0) << exec.message();
      double up[4], dn[4];
      for (int l = 0; l < 4; ++l) up[l] = measure(l);
      for (int l = 0; l < 4; ++l) ws.setValue(F.wy[size_t(i)], l, laneData(l)[size_t(i)] - h);
      exec.forward(ws);
      for (int l = 0; l < 4; ++l) dn[l] = measure(l);
      for (int l = 0; l < 4; ++l) {
        fd[size_t(l)].push_back((up[l] - dn[l]) / (2 * h));
        ws.setValue(F.wy[size_t(i)], l, laneData(l)[size_t(i)]);
      }
    }
    exec.forward(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    ws.beginSeeding();
    if (sumOnly) {
      // x0 + x1: the parameters' own slots carry the seed.
      ws.seedAll(F.wx[0], 1.0);
      ws.seedAll(F.wx[1], 1.0);
    } else {
      ws.seedAll(F.wout, 1.0);
    }
    exec.reverse(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    for (int l = 0; l < 4; ++l)
      for (int i = 0; i < c.ny; ++i)
        EXPECT_NEAR(ws.adjoint(F.wy[size_t(i)], l), fd[size_t(l)][size_t(i)],
                    1e-5 * (1.0 + std::fabs(fd[size_t(l)][size_t(i)])))
            << c.name << " lane " << l << " datum " << i;
  }
}

// The block's adjoint keeps only the first-order (Gauss-Newton) term of the
// implicit derivative: d out / d y = -c' (J'J)^-1 J' dr/dy at the solution.
// On data the model does not meet (Bard's, residual sum of squares 8.2e-3)
// the exact derivative also has the residuals' second-order term; the gap
// is the figure the header and the README give.
TEST_F(SolverBlocks, LMBlockAdjointIsTheGaussNewtonOneOnAnInconsistentFit)
{
  Fit F(3, 15, {1.0, 1.0, 1.0}, kBard, bardBody);
  Workspace ws(F.tape, CVORXNG_WS_ScalarF64);
  Exec exec(F.tape);
  setData(F, ws, kBard, 0);
  const double h = 1e-6;
  std::vector<double> fd;
  for (int i = 0; i < 15; ++i) {
    ws.setValue(F.wy[size_t(i)], 0, kBard[size_t(i)] + h);
    exec.forward(ws);
    const double up = ws.value(F.wout, 0);
    ws.setValue(F.wy[size_t(i)], 0, kBard[size_t(i)] - h);
    exec.forward(ws);
    fd.push_back((up - ws.value(F.wout, 0)) / (2 * h));
    ws.setValue(F.wy[size_t(i)], 0, kBard[size_t(i)]);
  }
  exec.forward(ws);
  ASSERT_EQ(exec.error(), 0) << exec.message();
  Rows rows = describe(exec, uint64_t(F.block));
  const std::vector<double>& J = rows["jacobian"];  // dr_i/dx_j at [i * 3 + j]
  ASSERT_EQ(J.size(), 45u);
  ws.beginSeeding();
  ws.seedAll(F.wout, 1.0);
  exec.reverse(ws);
  ASSERT_EQ(exec.error(), 0) << exec.message();

  // w = (J'J)^-1 c by elimination, c = (1, 2, 3) the weights of out.
  double A[3][4];
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      A[a][b] = 0;
      for (int i = 0; i < 15; ++i) A[a][b] += J[size_t(3 * i + a)] * J[size_t(3 * i + b)];
    }
    A[a][3] = a + 1.0;
  }
  for (int p = 0; p < 3; ++p)
    for (int r = p + 1; r < 3; ++r) {
      const double m = A[r][p] / A[p][p];
      for (int k = p; k < 4; ++k) A[r][k] -= m * A[p][k];
    }
  double w[3];
  for (int p = 2; p >= 0; --p) {
    double t = A[p][3];
    for (int k = p + 1; k < 3; ++k) t -= A[p][k] * w[k];
    w[p] = t / A[p][p];
  }
  double scale = 0, gap = 0;
  for (int i = 0; i < 15; ++i) {
    // r_i = y_i - model: dr_i/dy_i = 1.
    double gn = 0;
    for (int j = 0; j < 3; ++j) gn -= J[size_t(3 * i + j)] * w[j];
    const double adj = ws.adjoint(F.wy[size_t(i)], 0);
    EXPECT_NEAR(adj, gn, 1e-9 * (1 + std::fabs(gn))) << "datum " << i;
    scale = std::fmax(scale, std::fabs(fd[size_t(i)]));
    gap = std::fmax(gap, std::fabs(adj - fd[size_t(i)]));
  }
  // The second-order term is small (1.1% of the largest derivative here)
  // but well above the differences' noise.
  EXPECT_GT(gap / scale, 1e-4);
  EXPECT_LT(gap / scale, 3e-2);
}

TEST_F(SolverBlocks, LMBlockLanesWithNaNResidualsFailAloneAfterTheFinalReplays)
{
  Fit F(3, 15, {1.0, 1.0, 1.0}, kBard, bardBody);
  Workspace ws(F.tape, CVORXNG_WS_Avx2F64);
  Exec exec(F.tape);
  for (int l = 0; l < 4; ++l) {
    std::vector<double> y = kBard;
    if (l == 1) y[4] = std::nan("");
    if (l == 3) y[0] = 0.2;
    setData(F, ws, y, l);
  }
  exec.forward(ws);
  EXPECT_EQ(exec.error(), CVORXNG_CBErr_LMMaxIter);
  ASSERT_EQ(exec.errorCount(), 1u);
  EXPECT_EQ(flags(ws, F.okVar), "1011");
  Rows rows = describe(exec, uint64_t(F.block));
  // The failed lane passes nothing through its solution.
  for (int k = 0; k < 45; ++k) EXPECT_EQ(rows["jacobian_per_lane"][size_t(45 + k)], 0.0);
  // Every other lane's body holds its residuals at its own solution.
  for (int l : {0, 2, 3}) {
    const double* x = &rows["solution_per_lane"][size_t(3 * l)];
    for (int i = 0; i < 15; ++i) {
      double u = i + 1, v = 15 - i, w = std::fmin(u, v);
      double yi = ws.value(F.wy[size_t(i)], l);
      EXPECT_NEAR(ws.value(F.wr[size_t(i)], l), yi - (x[0] + u / (x[1] * v + x[2] * w)), 1e-15)
          << "lane " << l;
    }
  }
}

TEST_F(SolverBlocks, LMBlockOutOfEvaluationsFailsThatLaneAndKeepsItsIterate)
{
  CVORXNG_LMConfig cfg = {};
  cfg.max_fev = 3;
  Fit F(2, 2, {-1.2, 1.0}, {}, rosenbrockBody, cfg);
  Workspace ws(F.tape, CVORXNG_WS_ScalarF64);
  Exec exec(F.tape);
  exec.forward(ws);
  EXPECT_EQ(exec.error(), CVORXNG_CBErr_LMMaxIter);
  EXPECT_NE(exec.message().find("max_iter hit without converging"), std::string::npos);
  EXPECT_EQ(flags(ws, F.okVar), "0");
  Rows rows = describe(exec, uint64_t(F.block));
  EXPECT_EQ(rows["status"][0], 0.0);
  EXPECT_EQ(rows["jacobian"], (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(ws.value(F.wx[0], 0), rows["solution"][0]);
  ws.beginSeeding();
  ws.seedAll(F.wout, 1.0);
  exec.reverse(ws);  // the reverse of a failed lane still runs
}

// Structural refusals: sizes, controls, configuration, a broken recording.
TEST_F(SolverBlocks, LMBlockRefusesStructuralFaultsOnEveryLane)
{
  struct Case {
    const char* what;
    int nx, ny;
    CVORXNG_LMConfig cfg;
    int32_t code;
    const char* starts;
  } const cases[] = {
      {"max_fev 0", 2, 2, {nullptr, nullptr, nullptr, 0, 0, 1e-10, 1e-10, 0.0, -1, 0}, -11,
       "LM solve failed on lane 0 of 4: MINPACK rejected inputs"},
      {"negative gtol", 2, 2, {nullptr, nullptr, nullptr, 0, 0, 1e-10, 1e-10, -1.0, 100, 0}, -11,
       "LM solve failed on lane 0 of 4: MINPACK rejected inputs"},
      {"broken recording", 2, 2, {nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 1}, -10,
       "LM block is unusable"},
  };
  for (const Case& c : cases) {
    Fit F(c.nx, c.ny, {-1.2, 1.0}, {}, rosenbrockBody, c.cfg);
    Workspace ws(F.tape, CVORXNG_WS_Avx2F64);
    Exec exec(F.tape);
    exec.forward(ws);
    EXPECT_EQ(exec.error(), c.code) << c.what;
    EXPECT_EQ(exec.message().rfind(c.starts, 0), 0u) << c.what << ": " << exec.message();
    EXPECT_EQ(flags(ws, F.okVar), "0000") << c.what;
    EXPECT_EQ(CVORXNG_Ctl_CBBlockState(exec.exec, uint64_t(F.block)), nullptr);
    ws.beginSeeding();
    ws.seedAll(F.wout, 1.0);
    exec.reverse(ws);
    EXPECT_EQ(exec.error(), -10) << c.what;
  }
  // Fewer residuals than parameters, or none at all: the configuration takes
  // them, the forward refuses.
  double x[2] = {1.0, 2.0}, r = 0, t = 0;
  CVORXNG_Ctl_StartRecording();
  int64_t b = CVORXNG_Ctl_CBOpenLM("small");
  uint64_t wx[2] = {CVORXNG_MarkAsInput(&x[0]), CVORXNG_MarkAsInput(&x[1])};
  add(x[0], x[1], r);
  uint64_t wr = idx(r);
  CVORXNG_Ctl_CBClose(b);
  int64_t unconfigured = CVORXNG_Ctl_CBOpenLM("unconfigured");
  mul(x[0], x[0], t);
  CVORXNG_Ctl_CBClose(unconfigured);
  CVORXNG_LMConfig cfg = {wx, &wr, x, 2, 1, 1e-10, 1e-10, 0.0, 100, 0};
  EXPECT_EQ(CVORXNG_Ctl_CBLMConfigure(uint64_t(b), &cfg), 1);
  CVORXNG_LMConfig bad = cfg;
  bad.nx = -1;
  EXPECT_EQ(CVORXNG_Ctl_CBLMConfigure(uint64_t(b), &bad), 0);
  bad = cfg;
  bad.residuals = nullptr;
  EXPECT_EQ(CVORXNG_Ctl_CBLMConfigure(uint64_t(b), &bad), 0);
  EXPECT_EQ(CVORXNG_Ctl_CBLMConfigure(0, &cfg), 0);  // the root is no LM block
  CVORXNG_MarkAsOutput(&r);
  CVORXNG_MarkAsOutput(&t);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  Workspace ws(tape, CVORXNG_WS_ScalarF64);
  Exec exec(tape);
  exec.forward(ws);
  EXPECT_EQ(exec.error(), CVORXNG_CBErr_LMStructural);
  EXPECT_EQ(exec.message().rfind("LM solve failed: improper problem sizing", 0), 0u);
  CVORXNG_Ctl_FreeTape(tape);
}

}  // namespace

namespace {

TEST_F(SolverBlocks, BrentWithoutPassesFailsEveryLaneNotAtAnEnd)
{
  CbrtTape ct(0);
  const double abh[4][3] = {{8.0, 2.0, 5.0}, {2.0, 0.0, 3.0}, {5.0, 0.0, 100.0}, {1.0, 0.0, 1.0}};
  Workspace ws(ct.tape, CVORXNG_WS_Avx2F64);
  Exec exec(ct.tape);
  ct.lanes(ws, abh);
  exec.forward(ws);
  EXPECT_EQ(exec.error(), CVORXNG_CBErr_NotConverged);
  EXPECT_EQ(exec.errorCount(), 2u);
  EXPECT_EQ(flags(ws, ct.okVar), "1001");
  Rows rows = describe(exec, uint64_t(ct.block));
  EXPECT_EQ(rows["iterations"][0], 0.0);
  EXPECT_TRUE(std::isinf(rows["accuracy"][1]));
  EXPECT_EQ(rows["solution"], (std::vector<double>{2.0, std::cbrt(2.0), std::cbrt(2.0), 1.0}));
}


// The three solver kinds open only while recording, and each configures only
// nodes of its own kind.
TEST_F(SolverBlocks, SolversOpenWhileRecordingAndConfigureOnlyTheirKind)
{
  static uint64_t wx = 0, wr = 0;
  static double x0 = 1.0;
  struct Kind {
    const char* name;
    int64_t (*open)(const char*);
    int32_t (*configure)(uint64_t index, bool withConfig);
  } const kinds[] = {
      {"newton", CVORXNG_Ctl_CBOpenNewton,
       [](uint64_t i, bool c) {
         CVORXNG_NewtonConfig cfg = {};
         return CVORXNG_Ctl_CBNewtonConfigure(i, c ? &cfg : nullptr);
       }},
      {"brent", CVORXNG_Ctl_CBOpenBrent,
       [](uint64_t i, bool c) {
         CVORXNG_BrentConfig cfg = {};
         return CVORXNG_Ctl_CBBrentConfigure(i, c ? &cfg : nullptr);
       }},
      {"lm", CVORXNG_Ctl_CBOpenLM,
       [](uint64_t i, bool c) {
         CVORXNG_LMConfig cfg = {&wx, &wr, &x0, 1, 1, 1e-10, 1e-10, 0.0, 100, 0};
         return CVORXNG_Ctl_CBLMConfigure(i, c ? &cfg : nullptr);
       }},
  };
  for (const Kind& k : kinds) EXPECT_EQ(k.open(k.name), -1) << k.name << " while idle";
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, t = 0;
  wx = CVORXNG_MarkAsInput(&x);
  int64_t opened[3];
  for (int i = 0; i < 3; ++i) {
    opened[i] = kinds[i].open(kinds[i].name);
    EXPECT_GT(opened[i], 0) << kinds[i].name;
    mul(x, x, t);
    CVORXNG_Ctl_CBClose(opened[i]);
  }
  wr = idx(t);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kinds[i].name);
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(kinds[i].configure(uint64_t(opened[j]), true), i == j ? 1 : 0) << kinds[j].name;
    EXPECT_EQ(kinds[i].configure(uint64_t(opened[i]), false), 0);
    EXPECT_EQ(kinds[i].configure(0, true), 0);  // the root
    EXPECT_EQ(kinds[i].configure(99, true), 0);
    EXPECT_EQ(kinds[i].configure(~uint64_t(0), true), 0);
  }
  CVORXNG_MarkAsOutput(&t);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
}

}  // namespace
