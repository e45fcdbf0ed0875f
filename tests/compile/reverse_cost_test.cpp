// The compile-time estimate of reverse kernels with lookups: lists alone
// stay interpreted on every kind, lists beside lane work that saves more
// than they cost compile, weighed with the kind's own lanes and what each
// rule costs (a kernel runs a sine once for all its lanes; the AVX-512
// kinds' parts only where the host runs their code). The cases lie
// far from the estimate's threshold on both sides (bench/RESULTS.md,
// "Reverse cost estimate"); an installed kernel runs and gives the
// interpreter's adjoints.
#include <gtest/gtest.h>

#include <vector>

#include "compile/backends.h"
#include "support/host_gaps.h"
#include "support/kernel_workspace.h"
#include "support/lookup_work.h"

namespace {

using testlists::kLeaf;
using testlists::kMulAdd;
using testlists::WorkTape;
using testws::KernelWorkspace;

struct EstimateCase {
  const char* what;
  uint32_t selector;
  int kind;
  int lists, elements;
  uint32_t elementOp;
  int steps;
  uint32_t stepOp;
  bool installs;
  int lookupsPerList = 1;
};

const EstimateCase kCases[] = {
    {"128 sums alone, four lanes", CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, 1, 128, CVORXNG_Op_AddTT, 0,
     kMulAdd, false},
    {"32 exps alone, one lane", CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64, 1, 32, CVORXNG_Op_ExpT, 0,
     kMulAdd, false},
    {"128 sums alone, eight f32 lanes", CVORXNG_Backend_Avx2JitF32, CVORXNG_WS_Avx2F32, 1, 128, CVORXNG_Op_AddTT,
     0, kMulAdd, false},
    {"4 x 128 exps beside 100 steps of arithmetic, four lanes", CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, 4, 128,
     CVORXNG_Op_ExpT, 100, kMulAdd, false},
    {"12 sums beside 2000 steps with a sine, four lanes", CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, 1, 12,
     CVORXNG_Op_AddTT, 2000, CVORXNG_Op_SinT, true},
    {"128 erfcs beside 2000 steps with a sine, one lane", CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64, 1,
     128, CVORXNG_Op_ErfcT, 2000, CVORXNG_Op_SinT, true},
    {"12 sums beside 100 steps of arithmetic, eight f32 lanes", CVORXNG_Backend_Avx2JitF32, CVORXNG_WS_Avx2F32, 1,
     12, CVORXNG_Op_AddTT, 100, kMulAdd, true},
    {"128 sums alone, eight f64 lanes", CVORXNG_Backend_Avx512Jit, CVORXNG_WS_Avx512F64, 1, 128, CVORXNG_Op_AddTT, 0,
     kMulAdd, false},
    {"4 x 128 erfcs beside 100 steps with a sine, eight f64 lanes", CVORXNG_Backend_Avx512Jit,
     CVORXNG_WS_Avx512F64, 4, 128, CVORXNG_Op_ErfcT, 100, CVORXNG_Op_SinT, false},
    {"12 sums beside 2000 steps with an exp, eight f64 lanes", CVORXNG_Backend_Avx512Jit, CVORXNG_WS_Avx512F64, 1,
     12, CVORXNG_Op_AddTT, 2000, CVORXNG_Op_ExpT, true},
    {"128 sums alone, sixteen f32 lanes", CVORXNG_Backend_Avx512JitF32, CVORXNG_WS_Avx512F32, 1, 128,
     CVORXNG_Op_AddTT, 0, kMulAdd, false},
    {"12 sums beside 500 steps of arithmetic, sixteen f32 lanes", CVORXNG_Backend_Avx512JitF32,
     CVORXNG_WS_Avx512F32, 1, 12, CVORXNG_Op_AddTT, 500, kMulAdd, true},
    // A curve's nodes: two lists of 31 inputs sharing 30, each read by 60
    // lookups. Every walk spills the list's adjoints as it goes; alone they
    // cost a kernel more than the interpreter, beside lane work less.
    {"two lists of 31 inputs read 60 times each, one lane", CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64, 2,
     31, kLeaf, 0, kMulAdd, false, 60},
    {"two lists of 31 inputs read 60 times each beside 500 steps, eight f32 lanes", CVORXNG_Backend_Avx2JitF32,
     CVORXNG_WS_Avx2F32, 2, 31, kLeaf, 500, kMulAdd, true, 60},
    {"two lists of 31 inputs read 60 times each beside 2000 steps with an exp, four lanes", CVORXNG_Backend_Avx2Jit,
     CVORXNG_WS_Avx2F64, 2, 31, kLeaf, 2000, CVORXNG_Op_ExpT, true, 60},
};

bool avx512(const EstimateCase& c)
{
  return c.selector == CVORXNG_Backend_Avx512Jit || c.selector == CVORXNG_Backend_Avx512JitF32;
}

bool avx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

TEST(ReverseCostEstimate, ListsAloneStayInterpretedAndListsBesideEnoughLaneWorkCompile)
{
  testgaps::HostGaps gaps;
  for (const EstimateCase& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.kind != CVORXNG_WS_ScalarF64 && !avx2()) continue;
    if (gaps.lacks(avx512(c) && !vorxNG::hostRunsAvx512Jit(), "AVX-512 code")) continue;
    const auto make = [&] { return WorkTape(c.lists, c.elements, c.elementOp, c.steps, c.stepOp, c.lookupsPerList); };
    WorkTape plain = make(), compiled = make();
    const int64_t installed = CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), c.selector);
    EXPECT_EQ(installed, c.installs ? 1 : 0);
    if (!c.installs) continue;
    KernelWorkspace iws(plain.h.handle(), c.kind), kws(compiled.h.handle(), c.kind);
    testws::replayEach(plain, {&iws, &kws});
    EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 1);
    std::vector<vorxNG::VarIdx> inputs = plain.leaves;
    inputs.push_back(plain.a);
    inputs.push_back(plain.b);
    for (vorxNG::VarIdx w : inputs)
      for (int l = 0; l < iws.W; ++l)
        EXPECT_EQ(handtape::bitsOf(kws.rawAdjoint(w, l)), handtape::bitsOf(iws.rawAdjoint(w, l))) << "lane " << l;
  }
  gaps.skipIfAny();
}

}  // namespace
