// The reverse comparison of the machine-code and assembly harnesses: a tape
// with reverse kernels against its interpreted twin (the chain of
// isolated_ops.h or a harness's own), per-lane adjoints bit for bit (NaNs
// included: sign and payload), shared ones (summed over the lanes in another
// order) nearly.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "support/isolated_ops.h"
#include "support/kernel_workspace.h"

namespace testops {

// Forward on the interpreter, reverse on the kernels of `compiled` and on
// the interpreter of its twin `plain` (a tape without reverse kernels), with
// a zero seed in lane 1; the adjoints of every input of the chain compared.
// T: a chain with h, out, inputs and fill(workspace, input set).
template <class T>
void compareReverse(int kind, bool f32, int selector, T& compiled, T& plain, int set, bool anyKernel)
{
  testws::KernelWorkspace kws(compiled.h.handle(), kind);
  testws::KernelWorkspace iws(plain.h.handle(), kind);
  compiled.fill(kws, set);
  plain.fill(iws, set);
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
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), anyKernel ? 1 : 0);
  for (VarIdx w : compiled.inputs) {
    const bool shared = (w & 4) == 0;
    for (int l = 0; l < (shared ? 1 : kws.W); ++l) {
      const double got = kws.adjoint(w, l), want = iws.adjoint(w, l);
      EXPECT_TRUE(sameAdjoint(got, want, shared, f32))
          << "selector " << selector << " set " << set << " input " << w << " lane " << l;
    }
  }
}

}  // namespace testops
