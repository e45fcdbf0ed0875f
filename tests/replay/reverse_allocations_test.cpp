// Pick plans of many elements. A compiled reverse replay allocates nothing
// from the heap once it runs in
// a steady state: its scratch (the pick check's rows and marks, the sweep's
// segment marks) is the call's own, on the stack or in a block the thread
// keeps for the next call. Counted by the allocator's entry points
// themselves (support/alloc_count.h); under a sanitizer, whose runtime owns
// them, the test skips.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "compile/codegen_settings.h"
#include "support/alloc_count.h"
#include "support/kernel_workspace.h"
#include "support/lookup_lists.h"

namespace {

using handtape::HandTape;
using testlists::LookupLists;
using testws::KernelWorkspace;

// A tape, the selector its reverse kernels are compiled for, the kind it is
// replayed on, and whether a kernel runs there. The kernels are compiled
// whatever the cost estimate says, but where the case is its refusal.
struct AllocationCase {
  const char* what;
  int lists, elements, steps;
  uint32_t selector;
  int kind;
  bool compiledRuns;
  bool estimated = false;
};

const AllocationCase kCases[] = {
    {"12 elements beside 200 steps, avx2 jit", 1, 12, 200, CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, true},
    {"128 elements beside 2000 steps, avx2 jit (rows past the stack)", 1, 128, 2000, CVORXNG_Backend_Avx2Jit,
     CVORXNG_WS_Avx2F64, true},
    {"128 elements beside 2000 steps, avx2 assembly", 1, 128, 2000, CVORXNG_Backend_Avx2Asm, CVORXNG_WS_Avx2F64,
     true},
    {"128 elements beside 2000 steps, single precision", 1, 128, 2000, CVORXNG_Backend_Avx2JitF32,
     CVORXNG_WS_Avx2F32, true},
    {"16 lists of 128, left to the interpreter", 16, 128, 0, CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, false, true},
    {"compiled for avx2, replayed on the scalar kind", 1, 128, 2000, CVORXNG_Backend_Avx2Jit,
     CVORXNG_WS_ScalarF64, false},
};

uint64_t allocationsOver(int replays, const LookupLists& lists, KernelWorkspace& ws)
{
  const uint64_t before = testalloc::allocations;
  for (int r = 0; r < replays; ++r) lists.reverse(ws);
  return testalloc::allocations - before;
}

bool hostRuns(int kind) { return kind == CVORXNG_WS_ScalarF64 || __builtin_cpu_supports("avx2"); }

TEST(ReverseAllocations, CompiledReplaysOfListsAllocateNothing)
{
  if (!testalloc::allocationCounting()) GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
  for (const AllocationCase& c : kCases) {
    SCOPED_TRACE(c.what);
    if (!hostRuns(c.kind)) continue;
    LookupLists lists(c.lists, c.elements, false, c.steps);
    vorxNG::processor::setReverseCostEstimate(c.estimated);
    CVORXNG_Ctl_TapeCompileReverse(lists.h.handle(), c.selector);
    vorxNG::processor::setReverseCostEstimate(true);
    KernelWorkspace ws(lists.h.handle(), c.kind);
    lists.fill(ws);
    ws.forward();
    for (int r = 0; r < 3; ++r) lists.reverse(ws);
    EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&ws.stats), c.compiledRuns ? 1 : 0);
    EXPECT_EQ(allocationsOver(20, lists, ws), 0u);
  }
}

// 600 segments: the sweep's marks outgrow the stack.
TEST(ReverseAllocations, ManySegmentsAllocateNothing)
{
  if (!testalloc::allocationCounting()) GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
  if (!hostRuns(CVORXNG_WS_Avx2F64)) GTEST_SKIP() << "no AVX2";
  LookupLists lists(1, 4, false, 0);
  HandTape& h = lists.h;
  for (int k = 0; k < 600; ++k) {
    const vorxNG::VarIdx p = h.slot(7);
    h.op(CVORXNG_Op_MulTT, p, lists.out, lists.a);
    lists.out = p;
    h.t.checkPoint();
  }
  h.t.outputs.size = 0;
  h.t.addOutput(lists.out);
  EXPECT_GT(CVORXNG_Ctl_TapeCompileReverse(h.handle(), CVORXNG_Backend_Avx2Jit), 500);
  KernelWorkspace ws(h.handle(), CVORXNG_WS_Avx2F64);
  lists.fill(ws);
  ws.forward();
  for (int r = 0; r < 3; ++r) lists.reverse(ws);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&ws.stats), 1);
  EXPECT_EQ(allocationsOver(20, lists, ws), 0u);
}

}  // namespace

// 20 lists of 128 elements on the same two inputs: the plan grows by a few
// records an element, and the kernel is installed and runs with the
// interpreter's bits (the estimate, which would leave a tape of lists alone
// to the interpreter, is off).
TEST(ReversePickPlans, ThousandsOfElementsOnOneInputCompile)
{
  if (!hostRuns(CVORXNG_WS_Avx2F64)) GTEST_SKIP() << "no AVX2";
  vorxNG::processor::setReverseCostEstimate(false);
  LookupLists plain(20, 128), compiled(20, 128);
  const int64_t built = CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), CVORXNG_Backend_Avx2Jit);
  vorxNG::processor::setReverseCostEstimate(true);
  ASSERT_EQ(built, 1);
  KernelWorkspace iws(plain.h.handle(), CVORXNG_WS_Avx2F64), kws(compiled.h.handle(), CVORXNG_WS_Avx2F64);
  testws::replayEach(plain, {&iws, &kws});
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 1);
  for (vorxNG::VarIdx w : {plain.a, plain.b})
    for (int l = 0; l < kws.W; ++l) EXPECT_EQ(handtape::bitsOf(kws.rawAdjoint(w, l)), handtape::bitsOf(iws.rawAdjoint(w, l)));
}
