// The reverse comparison of the machine-code and assembly harnesses: a tape
// with reverse kernels against its interpreted twin (the chain of
// isolated_ops.h or a harness's own), per-lane adjoints bit for bit (NaNs
// included: sign and payload), shared ones (summed over the lanes in another
// order) nearly.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "compile/codegen_settings.h"
#include "compile/reverse_table.h"
#include "support/isolated_ops.h"
#include "support/kernel_workspace.h"

namespace testops {

// Forward and reverse sweeps of input set `set` on a tape with reverse
// kernels, `compiled`, and on its twin `plain` (a tape without them, which
// the interpreter replays), with a zero seed in lane 1 of the output;
// check(kernel workspace, interpreter workspace) then compares them. T: a
// chain with h, out, inputs and fill(workspace, input set).
template <class T, class Check>
void reverseTwins(int kind, T& compiled, T& plain, int set, Check check)
{
  testws::KernelWorkspace kws(compiled.h.handle(), kind);
  testws::KernelWorkspace iws(plain.h.handle(), kind);
  compiled.fill(kws, set);
  plain.fill(iws, set);
  kws.forward();
  iws.forward();
  kws.beginSeeding();
  iws.beginSeeding();
  for (int l = 0; l < ((compiled.out & 4) ? kws.W : 1); ++l) {
    kws.seed(compiled.out, l, l == 1 ? 0.0 : 1.0 + 0.25 * l);
    iws.seed(plain.out, l, l == 1 ? 0.0 : 1.0 + 0.25 * l);
  }
  kws.reverse();
  iws.reverse();
  check(kws, iws);
}

// The adjoints of every input of the chain compared (reverseTwins).
template <class T>
void compareReverse(int kind, bool f32, int selector, T& compiled, T& plain, int set, bool anyKernel)
{
  reverseTwins(kind, compiled, plain, set, [&](testws::KernelWorkspace& kws, testws::KernelWorkspace& iws) {
    EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), anyKernel ? 1 : 0);
    for (VarIdx w : compiled.inputs) {
      const bool shared = (w & 4) == 0;
      for (int l = 0; l < (shared ? 1 : kws.W); ++l) {
        const double got = kws.adjoint(w, l), want = iws.adjoint(w, l);
        EXPECT_TRUE(sameAdjoint(got, want, shared, f32))
            << "selector " << selector << " set " << set << " input " << w << " lane " << l;
      }
    }
  });
}

// True when segment s of the tape has an installed reverse kernel.
inline bool reverseCompiled(const vorxNG::Tape& t, uint64_t s)
{
  vorxNG::ReverseKernelTable* table = vorxNG::reverseTableOf(&t);
  return table && s < table->count && __atomic_load_n(&table->slots[s].status, __ATOMIC_ACQUIRE) == 1 &&
         table->slots[s].kernel.entry;
}

// The adjoints of a tape's inputs after a reverse sweep on its kernels, lane
// by lane (seeds as in compareReverse: lane 1 zero).
template <class T>
std::vector<uint64_t> kernelAdjoints(T& c, int kind, int set)
{
  testws::KernelWorkspace ws(c.h.handle(), kind);
  c.fill(ws, set);
  ws.forward();
  ws.beginSeeding();
  for (int l = 0; l < ws.W; ++l) ws.seed(c.out, l, l == 1 ? 0.0 : 1.0 + 0.25 * l);
  ws.reverse();
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&ws.stats), 1);
  std::vector<uint64_t> bits;
  for (VarIdx w : c.inputs)
    for (int l = 0; l < ((w & 4) ? ws.W : 1); ++l) {
      const double a = ws.adjoint(w, l);
      // Every NaN quotient of the divide-free body is 0x7FF8...
      bits.push_back(std::isnan(a) ? 0x7FF8000000000000ull : bitsOf(a));
    }
  return bits;
}

// The reverse kernels of `on` built under the divide-free switch (this
// process's) and those of its twin `off` built without it: the same count,
// the same adjoints bit for bit. K: a kind with selector and kind.
template <class K, class T>
void compareWithTheSwitchOff(const K& k, T& on, T& off, int sets)
{
  const int64_t builtOn = CVORXNG_Ctl_TapeCompileReverse(on.h.handle(), uint32_t(k.selector));
  vorxNG::processor::setDivless(0);
  const int64_t builtOff = CVORXNG_Ctl_TapeCompileReverse(off.h.handle(), uint32_t(k.selector));
  vorxNG::processor::setDivless(-1);
  ASSERT_GT(builtOn, 0);
  EXPECT_EQ(builtOn, builtOff);
  for (int set = 0; set < sets; ++set) {
    const std::vector<uint64_t> a = kernelAdjoints(on, k.kind, set), b = kernelAdjoints(off, k.kind, set);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(a[i], b[i]) << "selector " << k.selector << " set " << set << " adjoint " << i;
  }
}

}  // namespace testops
