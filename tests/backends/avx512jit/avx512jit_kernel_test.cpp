// Kernels of the AVX-512 JIT against the interpreter's AVX-512 kinds: every
// operation in a segment of its own, forward on special and ordinary lanes
// and in reverse, bit for bit (shared adjoints to the last bits of their lane
// sums), with the divide-free switch off and, in a child process, on; the
// segments it refuses stay on the interpreter.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "backends/avx512jit/avx512jit_compile.h"
#include "backends/avx512jit/avx512jit_processor.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/forward_table.h"
#include "compile/segment_compiler.h"
#include "support/child_run.h"
#include "support/isolated_ops.h"
#include "support/kernel_workspace.h"
#include "support/objdump_lines.h"
#include "support/param_names.h"
#include "support/reverse_chain.h"

using namespace testops;
using testws::KernelWorkspace;
using testws::cellBits;

namespace {

struct JitKind {
  int selector;
  int kind;
  bool f32;
};

const JitKind kKinds[] = {
    {CVORXNG_Backend_Avx512Jit, CVORXNG_WS_Avx512F64, false},
    {CVORXNG_Backend_Avx512JitF32, CVORXNG_WS_Avx512F32, true},
};

bool hostLacks() { return !vorxNG::hostRunsAvx512Jit(); }

// Which isolated segments compile: those the machine-code back-ends lower in
// the kind, integer rounding and truncation (exact here) included, the
// inline exp, log, pow, sinh, cosh, tanh, sin, cos, tan, atan, asin, acos,
// asinh, acosh, atanh, erf, erfc, atan2 and cbrt in double precision, no other math
// routine, and a division under the divide-free switch in double precision
// only.
bool compiles(const JitKind& k, const Isolated::Result& r)
{
  if (vorxNG::processor::divlessEnabled() && r.op == CVORXNG_Op_DivTT) return !k.f32;
  if (r.op == CVORXNG_Op_ExpT || r.op == CVORXNG_Op_LogT || r.op == CVORXNG_Op_PowTT || r.op == CVORXNG_Op_SinhT ||
      r.op == CVORXNG_Op_CoshT || r.op == CVORXNG_Op_TanhT || r.op == CVORXNG_Op_SinT || r.op == CVORXNG_Op_CosT ||
      r.op == CVORXNG_Op_TanT || r.op == CVORXNG_Op_AtanT || r.op == CVORXNG_Op_AsinT || r.op == CVORXNG_Op_AcosT ||
      r.op == CVORXNG_Op_AsinhT || r.op == CVORXNG_Op_AcoshT || r.op == CVORXNG_Op_AtanhT || r.op == CVORXNG_Op_ErfT ||
      r.op == CVORXNG_Op_ErfcT || r.op == CVORXNG_Op_Atan2TT || r.op == CVORXNG_Op_CbrtT)
    return !k.f32;
  return (k.f32 ? r.f32 : r.f64) || r.op == CVORXNG_Op_iIntRound || r.op == CVORXNG_Op_iIntTrunc;
}

class Avx512JitKinds : public ::testing::TestWithParam<JitKind> {};

TEST_P(Avx512JitKinds, ForwardKernelsGiveTheInterpretersBitsInEveryLane)
{
  if (hostLacks()) GTEST_SKIP() << "this host does not run AVX-512 code";
  const JitKind& k = GetParam();
  const bool divless = vorxNG::processor::divlessEnabled() != 0;
  Isolated ops(k.f32);
  const uint64_t segments = ops.h.t.checkPoints.size + 1;
  CVORXNG_Ctl_TapeCompile(ops.h.handle(), 0, segments - 1, k.selector);
  for (size_t i = 0; i < ops.results.size(); ++i)
    EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(ops.h.handle(), i), compiles(k, ops.results[i]) ? 1 : 0)
        << "selector " << k.selector << " op " << ops.results[i].op << " index " << i;
  for (int set = 0; set < 4; ++set) {
    KernelWorkspace compiled(ops.h.handle(), k.kind);
    Workspace interpreted(ops.h.handle(), k.kind);
    ops.fill(compiled, set);
    ops.fill(interpreted, set);
    compiled.forward();
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
    testws::interpretForward(interpreted, ops.h.t);
    for (size_t i = 0; i < ops.results.size(); ++i) {
      const VarIdx w = ops.results[i].w;
      for (int l = 0; l < ((w & 5) == 5 ? compiled.W : 1); ++l) {
        uint64_t want = cellBits(interpreted, w, l);
        // The divide-free body's NaN quotient is the quiet NaN 0x7FF8...
        if (divless && ops.results[i].op == CVORXNG_Op_DivTT && (want & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull)
          want = 0x7FF8000000000000ull;
        ASSERT_EQ(cellBits(compiled, w, l), want)
            << "selector " << k.selector << " set " << set << " op " << ops.results[i].op << " index " << i
            << " lane " << l;
      }
    }
  }
}

// Integer rounding and truncation at their edges: halves, the last
// fractions below 2^52, the ends of the 64-bit (and 32-bit) range,
// infinities and NaN, in the low and the high half of the f32 lanes.
TEST_P(Avx512JitKinds, IntegerRoundingAndTruncationGiveTheInterpretersIntegers)
{
  if (hostLacks()) GTEST_SKIP() << "this host does not run AVX-512 code";
  const double two63 = 9223372036854775808.0;
  const std::vector<double> edges = {0.5, -0.5, 1.5, -2.5, 2.5, 0.49999999999999994, -0.49999999999999994,
                                     -0.0, 4503599627370495.5, -4503599627370495.5, 4503599627370497.0,
                                     two63, std::nextafter(two63, 0.0), -two63, std::nextafter(-two63, -1e300),
                                     kInf, -kInf, kNaN, -kNaN, 1e-310, 3e9, -2.7, 2147483647.5, -2147483648.5,
                                     2147483648.0, 8388607.5, -1e10};
  HandTape h;
  VarIdx x = h.slot(D), r = h.slot(I), t = h.slot(I), u = h.slot(I);
  h.op(CVORXNG_Op_iIntRound, r, x, 0);
  h.op(CVORXNG_Op_iIntTrunc, t, x, 0);
  h.op(CVORXNG_Op_iIntAdd, u, r, t);
  ASSERT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, GetParam().selector), 1u);
  KernelWorkspace compiled(h.handle(), GetParam().kind);
  Workspace interpreted(h.handle(), GetParam().kind);
  for (size_t at = 0; at < edges.size(); at += 3) {
    for (int l = 0; l < compiled.W; ++l) {
      const double v = edges[(at + size_t(l)) % edges.size()];
      compiled.setValue(x, l, v);
      interpreted.setValue(x, l, v);
    }
    compiled.forward();
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
    testws::interpretForward(interpreted, h.t);
    for (VarIdx w : {r, t, u})
      for (int l = 0; l < compiled.W; ++l)
        EXPECT_EQ(cellBits(compiled, w, l), cellBits(interpreted, w, l))
            << "input " << edges[(at + size_t(l)) % edges.size()] << " lane " << l << " result "
            << (w == r ? "round" : w == t ? "trunc" : "sum");
  }
}

// Reverse kernels of the chain, one segment per entry and all in one, on
// per-lane and shared inputs; under the divide-free switch the f32 kind
// leaves the segments with a division on the interpreter.
TEST_P(Avx512JitKinds, ReverseKernelsGiveTheInterpretersAdjoints)
{
  if (hostLacks()) GTEST_SKIP() << "this host does not run AVX-512 code";
  const JitKind& k = GetParam();
  const bool divless = vorxNG::processor::divlessEnabled();
  for (bool cut : {true, false}) {
    Chain compiled(cut), plain(cut);
    const uint64_t segments = compiled.h.t.checkPoints.size + 1;
    const int64_t built = CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(k.selector));
    if (!divless || !k.f32) EXPECT_EQ(built, int64_t(segments)) << "selector " << k.selector << " cut " << cut;
    else EXPECT_EQ(built > 0, cut) << "the uncut chain divides";
    compareReverse(k.kind, k.f32, k.selector, compiled, plain, 0, built > 0);
  }
}

// One segment that keeps more values live than the register files hold: the
// forward cache evicts (storing dirty values) and reloads, the reverse cache
// writes adjoints back and reads them again, shared inputs sum their lanes.
TEST_P(Avx512JitKinds, SegmentsBeyondTheRegisterFilesEvictAndReload)
{
  if (hostLacks()) GTEST_SKIP() << "this host does not run AVX-512 code";
  const JitKind& k = GetParam();
  HandTape h;
  std::vector<VarIdx> in, vals;
  for (int i = 0; i < 48; ++i) in.push_back(h.slot(i % 5 == 0 ? DS : D));
  vals = in;
  for (int i = 0; i < 400; ++i) {
    VarIdx r = h.slot(D);
    const VarIdx a = vals[size_t(i * 7 + 3) % vals.size()], b = vals[size_t(i * 13 + 1) % vals.size()];
    const uint32_t op = i % 4 == 0 ? CVORXNG_Op_MulTT : i % 4 == 1 ? CVORXNG_Op_AddTT
                      : i % 4 == 2 ? CVORXNG_Op_SubTT : CVORXNG_Op_MaxTT;
    h.op(op, r, a, i % 9 == 0 ? h.constant(0.5 + 0.01 * i) : b);
    vals.push_back(r);
  }
  VarIdx out = h.slot(D);
  h.op(CVORXNG_Op_AddTT, out, vals[vals.size() - 1], vals[vals.size() - 2]);
  h.t.addOutput(out);
  ASSERT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, k.selector), 1u);
  ASSERT_EQ(CVORXNG_Ctl_TapeCompileReverse(h.handle(), uint32_t(k.selector)), 1);
  KernelWorkspace kws(h.handle(), k.kind), iws(h.handle(), k.kind);
  for (Workspace* ws : {static_cast<Workspace*>(&kws), static_cast<Workspace*>(&iws)})
    for (size_t i = 0; i < in.size(); ++i)
      for (int l = 0; l < ((in[i] & 4) ? ws->W : 1); ++l) ws->setValue(in[i], l, 0.9 + 0.01 * double(i) - 0.003 * l);
  kws.forward();
  EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&kws.stats), 1);
  testws::interpretForward(iws, h.t);
  for (VarIdx w : vals)
    for (int l = 0; l < ((w & 4) ? kws.W : 1); ++l) ASSERT_EQ(cellBits(kws, w, l), cellBits(iws, w, l)) << w;
  // The reverse interpreter reads the same forward values.
  void* saved = h.t.reverseKernels;
  kws.beginSeeding();
  for (int l = 0; l < kws.W; ++l) kws.seed(out, l, 1.0 + 0.5 * l);
  kws.reverse();
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 1);
  h.t.reverseKernels = nullptr;
  iws.beginSeeding();
  for (int l = 0; l < iws.W; ++l) iws.seed(out, l, 1.0 + 0.5 * l);
  iws.reverse();
  h.t.reverseKernels = saved;
  for (VarIdx w : in) {
    const bool shared = (w & 4) == 0;
    for (int l = 0; l < (shared ? 1 : kws.W); ++l)
      EXPECT_TRUE(sameAdjoint(kws.adjoint(w, l), iws.adjoint(w, l), shared, k.f32)) << "input " << w << " lane " << l;
  }
}

// A reverse rule that needs a math routine, an operation without a rule and
// a kind without the form leave their segment's reverse on the interpreter,
// with the interpreter's adjoints.
TEST_P(Avx512JitKinds, RefusedReverseSegmentsReplayOnTheInterpreter)
{
  if (hostLacks()) GTEST_SKIP() << "this host does not run AVX-512 code";
  const JitKind& k = GetParam();
  // Every rule's routine expands in double precision; single precision
  // expands none.
  for (uint32_t op : {CVORXNG_Op_SinT, CVORXNG_Op_FloorT}) {
    if (op == CVORXNG_Op_SinT && !k.f32) continue;
    HandTape compiled, plain;
    VarIdx outs[2], xs[2];
    HandTape* tapes[2] = {&compiled, &plain};
    for (int i = 0; i < 2; ++i) {
      HandTape& h = *tapes[i];
      VarIdx x = h.slot(D), p = h.slot(D), r = h.slot(D), y = h.slot(D);
      h.op(CVORXNG_Op_MulTT, p, x, x);
      h.op(op, r, p, 0);
      h.op(CVORXNG_Op_AddTT, y, r, x);
      h.t.addOutput(y);
      outs[i] = y;
      xs[i] = x;
    }
    EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(compiled.handle(), uint32_t(k.selector)), 0) << "op " << op;
    KernelWorkspace kws(compiled.handle(), k.kind), iws(plain.handle(), k.kind);
    for (int l = 0; l < kws.W; ++l) {
      kws.setValue(xs[0], l, 0.3 + 0.2 * l);
      iws.setValue(xs[1], l, 0.3 + 0.2 * l);
    }
    kws.forward();
    iws.forward();
    kws.beginSeeding();
    iws.beginSeeding();
    for (int l = 0; l < kws.W; ++l) {
      kws.seed(outs[0], l, 1.0);
      iws.seed(outs[1], l, 1.0);
    }
    kws.reverse();
    iws.reverse();
    EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 0);
    for (int l = 0; l < kws.W; ++l)
      EXPECT_EQ(bitsOf(kws.adjoint(xs[0], l)), bitsOf(iws.adjoint(xs[1], l))) << "op " << op << " lane " << l;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryAvx512JitKind, Avx512JitKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<JitKind>& info) {
                           return testnames::selectorKind(info.param.selector, info.param.kind);
                         });

// The same tests in a child process with the divide-free switch on (the
// switch is read once per process).
TEST(Avx512JitDivideFree, KernelsInAChildProcess)
{
  if (vorxNG::processor::divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  if (hostLacks()) GTEST_SKIP() << "this host does not run AVX-512 code";
  EXPECT_EQ(testchild::runSelfWith("VORXNG_DIVLESS", "1", "EveryAvx512JitKind/*"), 0) << "the divide-free run failed";
}

}  // namespace
