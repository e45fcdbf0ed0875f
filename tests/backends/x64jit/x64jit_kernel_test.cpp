// Kernels of the x86-64 JIT against the interpreter, in its three kinds:
// every operation in a segment of its own, forward on special and ordinary
// lanes, and reverse kernels over chains of every derivative rule, bit for
// bit, with the divide-free switch as the process reads it (the routine
// tests run these again in a child process with the switch on); the
// installer's mapping; chunked kernels; the Windows x64 entry thunk.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "backends/x64jit/x64jit_processor.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/forward_table.h"
#include "compile/reverse_table.h"
#include "compile/segment_compiler.h"
#include "backends/x86asm/x86asm_compile.h"
#include "support/isolated_ops.h"
#include "support/kernel_workspace.h"
#include "support/objdump_lines.h"
#include "support/reverse_chain.h"
#include "support/mapping.h"
#include "support/param_names.h"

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
    {CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, false},
    {CVORXNG_Backend_Avx2JitF32, CVORXNG_WS_Avx2F32, true},
    {CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64, false},
};

using vorxNG::processor::divlessEnabled;

// The interpreter's replay of the same tape (its kernels set aside).
bool isRoutineOp(uint32_t op)
{
  static const uint32_t ops[] = {
      CVORXNG_Op_ExpT,  CVORXNG_Op_LogT,   CVORXNG_Op_PowTT,  CVORXNG_Op_Atan2TT, CVORXNG_Op_SinhT,
      CVORXNG_Op_CoshT, CVORXNG_Op_TanhT,  CVORXNG_Op_AsinhT, CVORXNG_Op_AcoshT,  CVORXNG_Op_AtanhT,
      CVORXNG_Op_ErfT,  CVORXNG_Op_ErfcT,  CVORXNG_Op_SinT,   CVORXNG_Op_CosT,    CVORXNG_Op_TanT,
      CVORXNG_Op_AtanT, CVORXNG_Op_AsinT,  CVORXNG_Op_AcosT,  CVORXNG_Op_CbrtT};
  for (uint32_t o : ops)
    if (o == op) return true;
  return false;
}

// The switch as this process reads it: the divide-free run is a child
// process (x64jit_routines_test.cpp).
void checkForward(const JitKind& k)
{
  const bool divless = divlessEnabled() != 0;
  Isolated ops(k.f32);
  const uint64_t segments = ops.h.t.checkPoints.size + 1;
  CVORXNG_Ctl_TapeCompile(ops.h.handle(), 0, segments - 1, k.selector);
  for (size_t i = 0; i < ops.results.size(); ++i) {
    const auto& r = ops.results[i];
    // The JIT converts lane by lane, exactly: its integer rounding and
    // truncation compile too, and every math routine but expm1 and log1p.
    const bool exact64 = r.op == CVORXNG_Op_iIntRound || r.op == CVORXNG_Op_iIntTrunc;
    // Kind 12 calls no routine and, under the divide-free switch, divides
    // only on the interpreter.
    const bool routine = isRoutineOp(r.op) && !k.f32;
    const bool interpretedDivision = divless && k.f32 && r.op == CVORXNG_Op_DivTT;
    const bool expected = ((k.f32 ? r.f32 : r.f64) || exact64 || routine) && !interpretedDivision;
    EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(ops.h.handle(), i), expected ? 1 : 0)
        << "selector " << k.selector << " op " << r.op << " index " << i;
  }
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
        // The software divide's NaN quotient is the quiet NaN 0x7FF8...
        if (divless && !k.f32 && ops.results[i].op == CVORXNG_Op_DivTT &&
            (want & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull)
          want = 0x7FF8000000000000ull;
        ASSERT_EQ(cellBits(compiled, w, l), want)
            << "selector " << k.selector << " set " << set << " op " << ops.results[i].op << " index " << i
            << " lane " << l;
      }
    }
  }
}

class JitKinds : public ::testing::TestWithParam<JitKind> {};

TEST_P(JitKinds, ForwardKernelsGiveTheInterpretersBitsInEveryLane)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  checkForward(GetParam());
}

// A segment of 6,000 operations split by the smallest budget (64 KiB per
// chunk) runs chunk after chunk with the interpreter's bits, forward and in
// reverse; in the double-precision kinds its exp calls reach a copy of the
// routine in their own chunk, its divisions are inline bodies under the
// divide-free switch.
TEST_P(JitKinds, ChunkedKernelsGiveTheInterpretersBits)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), acc = x;
  std::vector<VarIdx> outs;
  const bool f32 = GetParam().f32, divless = divlessEnabled() != 0;
  for (int i = 0; i < 6000; ++i) {
    if (!f32 && i % 100 == 49) {
      // exp(y) joins the chain through a product, so the reverse sweep
      // crosses it.
      const VarIdx e = h.slot(D);
      h.op(CVORXNG_Op_ExpT, e, y, 0);
      const VarIdx r = h.slot(D);
      h.op(CVORXNG_Op_MulTT, r, acc, e);
      acc = r;
      continue;
    }
    VarIdx r = h.slot(D);
    if (!f32 && i % 50 == 49) h.op(CVORXNG_Op_ExpT, r, acc, 0);
    else if (!(f32 && divless) && i % 50 == 24) h.op(CVORXNG_Op_DivTT, r, acc, h.constant(1.0 + 1e-3 * i));
    else
      h.op(i % 3 == 0 ? CVORXNG_Op_MulTT : i % 3 == 1 ? CVORXNG_Op_AddTT : CVORXNG_Op_SubTT, r, acc,
           i % 2 ? y : h.constant(1.0 + 1e-3 * i));
    acc = r;
    if (i % 97 == 0) outs.push_back(r);
  }
  outs.push_back(acc);
  h.t.addOutput(acc);
  vorxNG::processor::setKernelChunkBytes(1);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, GetParam().selector), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(h.handle(), uint32_t(GetParam().selector)), 1);
  vorxNG::processor::setKernelChunkBytes(0);
  EXPECT_GE(vorxNG::forwardKernelEntryCount(&h.t, 0), 2u);
  EXPECT_GE(vorxNG::reverseKernelEntryCount(&h.t, 0), 2u);
  KernelWorkspace compiled(h.handle(), GetParam().kind);
  Workspace interpreted(h.handle(), GetParam().kind);
  for (int l = 0; l < compiled.W; ++l)
    for (Workspace* ws : {static_cast<Workspace*>(&compiled), &interpreted}) {
      ws->setValue(x, l, 0.75 + 0.125 * l);
      ws->setValue(y, l, -0.5 + 0.25 * l);
    }
  compiled.forward();
  EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
  testws::interpretForward(interpreted, h.t);
  for (VarIdx w : outs)
    for (int l = 0; l < compiled.W; ++l) ASSERT_EQ(cellBits(compiled, w, l), cellBits(interpreted, w, l));
  // The interpreter's reverse on the interpreted workspace (the tape's
  // reverse kernels set aside).
  compiled.beginSeeding();
  interpreted.beginSeeding();
  for (int l = 0; l < compiled.W; ++l) {
    compiled.seed(acc, l, 1.0 - 0.125 * l);
    interpreted.seed(acc, l, 1.0 - 0.125 * l);
  }
  compiled.reverse();
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&compiled.stats), 1);
  void* saved = h.t.reverseKernels;
  h.t.reverseKernels = nullptr;
  interpreted.reverse();
  h.t.reverseKernels = saved;
  for (VarIdx w : {x, y})
    for (int l = 0; l < compiled.W; ++l)
      EXPECT_EQ(bitsOf(compiled.adjoint(w, l)), bitsOf(interpreted.adjoint(w, l))) << "lane " << l;
}

// Integer rounding and truncation at their edges: halves, the last
// fractions below 2^52, the ends of the 64-bit range, infinities and NaN.
TEST_P(JitKinds, IntegerRoundingAndTruncationGiveTheInterpretersIntegers)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  const double two63 = 9223372036854775808.0;
  const std::vector<double> edges = {0.5, -0.5, 1.5, -2.5, 2.5, 0.49999999999999994, -0.49999999999999994,
                                     -0.0, 4503599627370495.5, -4503599627370495.5, 4503599627370497.0,
                                     two63, std::nextafter(two63, 0.0), -two63, std::nextafter(-two63, -1e300),
                                     kInf, -kInf, kNaN, -kNaN, 1e-310, 3e9, -2.7,
                                     // Floats beyond 32 bits: kind 12 keeps the low 32 bits.
                                     -3e9, 2147483648.0, -2147483648.0, 2147483520.0, -2147483904.0,
                                     4294967296.0, 6442450944.0, -1e10, 4.611686e18, 1.8446744e19, -2.5e19};
  HandTape h;
  VarIdx x = h.slot(D), r = h.slot(I), t = h.slot(I), u = h.slot(I);
  h.op(CVORXNG_Op_iIntRound, r, x, 0);
  h.op(CVORXNG_Op_iIntTrunc, t, x, 0);
  h.op(CVORXNG_Op_iIntAdd, u, r, t);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, GetParam().selector), 1u);
  KernelWorkspace compiled(h.handle(), GetParam().kind);
  Workspace interpreted(h.handle(), GetParam().kind);
  for (size_t at = 0; at < edges.size(); at += size_t(compiled.W)) {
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
            << "input " << edges[(at + size_t(l)) % edges.size()] << " result " << (w == r ? "round" : w == t ? "trunc" : "sum");
  }
}

// The installed kernels, forward and reverse (in the double-precision kinds
// one calling the exp routine), leave as a kernel blob and return into the
// slots of a twin tape, where they replay with the same
// bits.
TEST_P(JitKinds, KernelsTravelAsABlobToATwinTape)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  struct Twin {
    HandTape h;
    VarIdx x, y, t, q, s, r;
    explicit Twin(bool withExp)
    {
      // Each slot is created where its entry is recorded, as a recorder
      // creates it: the reverse analysis reads the creation positions.
      x = h.slot(D);
      y = h.slot(D);
      t = h.slot(D);
      h.op(CVORXNG_Op_MulTT, t, x, h.constant(3.0));
      if (withExp) {
        const VarIdx e = h.slot(D);
        h.op(CVORXNG_Op_ExpT, e, t, 0);
        t = e;
      }
      h.t.checkPoint();
      s = h.slot(B);
      h.op(CVORXNG_Op_CmpLT, s, t, y);
      q = h.slot(D);
      h.op(CVORXNG_Op_IfTrue, q, s, y);  // q = s ? y : t, as the recorder writes a select
      h.op(CVORXNG_Op_IfFalse, q, s, t);
      r = h.slot(D);
      h.op(CVORXNG_Op_AddTT, r, q, h.constant(0.5));
      h.t.addOutput(r);
    }
  } original(!GetParam().f32), twin(!GetParam().f32);
  ASSERT_EQ(CVORXNG_Ctl_TapeCompile(original.h.handle(), 0, 1, GetParam().selector), 2u);
  ASSERT_EQ(CVORXNG_Ctl_TapeCompileReverse(original.h.handle(), uint32_t(GetParam().selector)), 2);
  CVORXNG_KernelBlob* blob = nullptr;
  uint64_t size = 0;
  uint32_t kindCode = 0;
  ASSERT_EQ(CVORXNG_Ctl_TapeExtractBlobs(original.h.handle(), &blob, &size, &kindCode), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeReinstateBlobs(twin.h.handle(), blob, size, kindCode), 0);
  CVORXNG_Ctl_ReleaseMem(blob);
  KernelWorkspace compiled(twin.h.handle(), GetParam().kind);
  Workspace interpreted(twin.h.handle(), GetParam().kind);
  for (int l = 0; l < compiled.W; ++l)
    for (Workspace* ws : {static_cast<Workspace*>(&compiled), &interpreted}) {
      ws->setValue(twin.x, l, 0.5 * l - 0.75);
      ws->setValue(twin.y, l, 0.25 * l);
    }
  compiled.forward();
  EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
  testws::interpretForward(interpreted, twin.h.t);
  for (int l = 0; l < compiled.W; ++l)
    EXPECT_EQ(cellBits(compiled, twin.r, l), cellBits(interpreted, twin.r, l)) << "lane " << l;
  compiled.beginSeeding();
  interpreted.beginSeeding();
  compiled.seedAll(twin.r, 1.0);
  interpreted.seedAll(twin.r, 1.0);
  compiled.reverse();
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&compiled.stats), 1);
  void* saved = twin.h.t.reverseKernels;
  twin.h.t.reverseKernels = nullptr;
  interpreted.reverse();
  twin.h.t.reverseKernels = saved;
  for (VarIdx w : {twin.x, twin.y})
    for (int l = 0; l < compiled.W; ++l)
      EXPECT_EQ(bitsOf(compiled.adjoint(w, l)), bitsOf(interpreted.adjoint(w, l))) << "input " << w << " lane " << l;
}

void checkReverse(const JitKind& k)
{
  // Under the switch kind 12 leaves the segments with a division in a rule
  // on the interpreter (the uncut chain is one such segment); the other
  // kinds divide without the instruction, saving what the body changes.
  const bool divlessF32 = divlessEnabled() != 0 && k.f32;
  for (bool cut : {true, false}) {
    Chain compiled(cut), plain(cut);
    const uint64_t segments = compiled.h.t.checkPoints.size + 1;
    const int64_t built = CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(k.selector));
    if (!divlessF32) EXPECT_EQ(built, int64_t(segments)) << "selector " << k.selector << " cut " << cut;
    else if (cut) EXPECT_GT(built, 0);
    else EXPECT_EQ(built, 0);
    compareReverse(k.kind, k.f32, k.selector, compiled, plain, 0, built > 0);
  }
  RuleChain compiled(k.f32), plain(k.f32);
  const int64_t built = CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(k.selector));
  int64_t want = 0;
  for (size_t s = 0; s < compiled.compiles.size(); ++s) {
    const bool expect = compiled.compiles[s] && !(divlessF32 && compiled.divides[s]);
    want += expect;
    EXPECT_EQ(reverseCompiled(compiled.h.t, s), expect) << "selector " << k.selector << " segment " << s;
  }
  EXPECT_EQ(built, want);
  for (int set = 0; set < 2; ++set) compareReverse(k.kind, k.f32, k.selector, compiled, plain, set, true);
}

TEST_P(JitKinds, ReverseKernelsGiveTheInterpretersAdjoints)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  // Every segment is compiled whatever the cost estimate says: the kernels'
  // adjoints are what is checked here.
  vorxNG::processor::setReverseCostEstimate(false);
  checkReverse(GetParam());
  vorxNG::processor::setReverseCostEstimate(true);
}

// Under the divide-free switch a rule's division saves and restores the
// registers its body changes (the seed and temporaries among them), so the
// reverse kernels give the adjoints of kernels built without the switch, bit
// for bit, shared ones too. Runs in the divide-free child process.
TEST_P(JitKinds, ReverseKernelsUnderTheSwitchGiveTheAdjointsWithoutIt)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  if (!divlessEnabled()) GTEST_SKIP() << "runs in the divide-free child process";
  if (GetParam().f32) {
    // Kind 12 leaves a segment whose rules divide on the interpreter.
    Chain whole(false);
    EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(whole.h.handle(), uint32_t(GetParam().selector)), 0);
    return;
  }
  // Compiled whatever the cost estimate says, as above.
  vorxNG::processor::setReverseCostEstimate(false);
  for (bool cut : {true, false}) {
    Chain on(cut), off(cut);
    compareWithTheSwitchOff(GetParam(), on, off, 1);
  }
  RuleChain on(false), off(false);
  compareWithTheSwitchOff(GetParam(), on, off, 2);
  vorxNG::processor::setReverseCostEstimate(true);
}

// Table and list lookups at every index and key a replay can meet: tables
// of 1 to 31 elements (the bisection ends after fewer rounds than its
// length's bits on some paths), unsorted ones and NaN elements (the result
// follows the interpreter's sequence of midpoints), tables of pairs,
// consecutive inputs, scattered variables, constants in lists of pairs,
// short lists and lists long enough for four lanes to read them lane by
// lane (per-lane and shared slots), and indices beyond either end. One
// segment holds every lookup, so that the lookups share the kernel's
// registers.
TEST_P(JitKinds, LookupsGiveTheInterpretersBitsAtEveryIndexAndKey)
{
  const JitKind& k = GetParam();
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  if (k.f32) GTEST_SKIP() << "single-precision kernels leave table lookups to the interpreter";
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  HandTape h;
  std::vector<VarIdx> xs;
  for (int i = 0; i < 6; ++i) xs.push_back(h.slot(D));
  std::vector<VarIdx> ys, shared;
  for (int i = 0; i < 14; ++i) ys.push_back(h.slot(D));
  for (int i = 0; i < 13; ++i) shared.push_back(h.slot(DS));
  const VarIdx key = h.slot(D), index = h.slot(I);
  std::vector<VarIdx> results;
  auto put = [&](uint32_t op, uint32_t bank, VarIdx a, VarIdx b) {
    VarIdx r = h.slot(bank);
    h.op(op, r, a, b);
    results.push_back(r);
  };
  const std::vector<std::vector<double>> tables = {
      {0.5},
      {-1.0, 2.0},
      {-1.0, 2.0, 2.0},
      {-inf, -0.0, 0.0, 2.5, inf},
      {9.0, -1.0, nan, 0.5, 2.0, -3.0, 7.0, 1.0},
      {},
  };
  for (const auto& values : tables) {
    std::vector<uint64_t> cells;
    for (double v : values) cells.push_back(bitsOf(v));
    const VarIdx table = h.array(0, cells, values.size());
    put(CVORXNG_Op_LowerBound, I, key, table);
    put(CVORXNG_Op_ArrayGetD0, D, index, table);
    put(CVORXNG_Op_ArrayGetI0, I, index, table);
  }
  std::vector<uint64_t> curve;
  for (int i = 0; i < 31; ++i) curve.push_back(bitsOf(8.0 * std::pow(i / 30.0, 1.5)));
  const VarIdx knots = h.array(0, curve, 31);
  put(CVORXNG_Op_LowerBound, I, key, knots);
  put(CVORXNG_Op_ArrayGetD0, D, index, knots);
  const VarIdx pairs = h.array(2, {0, bitsOf(-2.0), 0, bitsOf(0.5), 0, bitsOf(nan), 0, bitsOf(4.0)}, 4);
  put(CVORXNG_Op_LowerBound, I, key, pairs);
  put(CVORXNG_Op_ArrayGetD2, D, index, pairs);
  const VarIdx inputs = h.array(1, {xs[0], xs[1], xs[2], xs[3], xs[4], xs[5]}, 6);
  put(CVORXNG_Op_LowerBound, I, key, inputs);
  put(CVORXNG_Op_ArrayGetD1, D, index, inputs);
  const VarIdx scattered = h.array(1, {xs[4], h.constant(-0.5), xs[0], results[1], xs[2]}, 5);
  put(CVORXNG_Op_ArrayGetD1, D, index, scattered);
  const VarIdx mixed =
      h.array(4, {xs[1], 0, 0, bitsOf(3.25), xs[5], 0, 0, bitsOf(nan), results[1], 0}, 5);
  put(CVORXNG_Op_ArrayGetD4, D, index, mixed);
  put(CVORXNG_Op_ArrayGetI4, I, index, mixed);
  const VarIdx single = h.array(3, {xs[3]}, 1);
  put(CVORXNG_Op_ArrayGetD3, D, index, single);
  std::vector<uint64_t> longInputs(ys.begin(), ys.end()), longScattered, longMixed, longShared;
  for (int i = 0; i < 14; ++i) longScattered.push_back(i % 5 == 4 ? results[1] : ys[(5 * i) % 14]);
  for (int i = 0; i < 13; ++i) {
    longMixed.push_back(i % 3 == 1 ? 0 : ys[(3 * i) % 14]);
    longMixed.push_back(i % 3 == 1 ? bitsOf(i == 7 ? nan : 0.125 * i) : 0);
    longShared.push_back(shared[(7 * i) % 13]);
  }
  for (auto& list : {std::make_pair(uint8_t(1), longInputs), std::make_pair(uint8_t(1), longScattered),
                     std::make_pair(uint8_t(4), longMixed), std::make_pair(uint8_t(3), longShared)}) {
    const uint64_t count = list.first == 4 ? list.second.size() / 2 : list.second.size();
    const VarIdx array = h.array(list.first, list.second, count);
    put(list.first == 4 ? CVORXNG_Op_ArrayGetD4 : CVORXNG_Op_ArrayGetD1, D, index, array);
    put(list.first == 4 ? CVORXNG_Op_ArrayGetI4 : CVORXNG_Op_ArrayGetI3, I, index, array);
  }
  for (VarIdx r : results) h.t.addOutput(r);
  ASSERT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, k.selector), 1u);

  const double keys[] = {nan, -inf, inf, -0.0, 0.0, -1.0, -3.0, 0.5, 2.0, 2.5, 7.0, 9.0, 1e300, 0.7, 5.3, 8.0};
  const int64_t indices[] = {INT64_MIN, -3, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 30, 31, 100, INT64_MAX};
  const int sets = 48;
  for (int set = 0; set < sets; ++set) {
    KernelWorkspace compiled(h.handle(), k.kind);
    Workspace interpreted(h.handle(), k.kind);
    for (Workspace* ws : {static_cast<Workspace*>(&compiled), &interpreted})
      for (int l = 0; l < ws->W; ++l) {
        const int c = set * ws->W + l;
        for (size_t i = 0; i < xs.size(); ++i)
          ws->setValue(xs[i], l, c % 7 == 3 && i == 2 ? nan : -2.0 + 1.5 * double(i) + 0.25 * (c % 5));
        for (size_t i = 0; i < ys.size(); ++i) ws->setValue(ys[i], l, 10.0 * double(i) + 0.5 * l + 0.01 * set);
        if (l == 0)
          for (size_t i = 0; i < shared.size(); ++i) ws->setValue(shared[i], 0, -3.0 * double(i) - 0.01 * set);
        ws->setValue(key, l, keys[c % 16]);
        ws->setInt(index, l, indices[(c * 7) % 22]);
      }
    compiled.forward();
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
    testws::interpretForward(interpreted, h.t);
    for (size_t i = 0; i < results.size(); ++i)
      for (int l = 0; l < compiled.W; ++l)
        ASSERT_EQ(cellBits(compiled, results[i], l), cellBits(interpreted, results[i], l))
            << "set " << set << " result " << i << " lane " << l;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryJitKind, JitKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<JitKind>& info) {
                           return testnames::selectorKind(info.param.selector, info.param.kind);
                         });

// r = op(x, y) with x and y from an earlier segment: the reverse kernel of
// r's segment as the disassembler reads it (AVX2 kind), built with the
// divide-free switch on or off.
struct ReverseText {
  HandTape h;
  VarIdx x, y, r;
  std::vector<std::string> lines;
  std::string text;
  ReverseText(uint32_t op, bool divless)
  {
    x = h.slot(D);
    y = h.slot(D);
    h.t.checkPoint();
    r = h.slot(D);
    h.op(op, r, x, y);
    h.t.addOutput(r);
    vorxNG::processor::setDivless(divless ? 1 : 0);
    const int64_t built = CVORXNG_Ctl_TapeCompileReverse(h.handle(), CVORXNG_Backend_Avx2Jit);
    vorxNG::processor::setDivless(-1);
    EXPECT_EQ(built, 2);
    vorxNG::KernelTag tag = 0;
    const uint64_t* words = nullptr;
    uint64_t n = 0;
    const vorxNG::processor::CompiledKernel* k = vorxNG::reverseKernelRecord(&h.t, 1, &tag, &words, &n);
    if (!k) return;
    lines = testdis::disassemble(static_cast<const uint8_t*>(k->handle), size_t(k->codeOffsets[1]));
    for (const std::string& line : lines) text += line + "\n";
  }
};

// For r = x + y: 0.0 into ymm14, the seed into ymm0, d[x] and d[y] into the
// first two cache registers (ymm10, ymm11) with the seed added (the seed the
// first operand), both written back at the end, then the epilogue.
TEST(X64JitReverse, TheAdjointCacheHoldsItsTargetsFromYmm10)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  ReverseText k(CVORXNG_Op_AddTT, false);
  auto cell = [](VarIdx w) {
    char s[32];
    std::snprintf(s, sizeof s, "[r8+0x%llx]", (unsigned long long)(32 * (w >> 4)));
    return std::string(s);
  };
  const std::vector<std::string> want = {
      "movabs rax,0x0", "vmovq xmm14,rax", "vpbroadcastq ymm14,xmm14", "mov r8,[rsi+0x38]",
      "vmovupd ymm0," + cell(k.r), "vmovupd ymm10," + cell(k.x), "vaddpd ymm10,ymm0,ymm10",
      "vmovupd ymm11," + cell(k.y), "vaddpd ymm11,ymm0,ymm11", "vmovupd " + cell(k.x) + ",ymm10",
      "vmovupd " + cell(k.y) + ",ymm11", "vzeroupper", "ret"};
  ASSERT_EQ(k.lines.size(), want.size()) << k.text;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(k.lines[i], want[i]) << k.text;
}

// Under the divide-free switch the rule of r = x / y divides twice: into
// ymm2 (x's partial) and into ymm6 (y's, from operands in ymm4 and ymm5).
// Each body is bracketed by stores of ymm0-ymm5 below rsp and loads of all
// but its destination.
TEST(X64JitReverse, ADivisionUnderTheSwitchKeepsYmm0ToYmm5)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  ReverseText k(CVORXNG_Op_DivTT, true);
  std::vector<std::string> brackets;
  for (const std::string& line : k.lines)
    if (line.find("rsp") != std::string::npos) brackets.push_back(line);
  auto row = [](unsigned i) {
    char s[24];
    std::snprintf(s, sizeof s, "[rsp+0x%x]", 32 * i);
    return std::string(s);
  };
  std::vector<std::string> want;
  for (unsigned d : {2u, 6u}) {
    want.push_back("sub rsp,0xc0");
    for (unsigned i = 0; i < 6; ++i) want.push_back("vmovupd " + row(i) + ",ymm" + std::to_string(i));
    for (unsigned i = 0; i < 6; ++i)
      if (i != d) want.push_back("vmovupd ymm" + std::to_string(i) + "," + row(i));
    want.push_back("add rsp,0xc0");
  }
  ASSERT_EQ(brackets.size(), want.size()) << k.text;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(brackets[i], want[i]) << k.text;
}

// A kernel of one segment, built by the processor and installed.
vorxNG::processor::CompiledKernel buildKernel(HandTape& h, uint8_t kind)
{
  using namespace vorxNG::processor;
  BinX64F64 proc(kind);
  proc.bases = kRoutineBases;
  EXPECT_EQ((compileSegment<BinX64F64, Avx2AsmPlainFiles>(proc, "vorxng_seg_0", &h.t, 0, ~uint64_t(0))), 1);
  EXPECT_EQ(proc.unsupported, 0);
  return proc.takeKernel();
}

// Through the thunk a caller of the Windows x64 convention passes the
// tables in rcx and rdx; the result is the body's.
TEST(X64JitThunk, KernelsRunThroughAWindowsX64FunctionPointer)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), r = h.slot(D), s = h.slot(D);
  h.op(CVORXNG_Op_MulTT, r, x, y);
  h.op(CVORXNG_Op_SubTT, s, r, h.constant(0.5));
  h.t.addOutput(s);
  vorxNG::processor::CompiledKernel k = buildKernel(h, 11);
  const uint32_t thunk = uint32_t(k.codeOffsets[1]);
  ASSERT_EQ(k.codeLength, uint64_t(thunk) + 210);
  ASSERT_EQ(vorxNG::processor::install(k), 1);
  Workspace ws(h.handle(), CVORXNG_WS_Avx2F64);
  for (int l = 0; l < 4; ++l) {
    ws.setValue(x, l, 1.5 + l);
    ws.setValue(y, l, -2.0 * l);
  }
  using WinKernel = void(__attribute__((ms_abi)) *)(void* const*, void* const*);
  auto fn = reinterpret_cast<WinKernel>(static_cast<uint8_t*>(k.handle) + thunk);
  fn(ws.v, ws.d);
  for (int l = 0; l < 4; ++l) EXPECT_EQ(ws.value(s, l), (1.5 + l) * (-2.0 * l) - 0.5) << "lane " << l;
  k.destroy();
}

// The thunk saves and restores xmm6-xmm15 around the call of offset 0.
TEST(X64JitThunk, TheThunkPreservesTheWindowsCalleeSavedRegisters)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  vorxNG::processor::JitCodeBuffer b;
  b.put(0xC3);
  b.put(0x90);
  vorxNG::processor::appendWin64Thunk(b, 2);
  ASSERT_EQ(b.length, 212u);
  std::string text;
  for (const std::string& line : testdis::disassemble(b.data, size_t(b.length))) text += line + "\n";
  for (int i = 0; i < 10; ++i) {
    char store[64], load[64];
    std::snprintf(store, sizeof store, "vmovups [rsp+0x%x],xmm%d", 16 * i, 6 + i);
    std::snprintf(load, sizeof load, "vmovups xmm%d,[rsp+0x%x]", 6 + i, 16 * i);
    EXPECT_NE(text.find(store), std::string::npos) << store << "\n" << text;
    EXPECT_NE(text.find(load), std::string::npos) << load;
  }
  for (const char* s : {"push rsi", "push rdi", "sub rsp,0xa8", "mov rdi,rcx", "mov rsi,rdx", "call 0x0",
                        "add rsp,0xa8", "pop rdi", "pop rsi"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

// The installed code is never writable; a host without AVX2 and FMA (or
// with them switched off) installs nothing.
TEST(X64JitInstall, CodeIsMappedReadAndExecuteAndRefusedWithoutAvx2)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  HandTape h;
  VarIdx x = h.slot(D), r = h.slot(D);
  h.op(CVORXNG_Op_AddTT, r, x, x);
  vorxNG::processor::CompiledKernel k = buildKernel(h, 20);
  ASSERT_EQ(vorxNG::processor::install(k), 1);
  EXPECT_EQ(testmap::permissionsAt(k.handle), "r-xp");
  k.destroy();

  vorxNG::processor::CompiledKernel again = buildKernel(h, 20);
  vorxNG::setHostIsaDisableMask(vorxNG::kIsaAvx2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorxNG::processor::install(again), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("install_jit_x64: this host does not run AVX2 and FMA code"),
            std::string::npos);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, CVORXNG_Backend_X64ScalarJit), 0u);
  EXPECT_EQ(CVORXNG_Ctl_HostScalarJitBackend(), CVORXNG_Backend_ScalarC);
  vorxNG::setHostIsaDisableMask(vorxNG::readHostIsaDisableMask());
  EXPECT_EQ(CVORXNG_Ctl_HostScalarJitBackend(), CVORXNG_Backend_X64ScalarJit);
  again.destroy();
}

}  // namespace
