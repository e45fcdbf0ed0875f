// Threads replay a tape forward while another thread compiles its forward
// kernels: every replay gives the interpreter's bits, whether it meets an
// empty table, a partly filled one or a full one; threads compile JIT
// kernels with divisions and math calls while the cached divide-free switch
// is read again and again; threads replay one tape's reverse kernel with
// lookups side by side. Built and run under ThreadSanitizer by
// scripts/run-tsan.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "replay/hand_tape.h"
#include "support/kernel_workspace.h"
#include "support/lookup_lists.h"

using namespace handtape;
using testws::Workspace;

namespace {

constexpr uint32_t D = 7;

TEST(ConcurrentCompile, ForwardReplaysDuringACompileGiveTheInterpretersBits)
{
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), acc = x;
  for (int s = 0; s < 6; ++s) {
    VarIdx p = h.slot(D), q = h.slot(D);
    h.op(CVORXNG_Op_MulTT, p, acc, y);
    h.op(CVORXNG_Op_AddTT, q, p, h.constant(0.25 * s));
    acc = q;
    if (s < 5) h.t.checkPoint();
  }
  h.t.addOutput(acc);
  const int kind = CVORXNG_WS_Avx2F64;
  if (!vorxNG::hostCpuHasAvx2()) GTEST_SKIP() << "host lacks AVX2";

  Workspace ref(h.handle(), kind);
  for (int l = 0; l < ref.W; ++l) {
    ref.setValue(x, l, 1.0 + l);
    ref.setValue(y, l, 0.75);
  }
  ref.forward();

  std::atomic<bool> compiled{false};
  std::atomic<int> mismatches{0}, usedCompiled{0};
  std::vector<std::thread> replayers;
  for (int k = 0; k < 3; ++k)
    replayers.emplace_back([&] {
      Workspace ws(h.handle(), kind);
      for (int round = 0; !compiled.load() || round < 4; ++round) {
        for (int l = 0; l < ws.W; ++l) {
          ws.setValue(x, l, 1.0 + l);
          ws.setValue(y, l, 0.75);
        }
        ws.forward();
        for (int l = 0; l < ws.W; ++l)
          if (ws.valueBits(acc, l) != ref.valueBits(acc, l)) ++mismatches;
        if (compiled.load() && CVORXNG_Ctl_WSLastForwardUsedCompiled(&ws.stats)) ++usedCompiled;
      }
    });
  const uint64_t count = CVORXNG_Ctl_TapeCompile(h.handle(), 0, 5, CVORXNG_Backend_Avx2C);
  compiled.store(true);
  for (std::thread& t : replayers) t.join();
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(usedCompiled.load(), 0);
}

// Each compile reads the switch (and sets its thread's divide slots) while
// another thread makes the cache be read again from the environment.
TEST(ConcurrentCompile, JitCompilesWhileTheDivideFreeSwitchIsReread)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  std::atomic<bool> done{false};
  std::thread rereader([&] {
    while (!done.load()) {
      vorxNG::processor::setDivless(-1);
      (void)vorxNG::processor::divlessEnabled();
    }
  });
  std::atomic<int> compiled{0};
  std::vector<std::thread> compilers;
  for (int k = 0; k < 3; ++k)
    compilers.emplace_back([&, k] {
      for (int round = 0; round < 20; ++round) {
        HandTape h;
        VarIdx x = h.slot(D), y = h.slot(D), q = h.slot(D), e = h.slot(D);
        h.op(CVORXNG_Op_DivTT, q, x, y);
        h.op(CVORXNG_Op_ExpT, e, q, 0);
        h.t.addOutput(e);
        compiled += int(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0,
                                                k % 2 ? CVORXNG_Backend_X64ScalarJit : CVORXNG_Backend_Avx2Jit));
      }
    });
  for (std::thread& t : compilers) t.join();
  done.store(true);
  rereader.join();
  vorxNG::processor::setDivless(-1);
  EXPECT_EQ(compiled.load(), 60);
}

}  // namespace

// Eight threads replay one tape's reverse kernel with a pick plan larger
// than the replay's stack buffer, each on a workspace of its own: the rows
// and marks each replay needs are its own, so every replay gives the
// interpreter's bits. (The kernel is installed whatever the cost estimate
// says of it.)
TEST(ConcurrentCompile, ReverseReplaysOfOneTapeWithLookupsStayApart)
{
  if (!vorxNG::hostCpuHasAvx2()) GTEST_SKIP() << "host lacks AVX2";
  const int kind = CVORXNG_WS_Avx2F64;
  testlists::LookupLists plain(1, 128, false, 2000), compiled(1, 128, false, 2000);
  vorxNG::processor::setReverseCostEstimate(false);
  const int64_t built = CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), CVORXNG_Backend_Avx2Jit);
  vorxNG::processor::setReverseCostEstimate(true);
  ASSERT_EQ(built, 1);
  testws::KernelWorkspace ref(plain.h.handle(), kind);
  plain.fill(ref);
  ref.forward();
  plain.reverse(ref);
  std::atomic<int> mismatches{0}, usedCompiled{0};
  std::vector<std::thread> replayers;
  for (int k = 0; k < 8; ++k)
    replayers.emplace_back([&] {
      testws::KernelWorkspace ws(compiled.h.handle(), kind);
      compiled.fill(ws);
      ws.forward();
      for (int round = 0; round < 20; ++round) {
        compiled.reverse(ws);
        usedCompiled += CVORXNG_Ctl_WSLastReverseUsedCompiled(&ws.stats);
        for (VarIdx w : {compiled.a, compiled.b})
          for (int l = 0; l < ws.W; ++l)
            if (bitsOf(ws.rawAdjoint(w, l)) != bitsOf(ref.rawAdjoint(w, l))) ++mismatches;
      }
    });
  for (std::thread& t : replayers) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(usedCompiled.load(), 8 * 20);
}
