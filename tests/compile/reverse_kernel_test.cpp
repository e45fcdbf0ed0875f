// Reverse kernels of the lane-pack processor against the reverse interpreter
// (double and single precision):
// a tape of four segments with math functions, selections and array lookups,
// adjoints compared bit for bit in every lane; segment skipping, the
// precondition repairs of range sweeps, and the compile driver's gates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "compile/backends.h"
#include "compile/reverse_table.h"
#include "replay/hand_tape.h"
#include "support/kernel_workspace.h"
#include "support/host_gaps.h"
#include "support/param_names.h"

using namespace handtape;
using testws::KernelWorkspace;
using testws::Workspace;

namespace {

constexpr uint32_t D = 7, I = 15, B = 13;

// Four segments: every rule the reverse kernels translate, operands shared
// across segments, a select pair, a lookup into an array of variables, and
// three outputs born in different segments.
struct Model {
  HandTape h;
  VarIdx x, y, z, n;
  VarIdx a, b, c, d, e, f, g, hh, cmp, sel, k, m, nn, p, q, r, out1, out2, out3, out0;
  std::vector<VarIdx> inputs;

  VarIdx put(uint32_t op, VarIdx l, VarIdx rr = 0, uint32_t bank = D)
  {
    VarIdx w = h.slot(bank);
    h.op(op, w, l, rr);
    return w;
  }

  Model()
  {
    x = h.slot(D);
    y = h.slot(D);
    z = h.slot(D);
    n = h.slot(I);
    inputs = {x, y, z};
    a = put(CVORXNG_Op_MulTT, x, y);
    b = put(CVORXNG_Op_SinT, a);
    c = put(CVORXNG_Op_ExpT, z);
    d = put(CVORXNG_Op_DivTT, b, c);
    e = put(CVORXNG_Op_MulTT, x, x);
    out0 = put(CVORXNG_Op_CosT, put(CVORXNG_Op_SubTT, d, e));
    h.t.checkPoint();
    f = put(CVORXNG_Op_AddTT, d, e);
    g = put(CVORXNG_Op_Log1pT, e);
    hh = put(CVORXNG_Op_Atan2TT, f, g);
    cmp = put(CVORXNG_Op_CmpLT, x, y, B);
    sel = put(CVORXNG_Op_IfTrue, cmp, hh);
    h.op(CVORXNG_Op_IfFalse, sel, cmp, g);
    VarIdx pw = put(CVORXNG_Op_PowTT, put(CVORXNG_Op_AddTT, e, h.constant(1.5)), y);
    h.t.checkPoint();
    VarIdx arr = h.array(1, {x, f, sel, pw}, 4);
    k = put(CVORXNG_Op_ArrayGetD3, n, arr);
    m = put(CVORXNG_Op_MaxTT, k, d);
    nn = put(CVORXNG_Op_MinTT, m, z);
    p = put(CVORXNG_Op_AbsT, nn);
    q = put(CVORXNG_Op_SqrtT, put(CVORXNG_Op_AddTT, p, h.constant(0.25)));
    // The lookup's elements receive adjoints from this segment's later
    // entries too, so its kernel adds into elements that hold adjoints.
    const VarIdx w2 = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_MulTT, f, sel), pw);
    r = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_MulTT, put(CVORXNG_Op_TanhT, q), put(CVORXNG_Op_CbrtT, x)), w2);
    h.t.checkPoint();
    VarIdx s1 = put(CVORXNG_Op_AtanT, put(CVORXNG_Op_NegT, r));
    VarIdx s2 = put(CVORXNG_Op_SinhT, put(CVORXNG_Op_AsinT, put(CVORXNG_Op_MulTT, b, h.constant(0.5))));
    VarIdx s3 = put(CVORXNG_Op_CoshT, put(CVORXNG_Op_AsinhT, sel));
    VarIdx s4 = put(CVORXNG_Op_AcosT, put(CVORXNG_Op_TanT, put(CVORXNG_Op_MulTT, d, h.constant(0.2))));
    VarIdx s5 = put(CVORXNG_Op_AcoshT, put(CVORXNG_Op_AddTT, put(CVORXNG_Op_Expm1T, q), h.constant(1.5)));
    VarIdx s6 = put(CVORXNG_Op_AtanhT, put(CVORXNG_Op_ErfT, put(CVORXNG_Op_LogT, put(CVORXNG_Op_AddTT, c, c))));
    VarIdx s7 = put(CVORXNG_Op_ErfcT, put(CVORXNG_Op_CopyT, a));
    out1 = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_AddTT, s1, s2), put(CVORXNG_Op_SubTT, s3, s4));
    out2 = put(CVORXNG_Op_MulTT, put(CVORXNG_Op_DivTT, s5, put(CVORXNG_Op_AddTT, s6, h.constant(3.0))), s7);
    out3 = put(CVORXNG_Op_MulTT, hh, k);
    h.t.addOutput(out0);
    h.t.addOutput(out1);
    h.t.addOutput(out2);
    h.t.addOutput(out3);
  }

  void fill(Workspace& ws) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, 0.6 + 0.11 * l);
      ws.setValue(y, l, 0.9 - 0.07 * l);
      ws.setValue(z, l, 0.3 + 0.05 * l);
      ws.setInt(n, l, (l % 6) - 1);  // clamped at both ends
    }
  }
  void seed(Workspace& ws, VarIdx w) const
  {
    for (int l = 0; l < ws.W; ++l) ws.seed(w, l, 1.0 + 0.25 * l);
  }
};

int kindOfTag(int tag)
{
  switch (tag) {
    case 0: return CVORXNG_WS_ScalarF64;
    case 1: return CVORXNG_WS_Avx2F64;
    case 2: return CVORXNG_WS_Avx512F64;
    case 18: return CVORXNG_WS_ScalarF32;
    case 19: return CVORXNG_WS_Avx2F32;
    default: return CVORXNG_WS_Avx512F32;
  }
}

struct DialectCase {
  int selector;
  int tag;
  bool avx2, avx512;
};

const DialectCase kDialectCases[] = {
    {CVORXNG_Backend_ScalarC, 0, false, false},
    {CVORXNG_Backend_ScalarCKMask, 0, false, false},
    {CVORXNG_Backend_Avx2C, 1, true, false},
    {CVORXNG_Backend_Avx2CKMask, 1, true, true},
    {CVORXNG_Backend_Avx512C, 2, true, true},
    {CVORXNG_Backend_ScalarCF32, 18, false, false},
    {CVORXNG_Backend_Avx2CF32, 19, true, false},
    {CVORXNG_Backend_Avx512CF32, 20, true, true},
};

bool hostLacks(const DialectCase& d)
{
  return (d.avx2 && !vorxNG::hostCpuHasAvx2()) || (d.avx512 && !vorxNG::hostCpuHasAvx512());
}

// Equal bits: +0.0 and -0.0 count as different.
::testing::AssertionResult sameAdjoint(double got, double want)
{
  if (bitsOf(got) == bitsOf(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " (0x" << std::hex << bitsOf(got) << ") vs "
                                       << want << " (0x" << bitsOf(want) << ")";
}

class ReverseDialects : public ::testing::TestWithParam<DialectCase> {};

TEST_P(ReverseDialects, CompiledReverseGivesTheInterpretersAdjointsInEveryLane)
{
  const DialectCase& dc = GetParam();
  if (hostLacks(dc)) GTEST_SKIP() << testgaps::missingIsa(dc.avx512 && !vorxNG::hostCpuHasAvx512());
  Model compiled, plain;
  const uint64_t segments = compiled.h.t.checkPoints.size + 1;
  ASSERT_EQ(segments, 4u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(dc.selector)),
            int64_t(segments));
  EXPECT_EQ(CVORXNG_Ctl_TapeReverseKernelCount(compiled.h.handle()), segments);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(dc.selector)), 0)
      << "every slot was attempted";
  const int kind = kindOfTag(dc.tag);
  // Each output alone, then all four together.
  const std::vector<std::vector<VarIdx>> seeds = {
      {compiled.out0}, {compiled.out1}, {compiled.out2}, {compiled.out3},
      {compiled.out0, compiled.out1, compiled.out2, compiled.out3}};
  for (const auto& seedSet : seeds) {
    KernelWorkspace kws(compiled.h.handle(), kind);
    KernelWorkspace iws(plain.h.handle(), kind);
    compiled.fill(kws);
    plain.fill(iws);
    kws.forward();
    iws.forward();
    kws.beginSeeding();
    iws.beginSeeding();
    for (VarIdx w : seedSet) {
      compiled.seed(kws, w);
      plain.seed(iws, w);
    }
    kws.reverse();
    iws.reverse();
    EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 1);
    EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&iws.stats), 0);
    EXPECT_EQ(CVORXNG_Ctl_WSLastReversePrecondViolations(&kws.stats), 0u);
    for (VarIdx w : compiled.inputs)
      for (int l = 0; l < kws.W; ++l) {
        ASSERT_TRUE(std::isfinite(iws.adjoint(w, l)));
        ASSERT_TRUE(sameAdjoint(kws.adjoint(w, l), iws.adjoint(w, l)))
            << "selector " << dc.selector << " input " << w << " lane " << l << " seeds "
            << seedSet.size() << " first " << seedSet[0];
      }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDialect, ReverseDialects, ::testing::ValuesIn(kDialectCases),
                         [](const ::testing::TestParamInfo<DialectCase>& info) {
                           return testnames::selectorTag(info.param.selector, info.param.tag);
                         });

// Segment 1 only computes a condition; the output reads it and segment 0's
// product, so its sweep needs segments 2 and 0 and skips segment 1.
struct Skipping {
  HandTape h;
  VarIdx x, y, a, cmp, out;
  Skipping()
  {
    x = h.slot(D);
    y = h.slot(D);
    a = h.slot(D);
    h.op(CVORXNG_Op_MulTT, a, x, y);
    h.t.checkPoint();
    cmp = h.slot(B);
    h.op(CVORXNG_Op_CmpLT, cmp, x, y);
    h.t.checkPoint();
    out = h.slot(D);
    h.op(CVORXNG_Op_IfTrue, out, cmp, a);
    h.op(CVORXNG_Op_IfFalse, out, cmp, y);
    h.t.addOutput(out);
  }
};

TEST(ReverseSegments, UnreachedSegmentsAreSkippedWithTheFullSweepsGradient)
{
  testgaps::HostGaps gaps;
  for (int kind : {CVORXNG_WS_ScalarF64, CVORXNG_WS_Avx2F64, CVORXNG_WS_Avx512F64}) {
    for (bool compile : {false, true}) {
      if (compile && kind == CVORXNG_WS_Avx2F64 && gaps.lacks(!vorxNG::hostCpuHasAvx2(), "AVX2 and FMA code")) continue;
      if (compile && kind == CVORXNG_WS_Avx512F64 && gaps.lacks(!vorxNG::hostCpuHasAvx512(), "AVX-512 code")) continue;
      Skipping s, ref;
      if (compile) {
        int selector = kind == CVORXNG_WS_ScalarF64 ? 0 : kind == CVORXNG_WS_Avx2F64 ? 1 : 2;
        ASSERT_EQ(CVORXNG_Ctl_TapeCompileReverse(s.h.handle(), uint32_t(selector)), 3);
      } else {
        ASSERT_EQ(CVORXNG_Ctl_TapeBuildSegLists(s.h.handle()), 1);
      }
      Workspace ws(s.h.handle(), kind), rs(ref.h.handle(), kind);
      for (Workspace* w : {&ws, &rs}) {
        for (int l = 0; l < w->W; ++l) {
          w->setValue(s.x, l, 1.0 + l);
          w->setValue(s.y, l, 2.5 - l);
        }
        w->forward();
        w->beginSeeding();
        w->seedAll(s.out, 2.0);
        w->reverse();
      }
      EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsRun(&ws.stats), 2u) << kind << compile;
      EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsSkipped(&ws.stats), 1u);
      EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsRun(&rs.stats), 3u) << "whole-tape path";
      EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsSkipped(&rs.stats), 0u);
      EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&ws.stats), compile ? 1 : 0);
      for (VarIdx w : {s.x, s.y})
        for (int l = 0; l < ws.W; ++l) EXPECT_EQ(ws.adjoint(w, l), rs.adjoint(w, l)) << l;
    }
  }
  gaps.skipIfAny();
}

TEST(ReverseSegments, AReverseWithoutSeedsRunsNoSegment)
{
  Skipping s;
  ASSERT_EQ(CVORXNG_Ctl_TapeCompileReverse(s.h.handle(), 0), 3);
  Workspace ws(s.h.handle(), CVORXNG_WS_ScalarF64);
  ws.forward();
  ws.reverse();
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsRun(&ws.stats), 0u);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsSkipped(&ws.stats), 3u);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&ws.stats), 0);
}

// A no-clear range sweep over segment 0 alone: the values carried into later
// segments were never touched, so the kernel's preconditions are repaired
// (counted, marked, zeroed) and the adjoints match the interpreter's.
TEST(ReverseSegments, RangeSweepsCountAndRepairUntouchedCarriedAdjoints)
{
  Model compiled, plain;
  ASSERT_EQ(CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), 0), 4);
  KernelWorkspace kws(compiled.h.handle(), CVORXNG_WS_ScalarF64);
  KernelWorkspace iws(plain.h.handle(), CVORXNG_WS_ScalarF64);
  compiled.fill(kws);
  plain.fill(iws);
  kws.forward();
  iws.forward();
  kws.beginSeeding();
  iws.beginSeeding();
  compiled.seed(kws, compiled.out0);
  plain.seed(iws, plain.out0);
  CVORXNG_Ctl_ReverseRangeNoClearWS(compiled.h.handle(), kws.v, kws.d, kws.touched, kws.kind, 0, 0,
                                    &kws.stats);
  CVORXNG_Ctl_ReverseRangeNoClearWS(plain.h.handle(), iws.v, iws.d, iws.touched, iws.kind, 0, 0,
                                    &iws.stats);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 1);
  // The inputs and a, b, c, d and e are carried into later segments.
  EXPECT_EQ(CVORXNG_Ctl_WSLastReversePrecondViolations(&kws.stats), 8u);
  EXPECT_EQ(kws.touchedByte(compiled.a), 1);
  for (VarIdx w : compiled.inputs) EXPECT_TRUE(sameAdjoint(kws.adjoint(w), iws.adjoint(w))) << w;
  // The record is the last sweep's: a second no-clear sweep finds them
  // touched and repairs nothing.
  CVORXNG_Ctl_ReverseRangeNoClearWS(compiled.h.handle(), kws.v, kws.d, kws.touched, kws.kind, 0, 0,
                                    &kws.stats);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReversePrecondViolations(&kws.stats), 0u)
      << "the second sweep found them touched";
}

// An adjoint tap inside a segment and one that a later segment reads: each
// holds its full adjoint after a compiled sweep, as after an interpreted one.
TEST(ReverseSegments, AdjointTapsHoldTheirAdjointsAfterCompiledSweeps)
{
  testgaps::HostGaps gaps;
  struct Tapped {
    HandTape h;
    VarIdx x, y, t1, t2, t3, out;
    Tapped()
    {
      x = h.slot(D);
      y = h.slot(D);
      t1 = h.slot(D);
      h.op(CVORXNG_Op_MulTT, t1, x, y);
      h.t.addDiffTap(t1);
      h.t.checkPoint();
      t2 = h.slot(D);
      h.op(CVORXNG_Op_SinT, t2, t1);
      t3 = h.slot(D);
      h.op(CVORXNG_Op_MulTT, t3, t2, y);
      h.t.addDiffTap(t3);
      out = h.slot(D);
      h.op(CVORXNG_Op_AddTT, out, t3, t1);
      h.t.addOutput(out);
    }
  };
  for (int kind : {CVORXNG_WS_ScalarF64, CVORXNG_WS_Avx2F64}) {
    if (kind == CVORXNG_WS_Avx2F64 && gaps.lacks(!vorxNG::hostCpuHasAvx2(), "AVX2 and FMA code")) continue;
    Tapped c, p;
    ASSERT_EQ(CVORXNG_Ctl_TapeCompileReverse(c.h.handle(), kind == CVORXNG_WS_ScalarF64 ? 0 : 1), 2);
    KernelWorkspace kws(c.h.handle(), kind), iws(p.h.handle(), kind);
    for (Workspace* ws : {static_cast<Workspace*>(&kws), static_cast<Workspace*>(&iws)}) {
      for (int l = 0; l < ws->W; ++l) {
        ws->setValue(c.x, l, 0.3 + l);
        ws->setValue(c.y, l, 1.1 - 0.2 * l);
      }
      ws->forward();
      ws->beginSeeding();
      ws->seedAll(c.out, 1.5);
      ws->reverse();
    }
    EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 1);
    for (VarIdx w : {c.x, c.y, c.t1, c.t3})
      for (int l = 0; l < kws.W; ++l) {
        EXPECT_NE(iws.adjoint(w, l), 0.0);
        EXPECT_TRUE(sameAdjoint(kws.adjoint(w, l), iws.adjoint(w, l))) << w << " lane " << l;
      }
  }
  gaps.skipIfAny();
}

TEST(ReverseCompile, SelectorAndRangeGates)
{
  Skipping s;
  CVORXNG_Tape* t = s.h.handle();
  for (uint32_t selector : {9u, 10u, 24u, 1000u}) EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(t, selector), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverseRange(t, 2, 1, 0), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverseRange(t, 0, 3, 0), 0);
  EXPECT_EQ(s.h.t.reverseKernels, nullptr) << "failed gates create no table";
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileAll(t, 9), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(nullptr, 0), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeReverseKernelCount(nullptr), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeReverseKernelCount(t), 0u);
  EXPECT_EQ(vorxNG::reverseSlotEmpty(&s.h.t, 0), 1);
  // Segments 1 .. 2, then the rest.
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverseRange(t, 1, 2, 0), 2);
  EXPECT_EQ(vorxNG::reverseSlotEmpty(&s.h.t, 0), 1);
  EXPECT_EQ(vorxNG::reverseSlotEmpty(&s.h.t, 2), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(t, 0), 1);
  EXPECT_EQ(CVORXNG_Ctl_TapeReverseKernelCount(t), 3u);
  const char* src = vorxNG::reverseKernelSource(&s.h.t, 2);
  ASSERT_NE(src, nullptr);
  EXPECT_NE(std::strstr(src, "vorxng_rev_seg_2"), nullptr);
}

// The single-precision packs have no lane sums: a segment that adds into a
// shared (non-lane) adjoint keeps its f32 reverse on the interpreter.
TEST(ReverseCompile, SharedAdjointsStayInterpretedInSinglePrecision)
{
  for (int selector : {CVORXNG_Backend_ScalarCF32, CVORXNG_Backend_ScalarC}) {
    HandTape h;
    VarIdx x = h.slot(3), out = h.slot(3);
    h.op(CVORXNG_Op_MulTT, out, x, x);
    h.t.addOutput(out);
    EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(h.handle(), uint32_t(selector)),
              selector == CVORXNG_Backend_ScalarC ? 1 : 0);
    EXPECT_EQ(vorxNG::reverseSlotEmpty(&h.t, 0), 0) << "attempted";
  }
}

TEST(ReverseCompile, CompileAllCountsBothDirections)
{
  Skipping s;
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileAll(s.h.handle(), 0), 6u);
}

TEST(ReverseCompile, ARefusingTapeGetsNoKernels)
{
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), fl = h.slot(D), out = h.slot(D);
  h.op(CVORXNG_Op_FloorT, fl, x);  // a reverse-live floor has no adjoint rule
  h.op(CVORXNG_Op_MulTT, out, fl, y);
  h.t.addOutput(out);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(h.handle(), 0), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(h.handle(), 1), 0);
  vorxNG::SegmentStateView view;
  ASSERT_EQ(vorxNG::reverseSegStateView(&h.t, &view), 1);
  EXPECT_EQ(view.reverseKernelsPossible, 0);
  EXPECT_EQ(view.carried, nullptr);
}

}  // namespace

namespace {

// A product whose first contribution to x is -0.0 (y is -0.0) in a segment
// that x is carried into, and pow at a zero base with exponents 2, 1, 3, 1.
struct ZeroCases {
  HandTape h;
  VarIdx x, y, z, w, out;
  ZeroCases()
  {
    x = h.slot(D);
    y = h.slot(D);
    z = h.slot(D);
    w = h.slot(D);
    VarIdx u = h.slot(D);
    h.op(CVORXNG_Op_AddTT, u, x, y);
    h.t.checkPoint();
    VarIdx m = h.slot(D), p = h.slot(D);
    h.op(CVORXNG_Op_MulTT, m, x, y);
    h.op(CVORXNG_Op_PowTT, p, z, w);
    out = h.slot(D);
    h.op(CVORXNG_Op_AddTT, out, m, p);
    h.t.addOutput(out);
  }
  void sweep(Workspace& ws) const
  {
    const double exponents[4] = {2, 1, 3, 1};
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, 0.5 + l);
      ws.setValue(y, l, -0.0);
      ws.setValue(z, l, 0.0);
      ws.setValue(w, l, exponents[l % 4]);
    }
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(out, 1.5);
    ws.reverse();
  }
};

}  // namespace

TEST_P(ReverseDialects, NegativeZeroFirstContributionsAndPowAtZero)
{
  const DialectCase& dc = GetParam();
  if (hostLacks(dc)) GTEST_SKIP() << testgaps::missingIsa(dc.avx512 && !vorxNG::hostCpuHasAvx512());
  ZeroCases compiled, plain;
  ASSERT_EQ(CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(dc.selector)), 2);
  const int kind = kindOfTag(dc.tag);
  KernelWorkspace kws(compiled.h.handle(), kind), iws(plain.h.handle(), kind);
  compiled.sweep(kws);
  plain.sweep(iws);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 1);
  for (int l = 0; l < kws.W; ++l) {
    EXPECT_EQ(bitsOf(iws.adjoint(compiled.x, l)), bitsOf(-0.0)) << l;
    EXPECT_EQ(iws.adjoint(compiled.z, l), l % 2 ? 1.5 : 0.0) << "d pow / d base, lane " << l;
    EXPECT_EQ(bitsOf(iws.adjoint(compiled.w, l)), 0u) << "d pow / d exponent, lane " << l;
    for (VarIdx v : {compiled.x, compiled.y, compiled.z, compiled.w})
      EXPECT_TRUE(sameAdjoint(kws.adjoint(v, l), iws.adjoint(v, l))) << v << " lane " << l;
  }
}

// Seeds on intermediates: t = x * x feeds the output, a = x * y feeds
// nothing. Every sweep gives the whole-tape interpreter's adjoints whatever
// the tape carries: no lists, segment lists, or compiled reverse kernels.
TEST(ReverseSegments, SeedsOnIntermediatesCountWhateverTheTapeCarries)
{
  testgaps::HostGaps gaps;
  struct Intermediates {
    HandTape h;
    VarIdx x, y, t, a, out;
    Intermediates()
    {
      x = h.slot(D);
      y = h.slot(D);
      t = h.slot(D);
      a = h.slot(D);
      out = h.slot(D);
      h.op(CVORXNG_Op_MulTT, t, x, x);
      h.op(CVORXNG_Op_MulTT, a, x, y);
      h.op(CVORXNG_Op_MulTT, out, t, h.constant(3.0));
      h.t.addOutput(out);
    }
  };
  enum Sweep { Full, Seeded, NoClear };
  for (int kind : {CVORXNG_WS_ScalarF64, CVORXNG_WS_Avx2F64, CVORXNG_WS_Avx512F64}) {
    for (int carries : {0, 1, 2}) {  // nothing, segment lists, reverse kernels
      if (carries == 2 && kind == CVORXNG_WS_Avx2F64 && gaps.lacks(!vorxNG::hostCpuHasAvx2(), "AVX2 and FMA code")) continue;
      if (carries == 2 && kind == CVORXNG_WS_Avx512F64 && gaps.lacks(!vorxNG::hostCpuHasAvx512(), "AVX-512 code")) continue;
      Intermediates s;
      if (carries == 1) ASSERT_EQ(CVORXNG_Ctl_TapeBuildSegLists(s.h.handle()), 1);
      if (carries == 2)
        ASSERT_EQ(CVORXNG_Ctl_TapeCompileReverse(s.h.handle(), uint32_t(kind / 2)), 1);
      for (int seedA : {0, 1})
      for (Sweep sweep : {Full, Seeded, NoClear}) {
        KernelWorkspace ws(s.h.handle(), kind);
        for (int l = 0; l < ws.W; ++l) {
          ws.setValue(s.x, l, 15.0 + l);
          ws.setValue(s.y, l, 2.0);
        }
        ws.forward();
        ws.beginSeeding();
        ws.seedAll(s.t, 1.0);
        if (seedA) ws.seedAll(s.a, 1.0);
        if (sweep == Full) {
          ws.seedAll(s.out, 1.0);
          ws.reverse();
        } else if (sweep == Seeded) {
          CVORXNG_Ctl_ReverseRangeSeededWS(s.h.handle(), ws.v, ws.d, ws.touched, kind, 0, 0,
                                           &ws.stats);
        } else {
          CVORXNG_Ctl_ReverseRangeNoClearWS(s.h.handle(), ws.v, ws.d, ws.touched, kind, 0, 0,
                                            &ws.stats);
        }
        for (int l = 0; l < ws.W; ++l) {
          const double x = 15.0 + l, dt = sweep == Full ? 4.0 : 1.0;
          EXPECT_EQ(ws.adjoint(s.x, l), 2 * x * dt + 2.0 * seedA)
              << "kind " << kind << " carries " << carries << " sweep " << sweep << " a " << seedA
              << " lane " << l;
          EXPECT_EQ(ws.adjoint(s.y, l), x * seedA) << "kind " << kind << " carries " << carries;
        }
      }
    }
  }
  gaps.skipIfAny();
}
