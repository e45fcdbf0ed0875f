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
#include "support/isolated_ops.h"
#include "support/kernel_workspace.h"
#include "support/host_gaps.h"
#include "support/param_names.h"
#include "support/reverse_chain.h"

using namespace handtape;
using testws::KernelWorkspace;
using testws::Workspace;
using testws::cellBits;
using namespace testops;

namespace {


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
    testws::interpretForward(interpreted, ops.h.t);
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
  if (hostLacks(GetParam())) GTEST_SKIP() << testgaps::missingIsa(GetParam().avx512);
  checkForward(GetParam(), false);
}

// With the divide-free switch a division calls the divide routine; without
// its body in this build such segments interpret, every other one compiles.
TEST_P(AsmBackends, ForwardKernelsWithTheDivideFreeSwitch)
{
  if (hostLacks(GetParam())) GTEST_SKIP() << testgaps::missingIsa(GetParam().avx512);
  vorxNG::processor::setDivless(1);
  checkForward(GetParam(), true);
  vorxNG::processor::setDivless(-1);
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
    compareReverse(b.kind, b.f32, b.selector, compiled, plain, 0, built > 0);
  }
}

TEST_P(AsmBackends, ReverseKernelsGiveTheInterpretersAdjoints)
{
  if (hostLacks(GetParam())) GTEST_SKIP() << testgaps::missingIsa(GetParam().avx512);
  checkReverse(GetParam(), false);
}

TEST_P(AsmBackends, ReverseKernelsWithTheDivideFreeSwitch)
{
  if (hostLacks(GetParam())) GTEST_SKIP() << testgaps::missingIsa(GetParam().avx512);
  vorxNG::processor::setDivless(1);
  checkReverse(GetParam(), true);
  vorxNG::processor::setDivless(-1);
}

INSTANTIATE_TEST_SUITE_P(EveryAsmBackend, AsmBackends, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return testnames::selectorKind(info.param.selector, info.param.kind);
                         });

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
