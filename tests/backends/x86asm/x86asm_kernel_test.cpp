// Kernels of the x86 assembly back-ends against the interpreters: every
// operation in a segment of its own, forward on special and ordinary lanes
// and in reverse, bit for bit, with the divide-free switch off and on; the
// segments a back-end refuses stay on the interpreter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "backends/x86asm/x86asm_compile.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/forward_table.h"
#include "compile/reverse_table.h"
#include "replay/hand_tape.h"
#include "support/kernel_workspace.h"

using namespace handtape;
using testws::KernelWorkspace;
using testws::Workspace;
using testws::cellBits;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

constexpr uint32_t D = 7, I = 15, B = 13, DS = 3, BS = 9, IS = 11;  // LIVE banks
constexpr uint32_t FD = 2, FB = 8, FI = 10;                         // frozen banks

uint64_t db(double v) { return bitsOf(v); }

struct Backend {
  int selector;
  int kind;
  bool avx512;
  bool f32;
};

const Backend kBackends[] = {
    {CVORXNG_Backend_Avx2Asm, CVORXNG_WS_Avx2F64, false, false},
    {CVORXNG_Backend_Avx512Asm, CVORXNG_WS_Avx512F64, true, false},
    {CVORXNG_Backend_Avx2AsmF32, CVORXNG_WS_Avx2F32, false, true},
    {CVORXNG_Backend_Avx512AsmF32, CVORXNG_WS_Avx512F32, true, true},
};

bool hostLacks(const Backend& b)
{
  return b.avx512 ? !vorxNG::hostCpuHasAvx512() : !vorxNG::hostCpuHasAvx2();
}

// One operation per segment, so that a refused operation leaves only its own
// segment on the interpreter. expect: the segment must compile on the
// back-end (f64 and f32 flags).
struct Isolated {
  HandTape h;
  VarIdx x, y, n, m, c, xs, cs, fx, fb, fi;
  struct Result {
    VarIdx w;
    uint32_t op;
    bool f64, f32;
  };
  std::vector<Result> results;

  VarIdx put(uint32_t op, uint32_t bank, VarIdx a, VarIdx b = 0, bool f64 = true, bool f32 = true)
  {
    VarIdx r = h.slot(bank);
    h.op(op, r, a, b);
    results.push_back({r, op, f64, f32});
    h.t.checkPoint();
    return r;
  }
  // An IfFalse-family entry on an existing result.
  void onto(uint32_t op, VarIdx r, VarIdx a, VarIdx b, bool f64 = true, bool f32 = true)
  {
    h.op(op, r, a, b);
    results.push_back({r, op, f64, f32});
    h.t.checkPoint();
  }

  explicit Isolated(bool f32)
  {
    x = h.slot(D);
    y = h.slot(D);
    n = h.slot(I);
    m = h.slot(I);
    c = h.slot(B);
    xs = h.slot(DS);
    cs = h.slot(BS);
    fx = h.slot(FD);
    fb = h.slot(FB);
    fi = h.slot(FI);
    VarIdx k2 = h.constant(2.0), kz = h.constant(-0.0), k1 = h.constant(1.0);
    for (uint32_t op : {CVORXNG_Op_AddTT, CVORXNG_Op_SubTT, CVORXNG_Op_MulTT, CVORXNG_Op_DivTT,
                        CVORXNG_Op_MaxTT, CVORXNG_Op_MinTT}) {
      put(op, D, x, y);
      put(op, D, y, x);
    }
    // Math routines: compiled only where this build has their bodies (f64
    // kernels); every one is compared wherever it compiles.
    put(CVORXNG_Op_PowTT, D, x, y, false, false);
    put(CVORXNG_Op_Atan2TT, D, x, y, false, false);
    for (uint32_t op : {CVORXNG_Op_ExpT, CVORXNG_Op_LogT, CVORXNG_Op_SinT, CVORXNG_Op_CosT, CVORXNG_Op_TanT,
                        CVORXNG_Op_AsinT, CVORXNG_Op_AcosT, CVORXNG_Op_AtanT, CVORXNG_Op_SinhT, CVORXNG_Op_CoshT,
                        CVORXNG_Op_TanhT, CVORXNG_Op_AsinhT, CVORXNG_Op_AcoshT, CVORXNG_Op_AtanhT,
                        CVORXNG_Op_ErfT, CVORXNG_Op_ErfcT, CVORXNG_Op_CbrtT})
      put(op, D, x, 0, false, false);
    put(CVORXNG_Op_Log1pT, D, x, 0, false, false);
    put(CVORXNG_Op_AddTT, D, x, k2);
    put(CVORXNG_Op_MulTT, D, fx, x);
    put(CVORXNG_Op_SubTT, DS, xs, k2);
    put(CVORXNG_Op_MaxTT, D, x, kz);
    for (uint32_t op : {CVORXNG_Op_NegT, CVORXNG_Op_SqrtT, CVORXNG_Op_FloorT, CVORXNG_Op_CeilT,
                        CVORXNG_Op_TruncT, CVORXNG_Op_AbsT, CVORXNG_Op_CopyT})
      put(op, D, x);
    put(CVORXNG_Op_Expm1T, D, x, 0, false, false);
    for (uint32_t op : {CVORXNG_Op_CmpLT, CVORXNG_Op_CmpLE, CVORXNG_Op_CmpGT, CVORXNG_Op_CmpGE,
                        CVORXNG_Op_CmpEQ, CVORXNG_Op_CmpNE})
      put(op, B, x, y);
    put(CVORXNG_Op_CmpNE, B, x, x);
    put(CVORXNG_Op_CmpLT, BS, xs, k1);
    VarIdx isNan = put(CVORXNG_Op_IsNan, B, x);
    VarIdx isFin = put(CVORXNG_Op_IsFinite, B, x);
    VarIdx isInf = put(CVORXNG_Op_IsInf, B, x);
    put(CVORXNG_Op_BoolAnd, B, isNan, c);
    put(CVORXNG_Op_BoolOr, B, isFin, fb);
    put(CVORXNG_Op_BoolXor, B, isInf, h.constant(kNaN));
    put(CVORXNG_Op_BoolNot, B, c);
    put(CVORXNG_Op_BoolAnd, B, c, k1);
    put(CVORXNG_Op_BoolOr, BS, cs, cs);
    put(CVORXNG_Op_BoolAnd, B, cs, isFin);
    put(CVORXNG_Op_IfTrue, D, c, y);
    onto(CVORXNG_Op_IfFalse, put(CVORXNG_Op_CopyT, D, x), c, y);
    onto(CVORXNG_Op_IfFalse, put(CVORXNG_Op_CopyT, D, y), fb, x);
    onto(CVORXNG_Op_BoolIfFalse, put(CVORXNG_Op_BoolNot, B, isNan), c, isInf);
    onto(CVORXNG_Op_BoolIfFalse, put(CVORXNG_Op_BoolNot, B, isFin), c, h.constant(0.0));
    onto(CVORXNG_Op_BoolIfFalse, put(CVORXNG_Op_BoolNot, B, isInf), c, h.constant(kNaN));
    put(CVORXNG_Op_BoolIfTrue, B, c, isNan);
    put(CVORXNG_Op_BoolIfTrue, B, c, h.constant(-0.0));
    put(CVORXNG_Op_BoolIfTrue, B, c, fb);
    put(CVORXNG_Op_iIntAdd, I, n, m);
    put(CVORXNG_Op_iIntSub, I, n, m);
    put(CVORXNG_Op_iIntMul, I, n, m);
    put(CVORXNG_Op_iIntAdd, IS, fi, fi);
    put(CVORXNG_Op_iIntCmpLT, B, n, m);
    put(CVORXNG_Op_iIntCmpGT, B, n, fi);
    put(CVORXNG_Op_iIntCmpEQ, B, n, m);
    put(CVORXNG_Op_iIntToDouble, D, n);
    // AVX2 has no exact 64-bit conversion: AVX-512 alone rounds.
    roundAt = results.size();
    put(CVORXNG_Op_iIntRound, I, x, 0, false, false);
    put(CVORXNG_Op_iIntTrunc, I, x, 0, false, true);
    onto(CVORXNG_Op_iIntIfFalse, put(CVORXNG_Op_iIntAdd, I, n, n), c, m);
    put(CVORXNG_Op_iIntIfTrue, I, c, m);
    // Tables and lists (f64 kernels only).
    VarIdx table = h.array(0, {db(10.5), db(-1.0), db(kNaN), db(7.25)}, 4);
    VarIdx pairs = h.array(2, {0, db(1.5), 0, db(2.5), 0, db(3.5)}, 3);
    VarIdx empty = h.array(0, {}, 0);
    VarIdx unsorted = h.array(0, {db(3), db(-2), db(8), db(1), db(0), db(5), db(5), db(-7), db(2)}, 9);
    put(CVORXNG_Op_ArrayGetD0, D, n, table, true, false);
    put(CVORXNG_Op_ArrayGetI0, I, m, table, true, false);
    put(CVORXNG_Op_ArrayGetD2, D, n, pairs, true, false);
    put(CVORXNG_Op_ArrayGetD0, D, n, empty, true, false);
    put(CVORXNG_Op_ArrayGetI0, I, fi, table, true, false);
    for (int count : {1, 2, 3, 5, 8}) {
      std::vector<uint64_t> cells;
      for (int k = 0; k < count; ++k) cells.push_back(db(-1.0 + 1.5 * k));
      put(CVORXNG_Op_LowerBound, I, x, h.array(0, cells, uint64_t(count)), true, false);
    }
    put(CVORXNG_Op_LowerBound, I, y, unsorted, true, false);
    put(CVORXNG_Op_LowerBound, I, x, empty, true, false);
    put(CVORXNG_Op_LowerBound, I, y, pairs, true, false);
    // Lists: per-lane, scalar, frozen and pool elements.
    VarIdx z = put(CVORXNG_Op_AddTT, D, x, y);
    VarIdx list = h.array(1, {x, xs, fx, k2, z}, 5);
    VarIdx ilist = h.array(3, {n, m, fi}, 3);
    VarIdx plist = h.array(4, {y, 0, 0, db(4.5), xs, 0, 0, db(kNaN)}, 4);
    put(CVORXNG_Op_ArrayGetD1, D, n, list, true, false);
    put(CVORXNG_Op_ArrayGetD3, D, m, list, true, false);
    put(CVORXNG_Op_ArrayGetI1, I, m, ilist, true, false);
    put(CVORXNG_Op_ArrayGetD4, D, n, plist, true, false);
    put(CVORXNG_Op_ArrayGetI4, I, m, plist, true, false);
    if (!f32) {
      put(CVORXNG_Op_LowerBound, I, x, h.array(1, {fx, k2, z}, 3), true, false);
      put(CVORXNG_Op_LowerBound, I, y, plist, true, false);
      // Consecutive slots of one bank are searched like a table.
      std::vector<uint64_t> lane, scalar;
      for (int k = 0; k < 10; ++k) {
        lane.push_back(h.slot(D));
        scalar.push_back(h.slot(DS));
      }
      lanes = lane;
      scalars = scalar;
      put(CVORXNG_Op_LowerBound, I, x, h.array(1, lane, 10), true, false);
      put(CVORXNG_Op_LowerBound, I, y, h.array(1, scalar, 10), true, false);
    }
  }
  std::vector<uint64_t> lanes, scalars;
  size_t roundAt = 0;

  // Lane l of input set s.
  void fill(Workspace& ws, int set) const
  {
    static const double xv[] = {0.3,   -1.7,   2.5,   -2.5, -0.0, kNaN,   kInf,    -kInf,
                                1e300, -1e300, 700.5, 1e-310, 1.5, 9.2e18, -9.3e18, 0.49999999999999994};
    static const double ys[] = {1.25, kNaN, -0.0, 2.5, 0.0,  3.0, -kInf, 2.0,
                                0.5,  -3.0, 1e-5, 4.0, 1e40, -2.0, 7.0,  0.75};
    static const int64_t ns[] = {0, 1, -3, 4, 3, INT64_MAX, INT64_MIN, 2, 5, -1, 7, 9, 2, 3, 1, 0};
    static const int64_t ms[] = {5, -7, 2, 4, 3, 1, -1, 100, 0, 2, 6, 9, -9, 3, 3, 1};
    for (int l = 0; l < ws.W; ++l) {
      int i = (set * 5 + l) % 16;
      ws.setValue(x, l, xv[i]);
      ws.setValue(y, l, ys[(i + set) % 16]);
      ws.setInt(n, l, ns[i]);
      ws.setInt(m, l, ms[(i + 3 * set) % 16]);
      ws.setValue(c, l, (i + set) % 3 == 0 ? 1.0 : 0.0);
      for (size_t k = 0; k < lanes.size(); ++k) ws.setValue(lanes[k], l, -4.0 + double(k) + 0.25 * l);
    }
    for (size_t k = 0; k < scalars.size(); ++k) ws.setValue(scalars[k], 0, 0.5 * double(k) - 1.0);
    ws.setValue(xs, 0, xv[set % 16]);
    ws.setValue(cs, 0, set & 1);
    ws.setValue(fx, 0, set == 0 ? kNaN : 1.75);
    ws.setValue(fb, 0, set & 1 ? 1e-60 : 0.0);  // true in f64, narrowed to 0 in f32
    ws.setInt(fi, 0, set - 2);
  }
};

class AsmBackends : public ::testing::TestWithParam<Backend> {};

// Compiles each segment alone and replays the whole tape compiled and
// interpreted; every result cell must match, and every segment marked as
// compilable must have a kernel.
void checkForward(const Backend& b, bool divless)
{
  Isolated ops(b.f32);
  const uint64_t segments = ops.h.t.checkPoints.size + 1;
  CVORXNG_Ctl_TapeCompile(ops.h.handle(), 0, segments - 1, b.selector);
  for (size_t k = 0; k < ops.results.size(); ++k) {
    const auto& r = ops.results[k];
    // f64 divisions call the divide routine; f32 kernels have none.
    const bool routineDivision = divless && r.op == CVORXNG_Op_DivTT;
    const bool required = (b.f32 ? r.f32 : r.f64) || (b.avx512 && k == ops.roundAt);
    if (required && !routineDivision)
      EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(ops.h.handle(), k), 1)
          << "selector " << b.selector << " op " << r.op << " index " << k;
  }
  for (int set = 0; set < 4; ++set) {
    KernelWorkspace compiled(ops.h.handle(), b.kind);
    Workspace interpreted(ops.h.handle(), b.kind);
    ops.fill(compiled, set);
    ops.fill(interpreted, set);
    compiled.forward();
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
    vorxNG::Tape& t = ops.h.t;
    void* saved = t.forwardKernels;
    t.forwardKernels = nullptr;
    interpreted.forward();
    t.forwardKernels = saved;
    for (size_t k = 0; k < ops.results.size(); ++k) {
      const VarIdx w = ops.results[k].w;
      for (int l = 0; l < ((w & 5) == 5 ? compiled.W : 1); ++l) {
        uint64_t want = cellBits(interpreted, w, l);
        // The software divide's NaN quotient is the quiet NaN 0x7FF8...
        // (src/compile/kernel_semantics.h), the hardware's may differ.
        const uint64_t mag = want & 0x7FFFFFFFFFFFFFFFull;
        if (divless && !b.f32 && ops.results[k].op == CVORXNG_Op_DivTT && mag > 0x7FF0000000000000ull)
          want = 0x7FF8000000000000ull;
        ASSERT_EQ(cellBits(compiled, w, l), want)
            << "selector " << b.selector << " set " << set << " op " << ops.results[k].op << " index "
            << k << " lane " << l;
      }
    }
  }
}

TEST_P(AsmBackends, ForwardKernelsGiveTheInterpretersBitsInEveryLane)
{
  if (hostLacks(GetParam())) GTEST_SKIP() << "host lacks the instruction set";
  checkForward(GetParam(), false);
}

// With the divide-free switch a division calls the divide routine; without
// its body in this build such segments interpret, every other one compiles.
TEST_P(AsmBackends, ForwardKernelsWithTheDivideFreeSwitch)
{
  if (hostLacks(GetParam())) GTEST_SKIP() << "host lacks the instruction set";
  vorxNG::processor::setDivless(1);
  checkForward(GetParam(), true);
  vorxNG::processor::setDivless(-1);
}

// Reverse: a chain whose entries all have rules, one entry per segment, and
// the whole chain in one segment (adjoints crossing cache entries).
struct Chain {
  HandTape h;
  VarIdx x, y, xs, n, out;
  std::vector<VarIdx> inputs;
  VarIdx put(uint32_t op, VarIdx a, VarIdx b, bool cut, uint32_t bank = D)
  {
    VarIdx r = h.slot(bank);
    h.op(op, r, a, b);
    if (cut) h.t.checkPoint();
    return r;
  }
  explicit Chain(bool cut)
  {
    x = h.slot(D);
    y = h.slot(D);
    xs = h.slot(DS);
    n = h.slot(I);
    inputs = {x, y, xs};
    VarIdx a = put(CVORXNG_Op_MulTT, x, y, cut);
    VarIdx b = put(CVORXNG_Op_DivTT, a, put(CVORXNG_Op_AddTT, y, h.constant(3.0), cut), cut);
    VarIdx c = put(CVORXNG_Op_SubTT, b, xs, cut);
    VarIdx d = put(CVORXNG_Op_SqrtT, put(CVORXNG_Op_AbsT, c, 0, cut), 0, cut);
    VarIdx e = put(CVORXNG_Op_MaxTT, d, x, cut);
    VarIdx f = put(CVORXNG_Op_MinTT, e, put(CVORXNG_Op_NegT, y, 0, cut), cut);
    VarIdx g = put(CVORXNG_Op_TanhT, f, 0, false);  // rule without a routine call
    (void)g;
    VarIdx cmp = put(CVORXNG_Op_CmpLT, x, y, cut, B);
    VarIdx sel = put(CVORXNG_Op_IfTrue, cmp, f, false);
    h.op(CVORXNG_Op_IfFalse, sel, cmp, c);
    if (cut) h.t.checkPoint();
    VarIdx arr = h.array(1, {x, b, sel, d}, 4);
    VarIdx k = put(CVORXNG_Op_ArrayGetD3, n, arr, cut);
    VarIdx p = put(CVORXNG_Op_MulTT, put(CVORXNG_Op_LogT, put(CVORXNG_Op_AddTT, k, h.constant(9.0), cut), 0, cut),
                   put(CVORXNG_Op_CopyT, sel, 0, cut), cut);
    VarIdx q = put(CVORXNG_Op_AtanT, put(CVORXNG_Op_Atan2TT, p, y, cut), 0, cut);
    VarIdx s = put(CVORXNG_Op_Log1pT, put(CVORXNG_Op_MulTT, q, q, cut), 0, cut);
    out = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_CbrtT, s, 0, cut), put(CVORXNG_Op_AtanhT, put(CVORXNG_Op_MulTT, q, h.constant(0.1), cut), 0, cut), cut);
    h.t.addOutput(out);
  }
  void fill(Workspace& ws) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, 0.6 + 0.11 * l);
      ws.setValue(y, l, 0.9 - 0.37 * l);
      ws.setInt(n, l, (l % 6) - 1);
    }
    ws.setValue(xs, 0, 0.25);
  }
};

::testing::AssertionResult sameAdjoint(double got, double want, bool shared, bool f32)
{
  if (bitsOf(got) == bitsOf(want) || (got == 0.0 && want == 0.0)) return ::testing::AssertionSuccess();
  // A shared adjoint sums its lanes in another order (and its contributions
  // cancel in part here).
  if (shared && std::fabs(got - want) <= (f32 ? 1e-5 : 1e-12) * std::fabs(want))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " vs " << want;
}

// divless: divisions call the divide routine, whose body this build may
// lack; such segments keep their reverse on the interpreter.
void checkReverse(const Backend& b, bool divless)
{
  for (bool cut : {true, false}) {
    Chain compiled(cut), plain(cut);
    const uint64_t segments = compiled.h.t.checkPoints.size + 1;
    const int64_t built = CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(b.selector));
    // Under the switch the segments with a division stay on the interpreter
    // (the uncut chain is one such segment).
    if (!divless) EXPECT_EQ(built, int64_t(segments)) << "selector " << b.selector << " cut " << cut;
    else if (cut) EXPECT_GT(built, 0);
    KernelWorkspace kws(compiled.h.handle(), b.kind);
    KernelWorkspace iws(plain.h.handle(), b.kind);
    compiled.fill(kws);
    plain.fill(iws);
    kws.forward();
    iws.forward();
    kws.beginSeeding();
    iws.beginSeeding();
    for (int l = 0; l < kws.W; ++l) {
      kws.seed(compiled.out, l, l == 1 ? 0.0 : 1.0 + 0.25 * l);
      iws.seed(plain.out, l, l == 1 ? 0.0 : 1.0 + 0.25 * l);
    }
    kws.reverse();
    iws.reverse();
    EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), built > 0 ? 1 : 0);
    for (VarIdx w : compiled.inputs) {
      const bool shared = (w & 4) == 0;
      for (int l = 0; l < (shared ? 1 : kws.W); ++l)
        EXPECT_TRUE(sameAdjoint(kws.adjoint(w, l), iws.adjoint(w, l), shared, b.f32))
            << "selector " << b.selector << " cut " << cut << " input " << w << " lane " << l;
    }
  }
}

TEST_P(AsmBackends, ReverseKernelsGiveTheInterpretersAdjoints)
{
  if (hostLacks(GetParam())) GTEST_SKIP() << "host lacks the instruction set";
  checkReverse(GetParam(), false);
}

TEST_P(AsmBackends, ReverseKernelsWithTheDivideFreeSwitch)
{
  if (hostLacks(GetParam())) GTEST_SKIP() << "host lacks the instruction set";
  vorxNG::processor::setDivless(1);
  checkReverse(GetParam(), true);
  vorxNG::processor::setDivless(-1);
}

INSTANTIATE_TEST_SUITE_P(EveryAsmBackend, AsmBackends, ::testing::ValuesIn(kBackends));

}  // namespace

namespace {

// The register files a segment gets: routine files for math calls, table
// lookups and (f64, divide-free switch on) divisions; the rounding and
// classification file; plain files otherwise.
TEST(AsmVariants, SegmentsGetTheFilesTheirEmittersLeaveFree)
{
  struct Case {
    uint32_t op, bank;
    bool divless, f32;
    int want;
  };
  const Case cases[] = {
      {CVORXNG_Op_AddTT, D, false, false, 0},   {CVORXNG_Op_DivTT, D, false, false, 0},
      {CVORXNG_Op_DivTT, D, true, false, 2},    {CVORXNG_Op_DivTT, D, true, true, 0},
      {CVORXNG_Op_ExpT, D, false, false, 2},    {CVORXNG_Op_IsFinite, B, false, false, 1},
      {CVORXNG_Op_iIntRound, I, false, false, 1},
  };
  for (const Case& c : cases) {
    HandTape h;
    VarIdx x = h.slot(D), r = h.slot(c.bank);
    h.op(c.op, r, x, x);
    vorxNG::processor::setDivless(c.divless ? 1 : 0);
    EXPECT_EQ(vorxNG::processor::x86AsmVariant(&h.t, 0, ~uint64_t(0), c.f32), c.want)
        << "op " << c.op << " divless " << c.divless << " f32 " << c.f32;
  }
  HandTape h;
  VarIdx x = h.slot(D), n = h.slot(I), r = h.slot(D);
  h.op(CVORXNG_Op_ArrayGetD0, r, n, h.array(0, {db(1.0)}, 1));
  h.op(CVORXNG_Op_AddTT, r, x, x);
  EXPECT_EQ(vorxNG::processor::x86AsmVariant(&h.t, 0, ~uint64_t(0), false), 2);
  EXPECT_EQ(vorxNG::processor::x86AsmVariant(&h.t, 16, 32, false), 0) << "the add alone";
  vorxNG::processor::setDivless(-1);
}

}  // namespace

namespace {

// The tools run without a shell: a temporary directory whose name holds a
// quote and a space works; without the assembler on PATH the kernel is not
// installed and the segment interprets.
TEST(AsmInstall, ToolsRunWithoutAShellAndAMissingAssemblerLeavesTheInterpreter)
{
  if (!vorxNG::hostCpuHasAvx2()) GTEST_SKIP() << "host lacks AVX2";
  std::string odd = "/tmp/vorxng it's odd";
  ASSERT_EQ(::system(("mkdir -p \"" + odd + "\"").c_str()), 0);
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (int pass = 0; pass < 2; ++pass) {
    HandTape h;
    VarIdx x = h.slot(D), r = h.slot(D);
    h.op(CVORXNG_Op_MulTT, r, x, h.constant(3.0));
    h.t.addOutput(r);
    setenv("TMPDIR", odd.c_str(), 1);
    if (pass == 1) setenv("PATH", "/nonexistent", 1);
    const uint64_t built = CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, CVORXNG_Backend_Avx2Asm);
    setenv("PATH", savedPath.c_str(), 1);
    if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(built, pass == 0 ? 1u : 0u);
    Workspace ws(h.handle(), CVORXNG_WS_Avx2F64);
    ws.setAll(x, 1.5);
    ws.forward();
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&ws.stats), pass == 0 ? 1 : 0);
    EXPECT_EQ(ws.value(r, 3), 4.5);
  }
  EXPECT_EQ(::system(("rmdir \"" + odd + "\"").c_str()), 0) << "every temporary file was removed";
}

}  // namespace
