// Compiled kernels under the block executor: every tape here is recorded
// twice, one copy compiled forward and in reverse for a selector, and both
// replayed through the block entry points (the road of the Python workspace,
// evaluate_core and the SDK) on the selector's workspace kind. Values and
// adjoints must match bit for bit, and the compiled copy's reverse must have
// run compiled code on a segment with work: the gaps of the root and of
// sequential blocks in plain mode, the solvers' body sweeps and implicit
// steps in seeded mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "recording_fixture.h"
#include "support/blocks.h"
#include "support/child_run.h"
#include "support/host_selectors.h"
#include "support/workspace.h"

using testblocks::Exec;
using testsel::Selector;
using testws::Workspace;

namespace {

void add(double& a, double& b, double& r) { CVORXNG_Att(&a, &b, &r); r = a + b; }
void sub(double& a, double& b, double& r) { CVORXNG_Stt(&a, &b, &r); r = a - b; }
void mul(double& a, double& b, double& r) { CVORXNG_Mtt(&a, &b, &r); r = a * b; }
void dvd(double& a, double& b, double& r) { CVORXNG_Dtt(&a, &b, &r); r = a / b; }
void mulc(double& a, double c, double& r) { CVORXNG_Mtc(&a, &r, c); r = a * c; }
void expt(double& a, double& r) { CVORXNG_Et(&a, &r); r = std::exp(a); }
void sint(double& a, double& r) { CVORXNG_Sint(&a, &r); r = std::sin(a); }
uint64_t idx(const double& x) { return CVORXNG_Ctl_GetVarIdx(&x); }

// How a tape is replayed: the block entry points on the root, the partial
// forms (which bypass the tree when it is all sequential), or a block
// reverse that adds into adjoints already there (no-clear).
enum class Drive { Block, Partial, NoClear };

// One recorded tape: its per-lane inputs, the outputs seeded (with their
// seeds) and the workspace kinds its blocks run on.
struct Recorded {
  CVORXNG_Tape* tape = nullptr;
  std::vector<uint64_t> inputs;
  std::vector<std::pair<uint64_t, double>> seeds;
  std::vector<std::pair<uint64_t, double>> fixed;  // inputs with one value in every lane
  uint32_t kinds = 0xFF;
  ~Recorded() { CVORXNG_Ctl_FreeTape(tape); }
};

struct Case {
  const char* name;
  Drive drive;
  std::function<void(Recorded&)> record;
  bool solver;  // the block's forward sweeps its body in reverse (seeded)
};

// Segments of plain arithmetic and math between the blocks.
void mathStretch(double& a, double& b, double* t, double& out)
{
  mul(a, b, t[0]);
  expt(t[0], t[1]);
  CVORXNG_CheckPoint();
  sint(a, t[2]);
  mul(t[1], t[2], t[3]);
  dvd(t[3], b, t[4]);
  add(t[4], a, out);
}

// x^3 + u x - q = 0 for x by a Newton block, with u = p q; the objective is
// an intermediate, as the C interface records it, or also an output, as the
// SDK and the Python module record it.
void newtonTape(Recorded& r, bool objectiveIsOutput, bool nested)
{
  double p = 1.3, q = 0.7, u, x, x2, x3, ux, s, fx, xp, uu, ex, t[6], m, out, out2;
  CVORXNG_Ctl_StartRecording();
  r.inputs = {CVORXNG_MarkAsInput(&p), CVORXNG_MarkAsInput(&q)};
  mul(p, q, u);
  int64_t outer = nested ? CVORXNG_Ctl_CBOpen("outer", nullptr) : -1;
  mathStretch(p, u, t, m);
  int64_t block = CVORXNG_Ctl_CBOpenNewton("cubic");
  x = 0.5;
  for (int i = 0; i < 100; ++i) x -= (x * x * x + u * x - q) / (3 * x * x + u);
  const double root = x;
  const uint64_t wx = CVORXNG_MarkAsInput(&x);
  mul(x, x, x2);
  mul(x2, x, x3);
  mul(u, x, ux);
  add(x3, ux, s);
  sub(s, q, fx);
  if (objectiveIsOutput) CVORXNG_MarkAsOutput(&fx);
  CVORXNG_Ctl_CBClose(block);
  CVORXNG_NewtonConfig cfg = {wx, idx(fx), 0, root, 1e-14, 80};
  EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(uint64_t(block), &cfg), 1);
  CVORXNG_CheckPoint();
  mul(x, p, xp);
  expt(xp, ex);
  if (nested) CVORXNG_Ctl_CBClose(outer);
  mul(u, u, uu);
  add(ex, uu, out);
  add(out, m, out2);
  r.seeds = {{CVORXNG_MarkAsOutput(&out2), 1.0}};
  r.tape = CVORXNG_Ctl_StopRecording();
  r.kinds = (1u << CVORXNG_WS_ScalarF64) | (1u << CVORXNG_WS_Avx2F64);
}

// x^3 - a = 0 on [lo, hi] by a Brent block.
void brentTape(Recorded& r)
{
  double a = 2.0, lo = 0.0, hi = 3.0, x, x2, x3, fx, t, out;
  CVORXNG_Ctl_StartRecording();
  r.inputs = {CVORXNG_MarkAsInput(&a)};
  const uint64_t wlo = CVORXNG_MarkAsInput(&lo), whi = CVORXNG_MarkAsInput(&hi);
  r.fixed = {{wlo, lo}, {whi, hi}};
  int64_t block = CVORXNG_Ctl_CBOpenBrent("cbrt");
  x = std::cbrt(a);
  const uint64_t wx = CVORXNG_MarkAsInput(&x);
  mul(x, x, x2);
  mul(x2, x, x3);
  sub(x3, a, fx);
  CVORXNG_Ctl_CBClose(block);
  CVORXNG_BrentConfig cfg = {wx, idx(fx), wlo, whi, std::cbrt(2.0), 1e-14, 100};
  EXPECT_EQ(CVORXNG_Ctl_CBBrentConfigure(uint64_t(block), &cfg), 1);
  expt(x, t);
  mul(t, a, out);
  r.seeds = {{CVORXNG_MarkAsOutput(&out), 1.0}};
  r.tape = CVORXNG_Ctl_StopRecording();
  r.kinds = (1u << CVORXNG_WS_ScalarF64) | (1u << CVORXNG_WS_Avx2F64);
}

// a exp(-b t_i) fitted to y_i = c exp(-t_i / 2) by a least-squares block;
// out = a + 2 b.
void lmTape(Recorded& r)
{
  double c = 2.0, y[3], ab[2] = {1.0, 1.0}, e[3], m[3], k[3], res[3], b2, out;
  const double ts[3] = {0.0, 1.0, 2.0};
  CVORXNG_Ctl_StartRecording();
  r.inputs = {CVORXNG_MarkAsInput(&c)};
  for (int i = 0; i < 3; ++i) mulc(c, std::exp(-0.5 * ts[i]), y[i]);
  int64_t block = CVORXNG_Ctl_CBOpenLM("decay");
  uint64_t params[2] = {CVORXNG_MarkAsInput(&ab[0]), CVORXNG_MarkAsInput(&ab[1])};
  uint64_t residuals[3];
  for (int i = 0; i < 3; ++i) {
    mulc(ab[1], -ts[i], k[i]);
    expt(k[i], e[i]);
    mul(ab[0], e[i], m[i]);
    sub(m[i], y[i], res[i]);
    residuals[i] = idx(res[i]);
  }
  CVORXNG_Ctl_CBClose(block);
  const double x0[2] = {1.0, 1.0};
  CVORXNG_LMConfig cfg = {params, residuals, x0, 2, 3, 1e-15, 1e-15, 0.0, 2000, 0};
  EXPECT_EQ(CVORXNG_Ctl_CBLMConfigure(uint64_t(block), &cfg), 1);
  mulc(ab[1], 2.0, b2);
  add(ab[0], b2, out);
  r.seeds = {{CVORXNG_MarkAsOutput(&out), 1.0}};
  r.tape = CVORXNG_Ctl_StopRecording();
  r.kinds = (1u << CVORXNG_WS_ScalarF64) | (1u << CVORXNG_WS_Avx2F64);
}

void* selfForward(void*, const CVORXNG_CBSelfFrame* frame)
{
  CVORXNG_Ctl_CBReplaySelfForward(frame);
  return nullptr;
}
void selfReverse(void*, const CVORXNG_CBSelfFrame* frame, void*)
{
  CVORXNG_Ctl_CBReplaySelfReverse(frame, 0);
}

// Plain blocks nested in a client block that replays its own body, beside
// stretches of math; two outputs with different seeds. With `clients` off
// every block is plain, so the whole tree is sequential.
void nestedTape(Recorded& r, bool clients)
{
  CVORXNG_CBClientVTable replaying = {};
  replaying.supported_kinds = 255;
  replaying.forward = selfForward;
  replaying.reverse = selfReverse;
  double x = 1.3, y = 0.7, t[6], a, b, c, d, f, g;
  CVORXNG_Ctl_StartRecording();
  r.inputs = {CVORXNG_MarkAsInput(&x), CVORXNG_MarkAsInput(&y)};
  mathStretch(x, y, t, a);
  int64_t outer = CVORXNG_Ctl_CBOpen("outer", clients ? &replaying : nullptr);
  mul(a, x, b);
  int64_t inner = CVORXNG_Ctl_CBOpen("inner", nullptr);
  expt(b, c);
  CVORXNG_CheckPoint();
  mul(c, y, d);
  CVORXNG_Ctl_CBClose(inner);
  CVORXNG_Ctl_CBClose(outer);
  sub(d, a, f);
  mul(f, y, g);
  r.seeds = {{CVORXNG_MarkAsOutput(&f), 1.0}, {CVORXNG_MarkAsOutput(&g), 0.5}};
  r.tape = CVORXNG_Ctl_StopRecording();
}

// No block at all: the root's one gap is the whole tape.
void plainTape(Recorded& r)
{
  double x = 0.9, y = 1.7, t[6], a, b;
  CVORXNG_Ctl_StartRecording();
  r.inputs = {CVORXNG_MarkAsInput(&x), CVORXNG_MarkAsInput(&y)};
  mathStretch(x, y, t, a);
  CVORXNG_CheckPoint();
  mathStretch(a, x, t, b);
  r.seeds = {{CVORXNG_MarkAsOutput(&b), 1.0}};
  r.tape = CVORXNG_Ctl_StopRecording();
}

// The segments that make a variable other than an input: a reverse kernel
// of any other segment has nothing to propagate, so its running proves no
// compiled sweep.
std::vector<uint64_t> segmentsWithWork(const Recorded& r)
{
  std::vector<uint64_t> marked = r.inputs;
  for (const auto& f : r.fixed) marked.push_back(f.first);
  std::vector<uint64_t> out;
  const uint64_t n = CVORXNG_Ctl_TapeCheckPointCount(r.tape);
  for (uint64_t s = 0; s <= n; ++s) {
    const uint64_t count = CVORXNG_Ctl_TapeSegStateCreatedCount(r.tape, s);
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t w = CVORXNG_Ctl_TapeSegStateCreatedAt(r.tape, s, i);
      if (std::find(marked.begin(), marked.end(), w) == marked.end()) {
        out.push_back(s);
        break;
      }
    }
  }
  return out;
}

const Case kCases[] = {
    {"NoBlock", Drive::Block, plainTape, false},
    {"NoBlockPartial", Drive::Partial, plainTape, false},
    {"Newton", Drive::Block, [](Recorded& r) { newtonTape(r, false, false); }, true},
    {"NewtonObjectiveAnOutput", Drive::Block, [](Recorded& r) { newtonTape(r, true, false); }, true},
    {"NewtonInAPlainBlock", Drive::Block, [](Recorded& r) { newtonTape(r, false, true); }, true},
    {"NewtonNoClear", Drive::NoClear, [](Recorded& r) { newtonTape(r, false, true); }, true},
    {"Brent", Drive::Block, brentTape, true},
    {"LeastSquares", Drive::Block, lmTape, true},
    {"ClientBlockWithNestedBlocks", Drive::Block, [](Recorded& r) { nestedTape(r, true); }, false},
    {"ClientBlockPartial", Drive::Partial, [](Recorded& r) { nestedTape(r, true); }, false},
    {"PlainNestedBlocksPartial", Drive::Partial, [](Recorded& r) { nestedTape(r, false); }, false},
};

// Values of the seeded outputs and adjoints of the inputs, as bits, after a
// forward and a seeded reverse with the given inputs.
struct Replay {
  std::vector<uint64_t> bits;
  int error = 0;
  std::string message;
  bool reverseCompiled = false;
  bool forwardSweepsCompiled = false;  // the reverse sweeps of a forward run
};

Replay replay(const Recorded& r, const Case& c, int kind, int set)
{
  Workspace ws(r.tape, kind);
  ws.addKernelTables();
  Exec exec(r.tape);
  CVORXNG_Ctl_CBExecSetObservables(exec.exec, &ws.stats);
  for (size_t i = 0; i < r.inputs.size(); ++i)
    for (int l = 0; l < ws.W; ++l) ws.setValue(r.inputs[i], l, 0.6 + 0.17 * double(i) + 0.05 * l + 0.3 * set);
  for (const auto& f : r.fixed) ws.setAll(f.first, f.second);
  auto seed = [&] {
    ws.beginSeeding();
    for (const auto& s : r.seeds) ws.seedAll(s.first, s.second);
  };
  Replay out;
  // Two rounds: the second meets the states and planes the first left.
  for (int round = 0; round < 2; ++round) {
    switch (c.drive) {
      case Drive::Partial:
        CVORXNG_Ctl_CBForwardPartial(exec.exec, ws.v, ws.d, ws.touched, kind, nullptr, 0, 1);
        seed();
        CVORXNG_Ctl_CBReversePartial(exec.exec, ws.v, ws.d, ws.touched, kind);
        break;
      case Drive::NoClear:
        exec.forward(ws);
        seed();
        // Adjoints carried in: the inputs hold one already.
        for (uint64_t w : r.inputs) ws.seedAll(w, 0.25);
        CVORXNG_Ctl_CBReverseNoClearBlock(exec.exec, ws.v, ws.d, ws.touched, kind, 0);
        break;
      case Drive::Block:
        ws.stats = CVORXNG_ReplayStats{};
        exec.forward(ws);
        out.forwardSweepsCompiled = ws.stats.reverseUsedCompiled != 0;
        seed();
        exec.reverse(ws);
        break;
    }
  }
  out.error = exec.error();
  out.message = exec.message();
  out.reverseCompiled = ws.stats.reverseUsedCompiled != 0;
  for (int l = 0; l < ws.W; ++l) {
    for (const auto& s : r.seeds) out.bits.push_back(vorxtest::bitsOf(ws.value(s.first, l)));
    for (uint64_t w : r.inputs) out.bits.push_back(vorxtest::bitsOf(ws.adjoint(w, l)));
  }
  return out;
}

class BlockKernels : public ::testing::TestWithParam<Case> {};

TEST_P(BlockKernels, CompiledReplaysThroughTheExecutorGiveTheInterpretersBits)
{
  const Case& c = GetParam();
  std::string missing;
  for (const Selector& k : testsel::hostSelectors(&missing)) {
    Recorded plain, compiled;
    c.record(plain);
    c.record(compiled);
    ASSERT_NE(plain.tape, nullptr);
    if (!(plain.kinds >> k.kind & 1)) continue;
    // Kernels the host compiler builds take seconds each: the lane-pack
    // text runs on the first tape only, one and four lanes.
    if (testsel::builtByHostCompiler(k.selector) &&
        (std::string(c.name) != kCases[0].name || (k.selector != CVORXNG_Backend_ScalarC && k.selector != CVORXNG_Backend_Avx2C)))
      continue;
    // Reverse kernels first for the segments with work only, so that a
    // compiled sweep is one that ran one of them; then for every segment.
    const uint64_t last = CVORXNG_Ctl_TapeCheckPointCount(compiled.tape);
    CVORXNG_Ctl_TapeCompile(compiled.tape, 0, last, k.selector);
    const std::vector<uint64_t> work = segmentsWithWork(compiled);
    ASSERT_FALSE(work.empty());
    for (size_t i = work.size(); i-- > 0;)
      CVORXNG_Ctl_TapeCompileReverseRange(compiled.tape, work[i], work[i], uint32_t(k.selector));
    for (int everySegment = 0; everySegment < 2; ++everySegment) {
      if (everySegment) CVORXNG_Ctl_TapeCompileReverse(compiled.tape, uint32_t(k.selector));
      const bool reverseKernels = CVORXNG_Ctl_TapeReverseKernelCount(compiled.tape) > 0;
      EXPECT_TRUE(reverseKernels) << k.name;
      if (!everySegment) EXPECT_LE(CVORXNG_Ctl_TapeReverseKernelCount(compiled.tape), work.size());
      for (int set = 0; set < 2; ++set) {
        const Replay want = replay(plain, c, k.kind, set);
        const Replay got = replay(compiled, c, k.kind, set);
        ASSERT_EQ(want.error, 0) << want.message;
        EXPECT_EQ(got.error, 0) << k.name << ": " << got.message;
        EXPECT_FALSE(want.reverseCompiled);
        if (reverseKernels) {
          EXPECT_TRUE(got.reverseCompiled) << k.name << ", every segment " << everySegment;
          if (c.solver && c.drive == Drive::Block) EXPECT_TRUE(got.forwardSweepsCompiled) << k.name;
        }
        ASSERT_EQ(got.bits.size(), want.bits.size());
        for (size_t i = 0; i < got.bits.size(); ++i)
          EXPECT_EQ(got.bits[i], want.bits[i]) << k.name << ", set " << set << ", cell " << i;
      }
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "this host does not run " << missing << " (the other selectors ran)";
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, BlockKernels, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The divide-free switch is read once per process (a leading '1' turns it
// on): the same replays in a child process with it on.
TEST(BlockKernelsDivideFree, TheSameReplaysInAChildProcess)
{
  const char* divless = std::getenv("VORXNG_DIVLESS");
  if (divless && divless[0] == '1') GTEST_SKIP() << "already the divide-free run";
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", "EveryRoad/BlockKernels.*"))
      << "the divide-free run failed";
}

}  // namespace
