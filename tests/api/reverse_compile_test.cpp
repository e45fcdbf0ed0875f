// Reverse kernels and the segment state through the exported interface: a
// recorded function over three segments, compiled in reverse, gives the
// interpreter's gradient and reports its kernels in the replay statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/host_selectors.h"
#include "support/three_segments.h"
#include "support/workspace.h"
#include "vorxNG/apiNG"

namespace {

using testrec::Recorded;
Recorded record() { return testrec::recordThreeSegments(); }

void sweep(testws::Workspace& ws, const Recorded& r)
{
  ws.setAll(r.wx, 0.4);
  ws.setAll(r.wy, 2.1);
  ws.forward();
  ws.beginSeeding();
  ws.seedAll(r.wout, 1.0);
  ws.reverse();
}

TEST(ReverseCompileApi, CompiledSweepsMatchTheInterpreterAndReportTheirKernels)
{
  Recorded compiled = record(), plain = record();
  ASSERT_NE(compiled.tape, nullptr);
  ASSERT_EQ(CVORXNG_Ctl_TapeCheckPointCount(compiled.tape), 2u);
  EXPECT_EQ(CVORXNG_Ctl_TapeReverseKernelCount(compiled.tape), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(compiled.tape, CVORXNG_Backend_ScalarC), 3);
  EXPECT_EQ(CVORXNG_Ctl_TapeReverseKernelCount(compiled.tape), 3u);
  testws::Workspace kws(compiled.tape, CVORXNG_WS_ScalarF64);
  testws::Workspace iws(plain.tape, CVORXNG_WS_ScalarF64);
  std::vector<double> scratch(64 + CVORXNG_Ctl_TapeTranscScratchRows(compiled.tape));
  kws.v[4] = const_cast<void*>(CVORXNG_Ctl_TranscConstTable());
  kws.v[12] = scratch.data();
  sweep(kws, compiled);
  sweep(iws, plain);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 1);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&iws.stats), 0);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsRun(&kws.stats), 3u);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsSkipped(&kws.stats), 0u);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReversePrecondViolations(&kws.stats), 0u);
  for (uint64_t w : {compiled.wx, compiled.wy}) {
    double a = kws.adjoint(w), b = iws.adjoint(w);
    EXPECT_EQ(std::memcmp(&a, &b, 8), 0) << a << " vs " << b;
    EXPECT_NE(a, 0.0);
  }
  // Without the kernels' tables the kernels of segments 1 and 2 cannot run.
  testws::Workspace bare(compiled.tape, CVORXNG_WS_ScalarF64);
  sweep(bare, compiled);
  EXPECT_EQ(bare.adjoint(compiled.wx), iws.adjoint(compiled.wx));
  CVORXNG_Ctl_FreeTape(compiled.tape);
  CVORXNG_Ctl_FreeTape(plain.tape);
}

TEST(ReverseCompileApi, SegmentStateExports)
{
  Recorded r = record();
  CVORXNG_Tape* t = r.tape;
  EXPECT_EQ(CVORXNG_Ctl_TapeBuildSegLists(t), 1);
  EXPECT_EQ(CVORXNG_Ctl_TapeBuildSegLists(nullptr), 0);
  // Segment 1 reads u (and y) from segment 0; both are needed in reverse.
  ASSERT_EQ(CVORXNG_Ctl_TapeSegStateAccessedCount(t, 1), 2u);
  for (uint64_t i = 0; i < 2; ++i) {
    EXPECT_EQ(CVORXNG_Ctl_TapeSegStateAccessedKindAt(t, 1, i), 3u);
    EXPECT_EQ(CVORXNG_Ctl_TapeSegStateAccessedBirthAt(t, 1, i), 0u);
  }
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateAccessedCount(t, 3), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateAccessedCount(nullptr, 0), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateCreatedFlagsAt(nullptr, 0, 0), 0u);
  // u and v stay bound to client variables at stop and carry adjoints into
  // later segments without being outputs; the inputs are marked.
  ASSERT_EQ(CVORXNG_Ctl_TapeSegCarriedStateCount(t), 2u);
  for (uint64_t i = 0; i < 2; ++i) {
    uint64_t w = CVORXNG_Ctl_TapeSegCarriedStateAt(t, i);
    EXPECT_NE(w, 0u);
    EXPECT_NE(w, r.wx);
    EXPECT_NE(w, r.wy);
  }
  bool sawInput = false;
  for (uint64_t i = 0; i < CVORXNG_Ctl_TapeSegStateCreatedCount(t, 0); ++i)
    if (CVORXNG_Ctl_TapeSegStateCreatedAt(t, 0, i) == r.wx) {
      sawInput = true;
      // Listed, adjoint needed (carried into segment 2), never released.
      EXPECT_EQ(CVORXNG_Ctl_TapeSegStateCreatedFlagsAt(t, 0, i), 1u + 2u * 5u);
    }
  EXPECT_TRUE(sawInput);
  CVORXNG_Ctl_FreeTape(t);
}

// A selector the host refuses, at the gate or at installation, leaves the
// tape's compile state as it was: a later selector the host runs compiles
// every segment, forward and reverse, as it does on a fresh tape.
TEST(ReverseCompileApi, ARefusedSelectorLeavesEverySegmentToTheNextOne)
{
  std::vector<int32_t> refused;
  for (int32_t s = 0; s < 24; ++s)
    if (s != 9 && s != 10 && !CVORXNG_Ctl_HostSupportsBackend(s)) refused.push_back(s);
  ASSERT_FALSE(refused.empty()) << "every selector runs here";
  struct Target {
    int32_t selector;
    int kind;
  };
  const Target targets[] = {{CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64},
                            {CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64}};
  for (const Target& target : targets) {
    if (!CVORXNG_Ctl_HostSupportsBackend(target.selector)) continue;
    SCOPED_TRACE(testing::Message() << "selector " << target.selector);
    Recorded fresh = record(), used = record();
    testing::internal::CaptureStderr();
    for (int32_t s : refused) {
      EXPECT_EQ(CVORXNG_Ctl_TapeCompile(used.tape, 0, 2, s), 0u) << s;
      EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(used.tape, uint32_t(s)), 0) << s;
      EXPECT_EQ(CVORXNG_Ctl_TapeCompileAll(used.tape, s), 0u) << s;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(CVORXNG_Ctl_TapeReverseKernelCount(used.tape), 0u);
    const uint64_t forward = CVORXNG_Ctl_TapeCompile(fresh.tape, 0, 2, target.selector);
    const int64_t reverse = CVORXNG_Ctl_TapeCompileReverse(fresh.tape, uint32_t(target.selector));
    EXPECT_EQ(forward, 3u);
    EXPECT_EQ(reverse, 3);
    EXPECT_EQ(CVORXNG_Ctl_TapeCompile(used.tape, 0, 2, target.selector), forward);
    EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(used.tape, uint32_t(target.selector)), reverse);
    for (uint64_t seg = 0; seg < 3; ++seg)
      EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(used.tape, seg),
                CVORXNG_Ctl_TapeSegmentCompiled(fresh.tape, seg)) << seg;
    EXPECT_EQ(CVORXNG_Ctl_TapeReverseKernelCount(used.tape), CVORXNG_Ctl_TapeReverseKernelCount(fresh.tape));
    // And the kernels run: the same gradient, from compiled sweeps.
    testws::Workspace a(fresh.tape, target.kind), b(used.tape, target.kind);
    std::vector<double> scratch(8 * (64 + CVORXNG_Ctl_TapeTranscScratchRows(fresh.tape)));
    for (testws::Workspace* ws : {&a, &b}) {
      ws->v[4] = const_cast<void*>(CVORXNG_Ctl_TranscConstTable());
      ws->v[12] = scratch.data();
    }
    sweep(a, fresh);
    sweep(b, used);
    EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&b.stats), 1);
    EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsRun(&b.stats), 3u);
    for (uint64_t w : {fresh.wx, fresh.wy}) {
      double ga = a.adjoint(w), gb = b.adjoint(w);
      EXPECT_EQ(std::memcmp(&ga, &gb, 8), 0) << ga << " vs " << gb;
    }
    CVORXNG_Ctl_FreeTape(fresh.tape);
    CVORXNG_Ctl_FreeTape(used.tape);
  }
}


// An adjoint tap nothing seeds still passes its zero on at its copy entry,
// on the interpreter; a kernel must too, and a segment holding only such a
// tap must still run, or a -0 gradient reaching the same input stays -0
// there and becomes +0 on the interpreter (or the reverse).
struct UnreachedTap {
  const char* name;
  bool checkpoint;  // the tap alone in the segment before the chain
  bool chain;       // x = -1001, out = cbrt(-2.5 - expm1(exp(x)) - 1): d out/d x is -0
};

const UnreachedTap kUnreachedTaps[] = {
    {"a tap of x beside the chain", false, true},
    {"a tap of x in a segment of its own", true, true},
    {"a tap of -x on a tape without outputs", true, false},
};

struct TapRecording {
  CVORXNG_Tape* tape = nullptr;
  uint64_t wx = 0, wt = 0, wout = 0;
  explicit TapRecording(const UnreachedTap& c)
  {
    static double x, t, e, m, a, b, out;
    x = -1001.0;
    CVORXNG_Ctl_StartRecording();
    wx = CVORXNG_MarkAsInput(&x);
    if (c.chain) {
      CVORXNG_Assign(&x, &t, 0);
    } else {
      CVORXNG_Nt(&x, &t);
      t = -x;
    }
    wt = CVORXNG_MarkAdjointTap(&t);
    if (c.checkpoint) CVORXNG_CheckPoint();
    if (c.chain) {
      CVORXNG_Et(&x, &e);
      e = std::exp(x);
      CVORXNG_Expm1t(&e, &m);
      m = std::expm1(e);
      CVORXNG_Sct(&m, &a, -2.5);
      a = -2.5 - m;
      CVORXNG_Stc(&a, &b, 1.0);
      b = a - 1.0;
      CVORXNG_Cbrtt(&b, &out);
      out = std::cbrt(b);
      wout = CVORXNG_MarkAsOutput(&out);
    } else {
      // Something for the next segment to hold.
      CVORXNG_Mtc(&x, &a, 3.0);
      a = 3.0 * x;
    }
    tape = CVORXNG_Ctl_StopRecording();
  }
  ~TapRecording() { CVORXNG_Ctl_FreeTape(tape); }
};

TEST(ReverseCompileApi, AnUnreachedAdjointTapPassesItsZeroOnAsOnTheInterpreter)
{
  std::string missing;
  for (const testsel::Selector& k : testsel::hostSelectors(&missing)) {
    if (testsel::builtByHostCompiler(k.selector) && k.selector != CVORXNG_Backend_ScalarC) continue;
    for (const UnreachedTap& c : kUnreachedTaps) {
      SCOPED_TRACE(testing::Message() << k.name << ", " << c.name);
      TapRecording compiled(c), plain(c);
      ASSERT_NE(compiled.tape, nullptr);
      ASSERT_NE(compiled.wt, compiled.wx) << "the tap is a copy";
      CVORXNG_Ctl_TapeCompileAll(compiled.tape, k.selector);
      testws::Workspace got(compiled.tape, k.kind), want(plain.tape, k.kind);
      for (testws::Workspace* ws : {&got, &want}) {
        ws->addKernelTables();
        ws->setAll(compiled.wx, -1001.0);
        ws->forward();
        ws->beginSeeding();
        if (c.chain) ws->seedAll(compiled.wout, 1.0);
        ws->reverse();
      }
      const uint64_t expected = c.chain ? 0 : (want.f32 ? 0x80000000u : 0x8000000000000000u);
      for (int l = 0; l < got.W; ++l) {
        EXPECT_EQ(want.adjointBits(plain.wx, l), expected) << "the interpreter's x, lane " << l;
        EXPECT_EQ(got.adjointBits(compiled.wx, l), want.adjointBits(plain.wx, l)) << "lane " << l;
        EXPECT_EQ(got.adjointBits(compiled.wt, l), want.adjointBits(plain.wt, l)) << "lane " << l;
      }
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "this host does not run " << missing << " (the other selectors ran)";
}

}  // namespace
