// Forward kernels of the lane-pack processor against the interpreter: every
// opcode the dialects translate, on lanes of special and ordinary values,
// bit for bit; the segments they refuse stay on the interpreter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "compile/backends.h"
#include "compile/forward_table.h"
#include "compile/regemu/pack_emu.h"
#include "replay/hand_tape.h"
#include "support/op_inputs.h"
#include "support/kernel_workspace.h"

using namespace handtape;
using namespace testops;
using testws::KernelWorkspace;
using testws::Workspace;
using testws::cellBits;

namespace {



// One tape holding every translated opcode, over three segments; the values
// of each lane come from a table of ordinary and special numbers.
struct AllOps {
  HandTape h;
  VarIdx x, y, n, m, c, xs, cs, fx, fb, fbNaN, fi;
  std::vector<VarIdx> results;
  std::vector<uint32_t> resultOps;

  VarIdx put(uint32_t op, uint32_t bank, VarIdx a, VarIdx b = 0)
  {
    VarIdx r = h.slot(bank);
    h.op(op, r, a, b);
    results.push_back(r);
    resultOps.push_back(op);
    return r;
  }

  // The single-precision dialects have no atan2, cbrt, expm1, log1p or list
  // search; those stay out of their tape.
  explicit AllOps(bool f32 = false)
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
    fbNaN = h.slot(FB);
    fi = h.slot(FI);
    VarIdx k2 = h.constant(2.0), kz = h.constant(-0.0), k1 = h.constant(1.0);
    const uint32_t binary[] = {CVORXNG_Op_AddTT, CVORXNG_Op_SubTT, CVORXNG_Op_MulTT,
                               CVORXNG_Op_DivTT, CVORXNG_Op_PowTT, CVORXNG_Op_Atan2TT,
                               CVORXNG_Op_MaxTT, CVORXNG_Op_MinTT};
    for (uint32_t op : binary) {
      if (f32 && op == CVORXNG_Op_Atan2TT) continue;
      put(op, D, x, y);
      put(op, D, y, x);
    }
    put(CVORXNG_Op_AddTT, D, x, k2);
    put(CVORXNG_Op_MulTT, D, fx, x);
    put(CVORXNG_Op_SubTT, DS, xs, k2);
    put(CVORXNG_Op_MaxTT, D, x, kz);
    const uint32_t unary[] = {
        CVORXNG_Op_NegT,  CVORXNG_Op_ExpT,   CVORXNG_Op_LogT,   CVORXNG_Op_SqrtT,
        CVORXNG_Op_SinT,  CVORXNG_Op_CosT,   CVORXNG_Op_TanT,   CVORXNG_Op_AsinT,
        CVORXNG_Op_AcosT, CVORXNG_Op_AtanT,  CVORXNG_Op_SinhT,  CVORXNG_Op_CoshT,
        CVORXNG_Op_TanhT, CVORXNG_Op_AsinhT, CVORXNG_Op_AcoshT, CVORXNG_Op_AtanhT,
        CVORXNG_Op_ErfT,  CVORXNG_Op_ErfcT,  CVORXNG_Op_CbrtT,  CVORXNG_Op_Expm1T,
        CVORXNG_Op_Log1pT, CVORXNG_Op_FloorT, CVORXNG_Op_CeilT, CVORXNG_Op_TruncT,
        CVORXNG_Op_AbsT,  CVORXNG_Op_CopyT};
    for (uint32_t op : unary) {
      if (f32 && (op == CVORXNG_Op_CbrtT || op == CVORXNG_Op_Expm1T || op == CVORXNG_Op_Log1pT))
        continue;
      put(op, D, x);
    }
    h.t.checkPoint();
    // Comparisons, bools and selections.
    const uint32_t cmp[] = {CVORXNG_Op_CmpLT, CVORXNG_Op_CmpLE, CVORXNG_Op_CmpGT,
                            CVORXNG_Op_CmpGE, CVORXNG_Op_CmpEQ, CVORXNG_Op_CmpNE};
    std::vector<VarIdx> masks;
    for (uint32_t op : cmp) masks.push_back(put(op, B, x, y));
    put(CVORXNG_Op_CmpNE, B, x, x);
    put(CVORXNG_Op_CmpLT, BS, xs, k1);
    masks.push_back(put(CVORXNG_Op_IsNan, B, x));
    masks.push_back(put(CVORXNG_Op_IsFinite, B, x));
    masks.push_back(put(CVORXNG_Op_IsInf, B, x));
    put(CVORXNG_Op_BoolAnd, B, masks[0], c);
    put(CVORXNG_Op_BoolOr, B, masks[1], fb);
    put(CVORXNG_Op_BoolXor, B, masks[5], fbNaN);
    put(CVORXNG_Op_BoolNot, B, c);
    put(CVORXNG_Op_BoolAnd, B, c, k1);
    put(CVORXNG_Op_BoolOr, B, cs, masks[2]);
    put(CVORXNG_Op_IfTrue, D, c, y);
    VarIdx kept = put(CVORXNG_Op_CopyT, D, x);
    h.op(CVORXNG_Op_IfFalse, kept, c, y);
    VarIdx kept2 = put(CVORXNG_Op_CopyT, D, y);
    h.op(CVORXNG_Op_IfFalse, kept2, fb, x);
    VarIdx bk = put(CVORXNG_Op_BoolAnd, B, masks[0], masks[0]);
    h.op(CVORXNG_Op_BoolIfFalse, bk, c, masks[3]);
    VarIdx bk2 = put(CVORXNG_Op_BoolNot, B, masks[1]);
    h.op(CVORXNG_Op_BoolIfFalse, bk2, c, h.constant(0.0));
    VarIdx bk3 = put(CVORXNG_Op_BoolNot, B, masks[4]);
    h.op(CVORXNG_Op_BoolIfFalse, bk3, c, h.constant(kNaN));
    put(CVORXNG_Op_BoolIfTrue, B, c, masks[2]);
    put(CVORXNG_Op_BoolIfTrue, B, c, h.constant(-0.0));
    put(CVORXNG_Op_BoolIfTrue, B, c, fb);
    h.t.checkPoint();
    // Integers, rounding and constant tables.
    put(CVORXNG_Op_iIntAdd, I, n, m);
    put(CVORXNG_Op_iIntSub, I, n, m);
    put(CVORXNG_Op_iIntMul, I, n, m);
    put(CVORXNG_Op_iIntAdd, IS, fi, fi);
    put(CVORXNG_Op_iIntCmpLT, B, n, m);
    put(CVORXNG_Op_iIntCmpGT, B, n, fi);
    put(CVORXNG_Op_iIntCmpEQ, B, n, m);
    put(CVORXNG_Op_iIntToDouble, D, n);
    put(CVORXNG_Op_iIntRound, I, x);
    put(CVORXNG_Op_iIntTrunc, I, x);
    VarIdx isel = put(CVORXNG_Op_iIntAdd, I, n, n);
    h.op(CVORXNG_Op_iIntIfFalse, isel, c, m);
    put(CVORXNG_Op_iIntIfTrue, I, c, m);
    VarIdx table = h.array(0, {db(10.5), db(-1.0), db(kNaN), db(7.25)}, 4);
    VarIdx pairs = h.array(2, {0, db(1.5), 0, db(2.5), 0, db(3.5)}, 3);
    VarIdx empty = h.array(0, {}, 0);
    put(CVORXNG_Op_ArrayGetD0, D, n, table);
    put(CVORXNG_Op_ArrayGetI0, I, m, table);
    put(CVORXNG_Op_ArrayGetD2, D, n, pairs);
    put(CVORXNG_Op_ArrayGetD0, D, n, empty);
    VarIdx sorted = h.array(0, {db(-1), db(0), db(2), db(2), db(9)}, 5);
    put(CVORXNG_Op_LowerBound, I, x, sorted);
    put(CVORXNG_Op_LowerBound, I, x, empty);
    put(CVORXNG_Op_LowerBound, I, y, pairs);
    put(CVORXNG_Op_ArrayGetI0, I, fi, table);
    // Lists of variables and pairs: per-lane, scalar, frozen and pool
    // elements, and a result of this segment still in a register.
    VarIdx z = put(CVORXNG_Op_AddTT, D, x, y);
    VarIdx list = h.array(1, {x, xs, fx, k2, z}, 5);
    VarIdx ilist = h.array(3, {n, m, fi, isel}, 4);
    VarIdx plist = h.array(4, {y, 0, 0, db(4.5), xs, 0, 0, db(kNaN)}, 4);
    put(CVORXNG_Op_ArrayGetD1, D, n, list);
    put(CVORXNG_Op_ArrayGetD3, D, m, list);
    put(CVORXNG_Op_ArrayGetI1, I, m, ilist);
    put(CVORXNG_Op_ArrayGetD4, D, n, plist);
    put(CVORXNG_Op_ArrayGetI4, I, m, plist);
    put(CVORXNG_Op_ArrayGetD1, D, fi, list);
    if (!f32) {
      VarIdx sortedList = h.array(1, {fx, k2, z}, 3);
      put(CVORXNG_Op_LowerBound, I, x, sortedList);
      put(CVORXNG_Op_LowerBound, I, y, plist);
    }
  }

  // Lane l of input set s.
  void fill(Workspace& ws, int set) const
  {
    fillLanes(ws, set, x, y, n, m, c);
    ws.setValue(xs, 0, kLaneTables.x[set % 16]);
    ws.setValue(cs, 0, set & 1);
    ws.setValue(fx, 0, set == 0 ? kNaN : 1.75);
    ws.setValue(fb, 0, set & 1 ? 2.0 : 0.0);  // a frozen bool is a 64-bit cell
    ws.setValue(fbNaN, 0, kNaN);
    ws.setInt(fi, 0, set - 2);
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
  bool f32() const { return tag >= 18; }
};

const DialectCase kDialectCases[] = {
    {CVORXNG_Backend_ScalarC, 0, false, false},
    {CVORXNG_Backend_ScalarCKMask, 0, false, false},
    {CVORXNG_Backend_Avx2C, 1, true, false},
    {CVORXNG_Backend_Avx2CKMask, 1, true, true},
    {CVORXNG_Backend_Avx512C, 2, true, true},
};

class KernelDialects : public ::testing::TestWithParam<DialectCase> {};

// canonicalNaNQuotients: the software divide gives the quiet NaN
// (0x7FF8000000000000, or 0x7FC00000 in a 4-byte cell) where the hardware
// quotient is a NaN of its own.
void checkCompiledAgainstInterpreter(const DialectCase& d, bool canonicalNaNQuotients = false)
{
  AllOps ops(d.f32());
  const uint64_t segments = ops.h.t.checkPoints.size + 1;
  ASSERT_EQ(segments, 3u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(ops.h.handle(), 0, segments - 1, d.selector), segments);
  for (uint64_t s = 0; s < segments; ++s) EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(ops.h.handle(), s), 1);
  if (canonicalNaNQuotients && d.f32()) {
    // The single-precision kernel divides through the header's vorx_div.
    const vorxNG::processor::CompiledKernel* k = vorxNG::forwardKernelRecord(&ops.h.t, 0, nullptr);
    ASSERT_TRUE(k && k->source);
    const std::string text(k->source, size_t(k->sourceLength));
    EXPECT_NE(std::string::npos, text.find(" = vorx_div(r"));
    EXPECT_EQ(std::string::npos, text.find(" / r"));
  }
  const int kind = kindOfTag(d.tag);
  for (int set = 0; set < 4; ++set) {
    KernelWorkspace compiled(ops.h.handle(), kind);
    Workspace interpreted(ops.h.handle(), kind);
    ops.fill(compiled, set);
    ops.fill(interpreted, set);
    compiled.forward();
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
    // Without banks 4 and 12 the transcendental segment interprets, so the
    // reference comes from the interpreter of the same kind.
    testws::interpretForward(interpreted, ops.h.t);
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&interpreted.stats), 0);
    for (size_t k = 0; k < ops.results.size(); ++k) {
      const VarIdx w = ops.results[k];
      for (int l = 0; l < ((w & 5) == 5 ? compiled.W : 1); ++l) {
        if (canonicalNaNQuotients && ops.resultOps[k] == CVORXNG_Op_DivTT &&
            std::isnan(interpreted.value(w, l))) {
          const bool narrow = compiled.cellBytes(uint32_t(w & 15)) == 4;
          EXPECT_EQ(cellBits(compiled, w, l), narrow ? 0x7FC00000ull : 0x7FF8000000000000ull);
          continue;
        }
        ASSERT_EQ(cellBits(compiled, w, l), cellBits(interpreted, w, l))
            << "selector " << d.selector << " set " << set << " slot word " << w << " op index "
            << k << " lane " << l;
      }
    }
  }
}

TEST_P(KernelDialects, CompiledForwardGivesTheInterpretersBitsInEveryLane)
{
  const DialectCase& d = GetParam();
  if ((d.avx2 && !vorxNG::hostCpuHasAvx2()) || (d.avx512 && !vorxNG::hostCpuHasAvx512()))
    GTEST_SKIP() << "host lacks the instruction set";
  checkCompiledAgainstInterpreter(d);
}

// The same with the register-emulated math blocks and the software divide.
// The register-emulated blocks are double precision (with that switch on, a
// single-precision math segment has no kernel form), so the f32 dialects
// take the divide switch alone: their divisions call the header's vorx_div.
TEST_P(KernelDialects, RegisterEmulatedMathGivesTheInterpretersBits)
{
  const DialectCase& d = GetParam();
  if ((d.avx2 && !vorxNG::hostCpuHasAvx2()) || (d.avx512 && !vorxNG::hostCpuHasAvx512()))
    GTEST_SKIP() << "host lacks the instruction set";
  if (!d.f32()) vorxNG::processor::setTranscRegEmu(1);
  vorxNG::processor::setDivless(1);
  checkCompiledAgainstInterpreter(d, true);
  vorxNG::processor::setTranscRegEmu(-1);
  vorxNG::processor::setDivless(-1);
}

INSTANTIATE_TEST_SUITE_P(EveryF64Dialect, KernelDialects, ::testing::ValuesIn(kDialectCases));

const DialectCase kF32DialectCases[] = {
    {CVORXNG_Backend_ScalarCF32, 18, false, false},
    {CVORXNG_Backend_Avx2CF32, 19, true, false},
    {CVORXNG_Backend_Avx512CF32, 20, true, true},
};
INSTANTIATE_TEST_SUITE_P(EveryF32Dialect, KernelDialects, ::testing::ValuesIn(kF32DialectCases));

}  // namespace

namespace {

// Segment 0 holds one operation a dialect has no kernel form for; segment 1
// is plain. The first stays on the interpreter, the second runs compiled,
// and the replay matches the interpreter's.
struct RefusedCase {
  const char* what;
  int selector;
  int kind;
  void (*build)(HandTape& h, VarIdx x, VarIdx n, VarIdx r);
};

const RefusedCase kRefusedCases[] = {
    {"f32 cbrt", CVORXNG_Backend_ScalarCF32, CVORXNG_WS_ScalarF32,
     [](HandTape& h, VarIdx x, VarIdx, VarIdx r) { h.op(CVORXNG_Op_CbrtT, r, x, 0); }},
    {"f32 atan2", CVORXNG_Backend_ScalarCF32, CVORXNG_WS_ScalarF32,
     [](HandTape& h, VarIdx x, VarIdx, VarIdx r) { h.op(CVORXNG_Op_Atan2TT, r, x, x); }},
    {"f32 search over a list", CVORXNG_Backend_ScalarCF32, CVORXNG_WS_ScalarF32,
     [](HandTape& h, VarIdx x, VarIdx, VarIdx r) {
       VarIdx ri = h.slot(I);
       h.op(CVORXNG_Op_LowerBound, ri, x, h.array(1, {x}, 1));
       h.op(CVORXNG_Op_CopyT, r, x, 0);
     }},
    {"f32 constant read as number and integer", CVORXNG_Backend_ScalarCF32, CVORXNG_WS_ScalarF32,
     [](HandTape& h, VarIdx x, VarIdx n, VarIdx r) {
       VarIdx k = h.constant(3.5), ri = h.slot(I);
       h.op(CVORXNG_Op_iIntAdd, ri, n, k);
       h.op(CVORXNG_Op_AddTT, r, x, k);
     }},
    {"list holding a LIVE bool", CVORXNG_Backend_ScalarC, CVORXNG_WS_ScalarF64,
     [](HandTape& h, VarIdx x, VarIdx n, VarIdx r) {
       VarIdx c = h.slot(B);
       h.op(CVORXNG_Op_CmpLT, c, x, x);
       h.op(CVORXNG_Op_ArrayGetD1, r, n, h.array(1, {x, c}, 2));
     }},
    {"search over an array of kind 5", CVORXNG_Backend_ScalarC, CVORXNG_WS_ScalarF64,
     [](HandTape& h, VarIdx x, VarIdx, VarIdx r) {
       VarIdx ri = h.slot(I);
       h.op(CVORXNG_Op_LowerBound, ri, x, h.array(5, {0, db(1.0)}, 1));
       h.op(CVORXNG_Op_CopyT, r, x, 0);
     }},
};

TEST(KernelRefusals, ASegmentWithoutAKernelFormInterpretsBesideACompiledOne)
{
  for (const RefusedCase& c : kRefusedCases) {
    HandTape h;
    VarIdx x = h.slot(D), n = h.slot(I), r = h.slot(D), y = h.slot(D);
    c.build(h, x, n, r);
    h.t.checkPoint();
    h.op(CVORXNG_Op_MulTT, y, r, h.constant(0.5));
    EXPECT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 1, c.selector), 1u) << c.what;
    EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(h.handle(), 0), 0) << c.what;
    EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(h.handle(), 1), 1) << c.what;
    Workspace compiled(h.handle(), c.kind), interpreted(h.handle(), c.kind);
    for (Workspace* ws : {&compiled, &interpreted}) {
      ws->setAll(x, 1.25);
      ws->setInt(n, 0, 1);
    }
    compiled.forward();
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1) << c.what;
    void* saved = h.t.forwardKernels;
    h.t.forwardKernels = nullptr;
    interpreted.forward();
    h.t.forwardKernels = saved;
    EXPECT_EQ(cellBits(compiled, y, 0), cellBits(interpreted, y, 0)) << c.what;
    EXPECT_EQ(cellBits(compiled, r, 0), cellBits(interpreted, r, 0)) << c.what;
  }
}

}  // namespace
