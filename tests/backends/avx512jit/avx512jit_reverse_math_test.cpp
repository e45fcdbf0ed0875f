// Reverse kernels of the AVX-512 JIT whose rules call an inline math
// routine or divide: the rules move the seed out of zmm0 before a routine,
// and under the divide-free switch a division keeps every register but its
// destination, so the adjoints are the interpreter's, and under the switch
// those of kernels built without it, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "backends/avx512jit/avx512jit_processor.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "support/child_run.h"
#include "support/isolated_ops.h"
#include "support/reverse_chain.h"
#include "support/routine_inputs.h"

using namespace testops;

namespace {

struct Kind512 {
  int selector;
  int kind;
  bool f32;
};
const Kind512 kF64 = {CVORXNG_Backend_Avx512Jit, CVORXNG_WS_Avx512F64, false};
const Kind512 kF32 = {CVORXNG_Backend_Avx512JitF32, CVORXNG_WS_Avx512F32, true};

bool hostLacks() { return !vorxNG::hostRunsAvx512Jit(); }

// Every rule of the chain compiles in double precision, in both divide
// modes. In single precision the
// routine rules stay on the interpreter, and under the switch so do the
// rules that divide.
TEST(Avx512JitReverseMath, RulesWithRoutinesAndDivisionsCompileWithTheInterpretersAdjoints)
{
  if (hostLacks()) GTEST_SKIP() << "this host does not run AVX-512 code";
  const bool divless = vorxNG::processor::divlessEnabled() != 0;
  for (const Kind512& k : {kF64, kF32}) {
    RuleChain compiled(k.f32), plain(k.f32);
    CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(k.selector));
    for (size_t s = 0; s < compiled.ops.size(); ++s) {
      const uint32_t op = compiled.ops[s];
      const bool want = k.f32 ? compiled.compiles[s] && !(divless && compiled.divides[s]) : true;
      EXPECT_EQ(reverseCompiled(compiled.h.t, s), want) << "f32 " << k.f32 << " segment " << s << " op " << op;
    }
    compareReverse(k.kind, k.f32, k.selector, compiled, plain, 0, true);
    // The special lanes, NaN adjoints bit for bit (the interpreter keeps the
    // first operand's NaN as the kernels do); under the divide-free switch
    // every NaN quotient is 0x7FF8000000000000.
    testws::KernelWorkspace kws(compiled.h.handle(), k.kind);
    compiled.fill(kws, 1);
    kws.forward();
    kws.beginSeeding();
    for (int l = 0; l < kws.W; ++l) kws.seed(compiled.out, l, l == 1 ? 0.0 : 1.0 + 0.25 * l);
    kws.reverse();
    testws::KernelWorkspace iws(plain.h.handle(), k.kind);
    plain.fill(iws, 1);
    iws.forward();
    iws.beginSeeding();
    for (int l = 0; l < iws.W; ++l) iws.seed(plain.out, l, l == 1 ? 0.0 : 1.0 + 0.25 * l);
    iws.reverse();
    size_t i = 0;
    for (VarIdx w : plain.inputs)
      for (int l = 0; l < ((w & 4) ? iws.W : 1); ++l, ++i) {
        const double want = iws.adjoint(w, l), got = kws.adjoint(w, l);
        if (std::isnan(want) && divless) EXPECT_TRUE(std::isnan(got)) << "input " << w << " lane " << l;
        else EXPECT_TRUE(sameAdjoint(got, want, (w & 4) == 0, k.f32))
                 << "f32 " << k.f32 << " input " << w << " lane " << l;
      }
  }
}

// Run in the divide-free child: the chain and the rule chain, built with the
// switch and without it, give the same adjoints, shared ones too.
TEST(Avx512JitReverseMath, UnderTheSwitchTheAdjointsAreThoseWithoutIt)
{
  if (hostLacks()) GTEST_SKIP() << "this host does not run AVX-512 code";
  if (!vorxNG::processor::divlessEnabled()) GTEST_SKIP() << "runs in the divide-free child process";
  for (bool cut : {true, false}) {
    Chain on(cut), off(cut);
    compareWithTheSwitchOff(kF64, on, off, 1);
  }
  RuleChain on(false), off(false);
  compareWithTheSwitchOff(kF64, on, off, 2);
}

TEST(Avx512JitReverseMath, DivideFreeModeInAChildProcess)
{
  if (vorxNG::processor::divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  if (hostLacks()) GTEST_SKIP() << "this host does not run AVX-512 code";
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", "Avx512JitReverseMath.*-*InAChildProcess"))
      << "the divide-free run failed";
}

}  // namespace
