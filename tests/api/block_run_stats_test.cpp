// The replay record a block run leaves in its observables: every figure is
// the run's own, so identical runs on one workspace read the same, and over a
// tape without blocks, or with plain blocks only, the figures a block run
// shares with the whole-tape replay are the whole-tape replay's. The tapes
// read through array lookups: the elements a lookup does not pick reach the
// sweep of the segment that made them untouched, which a compiled reverse
// counts as repaired preconditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/blocks.h"
#include "support/host_selectors.h"
#include "support/workspace.h"

using testblocks::Exec;
using testws::Workspace;

namespace {

void mul(double& a, double& b, double& r) { CVORXNG_Mtt(&a, &b, &r); r = a * b; }
void sub(double& a, double& b, double& r) { CVORXNG_Stt(&a, &b, &r); r = a - b; }
void mulc(double& a, double c, double& r) { CVORXNG_Mtc(&a, &r, c); r = a * c; }
void expt(double& a, double& r) { CVORXNG_Et(&a, &r); r = std::exp(a); }
uint64_t idx(const double& x) { return CVORXNG_Ctl_GetVarIdx(&x); }

constexpr int kElements = 4;

// A client block that replays its own body and notes what the observables
// show right after its reverse range: that range's own figures.
struct Watch {
  std::vector<uint64_t> seen;
  static void* forward(void*, const CVORXNG_CBSelfFrame* f)
  {
    CVORXNG_Ctl_CBReplaySelfForward(f);
    return nullptr;
  }
  static void reverse(void* self, const CVORXNG_CBSelfFrame* f, void*)
  {
    CVORXNG_Ctl_CBReplaySelfReverse(f, 0);
    const CVORXNG_ReplayStats* s = CVORXNG_Ctl_CBExecObservables(f->exec);
    auto& seen = static_cast<Watch*>(self)->seen;
    seen.push_back(CVORXNG_Ctl_WSLastReversePrecondViolations(s));
    seen.push_back(CVORXNG_Ctl_WSLastReverseSegsRun(s));
    seen.push_back(CVORXNG_Ctl_WSLastReverseUsedCompiled(s));
  }
};

enum class Around { Nothing, PlainBlock, ClientBlock, Newton };

// Inputs x_k and an index i (0 in every lane); d_k = 1.5 x_k; g = d[i];
// y = exp(2 g). With a Newton block, z solves z^2 = d[i] and y = exp(2 z).
struct LookupTape {
  CVORXNG_Tape* tape = nullptr;
  uint64_t x[kElements] = {}, i = 0, y = 0;
  Watch watch;
  bool plainTree = false;  // every block plain: the tree is sequential

  explicit LookupTape(Around around)
  {
    CVORXNG_CBClientVTable client = {&watch, 255, Watch::forward, Watch::reverse,
                                     nullptr, nullptr, nullptr};
    double xs[kElements], d[kElements], g, z, zz, f, t, out;
    int64_t index = 0;
    CVORXNG_Ctl_StartRecording();
    for (int k = 0; k < kElements; ++k) {
      xs[k] = 1.0 + 0.25 * k;
      x[k] = CVORXNG_MarkAsInput(&xs[k]);
    }
    i = CVORXNG_iIntMarkAsInput(&index);
    CVORXNG_CheckPoint();
    for (int k = 0; k < kElements; ++k) mulc(xs[k], 1.5, d[k]);
    CVORXNG_CheckPoint();
    int64_t block = -1;
    if (around == Around::PlainBlock) block = CVORXNG_Ctl_CBOpen("plain", nullptr);
    if (around == Around::ClientBlock) block = CVORXNG_Ctl_CBOpen("client", &client);
    if (around == Around::Newton) {
      block = CVORXNG_Ctl_CBOpenNewton("root");
      z = std::sqrt(1.5);
      const uint64_t wz = CVORXNG_MarkAsInput(&z);
      CVORXNG_iIntArrayGetD(d, 1, kElements, &index, &g);
      mul(z, z, zz);
      sub(zz, g, f);
      CVORXNG_Ctl_CBClose(block);
      CVORXNG_NewtonConfig cfg = {wz, idx(f), 0, z, 1e-14, 80};
      EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(uint64_t(block), &cfg), 1);
      mulc(z, 2.0, t);
    } else {
      CVORXNG_iIntArrayGetD(d, 1, kElements, &index, &g);
      mulc(g, 2.0, t);
      if (block >= 0) CVORXNG_Ctl_CBClose(block);
    }
    expt(t, out);
    y = CVORXNG_MarkAsOutput(&out);
    tape = CVORXNG_Ctl_StopRecording();
    plainTree = around == Around::Nothing || around == Around::PlainBlock;
  }
  ~LookupTape() { CVORXNG_Ctl_FreeTape(tape); }

  void fill(Workspace& ws) const
  {
    for (int k = 0; k < kElements; ++k)
      for (int l = 0; l < ws.W; ++l) ws.setValue(x[k], l, 1.1 + 0.2 * k + 0.01 * l);
    for (int l = 0; l < ws.W; ++l) ws.setInt(i, l, 0);
  }
};

struct Figures {
  uint64_t f[7];
  explicit Figures(const CVORXNG_ReplayStats& s)
      : f{CVORXNG_Ctl_WSLastForwardUsedCompiled(&s),  CVORXNG_Ctl_WSLastReverseUsedCompiled(&s),
          CVORXNG_Ctl_WSLastReversePrecondViolations(&s), CVORXNG_Ctl_WSLastReverseSegsRun(&s),
          CVORXNG_Ctl_WSLastReverseSegsSkipped(&s),    CVORXNG_Ctl_WSLastForwardSegsRun(&s),
          CVORXNG_Ctl_WSLastForwardSegsSkipped(&s)}
  {
  }
  bool operator==(const Figures& o) const { return std::equal(f, f + 7, o.f); }
};

std::ostream& operator<<(std::ostream& os, const Figures& s)
{
  static const char* names[7] = {"forwardUsedCompiled", "reverseUsedCompiled",
                                 "reversePrecondViolations", "reverseSegsRun",
                                 "reverseSegsSkipped", "forwardSegsRun", "forwardSegsSkipped"};
  for (int k = 0; k < 7; ++k) os << (k ? ", " : "") << names[k] << " " << s.f[k];
  return os;
}

// A JIT selector whose kernels this host runs, AVX2 first; null when there
// is none.
const testsel::Selector* jitSelector()
{
  for (int want : {CVORXNG_Backend_Avx2Jit, CVORXNG_Backend_X64ScalarJit})
    for (const testsel::Selector& s : testsel::x86Selectors())
      if (s.selector == want && CVORXNG_Ctl_HostSupportsBackend(want)) return &s;
  return nullptr;
}

struct Case {
  const char* name;
  Around around;
};

class BlockRunStats : public ::testing::TestWithParam<Case> {};

// Four identical forward, seed, reverse runs of the root on one workspace:
// each run leaves the figures of run 1, after its forward and after its
// reverse. Over a sequential tree the violations, the segments run and
// skipped together and the forward's compiled flag are the whole-tape
// replay's of the same inputs.
TEST_P(BlockRunStats, IdenticalRunsLeaveIdenticalFigures)
{
  const testsel::Selector* sel = jitSelector();
  if (!sel) GTEST_SKIP() << "this host runs no x86-64 JIT kernels";
  LookupTape t(GetParam().around);
  ASSERT_NE(t.tape, nullptr);
  ASSERT_GT(CVORXNG_Ctl_TapeCompileAll(t.tape, sel->selector), 0u);
  ASSERT_GT(CVORXNG_Ctl_TapeReverseKernelCount(t.tape), 0u);
  const uint64_t segments = CVORXNG_Ctl_TapeCheckPointCount(t.tape) + 1;

  Workspace ws(t.tape, sel->kind);
  ws.addKernelTables();
  t.fill(ws);
  Exec exec(t.tape);
  CVORXNG_Ctl_CBExecSetObservables(exec.exec, &ws.stats);
  std::vector<Figures> afterForward, afterReverse;
  std::vector<std::vector<uint64_t>> watched;
  std::vector<double> gradient;
  for (int run = 0; run < 4; ++run) {
    t.watch.seen.clear();
    exec.forward(ws);
    afterForward.emplace_back(ws.stats);
    ws.beginSeeding();
    ws.seedAll(t.y, 1.0);
    exec.reverse(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    afterReverse.emplace_back(ws.stats);
    watched.push_back(t.watch.seen);
    gradient.push_back(ws.adjoint(t.x[0], ws.W - 1));
  }
  // A forward writes the forward figures; the reverse ones only when it
  // sweeps (a solver's body), else they stay as the reverse before left them.
  const bool forwardSweeps = GetParam().around == Around::Newton;
  for (int run = 1; run < 4; ++run) {
    Figures want = afterForward[0];
    const Figures& before = afterReverse[run - 1];
    if (!forwardSweeps) std::copy(before.f + 1, before.f + 5, want.f + 1);
    EXPECT_EQ(afterForward[run], want) << "forward of run " << run + 1;
    EXPECT_EQ(afterReverse[run], afterReverse[0]) << "reverse of run " << run + 1;
    EXPECT_EQ(watched[run], watched[0]) << "what the client saw in run " << run + 1;
    EXPECT_EQ(gradient[run], gradient[0]);
  }
  const Figures& r = afterReverse[0];
  EXPECT_EQ(afterForward[0].f[0], 1u) << "the forward kernels ran";
  EXPECT_EQ(r.f[1], 1u) << "the reverse kernels ran";
  // The lookup picks d_0: the other elements reach their segment's sweep
  // untouched.
  EXPECT_EQ(r.f[2], uint64_t(kElements - 1)) << r;
  // Range sweeps skip nothing; outside a solver each segment is swept once.
  EXPECT_EQ(r.f[4], 0u) << r;
  if (GetParam().around != Around::Newton) EXPECT_EQ(r.f[3], segments) << r;
  // No partial forward ran: nothing wrote the forward segment figures.
  EXPECT_EQ(r.f[5], 0u);
  EXPECT_EQ(r.f[6], 0u);
  if (GetParam().around == Around::ClientBlock) {
    // The client's body is one segment, swept by one range.
    ASSERT_EQ(watched[0].size(), 3u);
    EXPECT_EQ(watched[0][1], 1u);
  }
  if (!t.plainTree) return;

  Workspace whole(t.tape, sel->kind);
  whole.addKernelTables();
  t.fill(whole);
  for (int run = 0; run < 2; ++run) {
    whole.forward();
    EXPECT_EQ(whole.stats.forwardUsedCompiled, afterForward[0].f[0]);
    whole.beginSeeding();
    whole.seedAll(t.y, 1.0);
    whole.reverse();
    const Figures w(whole.stats);
    EXPECT_EQ(w.f[2], r.f[2]) << "whole tape: " << w << "\nblock road: " << r;
    // The whole-tape sweep may skip a segment no seeded adjoint reaches (the
    // one of the inputs alone), which a range sweep runs.
    EXPECT_EQ(w.f[3] + w.f[4], r.f[3] + r.f[4]);
    EXPECT_EQ(w.f[5], r.f[5]);
    EXPECT_EQ(w.f[6], r.f[6]);
    EXPECT_EQ(whole.adjoint(t.x[0], whole.W - 1), gradient[0]);
  }
}

const Case kCases[] = {
    {"NoBlock", Around::Nothing},
    {"PlainBlock", Around::PlainBlock},
    {"ClientBlock", Around::ClientBlock},
    {"NewtonBlock", Around::Newton},
};

INSTANTIATE_TEST_SUITE_P(LookupTapes, BlockRunStats, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// Two sequential blocks, one per input, over five segments: a partial
// forward after a change of y runs B's segment and the tail and skips the
// rest. A full block forward then writes no segment figures, as the
// whole-tape forward does not, however often it runs.
TEST(BlockRunStatsPartial, FullForwardsAfterAPartialOneLeaveItsSegmentFigures)
{
  for (int kind : testws::f64Kinds()) {
    double x = 0.9, y = 2.0, t1, t2, f, g;
    CVORXNG_Ctl_StartRecording();
    const uint64_t wx = CVORXNG_MarkAsInput(&x);
    int64_t a = CVORXNG_Ctl_CBOpen("A", nullptr);
    mul(x, x, t1);
    CVORXNG_Ctl_CBClose(a);
    int64_t b = CVORXNG_Ctl_CBOpen("B", nullptr);
    const uint64_t wy = CVORXNG_MarkAsInput(&y);
    mul(y, y, t2);
    CVORXNG_Ctl_CBClose(b);
    mulc(t1, 3.0, f);
    mul(t2, y, g);
    CVORXNG_MarkAsOutput(&f);
    const uint64_t wg = CVORXNG_MarkAsOutput(&g);
    CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
    ASSERT_NE(tape, nullptr);
    const uint64_t segments = CVORXNG_Ctl_TapeCheckPointCount(tape) + 1;

    Workspace ws(tape, kind), whole(tape, kind);
    Exec exec(tape);
    CVORXNG_Ctl_CBExecSetObservables(exec.exec, &ws.stats);
    for (Workspace* w : {&ws, &whole}) {
      w->setAll(wx, 0.9);
      w->setAll(wy, 2.0);
    }
    exec.forward(ws);
    whole.forward();
    ws.setAll(wy, 3.0);
    whole.setAll(wy, 3.0);
    CVORXNG_Ctl_CBForwardPartial(exec.exec, ws.v, ws.d, ws.touched, kind, &wy, 1, 1);
    CVORXNG_Ctl_ForwardPartialWS(tape, whole.v, whole.d, whole.touched, kind, &wy, 1,
                                 &whole.stats);
    const uint64_t run = ws.stats.forwardSegsRun, skipped = ws.stats.forwardSegsSkipped;
    EXPECT_EQ(run + skipped, segments) << kind;
    EXPECT_EQ(run, whole.stats.forwardSegsRun) << kind;
    EXPECT_EQ(skipped, whole.stats.forwardSegsSkipped) << kind;
    for (int again = 0; again < 3; ++again) {
      exec.forward(ws);
      whole.forward();
      EXPECT_EQ(ws.value(wg, ws.W - 1), 27.0);
      EXPECT_EQ(ws.stats.forwardSegsRun, whole.stats.forwardSegsRun) << kind << ", " << again;
      EXPECT_EQ(ws.stats.forwardSegsSkipped, whole.stats.forwardSegsSkipped) << kind;
      EXPECT_EQ(ws.stats.forwardSegsRun, run) << kind;
      EXPECT_EQ(ws.stats.forwardSegsSkipped, skipped) << kind;
      // The forms that go through the tree write none either.
      CVORXNG_Ctl_CBForwardPartial(exec.exec, ws.v, ws.d, ws.touched, kind, &wy, 1, 0);
      EXPECT_EQ(ws.stats.forwardSegsRun, run) << kind;
      EXPECT_EQ(ws.stats.forwardSegsSkipped, skipped) << kind;
    }
    CVORXNG_Ctl_FreeTape(tape);
  }
}

// A block run without its tables returns at once and leaves the record as
// it was.
TEST(BlockRunStatsPartial, RunsWithoutTheirTablesWriteNothing)
{
  LookupTape t(Around::PlainBlock);
  ASSERT_NE(t.tape, nullptr);
  Workspace ws(t.tape, CVORXNG_WS_ScalarF64);
  Exec exec(t.tape);
  CVORXNG_Ctl_CBExecSetObservables(exec.exec, &ws.stats);
  ws.stats = CVORXNG_ReplayStats{1, 1, 7, 7, 7, 7, 7};
  const Figures before(ws.stats);
  CVORXNG_Ctl_CBForwardBlock(exec.exec, nullptr, ws.d, ws.touched, ws.kind, 0);
  CVORXNG_Ctl_CBReverseBlock(exec.exec, ws.v, ws.d, nullptr, ws.kind, 0);
  CVORXNG_Ctl_CBReverseNoClearBlock(exec.exec, ws.v, nullptr, ws.touched, ws.kind, 0);
  CVORXNG_Ctl_CBReversePartial(exec.exec, nullptr, ws.d, ws.touched, ws.kind);
  EXPECT_EQ(Figures(ws.stats), before);
}

// Two blocks over a per-lane input x and a lane-shared input k (bank 3):
// A makes x k, B x^2 k, and y = 3 x^2 k. A is plain unless a client's table
// is given.
struct SharedInputTape {
  CVORXNG_Tape* tape = nullptr;
  uint64_t wx = 0, wk = 0, wy = 0;
  explicit SharedInputTape(const CVORXNG_CBClientVTable* client = nullptr)
  {
    double x = 1.5, k = 0.5, t1, t2, y;
    CVORXNG_Ctl_StartRecording();
    wx = CVORXNG_MarkAsInput(&x);
    wk = CVORXNG_MarkAsInputScalar(&k);
    int64_t a = CVORXNG_Ctl_CBOpen("A", client);
    mul(x, k, t1);
    CVORXNG_Ctl_CBClose(a);
    int64_t b = CVORXNG_Ctl_CBOpen("B", nullptr);
    mul(t1, x, t2);
    CVORXNG_Ctl_CBClose(b);
    mulc(t2, 3.0, y);
    wy = CVORXNG_MarkAsOutput(&y);
    tape = CVORXNG_Ctl_StopRecording();
  }
  ~SharedInputTape() { CVORXNG_Ctl_FreeTape(tape); }
};

// A run over a value table without bank 3 (k's) replays
// nothing and says so: the error on the record, the output as it was, and
// figures of a run that compiled and swept nothing, alike in every run. The
// whole-tape replays over that table do nothing, the figures included. With
// the bank back the same record runs compiled.
TEST(BlockRunStatsMissingBank, RunsOverATableWithoutABankTheTapeUsesFailAlike)
{
  if (!CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_Avx2Jit))
    GTEST_SKIP() << "this host runs no AVX2 JIT kernels";
  const SharedInputTape t;
  CVORXNG_Tape* tape = t.tape;
  const uint64_t wx = t.wx, wk = t.wk, wy = t.wy;
  ASSERT_NE(tape, nullptr);
  ASSERT_EQ(wk & 15, 3u);
  ASSERT_GT(CVORXNG_Ctl_TapeCompileAll(tape, CVORXNG_Backend_Avx2Jit), 0u);
  const uint64_t segments = CVORXNG_Ctl_TapeCheckPointCount(tape) + 1;

  Workspace ws(tape, CVORXNG_WS_Avx2F64);
  ws.addKernelTables();
  ws.setAll(wx, 2.0);
  ws.setAll(wk, 0.25);
  ws.setAll(wy, -7.0);
  ws.setRawAdjoint(wx, 0, -5.0);
  void* const bank3 = ws.v[3];
  ws.v[3] = nullptr;
  Exec exec(tape);
  CVORXNG_Ctl_CBExecSetObservables(exec.exec, &ws.stats);
  const CVORXNG_ReplayStats junk = {1, 1, 7, 7, 7, 7, 7};
  ws.stats = junk;

  // What a failed run leaves: a forward clears the forward flag, a reverse
  // the four reverse fields; the rest stays as it was.
  Figures afterForward(junk), afterReverse(junk);
  afterForward.f[0] = 0;
  afterReverse.f[0] = 0;
  std::fill(afterReverse.f + 1, afterReverse.f + 5, 0);
  auto expectRefused = [&](const char* what, int run) {
    EXPECT_EQ(exec.error(), CVORXNG_CBErr_ValueBankMissing) << what << ", run " << run;
    EXPECT_EQ(exec.message(), "value table has no bank 3, which the tape uses: nothing replayed")
        << what;
    EXPECT_EQ(exec.errorBlock(), -1) << what;
    EXPECT_EQ(exec.errorCount(), 1u) << what;
    EXPECT_EQ(ws.value(wy, ws.W - 1), -7.0) << what << ", run " << run;
    EXPECT_EQ(ws.rawAdjoint(wx, 0), -5.0) << what << ", run " << run;
  };
  for (int run = 1; run <= 4; ++run) {
    ws.stats = junk;
    exec.forward(ws);
    expectRefused("forward", run);
    EXPECT_EQ(Figures(ws.stats), afterForward) << "forward, run " << run;
    ws.beginSeeding();
    ws.seedAll(wy, 1.0);
    exec.reverse(ws);
    expectRefused("reverse", run);
    EXPECT_EQ(Figures(ws.stats), afterReverse) << "reverse, run " << run;
    CVORXNG_Ctl_CBReverseNoClearBlock(exec.exec, ws.v, ws.d, ws.touched, ws.kind, 0);
    expectRefused("no-clear reverse", run);
    EXPECT_EQ(Figures(ws.stats), afterReverse) << "no-clear reverse, run " << run;
  }
  // The partial forms bypass the tree of plain blocks; they refuse the
  // table the same way and clear what they write.
  ws.stats = junk;
  CVORXNG_Ctl_CBForwardPartial(exec.exec, ws.v, ws.d, ws.touched, ws.kind, &wx, 1, 1);
  expectRefused("partial forward", 1);
  EXPECT_EQ(Figures(ws.stats), Figures(CVORXNG_ReplayStats{0, 1, 7, 7, 7, 0, 0}));
  ws.stats = junk;
  CVORXNG_Ctl_CBReversePartial(exec.exec, ws.v, ws.d, ws.touched, ws.kind);
  expectRefused("partial reverse", 1);
  EXPECT_EQ(Figures(ws.stats), Figures(CVORXNG_ReplayStats{1, 0, 0, 0, 0, 7, 7}));

  // The whole-tape road over the same table does nothing at all.
  ws.stats = junk;
  CVORXNG_Ctl_ForwardWS(tape, ws.v, ws.d, ws.touched, ws.kind, &ws.stats);
  CVORXNG_Ctl_ReverseWS(tape, ws.v, ws.d, ws.touched, ws.kind, &ws.stats);
  EXPECT_EQ(ws.value(wy, ws.W - 1), -7.0);
  EXPECT_EQ(ws.rawAdjoint(wx, 0), -5.0);
  EXPECT_EQ(Figures(ws.stats), Figures(junk));

  // With the bank back the record runs, compiled, and every segment is swept.
  ws.v[3] = bank3;
  for (int run = 1; run <= 2; ++run) {
    exec.forward(ws);
    EXPECT_EQ(exec.error(), 0) << exec.message();
    EXPECT_EQ(ws.value(wy, ws.W - 1), 3.0 * 2.0 * 2.0 * 0.25);
    EXPECT_EQ(ws.stats.forwardUsedCompiled, 1u);
    ws.beginSeeding();
    ws.seedAll(wy, 1.0);
    exec.reverse(ws);
    EXPECT_EQ(exec.error(), 0) << exec.message();
    EXPECT_EQ(ws.adjoint(wx, ws.W - 1), 6.0 * 2.0 * 0.25);
    EXPECT_EQ(ws.stats.reverseUsedCompiled, 1u);
    EXPECT_EQ(ws.stats.reverseSegsRun, segments);
    EXPECT_EQ(ws.stats.reverseSegsSkipped, 0u);
  }
}

// A client block that replays its body through a frame of its own whose
// value table lacks bank 3: that replay records the same error, runs
// nothing, and the run stops there.
TEST(BlockRunStatsMissingBank, AClientFrameOverATableWithoutTheBankReplaysNothing)
{
  struct Client {
    static void* forward(void*, const CVORXNG_CBSelfFrame* f)
    {
      void* table[16];
      std::copy(f->v, f->v + 16, table);
      table[3] = nullptr;
      CVORXNG_CBSelfFrame own = *f;
      own.v = table;
      CVORXNG_Ctl_CBReplaySelfForward(&own);
      return nullptr;
    }
  };
  CVORXNG_CBClientVTable client = {nullptr, 255, Client::forward, nullptr,
                                   nullptr, nullptr, nullptr};
  const SharedInputTape t(&client);
  ASSERT_NE(t.tape, nullptr);
  const uint64_t wx = t.wx, wk = t.wk, wy = t.wy;
  for (int kind : testws::f64Kinds()) {
    Workspace ws(t.tape, kind);
    ws.setAll(wx, 2.0);
    ws.setAll(wk, 0.25);
    ws.setAll(wy, -7.0);
    Exec exec(t.tape);
    CVORXNG_Ctl_CBExecSetObservables(exec.exec, &ws.stats);
    for (int run = 1; run <= 2; ++run) {
      ws.stats = CVORXNG_ReplayStats{1, 1, 7, 7, 7, 7, 7};
      exec.forward(ws);
      EXPECT_EQ(exec.error(), CVORXNG_CBErr_ValueBankMissing) << kind << ", run " << run;
      EXPECT_EQ(exec.message(), "value table has no bank 3, which the tape uses: nothing replayed");
      EXPECT_EQ(exec.errorCount(), 1u);
      EXPECT_EQ(ws.stats.forwardUsedCompiled, 0u) << kind;
      EXPECT_EQ(ws.value(wy, ws.W - 1), -7.0) << kind << ": the run went on past the client";
    }
  }
}

}  // namespace
