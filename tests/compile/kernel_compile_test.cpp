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
#include "support/all_ops.h"
#include "support/op_inputs.h"
#include "support/kernel_workspace.h"
#include "support/host_gaps.h"
#include "support/host_selectors.h"
#include "support/param_names.h"

using namespace handtape;
using namespace testops;
using testws::KernelWorkspace;
using testws::Workspace;
using testws::cellBits;

namespace {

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
    GTEST_SKIP() << testgaps::missingIsa(d.avx512 && !vorxNG::hostCpuHasAvx512());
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
    GTEST_SKIP() << testgaps::missingIsa(d.avx512 && !vorxNG::hostCpuHasAvx512());
  if (!d.f32()) vorxNG::processor::setTranscRegEmu(1);
  vorxNG::processor::setDivless(1);
  checkCompiledAgainstInterpreter(d, true);
  vorxNG::processor::setTranscRegEmu(-1);
  vorxNG::processor::setDivless(-1);
}

std::string dialectName(const ::testing::TestParamInfo<DialectCase>& info)
{
  return testnames::selectorTag(info.param.selector, info.param.tag);
}

INSTANTIATE_TEST_SUITE_P(EveryF64Dialect, KernelDialects, ::testing::ValuesIn(kDialectCases),
                         dialectName);

const DialectCase kF32DialectCases[] = {
    {CVORXNG_Backend_ScalarCF32, 18, false, false},
    {CVORXNG_Backend_Avx2CF32, 19, true, false},
    {CVORXNG_Backend_Avx512CF32, 20, true, true},
};
INSTANTIATE_TEST_SUITE_P(EveryF32Dialect, KernelDialects, ::testing::ValuesIn(kF32DialectCases),
                         dialectName);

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

namespace {

// floor, ceil and trunc give a signalling NaN back quieted, its sign and
// payload kept, and a quiet NaN as it is: on the interpreter of every kind
// and in the kernels of every selector this host runs, for per-lane and
// lane-shared operands.
struct RoundingTape {
  HandTape h;
  std::vector<VarIdx> inputs, results;
  std::vector<uint64_t> expected;
  RoundingTape(const std::vector<uint64_t>& nans, uint64_t quietBit)
  {
    for (uint32_t op : {CVORXNG_Op_FloorT, CVORXNG_Op_CeilT, CVORXNG_Op_TruncT})
      for (uint32_t bank : {D, DS})
        for (uint64_t nan : nans) {
          const VarIdx x = h.slot(bank), r = h.slot(bank);
          h.op(op, r, x);
          inputs.push_back(x);
          results.push_back(r);
          expected.push_back(nan | quietBit);
        }
  }
  void check(Workspace& ws, const std::vector<uint64_t>& nans, const std::string& what) const
  {
    for (size_t k = 0; k < inputs.size(); ++k)
      for (int l = 0; l < ws.W; ++l) ws.setInt(inputs[k], l, int64_t(nans[k % nans.size()]));
    ws.forward();
    for (size_t k = 0; k < results.size(); ++k)
      for (int l = 0; l < ((results[k] & 4) ? ws.W : 1); ++l)
        EXPECT_EQ(cellBits(ws, results[k], l), expected[k])
            << std::hex << what << " entry " << k << " lane " << l << " operand " << nans[k % nans.size()];
  }
};

TEST(RoundingToIntegers, ASignallingNaNComesBackQuietedOnEveryKindAndKernel)
{
  const std::vector<uint64_t> nans64 = {0x7FF0000000000001ull, 0xFFF00000000DEF00ull, 0x7FF4000000000000ull,
                                        0xFFF8000000000ABCull};
  const std::vector<uint64_t> nans32 = {0x7F800001ull, 0xFF80DEF0ull, 0x7FA00000ull, 0xFFC00ABCull};
  for (int kind = 0; kind < 8; ++kind) {
    const bool f32 = (kind & 1) != 0;
    const std::vector<uint64_t>& nans = f32 ? nans32 : nans64;
    RoundingTape t(nans, f32 ? 0x00400000ull : 0x0008000000000000ull);
    Workspace ws(t.h.handle(), kind);
    t.check(ws, nans, "interpreter kind " + std::to_string(kind));
  }
  for (const testsel::Selector& s : testsel::hostSelectors()) {
    const bool f32 = (s.kind & 1) != 0;
    const std::vector<uint64_t>& nans = f32 ? nans32 : nans64;
    RoundingTape t(nans, f32 ? 0x00400000ull : 0x0008000000000000ull);
    CVORXNG_Ctl_TapeCompileAll(t.h.handle(), s.selector);
    KernelWorkspace ws(t.h.handle(), s.kind);
    t.check(ws, nans, s.name);
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&ws.stats), 1) << s.name;
  }
}

}  // namespace
